'use strict';
// The page's scripts as index.html loads them: each shared name has one owner, each file declares
// exactly what it takes and offers, and nothing a script runs while it loads comes from a later one.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildGraph, declaredLists, usersOf, loadTimeUses } = require('./helpers/script-graph');

// Names a pure module takes from node when it is loaded there instead of in the page.
const NODE_NAMES = new Set(['module', 'require']);

function graphProblems(srcDir) {
  const graph = buildGraph(srcDir);
  const page = graph.order.scripts.filter((src) => !src.startsWith('vendor/'));
  const position = (file) => page.indexOf(file);
  const problems = [];

  for (const file of graph.files.keys()) {
    const times = page.filter((src) => src === file).length;
    if (times !== 1) problems.push(`${file}: index.html loads it ${times} times`);
  }
  for (const [name, files] of graph.offeredBy) {
    if (files.length > 1) problems.push(`${name}: offered by ${files.join(', ')}`);
  }

  const users = usersOf(graph);
  for (const [file, info] of graph.files) {
    const lists = declaredLists(info);
    for (const name of lists.global) {
      const from = (graph.offeredBy.get(name) || []).filter((f) => f !== file);
      if (!from.length && !NODE_NAMES.has(name)) problems.push(`${file}: declares ${name}, which no other page file offers`);
    }
    for (const [name, how] of info.offers) {
      const usedBy = users.get(`${file}\0${name}`);
      if (how === 'declared' && usedBy && !lists.exported.has(name)) {
        problems.push(`${file}: ${name} is used by ${usedBy.join(', ')} but not exported`);
      }
    }
    for (const name of lists.exported) {
      if (!users.has(`${file}\0${name}`)) problems.push(`${file}: exports ${name}, which no other page file uses`);
    }
  }

  for (const file of page.filter((f) => graph.files.has(f))) {
    for (const [name, use] of loadTimeUses(graph, file)) {
      const from = (graph.offeredBy.get(name) || []).filter((f) => f !== file);
      if (!from.length || from.some((f) => position(f) >= 0 && position(f) < position(file))) continue;
      const where = use.through ? `calls ${use.through}, which uses it (${use.in}:${use.line}),` : `uses it (line ${use.line})`;
      problems.push(`${file}: ${where} while it loads, but ${name} comes from ${from.join(', ')}, loaded later`);
    }
  }
  return problems;
}

test('the page: one owner per shared name, declarations that match the uses, nothing taken early', () => {
  assert.deepEqual(graphProblems(), []);
});

// A small page with one fault of each kind, and uses that are fine: inside functions run later, and
// through the global object from a file loaded before.
const FIXTURE = {
  'index.html': `<!doctype html><body>
<script src="vendor/lib.js"></script>
<script src="early.js"></script>
<!-- <script src="stray.js"></script> -->
<!-- The core: -->
<script src="core.js"></script>
<script src="late.js"></script>
</body>`,
  'early.js': `// Takes a later file's name while it loads, and one nobody offers.
/* global lateName, ghost */
(function (root) {
  'use strict';
  const now = root.TovraLate;
  root.TovraEarly = { now, later: () => lateName() + ghost };
})(typeof window !== 'undefined' ? window : globalThis);
`,
  'core.js': `// Offers shared; boot runs at once and reaches a later file's function.
/* global lateName */
/* exported shared, unused */
'use strict';
function shared() { return TovraEarly.later(); }
function boot() { return lateName(); }
function dup() {}
boot();
`,
  'late.js': `// Offers lateName without exporting it, and a second dup.
/* global shared */
'use strict';
function lateName() { return shared(); }
function dup() {}
window.TovraLate = {};
`,
  'stray.js': `// Not loaded by the page.
'use strict';
`,
};

test('a fault of each kind is named with its file and name', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'script-graph-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [name, text] of Object.entries(FIXTURE)) fs.writeFileSync(path.join(dir, name), text);

  assert.deepEqual(graphProblems(dir).sort(), [
    'core.js: exports unused, which no other page file uses',
    'core.js: uses it (line 6) while it loads, but lateName comes from late.js, loaded later',
    'dup: offered by core.js, late.js',
    'early.js: declares ghost, which no other page file offers',
    'early.js: uses it (line 5) while it loads, but TovraLate comes from late.js, loaded later',
    'late.js: lateName is used by core.js, early.js but not exported',
    'stray.js: index.html loads it 0 times',
  ]);
});

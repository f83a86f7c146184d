'use strict';
// Browsing a folder in the sidebar: the tree opens, filters and opens a file; quick open finds a file
// by name; the search pane lists a text's hits and opening one scrolls to it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
const ENTER = '\uE007';
const CONTROL = '\uE009';
const SHIFT = '\uE008';
const RELEASE_ALL = '\uE000';

// A log whose one hit lies far down, so opening the hit has to scroll.
const LOG_LINES = Array.from({ length: 400 }, (_, i) => (i === 299 ? 'needle found here' : `line ${i + 1} of the run`));

const FILES = {
  'README.md': '# 読んでください\n\nはじめに。\n',
  'notes/plan.md': '# Plan\n\nThe plan.\n',
  'notes/old/archive.md': '# Archive\n',
  'logs/run.log': LOG_LINES.join('\n') + '\n',
  // A backslash is an ordinary character of a name on Linux.
  'back\\slash.md': '# Backslash\n',
  'node_modules/dep/readme.md': '# not walked\n',
};

let program;
let root;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      root = testEnv.docs;
      for (const [rel, text] of Object.entries(FILES)) {
        const file = path.join(root, rel);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, text);
      }
      return [];
    },
  });
  // The program's folder dialog is native; the breadcrumb's navigation is what it leads to.
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
});
after(async () => { if (program) await program.close(); });

const run = (script, args = []) => program.session.execute(script, args);
const shownRows = () => run(`return visibleTreeItems().map((row) => row.querySelector('.tree-label').textContent)`);
const activePath = () => run('const tab = activeTab(); return tab ? tab.path : null');

test('the tree shows the root, filters by name and opens a file', { skip }, async () => {
  const { session } = program;
  await waitFor(async () => (await shownRows()).length === 5, { what: 'the root level of the tree' });
  assert.deepEqual(await shownRows(), ['logs', 'node_modules', 'notes', 'back\\slash.md', 'README.md']);
  assert.equal(await run("return document.getElementById('sidebar').classList.contains('hidden')"), false);
  const crumbs = await run("return [...document.querySelectorAll('#bc-path .bc-label')].map((b) => b.textContent)");
  assert.deepEqual(crumbs.slice(0, 2), ['PC', '/']);
  assert.equal(crumbs[crumbs.length - 1], path.basename(root));

  // A folder opens by its arrow.
  await session.click(await session.findElement(`.tree-item[data-path="${path.join(root, 'notes')}"] .tree-arrow`));
  await waitFor(async () => (await shownRows()).includes('plan.md'), { what: 'the notes folder opened' });

  await session.sendKeys(await session.findElement('#bc-filter'), 'read');
  await waitFor(async () => JSON.stringify(await shownRows()) === '["README.md"]', { what: 'the filter applied' });

  await session.click(await session.findElement('.tree-item:not(.filtered-out) .tree-label'));
  await session.sendKeys(await session.findElement('#tree'), ENTER);
  await waitFor(async () => (await activePath()) === path.join(root, 'README.md'), { what: 'README.md opened' });
  await waitFor(() => run("const h = document.querySelector('#viewer h1'); return h && h.textContent"), { what: 'the document shown' });
  assert.equal(await run("return document.querySelector('#viewer h1').textContent"), '読んでください');
});

test('quick open finds a file by name and opens it', { skip }, async () => {
  const { session } = program;
  await session.sendKeys(await session.findElement('#tree'), CONTROL + 'p' + RELEASE_ALL);
  await waitFor(() => run("return !document.getElementById('quickopen').classList.contains('hidden')"), { what: 'quick open shown' });
  await waitFor(() => run("return /件$/.test(document.getElementById('qo-status').textContent)"), { what: 'the listing' });
  // node_modules is listed once but not walked.
  const count = await run("return document.getElementById('qo-status').textContent");
  assert.equal(count, '9件');

  await session.sendKeys(await session.findElement('#qo-input'), 'plan');
  await waitFor(async () => (await run("return [...document.querySelectorAll('#qo-list .qo-rel')].map((r) => r.textContent)"))[0] === 'notes/plan.md',
    { what: 'plan.md ranked first' });
  await session.sendKeys(await session.findElement('#qo-input'), ENTER);
  await waitFor(async () => (await activePath()) === path.join(root, 'notes/plan.md'), { what: 'plan.md opened' });
  assert.equal(await run("return document.getElementById('quickopen').classList.contains('hidden')"), true);
});

test('the search pane lists the hits and opening one scrolls to its line', { skip }, async () => {
  const { session } = program;
  await session.sendKeys(await session.findElement('#tree'), CONTROL + SHIFT + 'f' + RELEASE_ALL);
  await waitFor(() => run("return !document.getElementById('search-panel').classList.contains('hidden')"), { what: 'the search pane' });
  await session.sendKeys(await session.findElement('#gs-input'), 'needle' + ENTER);
  await waitFor(() => run("return /ファイル走査$/.test(document.getElementById('gs-status').textContent)"), { what: 'the answer' });
  assert.match(await run("return document.getElementById('gs-status').textContent"), /^1件 · \d+ファイル走査$/);
  assert.deepEqual(await run(`const row = document.querySelector('.gs-hit');
    return [row.querySelector('.gs-line').textContent, row.querySelector('.gs-text').textContent, row.title]`),
  ['300', 'needle found here', path.join(root, 'logs/run.log') + ':300']);
  const hit = await session.findElement('.gs-hit');
  await session.click(hit);
  await waitFor(async () => (await activePath()) === path.join(root, 'logs/run.log'), { what: 'run.log opened' });
  await waitFor(() => run("return document.getElementById('viewer').scrollTop > 0"), { what: 'the view scrolled' });
  const seen = await run(`const v = document.getElementById('viewer');
    return { top: v.scrollTop, height: v.scrollHeight, client: v.clientHeight };`);
  // Line 300 of 401 less the three lines above it: about 74% of the height.
  assert.ok(Math.abs(seen.top / seen.height - 297 / 401) < 0.02 || seen.top === seen.height - seen.client, JSON.stringify(seen));
});

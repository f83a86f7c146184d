'use strict';
// Reading documents in the real program: what a document may not do, what it draws, and how the
// page follows changes that other programs make to the open file.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const HOSTILE = `# Hostile

<script>window.__ran = 'script'</script>

<iframe srcdoc="<script>parent.__ran = 'frame'</script>"></iframe>

<img src="no-such-picture.png" onerror="window.__ran = 'onerror'">

[a script link](javascript:window.__ran='link') <a href="javascript:window.__ran='anchor'" onclick="window.__ran='click'">another</a>

<style>button { visibility: hidden } h1 { color: rgb(200, 0, 0) }</style>

<style>} #btn-save { visibility: hidden } p {</style>
`;

const DIAGRAM = `# Diagram

\`\`\`mermaid
graph TD
  A[Start] --> B[End]
\`\`\`

After the diagram.
`;

async function open(session, file) {
  const outcome = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  assert.equal(outcome.rejected, undefined, `loadFile failed: ${outcome.rejected}`);
}

const heading = (session) => session.execute("const h = document.querySelector('#viewer h1'); return h && h.textContent");

test('a hostile document renders with nothing in it active, and its style stays inside the body', { skip }, async () => {
  const { session, testEnv } = program;
  await open(session, testEnv.writeDoc('hostile.md', HOSTILE));
  await waitFor(async () => (await heading(session)) === 'Hostile', { what: 'the hostile document shown' });
  // Give the broken picture time to fail, then click both links.
  await waitFor(() => session.execute("return document.querySelector('#viewer img').complete"), { what: 'the picture settled' });
  await session.execute("for (const a of document.querySelectorAll('#viewer a')) a.click()");
  const seen = await session.execute(`
    const viewer = document.getElementById('viewer');
    const handlers = [...viewer.querySelectorAll('*')].flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => el.localName + ' ' + a.name));
    const scriptLinks = [...viewer.querySelectorAll('[href]')].filter((el) => /script:/i.test(el.getAttribute('href'))).length;
    return {
      ran: window.__ran === undefined ? null : String(window.__ran),
      scripts: viewer.querySelectorAll('script').length,
      frames: document.querySelectorAll('iframe').length,
      handlers,
      scriptLinks,
      url: location.href,
      buttonVisibility: getComputedStyle(document.getElementById('btn-open')).visibility,
      saveVisibility: getComputedStyle(document.getElementById('btn-save')).visibility,
      headingColor: getComputedStyle(viewer.querySelector('h1')).color,
    };`);
  assert.deepEqual(seen, {
    ran: null, scripts: 0, frames: 0, handlers: [], scriptLinks: 0, url: 'tovra://localhost/index.html',
    buttonVisibility: 'visible', saveVisibility: 'visible', headingColor: 'rgb(200, 0, 0)',
  });
});

test('a mermaid block is drawn as a diagram, and the blocks keep their source ranges', { skip }, async () => {
  const { session, testEnv } = program;
  await open(session, testEnv.writeDoc('diagram.md', DIAGRAM));
  const drawn = await waitFor(() => session.execute(`
    const svg = document.querySelector('#viewer div.mermaid svg');
    return svg && { id: svg.parentElement.id, type: svg.parentElement.dataset.mdType,
      blocks: [...document.getElementById('viewer').children].map((el) => el.hasAttribute('data-md-start')) };`),
  { timeout: 20000, what: 'the diagram drawn' });
  assert.match(drawn.id, /^mmd-\d+$/);
  assert.equal(drawn.type, 'code');
  assert.deepEqual(drawn.blocks, [true, true, true]);
});

// Written out again, the sheet's escapes would turn into a real "</style>" followed by markup that
// never passed the sanitiser; the cached body must never be parsed from such text.
const STYLE_ESCAPE = `# Canary

<style>p::after { content: "\\3c/style\\3e\\3cimg src=x onerror=window.__ran='cache'\\3e\\3ciframe srcdoc=x\\3e\\3c/iframe\\3e" }</style>

A paragraph.
`;

test('a body shown again from the cache is the sanitised one, whatever its style sheet held', { skip }, async () => {
  const { session, testEnv } = program;
  await open(session, testEnv.writeDoc('canary.md', STYLE_ESCAPE));
  await waitFor(async () => (await heading(session)) === 'Canary', { what: 'the canary shown' });
  await open(session, testEnv.writeDoc('other.md', '# Other\n'));
  await waitFor(async () => (await heading(session)) === 'Other', { what: 'the other document shown' });
  const back = await session.evaluate("activateTab(state.tabs.findIndex((t) => t.path.endsWith('canary.md')))");
  assert.equal(back.rejected, undefined);
  await waitFor(async () => (await heading(session)) === 'Canary', { what: 'the canary shown again' });
  const seen = await session.execute(`
    const viewer = document.getElementById('viewer');
    return {
      fromCache: activeTab().renderCacheFor === activeTab().content,
      ran: window.__ran === undefined ? null : String(window.__ran),
      images: viewer.querySelectorAll('img').length,
      frames: document.querySelectorAll('iframe').length,
      styleEnds: [...viewer.querySelectorAll('style')].filter((s) => /<\\/style/i.test(s.textContent)).length,
      paragraph: viewer.querySelector('p') && viewer.querySelector('p').textContent,
    };`);
  assert.deepEqual(seen, { fromCache: true, ran: null, images: 0, frames: 0, styleEnds: 0, paragraph: 'A paragraph.' });
});

test('an outside change reloads a clean tab and only warns for a dirty one', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('watched.md', '# First\n');
  await open(session, file);
  await waitFor(async () => (await heading(session)) === 'First', { what: 'the document shown' });
  // The watcher's first look records the file's stamp.
  await waitFor(() => session.execute("return Boolean(activeTab() && activeTab().mtime)"), { what: 'the stamp recorded' });

  fs.writeFileSync(file, '# Second, written outside\n');
  await waitFor(async () => (await heading(session)) === 'Second, written outside', { timeout: 8000, what: 'the reload' });

  await session.execute("const tab = activeTab(); document.getElementById('editor').value = '# Mine\\n'; tab.content = '# Mine\\n'; tab.dirty = true;");
  fs.writeFileSync(file, '# Third, written outside again\n');
  await waitFor(
    () => session.execute("return document.getElementById('status-info').textContent === 'このファイルは外部で変更されています(保存すると上書きします)'"),
    { timeout: 8000, what: 'the warning' },
  );
  const kept = await session.execute("return { content: activeTab().content, heading: document.querySelector('#viewer h1').textContent }");
  assert.deepEqual(kept, { content: '# Mine\n', heading: 'Second, written outside' });
  assert.equal(fs.readFileSync(file, 'utf8'), '# Third, written outside again\n');
});

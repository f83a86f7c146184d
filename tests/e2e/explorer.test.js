'use strict';
// Browsing a folder in the sidebar: the tree opens, filters and opens a file; a folder of 30,000
// files scrolls, filters and takes keys and Shift+clicks over all its rows; quick open finds a file
// by name; the search pane lists a text's hits and opening one scrolls to it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');

const skip = missingBinary();
const ENTER = '\uE007';
const BACKSPACE = '\uE003';
const ARROW_DOWN = '\uE015';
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
  // Characters beyond ASCII, one beyond U+FFFF, reach the tree as they are on the disk.
  '資料 😀.md': '# 資料\n',
  'node_modules/dep/readme.md': '# not walked\n',
};

let program;
let root;
let many;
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
after(async () => {
  if (program) await program.close();
  if (many) fs.rmSync(many, { recursive: true, force: true });
});

const run = (script, args = []) => program.session.execute(script, args);
const shownRows = () => run(`return visibleTreeItems().map((row) => row.querySelector('.tree-label').textContent)`);
const activePath = () => run('const tab = activeTab(); return tab ? tab.path : null');

test('the tree shows the root, filters by name and opens a file', { skip }, async () => {
  const { session } = program;
  await waitFor(async () => (await shownRows()).length === 6, { what: 'the root level of the tree' });
  assert.deepEqual(await shownRows(), ['logs', 'node_modules', 'notes', 'back\\slash.md', 'README.md', '資料 😀.md']);
  assert.equal(await run("return visibleTreeItems()[5].dataset.path"), path.join(root, '資料 😀.md'));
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

const MANY = 30000;

test('a folder of 30,000 files scrolls, filters and takes keys and Shift+clicks over every row', { skip: skip || missingXdotool() }, async () => {
  const { session } = program;
  many = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2-many-'));
  for (let i = 0; i < MANY; i += 1) fs.writeFileSync(path.join(many, `${i % 3 ? 'note' : 'readme'}-${i}.md`), '');
  await program.session.evaluate('navigateTo(arguments[0])', [many]);
  const shownCount = () => run('return visibleTreePaths().length');
  const treeBox = () => run("const r = document.getElementById('tree').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }");
  await waitFor(async () => (await shownCount()) === MANY, { what: 'the large folder listed' });
  assert.ok(await run("return document.querySelectorAll('#tree .tree-item').length") < 200, 'only the rows near the view are in the page');

  // The wheel scrolls rows into the page that were not there, and the view is never blank.
  const hands = await realInput(program.testEnv.env, session);
  const box = await treeBox();
  const scrolled = () => run("return document.getElementById('tree').scrollTop > 300");
  // On a loaded machine a burst of wheel clicks can come and go before the page takes input (seen
  // once in many runs): the wheel is turned again, up to three times, before the tree is judged.
  for (let turn = 0; turn < 3 && !(await scrolled()); turn++) {
    await hands.move(box.x + box.w / 2, box.y + box.h / 2);
    await xdotool(program.testEnv.env, ['click', '--repeat', '20', '--delay', '30', '5']);
    await waitFor(scrolled, { timeout: 5000 }).catch(() => false);
  }
  const under = await run(`const el = document.elementFromPoint(arguments[0], arguments[1]);
    return el ? el.localName + '#' + el.id + '.' + el.className : 'nothing'`, [box.x + box.w / 2, box.y + box.h / 2]);
  assert.ok(await scrolled(), `the wheel scrolled the tree (under the pointer: ${under})`);
  const middle = await run(`const tree = document.getElementById('tree');
    const r = tree.getBoundingClientRect();
    const row = document.elementFromPoint(r.left + 40, r.top + r.height / 2).closest('.tree-item');
    return row ? visibleTreePaths().indexOf(row.dataset.path) : -1`);
  assert.ok(middle > 10, `the row in the middle of the scrolled view is row ${middle}`);

  // The filter, typed, looks at every row.
  const filter = await session.findElement('#bc-filter');
  await session.sendKeys(filter, 'readme-2999');
  const wanted = Array.from({ length: MANY }, (_, i) => i).filter((i) => i % 3 === 0 && String(i).startsWith('2999'));
  await waitFor(async () => (await shownCount()) === wanted.length, { what: 'the filter applied' });
  assert.deepEqual((await run('return visibleTreePaths()')).map((p) => path.basename(p)).sort(), wanted.map((i) => `readme-${i}.md`).sort());
  await session.sendKeys(filter, BACKSPACE.repeat('readme-2999'.length));
  await waitFor(async () => (await shownCount()) === MANY, { what: 'the filter emptied' });

  // A click on the top row, keys down from it, then a Shift+click on the last row far below.
  await run("document.getElementById('tree').scrollTop = 0");
  const all = await run('const p = visibleTreePaths(); return { 2: p[2], 3: p[3], last: p[p.length - 1] }');
  await session.click(await session.findElement('#tree .tree-item .tree-label'));
  await session.sendKeys(await session.findElement('#tree'), ARROW_DOWN + ARROW_DOWN + SHIFT + ARROW_DOWN + RELEASE_ALL);
  await waitFor(async () => (await run('return selectedPaths().length')) === 2, { what: 'the keys moved the selection' });
  assert.deepEqual(await run('return selectedPaths()'), [all[2], all[3]]);
  await run("const tree = document.getElementById('tree'); tree.scrollTop = tree.scrollHeight");
  const last = await waitFor(() => run(`const row = [...document.querySelectorAll('#tree .tree-item')].find((r) => r.dataset.path === arguments[0]);
    if (!row) return null;
    const r = row.querySelector('.tree-label').getBoundingClientRect();
    return { x: r.left + 5, y: r.top + r.height / 2 }`, [all.last]), { what: 'the last row drawn' });
  await session.clickAt(last.x, last.y, { keys: [SHIFT] });
  await waitFor(async () => (await run('return selectedPaths().length')) === MANY - 2, { what: 'the Shift+click range' });
  const picked = await run('const p = selectedPaths(); return [p[0], p[p.length - 1]]');
  assert.deepEqual(picked, [all[2], all.last]);
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
});

// Large folders are listed on several threads: through the real bridge every entry must still
// come with its own size and time, in the listing's order, and the tree's rows show them.
test('a folder of 6,000 entries is listed whole, each entry with its own size and time', { skip }, async () => {
  const big = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2-sizes-'));
  try {
    const FILES_IN = 6000;
    const pad = (i) => String(i).padStart(5, '0');
    // Upper and lower case alternate; the zero-padded numbers order the names either way.
    const fileName = (i) => `${i % 2 ? 'F' : 'f'}-${pad(i)}.md`;
    const expected = [];
    for (let i = 0; i < 20; i += 1) {
      fs.mkdirSync(path.join(big, `d-${pad(i)}`));
      expected.push([`d-${pad(i)}`, true, 0, null]);
    }
    for (let i = 0; i < FILES_IN; i += 1) {
      const file = path.join(big, fileName(i));
      fs.writeFileSync(file, 'x'.repeat(i % 500));
      const when = 1600000000 + i * 7;
      fs.utimesSync(file, when, when);
      expected.push([fileName(i), false, i % 500, when * 1000]);
    }
    const answer = await program.session.evaluate(`invoke('list_dir', { path: arguments[0] })
      .then((entries) => entries.map((e) => [e.name, e.path, e.is_dir, e.size, e.modified]))`, [big]);
    assert.ok(!('rejected' in answer), answer.rejected);
    const entries = answer.value;
    assert.equal(entries.length, expected.length);
    entries.forEach(([name, entryPath, isDir, size, modified], i) => {
      const [wantName, wantDir, wantSize, wantModified] = expected[i];
      assert.deepEqual([name, entryPath, isDir, size], [wantName, path.join(big, wantName), wantDir, wantSize], `entry ${i}`);
      if (wantModified !== null) assert.equal(modified, wantModified, `the time of ${name}`);
    });

    await program.session.evaluate('navigateTo(arguments[0])', [big]);
    await waitFor(async () => (await run('return visibleTreePaths().length')) === expected.length, { what: 'the folder in the tree' });
    // The names are listed first and their sizes and times merged in after them.
    const secondFile = await waitFor(() => run(`const row = document.querySelectorAll('#tree .tree-item.is-file')[1];
      return row && row.dataset.modified !== '0' && [row.querySelector('.tree-label').textContent, row.dataset.size, row.dataset.modified]`),
    { what: 'the second file\'s size and time in its row' });
    assert.deepEqual(secondFile, [fileName(1), '1', String((1600000000 + 7) * 1000)]);
  } finally {
    await program.session.evaluate('navigateTo(arguments[0])', [root]);
    fs.rmSync(big, { recursive: true, force: true });
  }
});

test('quick open finds a file by name and opens it', { skip }, async () => {
  const { session } = program;
  await session.sendKeys(await session.findElement('#tree'), CONTROL + 'p' + RELEASE_ALL);
  await waitFor(() => run("return !document.getElementById('quickopen').classList.contains('hidden')"), { what: 'quick open shown' });
  await waitFor(() => run("return /件$/.test(document.getElementById('qo-status').textContent)"), { what: 'the listing' });
  // node_modules is listed once but not walked.
  const count = await run("return document.getElementById('qo-status').textContent");
  assert.equal(count, '10件');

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

'use strict';
// Files dropped from other programs: the shell's four events as the page receives them.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, setRect } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');

const { CORE_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'toolbar.js', 'tree-menu.js', 'drop.js', ...CORE_SCRIPTS];
const entry = (dir, name, isDir) => ({ name, path: `${dir}/${name}`, is_dir: isDir, size: 0, modified: 0 });
const DISK = { '/r': [entry('/r', 'docs', true), entry('/r', 'a.md', false)] };

async function dropPage({ ratio = 1 } = {}) {
  const listeners = {};
  const page = await loadFramePage({
    scripts: SCRIPTS,
    table: {
      list_dir: ({ path }) => DISK[path] || [],
      copy_into: ({ sources, destDir }) => sources.map((s) => destDir + '/' + s.split('/').pop()),
      stat_path: ({ path }) => (path.endsWith('/dir') ? { exists: true, is_dir: true, size: 0, modified: 0 } : rejectWith('gone')),
    },
    // Subscriptions are kept so that the test can send the shell's events itself.
    shell: { listen: async (name, handler) => { listeners[name] = handler; return () => {}; } },
    globals: { devicePixelRatio: ratio },
  });
  const { window, document } = page;
  await window.setRoot('/r');
  page.send = async (what, payload) => {
    await listeners['tovra2://drag-' + what]({ event: what, payload });
    for (let i = 0; i < 4; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  };
  // A fixed layout: the points below are in CSS pixels, the payloads in physical ones.
  const rows = [...document.querySelectorAll('#tree .tree-item')];
  const places = new Map([[rows[0], [10, 10]], [rows[1], [10, 30]], [document.getElementById('tree'), [10, 200]],
    [document.getElementById('viewer'), [600, 300]], [document.getElementById('ask-panel'), [900, 300]]]);
  document.elementFromPoint = (x, y) => {
    for (const [el, [px, py]] of places) if (px === x && py === y) return el;
    return null;
  };
  page.at = (x, y) => ({ x: x * ratio, y: y * ratio });
  page.opened = [];
  window.loadFile = async (path, options) => { page.opened.push(['tab', path, Boolean(options && options.newTab)]); };
  window.openExternal = async (path) => { page.opened.push(['external', path]); };
  window.addWorkspace = async (path) => { page.opened.push(['workspace', path]); };
  page.status = () => document.getElementById('status-info').textContent;
  page.setRect = setRect;
  return page;
}

test('dragging over marks the body, the folder row under the pointer and the assistant panel', async () => {
  const page = await dropPage({ ratio: 2 });
  const { document } = page;
  const docs = document.querySelector('.tree-item.is-dir');
  await page.send('enter', { paths: [], position: page.at(10, 30) });
  assert.ok(document.body.classList.contains('dragover'));
  assert.equal(document.querySelectorAll('.drop-target').length, 0, 'a file row is no target');
  // Scaled 2x: the row at the scaled-down point is marked, not the one at the raw point.
  await page.send('over', { paths: [], position: page.at(10, 10) });
  assert.deepEqual([...document.querySelectorAll('.drop-target')], [docs]);
  await page.send('over', { paths: [], position: page.at(900, 300) });
  assert.equal(document.querySelectorAll('.drop-target').length, 0);
  assert.ok(document.getElementById('ask-panel').classList.contains('drop-hover'));
  await page.send('leave', { paths: [], position: null });
  assert.ok(!document.body.classList.contains('dragover'));
  assert.ok(!document.getElementById('ask-panel').classList.contains('drop-hover'));
});

test('where files are dropped decides what happens to them', async () => {
  const three = ['/out/x.md', '/out/y.png', '/out/z.txt'];
  const cases = [
    ['onto a folder row: copied into it', [10, 10], three, [{ sources: three, destDir: '/r/docs', moveFiles: false }], '取り込みました: 3件 -> docs'],
    ['onto a file row: beside the file', [10, 30], three, [{ sources: three, destDir: '/r', moveFiles: false }], '取り込みました: 3件 -> r'],
    ['onto the empty tree: into the root', [10, 200], ['/out/x.md'], [{ sources: ['/out/x.md'], destDir: '/r', moveFiles: false }], '取り込みました: 1件 -> r'],
  ];
  for (const [what, [x, y], paths, copies, status] of cases) {
    const page = await dropPage({ ratio: 1.5 });
    await page.send('drop', { paths, position: page.at(x, y) });
    assert.deepEqual(page.fake.callsOf('copy_into'), copies, what);
    assert.equal(page.status(), status, what);
    assert.deepEqual(page.opened, [], what);
  }
});

test('a date of the date view is no folder on disk: not marked, and a drop there copies nothing', async () => {
  const page = await dropPage();
  const { document } = page;
  // The row as the date view draws a date: a folder row with a virtual path.
  const day = document.querySelector('.tree-item.is-dir');
  Object.assign(day.dataset, { path: 'v:2026/12/17', vnode: '1', vpath: '2026/12/17' });
  day.classList.add('is-vnode');
  await page.send('enter', { paths: [], position: page.at(10, 10) });
  assert.equal(document.querySelectorAll('.drop-target').length, 0);
  await page.send('drop', { paths: ['/out/x.md'], position: page.at(10, 10) });
  assert.deepEqual(page.fake.callsOf('copy_into'), []);
  assert.deepEqual(page.opened, []);
  assert.equal(page.status(), '日付のフォルダには取り込めません（実際のフォルダではありません）');
});

test('onto the main area the first ten open, a folder as a project tab; with help open nothing happens', async () => {
  const page = await dropPage();
  const twelve = ['/out/dir', '/out/tool.bin', ...Array.from({ length: 10 }, (_, i) => `/out/${i}.md`)];
  await page.send('drop', { paths: twelve, position: page.at(600, 300) });
  assert.deepEqual(page.opened, [['workspace', '/out/dir'], ['external', '/out/tool.bin'],
    ...Array.from({ length: 8 }, (_, i) => ['tab', `/out/${i}.md`, true])]);
  assert.deepEqual(page.fake.callsOf('copy_into'), []);

  page.opened.length = 0;
  const help = page.document.getElementById('product-dialog');
  help.open = true;
  await page.send('drop', { paths: ['/out/x.md'], position: page.at(600, 300) });
  await page.send('drop', { paths: ['/out/x.md'], position: page.at(10, 10) });
  help.open = false;
  await page.send('drop', { paths: [], position: page.at(10, 10) });
  assert.deepEqual(page.opened, []);
  assert.deepEqual(page.fake.callsOf('copy_into'), []);
  assert.ok(!page.document.body.classList.contains('dragover'));
});

test('onto the assistant panel the files become attachments', async () => {
  const page = await dropPage();
  const handed = [];
  page.window.TovraAskComposer = { addPaths: (paths) => handed.push(paths) };
  await page.send('drop', { paths: ['/out/dir', '/out/a.md'], position: page.at(900, 300) });
  assert.deepEqual(handed.map((p) => Array.from(p)), [['/out/dir', '/out/a.md']]);
  assert.deepEqual(page.opened, []);
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInVm, CORE_SCRIPTS } = require('./helpers/load-script');
const { loadFramePage, key } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');

const QO = loadInVm(['paths.js', 'quickopen.js']).TovraQuickOpen;
const entry = (rel, isDir = false) => ({ path: '/r/' + rel, rel, is_dir: isDir });
const rankNames = (files, q) => Array.from(QO.rank(QO.prepare(files), q), (e) => e.rel);

test('scoring: name prefix, name, relative path, then the letters in order', () => {
  const cases = [
    ['README.md', 'README.md', 'read', 0],
    ['docs/spread.md', 'spread.md', 'read', 1],
    ['reading/list.md', 'list.md', 'read', 2],
    ['README.md', 'README.md', 'rd', 3],
    ['r/e/a/d.md', 'd.md', 'read', 3],
    ['README.md', 'README.md', 'dr', -1],
    ['Notes.MD', 'Notes.MD', 'notes.md', 0],
  ];
  for (const [rel, name, q, expected] of cases) {
    assert.equal(QO.scoreOf(rel, name, q), expected, `${rel} / ${q}`);
  }
});

test('ranking: by score, then the shorter relative path, then the listing order; at most 50', () => {
  const files = [
    entry('docs/spread.md'),
    entry('deep/folder/README.md'),
    entry('README.md'),
    entry('r/e/a/d.txt'),
    entry('notes/readme-old.md'),
    entry('b/README.md'),
    entry('a/README.md'),
  ];
  assert.deepEqual(rankNames(files, 'read'), [
    'README.md', 'b/README.md', 'a/README.md', 'notes/readme-old.md', 'deep/folder/README.md', 'docs/spread.md', 'r/e/a/d.txt',
  ]);
  const many = Array.from({ length: 120 }, (_, i) => entry(`f${String(i).padStart(3, '0')}.md`));
  assert.equal(QO.rank(QO.prepare(many), 'f').length, 50);
  assert.deepEqual(rankNames(many, 'f').slice(0, 2), ['f000.md', 'f001.md']);
});

test('ranking stops collecting after 4,001 matches, so a late better match is not seen', () => {
  const files = Array.from({ length: 5000 }, (_, i) => entry(`dir${i}/x-note.md`));
  files.push(entry('note.md'));
  const ranked = rankNames(files, 'note');
  assert.equal(ranked.length, 50);
  assert.ok(!ranked.includes('note.md'));
  // Within the first 4,001 it wins.
  files.splice(10, 0, entry('note.md'));
  assert.equal(rankNames(files, 'note')[0], 'note.md');
});

test('a name holding a backslash is a name on Linux, not a folder and a name', () => {
  const files = [{ path: '/r/sub/a\\b.md', rel: 'sub/a\\b.md', is_dir: false }, entry('xyz/zb.md')];
  // Both names contain "b" without beginning with it, so the shorter relative path comes first; read
  // as a folder "a" and a name "b.md", the first file would begin with "b" and lead.
  assert.deepEqual(rankNames(files, 'b'), ['xyz/zb.md', 'sub/a\\b.md']);
});

async function quickOpenPage({ files = [entry('docs', true), entry('README.md'), entry('docs/plan.md'), entry('tool.exe')], truncated = false, listing } = {}) {
  const page = await loadFramePage({
    scripts: ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'quickopen.js', 'toolbar.js', ...CORE_SCRIPTS],
    table: {
      list_dir: [],
      list_files_recursive: listing || (() => ({ files, truncated })),
    },
  });
  const opened = [];
  page.window.loadFile = (path, options) => opened.push(['load', path, options && options.newTab]);
  page.window.openExternal = (path) => opened.push(['external', path]);
  page.window.navigateTo = (path) => opened.push(['navigate', path]);
  page.opened = opened;
  page.$ = (id) => page.document.getElementById(id);
  page.rows = () => [...page.$('qo-list').querySelectorAll('.qo-item')].map((row) => row.querySelector('.qo-rel').textContent);
  page.type = async (text) => {
    page.$('qo-input').value = text;
    page.$('qo-input').dispatchEvent(new page.window.Event('input'));
    await new Promise((resolve) => setTimeout(resolve, 120));
  };
  return page;
}

test('quick open: without a root a warning; with one it lists once a minute and opens by kind', async () => {
  const page = await quickOpenPage();
  const { window } = page;
  await window.TovraQuickOpen.open();
  assert.ok(page.$('quickopen').classList.contains('hidden'));
  assert.equal(page.$('toasts').textContent, '先にフォルダを開いてください(Ctrl+B)');

  await window.setRoot('/r');
  await window.TovraQuickOpen.open();
  assert.ok(!page.$('quickopen').classList.contains('hidden'));
  assert.equal(page.$('qo-status').textContent, '4件');
  assert.deepEqual(page.rows(), ['docs', 'README.md', 'docs/plan.md', 'tool.exe'], 'an empty query shows the listing');
  assert.equal(window.isUiBlocked(), true);

  await page.type('pl');
  assert.deepEqual(page.rows(), ['docs/plan.md']);
  const enter = key(window, page.$('qo-input'), { key: 'Enter' });
  assert.equal(enter.defaultPrevented, true);
  assert.ok(page.$('quickopen').classList.contains('hidden'));

  await window.TovraQuickOpen.open();
  assert.equal(page.fake.callsOf('list_files_recursive').length, 1, 'the second opening within a minute lists nothing');
  assert.deepEqual(page.fake.callsOf('list_files_recursive')[0], { root: '/r', max: 30000 });
  key(window, page.$('qo-input'), { key: 'ArrowDown' });
  key(window, page.$('qo-input'), { key: 'ArrowDown' });
  key(window, page.$('qo-input'), { key: 'ArrowDown' });
  key(window, page.$('qo-input'), { key: 'ArrowDown' });
  key(window, page.$('qo-input'), { key: 'Enter' });
  await window.TovraQuickOpen.open();
  key(window, page.$('qo-input'), { key: 'Enter' });
  assert.deepEqual(page.opened, [
    ['load', '/r/docs/plan.md', true],
    ['external', '/r/tool.exe'],
    ['navigate', '/r/docs'],
  ]);
});

test('quick open keys: Ctrl+P toggles, is kept from opening while blocked, Escape closes', async () => {
  const page = await quickOpenPage();
  const { window } = page;
  await window.setRoot('/r');
  const ctrlP = () => key(window, window.document.body, { key: 'p', ctrlKey: true });
  assert.equal(ctrlP().defaultPrevented, true);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.ok(!page.$('quickopen').classList.contains('hidden'));
  ctrlP();
  assert.ok(page.$('quickopen').classList.contains('hidden'));

  page.$('modal-overlay').classList.remove('hidden');
  ctrlP();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.ok(page.$('quickopen').classList.contains('hidden'), 'a dialog keeps it from opening');
  page.$('modal-overlay').classList.add('hidden');

  key(window, window.document.body, { key: 'P', ctrlKey: true, shiftKey: true });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.ok(page.$('quickopen').classList.contains('hidden'), 'Ctrl+Shift+P is not quick open');

  ctrlP();
  await new Promise((resolve) => setTimeout(resolve, 0));
  key(window, window.document.body, { key: 'Escape' });
  assert.ok(page.$('quickopen').classList.contains('hidden'));

  ctrlP();
  await new Promise((resolve) => setTimeout(resolve, 0));
  page.$('quickopen').dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true }));
  assert.ok(page.$('quickopen').classList.contains('hidden'), 'a press on the dimmed area closes it');
});

test('quick open: a truncated listing warns, a failed one says so, names stay text', async () => {
  const files = [{ path: '/r/<b onmouseover=x>.md', rel: '<b onmouseover=x>.md', is_dir: false }];
  const page = await quickOpenPage({ files, truncated: true });
  await page.window.setRoot('/r');
  await page.window.TovraQuickOpen.open();
  assert.equal(page.$('toasts').textContent, 'ファイル数が多いため一部のみインデックスしました');
  assert.equal(page.$('qo-list').querySelector('b'), null);
  assert.equal(page.$('qo-list').querySelector('.qo-name').textContent, '<b onmouseover=x>.md');

  const failing = await quickOpenPage({ listing: rejectWith('walk refused') });
  await failing.window.setRoot('/r');
  await failing.window.TovraQuickOpen.open();
  assert.equal(failing.$('qo-status').textContent, '一覧の取得に失敗: walk refused');
});

test('a listing that answers after the root changed fills neither the box nor the cache', async () => {
  let releaseOld;
  const page = await quickOpenPage({
    listing: ({ root }) => (root === '/old'
      ? new Promise((resolve) => { releaseOld = () => resolve({ files: [entry('stale.md')], truncated: false }); })
      : { files: [{ path: '/new/fresh.md', rel: 'fresh.md', is_dir: false }], truncated: false }),
  });
  const { window } = page;
  await window.setRoot('/old');
  const slow = window.TovraQuickOpen.open();
  window.TovraQuickOpen.close();
  await window.setRoot('/new');
  await window.TovraQuickOpen.open();
  releaseOld();
  await slow;
  assert.deepEqual(page.rows(), ['fresh.md']);
  window.TovraQuickOpen.close();
  await window.TovraQuickOpen.open();
  assert.deepEqual(page.fake.callsOf('list_files_recursive').map((args) => args.root), ['/old', '/new']);
  assert.deepEqual(page.rows(), ['fresh.md']);
});

test('while a new root is still being listed, typing offers none of the old root\'s entries', async () => {
  let releaseNew;
  const page = await quickOpenPage({
    listing: ({ root }) => (root === '/old'
      ? { files: [{ path: '/old/plan.md', rel: 'plan.md', is_dir: false }], truncated: false }
      : new Promise((resolve) => { releaseNew = () => resolve({ files: [{ path: '/new/plan-b.md', rel: 'plan-b.md', is_dir: false }], truncated: false }); })),
  });
  const { window } = page;
  await window.setRoot('/old');
  await window.TovraQuickOpen.open();
  assert.deepEqual(page.rows(), ['plan.md']);
  window.TovraQuickOpen.close();
  await window.setRoot('/new');
  const opening = window.TovraQuickOpen.open();
  for (const query of ['', 'plan']) {
    await page.type(query);
    assert.deepEqual(page.rows(), [], `"${query}" while indexing`);
  }
  key(window, page.$('qo-input'), { key: 'Enter' });
  assert.deepEqual(page.opened, [], 'Enter opens nothing of the old root');
  releaseNew();
  await opening;
  assert.deepEqual(page.rows(), ['plan-b.md']);
});

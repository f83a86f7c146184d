'use strict';
// The tree's menus and the file operations behind them, against a fake disk of list_dir answers.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');

const { CORE_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'toolbar.js', 'tree-menu.js', 'drop.js', ...CORE_SCRIPTS];
const file = (dir, name) => ({ name, path: `${dir}/${name}`, is_dir: false, size: 0, modified: 0 });
const folder = (dir, name) => ({ name, path: `${dir}/${name}`, is_dir: true, size: 0, modified: 0 });
const DISK = {
  '/r': [folder('/r', 'docs'), folder('/r', 'src'), file('/r', 'README.md'), file('/r', 'tool.exe'), file('/r', '新規Markdown.md')],
  '/r/docs': [file('/r/docs', 'guide.md')],
  '/r/src': [],
};

async function treePage(extra = {}) {
  const page = await loadFramePage({
    scripts: SCRIPTS,
    table: Object.assign({
      list_dir: ({ path }) => DISK[path] || rejectWith(path + ': No such file or directory (os error 2)'),
      clipboard_read_files: [],
      clipboard_write_files: null,
    }, extra),
  });
  const { window, document } = page;
  page.tree = document.getElementById('tree');
  page.row = (path) => [...page.tree.querySelectorAll('.tree-item')].find((row) => row.dataset.path === path);
  page.status = () => document.getElementById('status-info').textContent;
  page.settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  page.menu = () => [...document.querySelectorAll('#ctxmenu > div')]
    .map((row) => (row.className === 'ctxmenu-sep' ? '—' : row.textContent + (row.classList.contains('disabled') ? ' (off)' : '')));
  page.rightClick = async (target) => {
    target.dispatchEvent(new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    for (let i = 0; i < 5; i += 1) await page.settle();
  };
  page.workspace = (paths) => {
    const ws = window.createWorkspace('/r');
    ws.tabs = paths.map((p) => window.makeTab(p));
    ws.active = 0;
    window.state.workspaces.push(ws);
    window.state.activeWs = window.state.workspaces.length - 1;
    return ws;
  };
  // Shown tabs are not rendered here; the tests look at paths.
  window.activateTab = async (index) => { window.state.active = index; };
  await window.setRoot('/r');
  return page;
}

const TEXT_GROUP = ['—', 'パスをコピー', '名前をコピー'];

test('row menus: folder, file and outside-kind rows, for one target and for two', async () => {
  const page = await treePage();
  const { window } = page;
  await page.rightClick(page.row('/r/docs'));
  assert.deepEqual(page.menu(), ['開く（展開/折りたたみ）', 'このフォルダを最上位にする', '新しいプロジェクトタブで開く', 'フォルダーを開く', '—',
    '新規Markdownファイル', '新規フォルダ', '—', 'コピー', '切り取り', '貼り付け (off)', '—', '名前の変更', '複製', '削除（ごみ箱へ）',
    ...TEXT_GROUP, '—', '更新（このフォルダを再読込）']);

  await page.rightClick(page.row('/r/README.md'));
  assert.deepEqual(page.menu(), ['開く（このタブ）', '新しいタブで開く', '右ペインで開く（比較）', '新しいウィンドウで開く', '保存場所を表示', '—',
    'コピー', '切り取り', '—', '名前の変更', '複製', '削除（ごみ箱へ）', ...TEXT_GROUP]);
  assert.deepEqual([...window.selectedPaths()], ['/r/README.md']);

  // A selected row keeps the selection: the labels count both and renaming is gone.
  window.toggleSelection('/r/tool.exe');
  await page.rightClick(page.row('/r/tool.exe'));
  assert.deepEqual(page.menu(), ['既定のアプリで開く', '保存場所を表示', '—', 'コピー（2件）', '切り取り（2件）', '—', '複製（2件）',
    '削除（ごみ箱へ）（2件）', ...TEXT_GROUP]);
  assert.ok(page.document.querySelectorAll('#ctxmenu .danger').length === 1);

  // An unselected row becomes the only target.
  await page.rightClick(page.row('/r/docs').querySelector('.tree-label'));
  assert.deepEqual([...window.selectedPaths()], ['/r/docs']);
  assert.ok(page.menu().includes('名前の変更'));

  // The empty part of the tree: the selection goes; paste is on once the system clipboard holds files.
  page.fake.calls.length = 0;
  await page.rightClick(page.tree);
  assert.deepEqual([...window.selectedPaths()], []);
  assert.deepEqual(page.menu(), ['新規Markdownファイル', '新規フォルダ', '—', '貼り付け (off)', '—', '更新（再読込）']);
  assert.deepEqual(page.fake.callsOf('clipboard_read_files'), [{}]);
  window.clipCutMany(['/r/README.md']);
  await page.rightClick(page.tree);
  assert.ok(page.menu().includes('貼り付け'));
});

test('cut and paste moves one file at a time, takes the tabs along and keeps what did not move', async () => {
  const moved = { '/r/docs': '/r/src/docs', '/r/README.md': null };
  const page = await treePage({
    copy_into: ({ sources, moveFiles }) => {
      assert.equal(sources.length, 1, 'one source a call');
      if (!moveFiles) return sources.map((s) => '/r/src/' + s.split('/').pop());
      return moved[sources[0]] ? [moved[sources[0]]] : rejectWith('ロックされています: ' + sources[0]);
    },
  });
  const { window } = page;
  const ws = page.workspace(['/r/docs/guide.md', '/r/README.md', '/r/docs2/other.md', '/r/docs']);
  window.clipCutMany(['/r/docs', '/r/README.md']);
  assert.equal(page.status(), '切り取りました: 2件');
  assert.deepEqual(page.fake.callsOf('clipboard_write_files'), [], 'a cut leaves the system clipboard alone');

  await window.pasteInto('/r/src');
  assert.deepEqual(Array.from(ws.tabs, (t) => t.path), ['/r/src/docs/guide.md', '/r/README.md', '/r/docs2/other.md', '/r/src/docs']);
  assert.deepEqual(Array.from(page.run('fileClip.paths')), ['/r/README.md']);
  assert.equal(page.status(), '貼り付けに失敗しました: ロックされています: /r/README.md');
  assert.equal(page.document.getElementById('filename').textContent, 'guide.md');

  moved['/r/README.md'] = '/r/src/README.md';
  await window.pasteInto('/r/src');
  assert.equal(page.status(), '移動しました: 1件');
  assert.equal(ws.tabs[1].path, '/r/src/README.md');
  assert.deepEqual(page.fake.callsOf('copy_into').map((c) => c.sources[0]), ['/r/docs', '/r/README.md', '/r/README.md']);

  // The cut is used up: the next paste takes the system clipboard's files, always as a copy.
  await window.pasteInto('/r/src');
  assert.equal(page.status(), '貼り付けるものがありません');
});

test('files copied in another program paste as a copy; a copy in the tree also goes to the system', async () => {
  const page = await treePage({
    clipboard_read_files: ['/elsewhere/a.md', '/elsewhere/b.md'],
    copy_into: ({ sources, destDir }) => sources.map((s) => destDir + '/' + s.split('/').pop()),
  });
  const { window } = page;
  await window.pasteInto('/r/docs');
  assert.deepEqual(page.fake.callsOf('copy_into'), [{ sources: ['/elsewhere/a.md', '/elsewhere/b.md'], destDir: '/r/docs', moveFiles: false }]);
  assert.equal(page.status(), 'コピーしました: 2件');

  await window.clipCopyMany(['/r/README.md']);
  assert.deepEqual(page.fake.callsOf('clipboard_write_files'), [{ paths: ['/r/README.md'] }]);
  assert.equal(page.status(), 'コピーしました: 1件');
  // The tree's own copy wins over the system list, and stays for another paste.
  await window.pasteInto('/r/src');
  await window.pasteInto('/r/src');
  assert.deepEqual(page.fake.callsOf('copy_into').slice(1).map((c) => [c.sources, c.moveFiles]), [[['/r/README.md'], false], [['/r/README.md'], false]]);
});

test('a tab with unsaved changes that the user keeps stops the whole delete', async () => {
  const page = await treePage({ trash_path: null });
  const { window } = page;
  const ws = page.workspace(['/r/docs/guide.md', '/r/README.md', '/r/docs2/x.md', '/r/a\\b.md']);
  ws.tabs[0].dirty = true;
  const questions = [];
  window.confirmModal = async ({ title }) => {
    questions.push(title);
    return title === '削除';
  };
  await window.trashMany(['/r/README.md', '/r/docs']);
  assert.deepEqual(questions, ['削除', 'タブを閉じる']);
  assert.deepEqual(page.fake.callsOf('trash_path'), []);
  assert.ok(ws.tabs.some((t) => t.path === '/r/docs/guide.md'), 'the kept tab stays');

  // Without the dirty tab everything under the folder closes, and only that.
  ws.tabs.find((t) => t.path === '/r/docs/guide.md').dirty = false;
  await window.trashMany(['/r/README.md', '/r/docs', '/r/a']);
  assert.deepEqual(page.fake.callsOf('trash_path').map((c) => c.path), ['/r/README.md', '/r/docs', '/r/a']);
  assert.deepEqual(Array.from(ws.tabs, (t) => t.path), ['/r/docs2/x.md', '/r/a\\b.md']);
  assert.equal(page.status(), 'ごみ箱へ移動しました: 3件');
});

test('rename re-points tabs by the path\'s own separator and clears a filter that would hide the row', async () => {
  const page = await treePage({
    rename_path: ({ to }) => (to.endsWith('taken.md') ? rejectWith('同じ名前が既に存在します: ' + to) : null),
  });
  const { window, document } = page;
  const ws = page.workspace(['/r/docs/guide.md', '/r/docs\\x.md', '/r/docsy.md']);
  const answers = ['manual', 'taken.md'];
  window.promptModal = async () => answers.shift();
  document.getElementById('bc-filter').value = 'doc';

  await window.renameEntry('/r/docs');
  assert.deepEqual(page.fake.callsOf('rename_path'), [{ from: '/r/docs', to: '/r/manual' }]);
  assert.deepEqual(Array.from(ws.tabs, (t) => t.path), ['/r/manual/guide.md', '/r/docs\\x.md', '/r/docsy.md']);
  assert.equal(document.getElementById('bc-filter').value, '');
  assert.equal(page.status(), '名前を変更しました: manual');

  await window.renameEntry('/r/README.md');
  assert.equal(page.status(), '名前を変更できませんでした: 同じ名前が既に存在します: /r/taken.md');
  assert.ok(document.querySelector('#toasts .toast.warn'));
});

test('a rename onto a name a tab of this window still shows is refused before anything moves', async () => {
  const page = await treePage({ rename_path: null });
  const { window } = page;
  // new.md was deleted outside while its tab stayed; old/ holds a file the other project shows.
  page.workspace(['/r/gone/a.md']);
  const ws = page.workspace(['/r/old.md', '/r/new.md']);
  const answers = ['new.md', 'gone', 'fresh.md'];
  window.promptModal = async () => answers.shift();
  const cases = [
    ['/r/old.md', '名前を変更できませんでした: 「new.md」のタブが新しい名前の場所を開いています。閉じてからやり直してください'],
    ['/r/docs', '名前を変更できませんでした: 「a.md」のタブが新しい名前の場所を開いています。閉じてからやり直してください'],
    ['/r/old.md', '名前を変更しました: fresh.md'],
  ];
  for (const [from, status] of cases) {
    await window.renameEntry(from);
    assert.equal(page.status(), status, from);
  }
  assert.deepEqual(page.fake.callsOf('rename_path'), [{ from: '/r/old.md', to: '/r/fresh.md' }]);
  assert.deepEqual(Array.from(ws.tabs, (t) => t.path), ['/r/fresh.md', '/r/new.md']);
});

test('new files: a free default name, ".md" added unless the name is already a text file', async () => {
  const page = await treePage({ create_markdown: null, create_folder: null });
  const { window } = page;
  const defaults = [];
  const answers = ['memo', ' notes.TXT ', '  '];
  window.promptModal = async ({ defaultValue }) => { defaults.push(defaultValue); return answers.shift(); };
  const opened = [];
  window.loadFile = async (path, options) => { opened.push([path, options]); };
  for (let i = 0; i < 3; i += 1) await window.createMarkdownIn('/r');
  assert.deepEqual(page.fake.callsOf('create_markdown').map((c) => c.path), ['/r/memo.md', '/r/notes.TXT']);
  assert.equal(defaults[0], '新規Markdown (2).md');
  assert.deepEqual(opened.map(([p, o]) => [p, o.newTab]), [['/r/memo.md', true], ['/r/notes.TXT', true]]);
  assert.equal(await window.uniqueNewName('/r/src'), '新規Markdown.md');

  window.promptModal = async () => 'sub/inner';
  await window.createFolderIn('/r');
  assert.deepEqual(page.fake.callsOf('create_folder'), [{ path: '/r/sub/inner' }]);
  assert.equal(page.status(), 'フォルダを作成しました: sub/inner');
});

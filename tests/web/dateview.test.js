'use strict';
// The date view in the real page against a fake root: switching, the rows, menus that move files,
// and the store's writes.
process.env.TZ = 'Asia/Tokyo';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, createStorage, key } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');
const { CORE_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'vfolders.js', 'dateview.js', 'toolbar.js', 'tree-menu.js', ...CORE_SCRIPTS];
const at = (y, m, d) => new Date(y, m - 1, d, 12).getTime();
const scanned = (root, rel, modified = at(2025, 1, 15)) => ({ path: root + '/' + rel, rel, name: rel.split('/').pop(), modified, size: 3 });
// The scan's answer as the host writes it when asked for columns: every path the base and the rel.
const scanAnswer = (root, files, truncated) => ({
  base: root + '/', rel: files.map((f) => f.rel), modified: files.map((f) => f.modified), size: files.map((f) => f.size), truncated,
});
const ROOT_FILES = [
  scanned('/r', '議事録_20260722.md', at(2024, 1, 1)),
  scanned('/r', 'notes/<b>bold.md', at(2026, 7, 22)),
  scanned('/r', '.tovra-vfolders.json'),
  scanned('/r', 'tool.exe', 0),
];

// A root's files and store; `stores` is the disk the store commands see, `gates` hold answers back.
async function datePage({ files = { '/r': ROOT_FILES }, stores = {}, storage, truncated = false, saveFails = false } = {}) {
  const gates = {};
  const page = await loadFramePage({
    scripts: SCRIPTS,
    storage,
    table: {
      list_dir: [],
      clipboard_read_files: [],
      scan_files_meta: async ({ root, columns }) => {
        if (gates[root]) await gates[root];
        if (!files[root]) return rejectWith(root + ': No such file or directory (os error 2)');
        return columns === true ? scanAnswer(root, files[root], truncated) : { files: files[root], truncated };
      },
      read_md: ({ path }) => (path in stores ? stores[path] : rejectWith(path + ': No such file or directory (os error 2)')),
      save_vfolder_store: ({ root, content }) => {
        if (saveFails) return rejectWith(root + '/.tovra-vfolders.json: Permission denied (os error 13)');
        stores[root + '/.tovra-vfolders.json'] = content;
        return null;
      },
    },
  });
  const { window, document } = page;
  page.stores = stores;
  page.gates = gates;
  page.tree = document.getElementById('tree');
  page.settle = async (n = 5) => { for (let i = 0; i < n; i += 1) await new Promise((r) => setTimeout(r, 0)); };
  page.rows = () => [...page.tree.querySelectorAll('.tree-item')].filter((row) => window.isTreeRowShown(row))
    .map((row) => '  '.repeat(Number(row.dataset.depth)) + row.querySelector('.tree-label').textContent +
      (row.querySelector('.tree-vcount') ? ' ' + row.querySelector('.tree-vcount').textContent : '') +
      (row.querySelector('.tree-vhint') ? ' [' + row.querySelector('.tree-vhint').textContent + ']' : ''));
  page.vrow = (vpath) => [...page.tree.querySelectorAll('.is-vnode')].find((row) => row.dataset.vpath === vpath);
  page.frow = (rel) => [...page.tree.querySelectorAll('.is-vfile')].find((row) => row.dataset.rel === rel);
  page.status = () => document.getElementById('status-info').textContent;
  page.menu = () => [...document.querySelectorAll('#ctxmenu > div')]
    .map((row) => (row.className === 'ctxmenu-sep' ? '—' : row.textContent + (row.classList.contains('disabled') ? ' (off)' : '')));
  page.rightClick = async (target) => {
    target.dispatchEvent(new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    await page.settle();
  };
  page.choose = async (label, answer) => {
    const item = [...document.querySelectorAll('#ctxmenu .ctxmenu-item')].find((row) => row.textContent === label);
    assert.ok(item, 'menu item ' + label);
    item.click();
    await page.settle();
    if (answer !== undefined) {
      if (answer !== true) document.getElementById('modal-input').value = answer;
      document.getElementById('modal-ok').click();
      await page.settle();
    }
  };
  page.saves = () => page.fake.callsOf('save_vfolder_store');
  // The store is written 400 ms after the last change; a loaded machine may take longer.
  page.saved = async (count) => {
    for (let i = 0; i < 200 && page.saves().length < count; i += 1) await new Promise((r) => setTimeout(r, 25));
    await page.settle();
  };
  await window.setRoot('/r');
  return page;
}

test('switching on shows every file under its year, month and day, and off shows the folders again', async () => {
  const storage = createStorage();
  const page = await datePage({ storage });
  const { window, document } = page;
  const button = document.getElementById('btn-viewmode');
  button.click();
  await page.settle();

  assert.equal(window.TovraDateView.isActive(), true);
  assert.deepEqual(page.rows(), ['日付不明 1', '  — 1', '    — 1', '2026年 2', '  7月 2', '    22日(水) 2']);
  assert.equal(document.getElementById('sidebar-root').textContent, '📅 r（日付表示）');
  assert.equal(button.classList.contains('on'), true);
  assert.equal(button.title, '表示切替: 日付（仮想）→ 実フォルダ');
  assert.equal(document.querySelector('.sidebar-sort').classList.contains('hidden'), true);
  assert.equal(storage.getItem('tovra.viewmode'), 'date');
  assert.deepEqual(page.fake.callsOf('read_md'), [{ path: '/r/.tovra-vfolders.json' }]);

  // A day opens with a click on its arrow; names and sub-folders reach the rows as text only.
  page.vrow('2026/07/22').querySelector('.tree-arrow').click();
  await page.settle();
  assert.deepEqual(page.rows().slice(-2), ['      <b>bold.md [notes]', '      議事録_20260722.md']);
  assert.equal(page.tree.querySelector('b'), null);
  page.vrow('不明/00/00').querySelector('.tree-arrow').click();
  assert.equal(page.frow('tool.exe').classList.contains('is-external'), true);
  assert.equal(page.frow('議事録_20260722.md').draggable, true);

  key(window, document.body, { key: 'D', ctrlKey: true, shiftKey: true });
  await page.settle();
  assert.equal(window.TovraDateView.isActive(), false);
  assert.equal(storage.getItem('tovra.viewmode'), 'real');
  assert.equal(document.getElementById('sidebar-root').textContent, 'r');
  assert.equal(document.querySelector('.sidebar-sort').classList.contains('hidden'), false);
  assert.equal(button.title, '表示切替: 実フォルダ → 日付（仮想）');

  // Switching on again reuses the scan and the store.
  await window.TovraDateView.toggle();
  assert.equal(page.fake.callsOf('scan_files_meta').length, 1);
  assert.equal(page.fake.callsOf('read_md').length, 1);

  // While a dialog has the keyboard the key does nothing.
  window.openModal({ title: 'x' });
  key(window, document.body, { key: 'd', ctrlKey: true, shiftKey: true });
  await page.settle();
  assert.equal(window.TovraDateView.isActive(), true);
});

test('the next start finds the view on; a long listing and a failing scan are told', async () => {
  const page = await datePage({ storage: createStorage({ 'tovra.viewmode': 'date' }), truncated: true });
  await page.settle();
  assert.equal(page.window.TovraDateView.isActive(), true);
  assert.ok(page.vrow('2026/07/22'));
  assert.equal(page.status(), 'ファイルが多いため 20000 件までを表示しています');

  await page.window.setRoot('/gone');
  await page.settle();
  assert.equal(page.status(), '日付表示の作成に失敗しました: /gone: No such file or directory (os error 2)');
  assert.equal(page.tree.querySelectorAll('.tree-item').length, 0);
});

test('moving files by menu, making, renaming and removing folders; one write after the last change', async () => {
  const page = await datePage({ stores: { '/r/.tovra-vfolders.json': '{"assign": {"gone.md": 7}}' } });
  const { window, document } = page;
  await window.TovraDateView.setMode('date');
  page.vrow('2026/07/22').querySelector('.tree-arrow').click();
  await page.settle();

  await page.rightClick(page.frow('議事録_20260722.md'));
  assert.deepEqual(page.menu(), ['開く', '右ペインで開く（比較）', '—', '新しい仮想フォルダへ移動...', '—',
    'このファイルの場所を表示（実フォルダ）', '保存場所を表示', 'パスをコピー']);
  await page.choose('新しい仮想フォルダへ移動...', '会/議');
  assert.equal(document.getElementById('modal-message').textContent, '「2026/07/22」の下に作成します');
  assert.equal(page.status(), '1 件を「2026/07/22/会議」へ移動しました（実ファイルは移動していません）');
  assert.deepEqual(page.rows().slice(-4), ['    22日(水) 2', '      会議 1', '        議事録_20260722.md', '      <b>bold.md [notes]']);

  // Both selected files move by the menu of either one.
  window.selectSingle('/r/議事録_20260722.md');
  window.toggleSelection('/r/notes/<b>bold.md');
  await page.rightClick(page.frow('notes/<b>bold.md'));
  assert.ok(page.menu().includes('「2026/07/22/会議」へ移動'));
  await page.choose('「2026/07/22/会議」へ移動');
  assert.equal(page.status(), '1 件を「2026/07/22/会議」へ移動しました（実ファイルは移動していません）');

  await page.rightClick(page.vrow('2026/07/22/会議'));
  assert.deepEqual(page.menu(), ['新しい仮想フォルダ', '—', '名前の変更', 'この仮想フォルダを削除']);
  await page.choose('名前の変更', '定例');
  assert.ok(page.vrow('2026/07/22/定例'), 'the open folder keeps its place after the rename');

  await window.TovraDateView.flushSave();
  assert.deepEqual(JSON.parse(page.stores['/r/.tovra-vfolders.json']), {
    version: 1,
    folders: ['2026/07/22/定例'],
    assign: { 'gone.md': 7, '議事録_20260722.md': '2026/07/22/定例', 'notes/<b>bold.md': '2026/07/22/定例' },
  });

  // Changes in one go give one write, 400 ms after the last.
  const before = page.saves().length;
  window.TovraDateView.createFolder('2026/07/22', 'x');
  window.TovraDateView.assign(['議事録_20260722.md'], '2026/07/22/x');
  window.TovraDateView.renameFolder('2026/07/22/x', 'y');
  await page.saved(before + 1);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(page.saves().length, before + 1);
  assert.equal(JSON.parse(page.saves().at(-1).content).assign['議事録_20260722.md'], '2026/07/22/y');

  await page.rightClick(page.vrow('2026/07/22/定例'));
  await page.choose('この仮想フォルダを削除', true);
  assert.deepEqual(page.rows().slice(-4), ['    22日(水) 2', '      y 1', '        議事録_20260722.md', '      <b>bold.md [notes]']);
  await page.rightClick(page.vrow('2026'));
  assert.deepEqual(page.menu(), ['新しい仮想フォルダ'], 'a year is no folder of the user\'s');
});

test('a change is written before a refresh reads the store back, and never under the next root', async () => {
  const page = await datePage({ files: { '/r': ROOT_FILES, '/s': [scanned('/s', 'x.md')] } });
  const { window } = page;
  await window.TovraDateView.setMode('date');
  window.TovraDateView.createFolder('2026/07/22', '残す');
  await window.refreshTree();
  const order = page.fake.calls.map((c) => c.command).filter((c) => c === 'save_vfolder_store' || c === 'read_md');
  assert.deepEqual(order, ['read_md', 'save_vfolder_store', 'read_md'], 'F5 at once still writes, then reads it back');
  page.vrow('2026/07/22').querySelector('.tree-arrow').click();
  await page.settle();
  assert.ok(page.vrow('2026/07/22/残す'), 'the folder came back from the store');

  // A slow scan of the old root answers after the next one: the view shows the new root only.
  let release;
  page.gates['/r'] = new Promise((resolve) => { release = resolve; });
  window.TovraDateView.invalidate();
  const slow = window.setRoot('/r', { recordHistory: false });
  await window.setRoot('/s');
  release();
  await slow;
  await page.settle();
  assert.deepEqual(page.rows(), ['2025年 1', '  1月 1', '    15日(水) 1']);
  window.TovraDateView.createFolder('2025/01/15', 'new');
  window.TovraDateView.flushSave();
  await page.saved(2);
  assert.deepEqual(page.saves().map((s) => s.root), ['/r', '/s']);
});

test('a change made just before the page goes away is written at once, and only once', async () => {
  for (const leaving of ['beforeunload', 'pagehide']) {
    const page = await datePage();
    const { window } = page;
    await window.TovraDateView.setMode('date');
    window.TovraDateView.createFolder('2026/07/22', '最後');
    window.dispatchEvent(new window.Event(leaving));
    await page.settle();
    assert.equal(page.saves().length, 1, leaving + ' writes the waiting change without its delay');
    assert.deepEqual(JSON.parse(page.saves()[0].content).folders, ['2026/07/22/最後']);
    window.dispatchEvent(new window.Event(leaving === 'pagehide' ? 'beforeunload' : 'pagehide'));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(page.saves().length, 1, 'nothing is left waiting to be written again');
  }
});

test('a failed write is told and the change goes out with the next one', async () => {
  const page = await datePage({ saveFails: true });
  const { window } = page;
  await window.TovraDateView.setMode('date');
  window.TovraDateView.createFolder('2026/07/22', 'a');
  await window.TovraDateView.flushSave();
  assert.equal(page.status(), '仮想フォルダの保存に失敗しました: /r/.tovra-vfolders.json: Permission denied (os error 13)');
  window.TovraDateView.createFolder('2026/07/22', 'b');
  await window.TovraDateView.flushSave();
  assert.deepEqual(JSON.parse(page.saves()[1].content).folders, ['2026/07/22/a', '2026/07/22/b']);
});

test('a redraw keeps the rows that still stand: closed stays closed, the selection stays, a burst lands whole', async () => {
  const files = [scanned('/r', 'a_20260722.md'), scanned('/r', 'b_20260722.md'), scanned('/r', 'c.md', at(2025, 1, 15))];
  const page = await datePage({ files: { '/r': files } });
  const { window } = page;
  const view = window.TovraDateView;
  await view.setMode('date');
  page.vrow('2026/07/22').querySelector('.tree-arrow').click();
  page.vrow('2025/01/15').querySelector('.tree-arrow').click();
  await page.settle();
  const kept = [page.vrow('2026'), page.vrow('2025/01/15'), page.frow('c.md'), page.frow('b_20260722.md')];
  // Rows inside a closed folder are not in the page; they come back as they were when it opens.
  page.vrow('2025').querySelector('.tree-arrow').click();
  await page.settle();
  window.selectSingle('/r/c.md');

  // Three changes in one go, as a drop of several files makes them.
  view.createFolder('2026/07/22', 'f');
  view.assign(['a_20260722.md'], '2026/07/22/f');
  view.assign(['b_20260722.md'], '2026/07/22/f');
  await page.settle();
  assert.deepEqual(page.rows(), ['2026年 2', '  7月 2', '    22日(水) 2', '      f 2', '        a_20260722.md', '        b_20260722.md', '2025年 1']);
  // Opened without a click, which would select it.
  await window.toggleDirItem(page.vrow('2025'));
  await page.settle();
  assert.deepEqual(page.rows().slice(-4), ['2025年 1', '  1月 1', '    15日(水) 1', '      c.md']);
  const now = [page.vrow('2026'), page.vrow('2025/01/15'), page.frow('c.md'), page.frow('b_20260722.md')];
  assert.deepEqual(now.map((row, i) => row === kept[i]), [true, true, true, false], 'only the moved file is drawn anew');
  assert.equal(page.frow('c.md').classList.contains('selected'), true);

  // A day left empty goes, and comes back with its file.
  view.assign(['c.md'], '2026/07/22/f');
  await page.settle();
  assert.equal(page.vrow('2025'), undefined);
  view.assign(['c.md'], null);
  await page.settle();
  assert.deepEqual(page.rows().slice(-3), ['2025年 1', '  1月 1', '    15日(水) 1']);
  assert.equal(page.status(), '1 件を日付の位置に戻しました');
});

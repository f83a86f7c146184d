'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, createStorage } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Every folder in `folders` lists as one sub-folder "sub" and one file; anything else is refused.
async function navPage({ folders = ['/', '/a', '/b', '/c', '/d', '/a/x'], storage, drives = ['/'] } = {}) {
  const listed = new Set(folders);
  const page = await loadFramePage({
    storage,
    table: {
      list_dir: ({ path }) => (listed.has(path)
        ? [{ name: 'sub', path: (path === '/' ? '' : path) + '/sub', is_dir: true, size: 0, modified: 0 },
          { name: 'f.md', path: (path === '/' ? '' : path) + '/f.md', is_dir: false, size: 1, modified: 1 }]
        : rejectWith(`${path}: No such file or directory (os error 2)`)),
      list_drives: drives,
    },
  });
  page.listed = listed;
  page.history = () => ({ list: [...page.window.state.navHistory], index: page.window.state.navIndex });
  page.$ = (id) => page.document.getElementById(id);
  page.status = () => page.$('status-info').textContent;
  page.crumbs = () => [...page.$('bc-path').querySelectorAll('.bc-label')].map((b) => [b.textContent, b.title]);
  return page;
}

test('navigation history: browser-like steps, the same root added once, failed steps undone', async () => {
  const page = await navPage();
  const { window } = page;
  const listCalls = () => page.fake.callsOf('list_dir').length;
  const steps = [
    // [what, action, expected history list, index, status or undefined]
    ['visit A', () => window.navigateTo('/a'), ['/a'], 0],
    ['visit B', () => window.navigateTo('/b/'), ['/a', '/b'], 1],
    ['visit C', () => window.navigateTo('/c'), ['/a', '/b', '/c'], 2],
    ['back', () => window.navBack(), ['/a', '/b', '/c'], 1],
    ['back again', () => window.navBack(), ['/a', '/b', '/c'], 0],
    ['back at the start', () => window.navBack(), ['/a', '/b', '/c'], 0, 'これ以上戻れません'],
    ['a new place drops what lay ahead', () => window.navigateTo('/d'), ['/a', '/d'], 1],
    ['forward at the end', () => window.navForward(), ['/a', '/d'], 1, 'これ以上進めません'],
    ['up to the parent', () => window.navUp(), ['/a', '/d', '/'], 2],
    ['up at "/" does nothing', () => window.navUp(), ['/a', '/d', '/'], 2],
    ['a refresh records nothing', () => window.refreshTree(), ['/a', '/d', '/'], 2],
  ];
  for (const [what, act, list, index, status] of steps) {
    page.$('status-info').textContent = '';
    await act();
    await settle();
    assert.deepEqual(page.history(), { list, index }, what);
    if (status !== undefined) assert.equal(page.status(), status, what);
  }

  const before = listCalls();
  await window.navigateTo('//');
  assert.equal(listCalls(), before, 'the current root is not listed again');
  assert.deepEqual(page.history().list, ['/a', '/d', '/']);

  // The folder behind a step has gone: the step is undone and the entry stays.
  await window.navBack();
  await window.navBack();
  page.listed.delete('/d');
  await window.navForward();
  assert.deepEqual(page.history(), { list: ['/a', '/d', '/'], index: 0 });
  assert.equal(window.state.rootDir, '/a');
  assert.equal(page.status(), 'フォルダが見つかりません(移動できませんでした)');
  assert.equal(page.$('bc-forward').disabled, false);
  assert.equal(page.$('bc-back').disabled, true);
});

test('breadcrumb: "PC", then the root\'s segments; "/" keeps its name and has no parent', async () => {
  const page = await navPage({ folders: ['/', '/a/x', '/srv/a\\b'] });
  const cases = [
    ['/', [['PC', 'PC（ドライブ一覧）'], ['/', '/']], true],
    ['/a/x', [['PC', 'PC（ドライブ一覧）'], ['/', '/'], ['a', '/a'], ['x', '/a/x']], false],
    // A backslash is part of a name on Linux, not a separator.
    ['/srv/a\\b', [['PC', 'PC（ドライブ一覧）'], ['/', '/'], ['srv', '/srv'], ['a\\b', '/srv/a\\b']], false],
  ];
  assert.ok(page.$('breadcrumb').classList.contains('hidden'), 'hidden without a root');
  for (const [root, crumbs, upDisabled] of cases) {
    await page.window.setRoot(root);
    assert.ok(!page.$('breadcrumb').classList.contains('hidden'));
    assert.deepEqual(page.crumbs(), crumbs, root);
    assert.equal(page.$('bc-up').disabled, upDisabled, root);
    assert.equal(page.$('sidebar-root').textContent, root === '/' ? '/' : root.split('/').pop());
  }
  await page.window.navUp();
  assert.equal(page.window.state.rootDir, '/srv');
});

test('dropdowns: drives and sub-folders, toggled by their own button', async () => {
  const page = await navPage({ drives: ['/', '/media/u/USB'] });
  const { window } = page;
  await window.setRoot('/a');
  const menu = page.$('ctxmenu');
  const items = () => [...menu.querySelectorAll('.ctxmenu-item')].map((row) => row.textContent);
  const chevrons = () => [...page.$('bc-path').querySelectorAll('.bc-chevron')];

  chevrons()[0].click();
  await settle();
  assert.deepEqual(items(), ['/', '/media/u/USB']);
  assert.equal(page.status(), '');
  chevrons()[0].click();
  await settle();
  assert.ok(menu.classList.contains('hidden'), 'a second click closes it');

  chevrons()[2].click();
  await settle();
  assert.deepEqual(items(), ['sub']);
  menu.querySelector('.ctxmenu-item').click();
  await settle();
  assert.equal(window.state.rootDir, '/a/sub');

});

test('a dropdown list that answers after another dropdown was asked for is not shown', async () => {
  let releaseDrives;
  const page = await loadFramePage({
    table: {
      list_dir: [{ name: 'sub', path: '/a/sub', is_dir: true, size: 0, modified: 0 }],
      list_drives: () => new Promise((resolve) => { releaseDrives = () => resolve(['/late']); }),
    },
  });
  await page.window.setRoot('/a');
  const chevrons = [...page.document.getElementById('bc-path').querySelectorAll('.bc-chevron')];
  chevrons[0].click();
  chevrons[2].click();
  await settle();
  releaseDrives();
  await settle();
  const menu = page.document.getElementById('ctxmenu');
  assert.deepEqual([...menu.querySelectorAll('.ctxmenu-item')].map((row) => row.textContent), ['sub']);
});

test('dropdown failures are told in the status line; empty lists say so', async () => {
  const cases = [
    ['no drives', { list_drives: [] }, 0, ['(ドライブなし)'], ''],
    ['no sub-folders', { list_dir: [{ name: 'f.md', path: '/e/f.md', is_dir: false, size: 0, modified: 0 }] }, 2, ['(サブフォルダなし)'], ''],
    ['drives refused', { list_drives: rejectWith('bus gone') }, 0, [], 'フォルダ一覧の取得に失敗: bus gone'],
  ];
  for (const [what, table, chevron, expected, status] of cases) {
    const page = await loadFramePage({ table: Object.assign({ list_dir: [] }, table) });
    await page.window.setRoot('/e');
    page.document.getElementById('bc-path').querySelectorAll('.bc-chevron')[chevron].click();
    await settle();
    const menu = page.document.getElementById('ctxmenu');
    assert.deepEqual([...menu.querySelectorAll('.ctxmenu-item')].map((row) => row.textContent), expected, what);
    assert.equal(page.document.getElementById('status-info').textContent, status, what);
  }
});

test('sidebar: shown and hidden with its stored state, width dragged within 160 to 480 pixels', async () => {
  const storage = createStorage({ 'tovra.sidebar': '0', 'tovra.sidebarWidth': '300px' });
  const page = await navPage({ storage });
  const { window, document } = page;
  assert.equal(page.$('sidebar').style.width, '300px', 'a stored width applies at start');

  await window.setRoot('/a');
  assert.equal(window.sidebarVisible(), false, 'the stored "hidden" holds for a new root');
  await window.toggleSidebar();
  assert.equal(window.sidebarVisible(), true);
  assert.ok(!page.$('sidebar-resizer').classList.contains('hidden'));
  assert.equal(storage.items.get('tovra.sidebar'), '1');

  const resizer = page.$('sidebar-resizer');
  for (const [x, width] of [[100, '160px'], [700, '480px'], [333, '333px']]) {
    resizer.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    document.dispatchEvent(new window.MouseEvent('mousemove', { bubbles: true, clientX: x }));
    document.dispatchEvent(new window.MouseEvent('mouseup', { bubbles: true }));
    assert.equal(page.$('sidebar').style.width, width);
    assert.equal(storage.items.get('tovra.sidebarWidth'), width);
  }
});

test('Ctrl+B without a root: the folder dialog, and a cancelled dialog leaves the sidebar hidden', async () => {
  // The shell's dialog answers null: the user cancelled.
  const page = await navPage();
  const { window } = page;
  await window.toggleSidebar();
  assert.equal(window.sidebarVisible(), false);
  assert.equal(window.state.rootDir, null);
  assert.equal(page.fake.callsOf('list_dir').length, 0);

  const asked = [];
  window.openFolderDialog = async () => asked.push('dialog');
  await window.toggleSidebar();
  assert.deepEqual(asked, ['dialog']);

  // With an open tab and no root, the tab's folder becomes the root.
  const other = await navPage();
  const ws = other.window.ensureWorkspace();
  ws.tabs.push(other.window.makeTab('/a/x/f.md'));
  other.window.state.active = 0;
  await other.window.toggleSidebar();
  assert.equal(other.window.state.rootDir, '/a/x');
  assert.equal(other.window.sidebarVisible(), true);
  // And the next Ctrl+B hides it again.
  await other.window.toggleSidebar();
  assert.equal(other.window.sidebarVisible(), false);
});

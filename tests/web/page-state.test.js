'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { rejectWith } = require('./helpers/fake-invoke');
const { CORE_SCRIPTS } = require('./helpers/load-script');

const CORE = ['paths.js', 'filetypes.js', ...CORE_SCRIPTS];

test('before any workspace the views of state read as empty and ignore writes', async () => {
  const { window } = await loadPage(CORE);
  const { state } = window;
  state.active = 3;
  state.tabs = [window.makeTab('/d/a.md')];
  state.rootDir = '/d';
  state.navIndex = 2;
  const reads = [
    ['state.ws', state.ws, null],
    ['state.workspaces.length', state.workspaces.length, 0],
    ['state.activeWs', state.activeWs, -1],
    ['state.tabs.length', state.tabs.length, 0],
    ['state.active', state.active, -1],
    ['activeTab()', window.activeTab(), null],
    ['state.rootDir', state.rootDir, null],
    ['state.navHistory.length', state.navHistory.length, 0],
    ['state.navIndex', state.navIndex, -1],
    ['state.groups.length', state.groups.length, 0],
  ];
  for (const [what, got, want] of reads) assert.equal(got, want, what);
  assert.throws(() => state.tabs.push({}), (e) => e.name === 'TypeError', 'the shared empty list is frozen');
});

test('with workspaces the views forward to the active one, and follow when it changes', async () => {
  const { window } = await loadPage(CORE);
  const { state } = window;
  const first = window.ensureWorkspace();
  const tab = window.makeTab('/d/a.md');
  state.tabs = [tab];
  state.active = 0;
  state.rootDir = '/d';
  assert.deepEqual([first.tabs[0], first.active, first.rootDir], [tab, 0, '/d']);
  assert.equal(window.activeTab(), tab);

  const second = window.createWorkspace('/e');
  assert.equal(state.workspaces.length, 1, 'createWorkspace does not add the workspace');
  state.workspaces.push(second);
  state.activeWs = 1;
  assert.deepEqual([state.ws, state.tabs, state.active, state.rootDir], [second, second.tabs, -1, '/e']);
  assert.equal(window.activeTab(), null);
  state.active = 5;
  assert.equal(window.activeTab(), null, 'an index past the tabs is no tab');
  assert.equal(first.active, 0, 'writes reach only the active workspace');
});

test('ensureWorkspace makes one workspace however often it is called', async () => {
  const { window } = await loadPage(CORE);
  const made = window.ensureWorkspace();
  assert.equal(window.ensureWorkspace(), made);
  assert.equal(window.state.workspaces.length, 1);
  assert.equal(window.state.activeWs, 0);
  const { id, ...fields } = made;
  assert.equal(JSON.stringify(fields), JSON.stringify({ rootDir: null, tabs: [], active: -1, navHistory: [], navIndex: -1, groups: [] }));
});

test('ids: prefix, time in base 36 and a counter per kind starting at 1, unique within a millisecond', async () => {
  const { window } = await loadPage(CORE);
  const now = 1767225600123;
  window.Date.now = () => now;
  const stamp = now.toString(36);
  const made = [
    ['first tab', window.makeTab('/d/a.md').uid, `t-${stamp}-1`],
    ['first workspace', window.createWorkspace().id, `ws-${stamp}-1`],
    ['first group', window.newId('g'), `g-${stamp}-1`],
    ['lazy tab in the same millisecond', window.makeLazyTab('/d/b.md').uid, `t-${stamp}-2`],
    ['workspace made by ensureWorkspace', window.ensureWorkspace().id, `ws-${stamp}-2`],
  ];
  for (const [what, got, want] of made) assert.equal(got, want, what);
});

test('makeTab and makeLazyTab', async () => {
  const { window } = await loadPage(CORE);
  const cases = [
    { what: 'kind from the extension', tab: window.makeTab('/d/Notes.MD'), kind: 'md', lazy: false },
    { what: 'kind given', tab: window.makeTab('/d/a.txt', 'text'), kind: 'text', lazy: false },
    { what: 'unknown extension', tab: window.makeTab('/d/a.bin'), kind: 'other', lazy: false },
    { what: 'lazy without group', tab: window.makeLazyTab('/d/p.png'), kind: 'image', lazy: true },
    { what: 'lazy in a group', tab: window.makeLazyTab('/d/a.md', 'g-x-1'), kind: 'md', lazy: true, groupId: 'g-x-1' },
  ];
  for (const c of cases) {
    const { uid, path, ...rest } = c.tab;
    const want = {
      kind: c.kind, content: '', savedContent: '', dirty: false, editing: false, scroll: 0,
      lazy: c.lazy, readonly: false,
    };
    if (c.groupId) want.groupId = c.groupId;
    assert.deepEqual(rest, want, c.what);
  }
});

// Each row: a lazy tab's path, the fake command answers, and what the tab looks like afterwards.
const HYDRATE_CASES = [
  {
    what: 'an image only clears lazy',
    path: '/d/p.png', commands: {},
    result: true, calls: [], content: '', readonly: false, captured: [],
  },
  {
    what: 'Markdown is read whole and recorded as opened',
    path: '/d/a.md', commands: { read_md: '# A\r\n' },
    result: true, calls: [{ command: 'read_md', args: { path: '/d/a.md' } }],
    content: '# A\r\n', readonly: false, captured: [['/d/a.md', 'open']],
  },
  {
    what: 'a long code file opens read-only with its beginning',
    path: '/d/big.log', commands: { read_text_file: { text: 'head', truncated: true, size: 5000000 } },
    result: true, calls: [{ command: 'read_text_file', args: { path: '/d/big.log', maxBytes: 4194304 } }],
    content: 'head', readonly: true, captured: [],
  },
  {
    what: 'a CSV file within the limit stays editable',
    path: '/d/t.csv', commands: { read_text_file: { text: 'a,b\n', truncated: false, size: 4 } },
    result: true, calls: [{ command: 'read_text_file', args: { path: '/d/t.csv', maxBytes: 4194304 } }],
    content: 'a,b\n', readonly: false, captured: [],
  },
  {
    what: 'a failed read shows the error as read-only text',
    path: '/d/gone.md', commands: { read_md: rejectWith('No such file or directory (os error 2)') },
    result: false, calls: [{ command: 'read_md', args: { path: '/d/gone.md' } }],
    content: '(読み込みに失敗しました: No such file or directory (os error 2))', readonly: true, captured: [],
    status: '読み込みエラー: No such file or directory (os error 2)',
  },
];

test('hydrateTab reads a lazy tab by its kind', async () => {
  for (const c of HYDRATE_CASES) {
    const captured = [];
    const TovraHistory = { capture: (tab, origin) => captured.push([tab.path, origin]), bindKeys: () => {} };
    const { window, fake, $ } = await loadPage(CORE, { commands: c.commands, globals: { TovraHistory } });
    const tab = window.makeLazyTab(c.path);
    const result = await window.hydrateTab(tab);
    assert.deepEqual(
      { result, lazy: tab.lazy, calls: fake.calls, content: tab.content, saved: tab.savedContent, readonly: tab.readonly, captured },
      { result: c.result, lazy: false, calls: c.calls, content: c.content, saved: c.content, readonly: c.readonly, captured: c.captured },
      c.what,
    );
    if (c.status) assert.equal($('status-info').textContent, c.status, c.what);
  }
});

test('a failed hydrate is not retried: the tab is no longer lazy', async () => {
  const { window, fake } = await loadPage(CORE, { commands: { read_md: rejectWith('denied') } });
  const tab = window.makeLazyTab('/d/a.md');
  await window.hydrateTab(tab);
  assert.equal(tab.lazy, false);
  assert.equal(fake.calls.length, 1);
});

test('isUiBlocked while a dialog, the dialog box or an overlay is open', async () => {
  const { window, $ } = await loadPage(CORE);
  const browser = window.document.createElement('dialog');
  browser.id = 'ask-browser';
  window.document.body.append(browser);
  const openers = [
    ['help dialog', () => $('product-dialog').setAttribute('open', ''), () => $('product-dialog').removeAttribute('open')],
    ['all-conversations dialog', () => browser.setAttribute('open', ''), () => browser.removeAttribute('open')],
    ['confirmation overlay', () => $('modal-overlay').classList.remove('hidden'), () => $('modal-overlay').classList.add('hidden')],
    ['quick open', () => $('quickopen').classList.remove('hidden'), () => $('quickopen').classList.add('hidden')],
    ['history list', () => $('recentview').classList.remove('hidden'), () => $('recentview').classList.add('hidden')],
  ];
  assert.equal(window.isUiBlocked(), false, 'nothing open');
  for (const [what, open, close] of openers) {
    open();
    assert.equal(window.isUiBlocked(), true, what + ' open');
    close();
    assert.equal(window.isUiBlocked(), false, what + ' closed again');
  }
});

test('the tree order comes from storage, anything unknown or unreadable gives name ascending', async () => {
  const cases = [
    { storage: { 'tovra.sortKey': 'size', 'tovra.sortDir': 'desc' }, sort: { key: 'size', dir: 'desc' } },
    { storage: { 'tovra.sortKey': 'modified', 'tovra.sortDir': 'DESC' }, sort: { key: 'modified', dir: 'asc' } },
    { storage: { 'tovra.sortKey': 'Size' }, sort: { key: 'name', dir: 'asc' } },
    { storage: {}, sort: { key: 'name', dir: 'asc' } },
    { storage: null, sort: { key: 'name', dir: 'asc' } },
  ];
  for (const c of cases) {
    const { window } = await loadPage(CORE, { storage: c.storage });
    assert.deepEqual({ ...window.state.sort }, c.sort, JSON.stringify(c.storage));
  }
});

test('the Markdown parser is set to GitHub flavour without line breaks', async () => {
  const { window } = await loadPage(CORE);
  assert.deepEqual({ ...window.marked.options }, { gfm: true, breaks: false });
});

test('the shared handles are the shell bridge\'s operations', async () => {
  const { window } = await loadPage(CORE);
  const handle = (name) => window.eval(name);
  const shell = window.tovraShell;
  assert.equal(handle('invoke'), shell.invoke);
  assert.equal(handle('listen'), shell.listen);
  assert.equal(handle('convertFileSrc'), shell.convertFileSrc);
  assert.equal(handle('openDialog'), shell.dialog.open);
  assert.equal(handle('clipboardWriteText'), shell.clipboard.writeText);
  assert.equal(handle('pathKey')('/Home/A.md'), '/Home/A.md');
  assert.equal(handle('pathKey')('C:\\Docs\\A.md'), 'c:\\docs\\a.md');
  for (const id of ['viewer', 'editor', 'empty']) assert.equal(handle(id), window.document.getElementById(id), id);
  assert.equal(handle('$')('statusbar').tagName, 'FOOTER');
});

'use strict';
// Opening, saving and noticing outside changes of documents, against a fake shell whose answers a
// test can hold back to play out what the user does meanwhile.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage, deferred, settle } = require('./helpers/document-page');

const STAT = (modified, size) => ({ exists: true, is_dir: false, size, modified });
const MISSING = { exists: false, is_dir: false, size: 0, modified: 0 };

// A page with /d/doc.md open and shown; `commands` adds or replaces answers.
async function openDoc(commands = {}, text = '# One\n') {
  const page = await loadDocumentPage({ commands: Object.assign({ read_md: text, list_dir: [] }, commands) });
  await page.window.loadFile('/d/doc.md');
  page.tab = page.window.activeTab();
  return page;
}

test('two quick opens of one path make one tab and one read', async () => {
  const reading = deferred();
  const page = await loadDocumentPage({ commands: { read_md: () => reading.promise, list_dir: [] } });
  const first = page.window.loadFile('/d/doc.md');
  const second = page.window.loadFile('/d/doc.md', { newTab: true });
  reading.resolve('# Doc\n');
  await Promise.all([first, second]);
  assert.equal(page.window.state.tabs.length, 1);
  assert.equal(page.fake.callsOf('read_md').length, 1);
  await page.window.loadFile('/d/doc.md', { newTab: true });
  assert.equal(page.window.state.tabs.length, 1, 'an open path is activated, not read again');
  assert.equal(page.fake.callsOf('read_md').length, 1);
});

test('what opens from a path, and what is reported when nothing can', async () => {
  const cases = [
    { name: 'a Markdown file', path: '/d/a.md', commands: { read_md: 'abc' }, tabs: 1, status: '読み込み完了 (3 文字)' },
    { name: 'an unreadable text file', path: '/d/a.md', commands: { read_md: () => { throw 'denied'; } }, tabs: 0,
      status: '読み込みエラー: denied', message: 'ファイルを開けませんでした:\ndenied' },
    { name: 'a long text file opens read-only', path: '/d/a.log', commands: { read_text_file: { text: 'x', truncated: true, size: 9 } },
      tabs: 1, readonly: true },
    { name: 'a missing picture', path: '/d/p.png', commands: { stat_path: MISSING },
      tabs: 0, status: 'ファイルが見つかりません: /d/p.png', message: 'ファイルが見つかりません:\n/d/p.png' },
    { name: 'a picture', path: '/d/p.png', commands: { stat_path: STAT(5, 5) }, tabs: 1, status: '開きました: p.png' },
    { name: 'a file of no known kind opens a tab, never another program', path: '/d/tool.exe', commands: { stat_path: STAT(5, 5) }, tabs: 1 },
  ];
  for (const c of cases) {
    const page = await loadDocumentPage({ commands: Object.assign({ list_dir: [] }, c.commands) });
    await page.window.loadFile(c.path);
    assert.equal(page.window.state.tabs.length, c.tabs, c.name);
    if (c.status) assert.equal(page.$('status-info').textContent, c.status, c.name);
    assert.deepEqual(page.messages, c.message ? [c.message] : [], c.name);
    if (c.readonly) assert.equal(page.window.activeTab().readonly, true, c.name);
    assert.equal(page.fake.callsOf('open_external').length, 0, c.name);
  }
});

test('the open dialog hands a file of no known kind to its default program, anything else to a tab', async () => {
  for (const [chosen, opened, external] of [['/d/tool.exe', 0, 1], ['/d/a.md', 1, 0], [null, 0, 0]]) {
    const page = await loadDocumentPage({
      commands: { read_md: '#', list_dir: [], open_external: null },
      globals: (window) => { window.tovraShell.dialog.open = async () => chosen; return {}; },
    });
    await page.window.openViaDialog();
    assert.equal(page.window.state.tabs.length, opened, String(chosen));
    assert.deepEqual(page.fake.callsOf('open_external'), external ? [{ path: chosen }] : [], String(chosen));
  }
});

test('opening into a dirty tab asks first, and Cancel keeps the tab and its text', async () => {
  const page = await openDoc({ read_md: (args) => (args.path === '/d/doc.md' ? '# One\n' : '# Two\n') });
  page.tab.dirty = true;
  page.$('editor').value = 'unsaved words';
  const opening = page.window.loadFile('/d/two.md');
  await settle();
  assert.equal(page.$('modal-title').textContent, '未保存の変更があります。破棄して開きますか？');
  page.$('modal-cancel').click();
  await opening;
  assert.equal(page.window.state.tabs.length, 1);
  assert.equal(page.window.activeTab(), page.tab);
  assert.equal(page.tab.content, 'unsaved words');
});

test('text typed while the file is being saved is kept, and the tab stays dirty', async () => {
  const writing = deferred();
  const page = await openDoc({ save_md: () => writing.promise });
  const editor = page.$('editor');
  editor.value = '# One\nsaved line\n';
  page.tab.dirty = true;
  const saving = page.window.saveFile();
  await settle();
  editor.value = '# One\nsaved line\ntyped while saving\n';
  writing.resolve(null);
  await saving;
  assert.deepEqual(page.fake.callsOf('save_md'), [{ path: '/d/doc.md', content: '# One\nsaved line\n' }]);
  assert.equal(page.tab.savedContent, '# One\nsaved line\n');
  assert.equal(page.tab.content, '# One\nsaved line\ntyped while saving\n');
  assert.equal(page.tab.dirty, true);
  assert.equal(editor.value, '# One\nsaved line\ntyped while saving\n');
  assert.match(page.$('status-info').textContent, /^保存しました /);
});

test('a save that finishes after the user moved to another tab leaves that tab on screen', async () => {
  const writing = deferred();
  const page = await openDoc({
    save_md: () => writing.promise,
    read_md: (args) => (args.path === '/d/doc.md' ? '# One\n' : '# Other\n'),
  });
  page.$('editor').value = '# One saved\n';
  const saving = page.window.saveFile();
  await settle();
  await page.window.loadFile('/d/other.md', { newTab: true });
  writing.resolve(null);
  await saving;
  assert.equal(page.$('viewer').querySelector('h1').textContent, 'Other');
  assert.equal(page.tab.content, '# One saved\n');
  assert.equal(page.tab.dirty, false, 'what was saved is all there is');
  assert.equal(page.tab.mtime, 0, 'the page\'s own write is not taken for an outside change');
});

test('a failed save keeps the tab dirty and says why', async () => {
  const page = await openDoc({ save_md: () => { throw 'disk full'; } });
  page.tab.dirty = true;
  page.$('editor').value = 'new';
  await page.window.saveFile();
  assert.equal(page.tab.dirty, true);
  assert.equal(page.tab.savedContent, '# One\n');
  assert.deepEqual(page.messages, ['保存に失敗しました:\ndisk full']);
});

// The watcher: a first check records the file's stamp; later checks compare against it.
test('any change of time or size reloads a clean tab; the same stamp reads nothing', async () => {
  const cases = [
    { name: 'a later time', stat: STAT(2000, 6), reloads: true },
    { name: 'an older time (a restored file)', stat: STAT(500, 6), reloads: true },
    { name: 'the same time, another size', stat: STAT(1000, 9), reloads: true },
    { name: 'the same stamp', stat: STAT(1000, 6), reloads: false },
  ];
  for (const c of cases) {
    let stat = STAT(1000, 6);
    let disk = '# One\n';
    const page = await openDoc({ stat_path: () => stat, read_md: () => disk });
    await page.window.checkExternalChange();
    stat = c.stat;
    disk = '# Changed outside\n';
    const readsBefore = page.fake.callsOf('read_md').length;
    await page.window.checkExternalChange();
    assert.equal(page.fake.callsOf('read_md').length - readsBefore, c.reloads ? 1 : 0, c.name);
    assert.equal(page.tab.content, c.reloads ? disk : '# One\n', c.name);
    if (c.reloads) {
      assert.equal(page.$('editor').value, disk, c.name);
      assert.equal(page.$('viewer').querySelector('h1').textContent, 'Changed outside', c.name);
      assert.equal(page.$('toasts').textContent, '外部での変更を再読込しました', c.name);
    }
  }
});

test('a tab that became dirty or entered editing while the file was read keeps its text and is warned', async () => {
  const userActions = {
    dirty: (page) => { page.$('editor').value = 'typed meanwhile'; page.tab.dirty = true; },
    editing: (page) => { page.tab.editing = true; },
  };
  for (const [name, act] of Object.entries(userActions)) {
    let stat = STAT(1000, 6);
    let read = () => '# One\n';
    const page = await openDoc({ stat_path: () => stat, read_md: () => read() });
    await page.window.checkExternalChange();
    const reading = deferred();
    read = () => reading.promise;
    stat = STAT(2000, 20);
    const checking = page.window.checkExternalChange();
    await settle();
    act(page);
    reading.resolve('# Changed outside\n');
    await checking;
    assert.equal(page.tab.content, '# One\n', name);
    assert.equal(page.tab.savedContent, '# One\n', name);
    assert.equal(page.$('viewer').querySelector('h1').textContent, 'One', name);
    assert.equal(page.$('status-info').textContent, 'このファイルは外部で変更されています(保存すると上書きします)', name);
    if (name === 'dirty') assert.equal(page.$('editor').value, 'typed meanwhile');
  }
});

test('a dirty tab is only warned, once per change, and its file is not read', async () => {
  let stat = STAT(1000, 6);
  const page = await openDoc({ stat_path: () => stat });
  await page.window.checkExternalChange();
  page.tab.dirty = true;
  const reads = page.fake.callsOf('read_md').length;
  stat = STAT(2000, 6);
  await page.window.checkExternalChange();
  assert.equal(page.$('status-info').textContent, 'このファイルは外部で変更されています(保存すると上書きします)');
  page.window.setStatus('');
  await page.window.checkExternalChange();
  assert.equal(page.$('status-info').textContent, '', 'the same change is reported once');
  stat = STAT(3000, 6);
  await page.window.checkExternalChange();
  assert.equal(page.$('status-info').textContent, 'このファイルは外部で変更されています(保存すると上書きします)');
  assert.equal(page.fake.callsOf('read_md').length, reads);
});

test('a reload that finishes after the user moved on updates the data only', async () => {
  let stat = STAT(1000, 6);
  let read = (args) => (args.path === '/d/doc.md' ? '# One\n' : '# Other\n');
  const page = await openDoc({ stat_path: () => stat, read_md: (args) => read(args) });
  await page.window.checkExternalChange();
  const reading = deferred();
  read = (args) => (args.path === '/d/doc.md' ? reading.promise : '# Other\n');
  stat = STAT(2000, 20);
  const checking = page.window.checkExternalChange();
  await settle();
  await page.window.loadFile('/d/other.md', { newTab: true });
  reading.resolve('# Changed outside\n');
  await checking;
  assert.equal(page.tab.content, '# Changed outside\n');
  assert.equal(page.tab.renderCache, null);
  assert.equal(page.$('viewer').querySelector('h1').textContent, 'Other');
  assert.equal(page.$('editor').value, '# Other\n');
});

test('with automatic reloading off the watcher does nothing, not even record the time', async () => {
  const page = await openDoc({ stat_path: STAT(1000, 6) });
  page.window.TovraTheme.setSetting('autoReload', false);
  const stats = page.fake.callsOf('stat_path').length;
  await page.window.checkExternalChange();
  assert.equal(page.fake.callsOf('stat_path').length, stats);
  assert.ok(!page.tab.mtime);
});

test('a long document still being read already has its folder in the tree', async () => {
  const text = '# Long\n\n' + 'A paragraph of the long document, read a part at a time.\n\n'.repeat(20000);
  const page = await loadDocumentPage({ commands: { read_md: text, list_dir: [] } });
  let opened = false;
  const opening = page.window.loadFile('/d/long.md').then(() => { opened = true; });
  for (let i = 0; i < 500 && page.fake.callsOf('list_dir').length === 0; i++) await settle();
  assert.equal(page.fake.callsOf('list_dir').length, 1, 'the folder was listed');
  assert.equal(opened, false, 'before the body was read to its end');
  assert.equal(page.$('sidebar-root').textContent, 'd');
  await opening;
  assert.equal(page.window.activeTab().path, '/d/long.md');
});

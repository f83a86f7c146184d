'use strict';
// The history bar: its chips, stepping through versions with the arrow keys, restoring, recording by
// hand, and list answers that arrive after the user moved on.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { deferred } = require('./helpers/document-page');
const { CORE_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js',
  '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'filetypes.js', 'ui.js', 'theme.js',
  'history.js', ...CORE_SCRIPTS,
];

// Local times, so the labels do not depend on the machine's time zone.
const T1 = new Date(2024, 0, 2, 3, 4).getTime();
const T2 = new Date(2024, 10, 12, 13, 14).getTime();
const T3 = new Date(2025, 11, 31, 23, 59).getTime();
const VERSIONS = [
  { n: 1, name: 'v0001_20240102-030400.md', ts: T1, hash: 'a', size: 5, origin: 'open', text: '# One\n' },
  { n: 2, name: 'v0002_20241112-131400.md', ts: T2, hash: 'b', size: 5, origin: 'save', text: '# Two\n' },
  { n: 3, name: 'v0003_20251231-235900.md', ts: T3, hash: 'c', size: 5, origin: 'manual', text: '# Three\n' },
];

async function flush() {
  for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

// A page with /d/doc.md shown (its text "# Now\n") and a fake history store of `versions`.
async function openHistoryPage({ versions = VERSIONS, commands = {}, storage } = {}) {
  const page = await loadPage(SCRIPTS, {
    storage,
    commands: Object.assign({
      read_md: (args) => (args.path.endsWith('.md') ? '# Now\n' : ''),
      list_dir: [],
      stat_path: { exists: true, is_dir: false, size: 6, modified: 1 },
      history_snapshot: null,
      history_list: () => versions.map(({ text, ...entry }) => entry),
      history_read: (args) => versions.find((v) => v.name === args.name).text,
      history_clear: null,
    }, commands),
    globals: { setInterval: () => 0 },
  });
  page.status = () => page.$('status-info').textContent;
  page.chips = () => [...page.$('history-bar').querySelectorAll('.hist-chip')].map((c) => ({
    label: c.textContent, tip: c.title, active: c.classList.contains('active'),
  }));
  page.heading = () => page.$('viewer').querySelector('h1').textContent;
  page.press = (keyName, target = page.window.document.body) => {
    target.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true }));
  };
  page.button = (label) => [...page.$('history-bar').querySelectorAll('button')].find((b) => b.textContent === label);
  await page.window.loadFile('/d/doc.md');
  page.tab = page.window.activeTab();
  return page;
}

async function openBar(page) {
  page.$('btn-history').click();
  await flush();
}

test('the chips show each version with its short stamp, its full stamp and origin as the tip', async () => {
  const page = await openHistoryPage();
  await openBar(page);
  assert.equal(page.$('history-bar').classList.contains('hidden'), false);
  assert.equal(page.$('btn-history').classList.contains('active-toggle'), true);
  assert.deepEqual(page.chips(), [
    { label: 'v1 01-02 03:04', tip: '2024-01-02 03:04（開いたとき）', active: false },
    { label: 'v2 11-12 13:14', tip: '2024-11-12 13:14（保存）', active: false },
    { label: 'v3 12-31 23:59', tip: '2025-12-31 23:59（手動）', active: false },
    { label: '最新', tip: '編集できる最新の内容に戻る', active: true },
  ]);
  assert.equal(page.button('履歴を全削除').disabled, false);
  assert.equal(page.window.TovraHistory.originLabel('import'), 'import', 'an unknown origin is shown as it is');

  page.window.toggleHistoryBar();
  assert.equal(page.$('history-bar').classList.contains('hidden'), true);
  assert.equal(page.$('history-bar').childElementCount, 0);
  assert.equal(page.$('btn-history').classList.contains('active-toggle'), false);
});

test('with no versions the strip says so, offers no 最新 chip and cannot clear', async () => {
  const page = await openHistoryPage({ versions: [] });
  await openBar(page);
  assert.deepEqual(page.chips(), []);
  assert.equal(page.$('history-bar').querySelector('.hist-empty').textContent,
    'まだ履歴がありません（保存・再読込のたびに自動記録されます）');
  assert.equal(page.button('履歴を全削除').disabled, true);
});

test('the bar is for Markdown only: it stays closed on a picture and says so inside when open', async () => {
  const page = await openHistoryPage();
  await page.window.loadFile('/d/p.png', { newTab: true });
  page.window.toggleHistoryBar();
  assert.equal(page.$('history-bar').classList.contains('hidden'), true);
  assert.equal(page.status(), 'バージョン履歴は Markdown ファイルで利用できます');

  await page.window.activateTab(0);
  page.window.document.body.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'h', ctrlKey: true, bubbles: true, cancelable: true }));
  await flush();
  assert.equal(page.$('history-bar').classList.contains('hidden'), false, 'Ctrl+H opens the bar');
  await page.window.activateTab(1);
  await flush();
  assert.equal(page.$('history-bar').textContent, 'バージョン履歴は Markdown ファイルで利用できます');
});

test('arrow keys step through the versions, and the body shows each one read-only', async () => {
  const page = await openHistoryPage();
  await openBar(page);
  // [key, the version shown after it (null: the current text), the heading in the body]
  const steps = [
    ['ArrowRight', null, 'Now'],
    ['ArrowLeft', 3, 'Three'],
    ['ArrowLeft', 2, 'Two'],
    ['ArrowLeft', 1, 'One'],
    ['ArrowLeft', 1, 'One'],
    ['ArrowRight', 2, 'Two'],
    ['ArrowRight', 3, 'Three'],
    ['ArrowRight', null, 'Now'],
  ];
  let reads = 0;
  for (const [keyName, shown, heading] of steps) {
    const before = page.tab.versionView ? page.tab.versionView.n : null;
    page.press(keyName);
    await flush();
    const what = `${keyName} from ${before}`;
    assert.equal(page.tab.versionView ? page.tab.versionView.n : null, shown, what);
    assert.equal(page.heading(), heading, what);
    if (shown !== null && shown !== before) reads += 1;
    assert.equal(page.fake.callsOf('history_read').length, reads, what + ': one read per version shown');
    const active = page.chips().filter((c) => c.active).map((c) => c.label);
    assert.deepEqual(active, [shown === null ? '最新' : page.chips()[shown - 1].label], what);
  }

  page.press('ArrowLeft');
  await flush();
  assert.equal(page.status(), 'v3（2025-12-31 23:59）を表示中 — 閲覧専用');
  assert.equal(page.$('history-bar').querySelector('.hist-notice-text').textContent,
    '過去の版 v3（2025-12-31 23:59）を表示中 — 閲覧専用');
  await page.window.saveFile();
  assert.equal(page.status(), '過去の版を表示中は保存できません。最新に戻ってから操作してください');

  // Keys in the folder tree, or with a modifier, belong to someone else.
  const tree = page.$('sidebar');
  const item = page.window.document.createElement('button');
  tree.append(item);
  item.focus();
  page.press('ArrowLeft', item);
  await flush();
  assert.equal(page.tab.versionView.n, 3, 'the tree has the focus');
  page.window.document.body.focus();
  page.window.document.body.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true, bubbles: true }));
  await flush();
  assert.equal(page.tab.versionView.n, 3, 'Shift+ArrowLeft');

  page.button('最新に戻る').click();
  await flush();
  assert.equal(page.tab.versionView, null);
  assert.equal(page.status(), '最新の内容に戻りました');
});

test('a list answer that arrives after the user moved on is dropped', async () => {
  const held = deferred();
  const page = await openHistoryPage({
    commands: {
      history_list: (args) => (args.path === '/d/doc.md' ? held.promise : [{ n: 7, name: 'v0007_20240102-030400.md', ts: T1, hash: 'x', size: 1, origin: 'save' }]),
    },
  });
  page.$('btn-history').click();
  await page.window.loadFile('/d/other.md', { newTab: true });
  await flush();
  held.resolve(VERSIONS.map(({ text, ...entry }) => entry));
  await flush();
  assert.deepEqual(page.chips().map((c) => c.label), ['v7 01-02 03:04', '最新'], 'the other tab\'s list stays');
  page.press('ArrowLeft');
  await flush();
  assert.deepEqual(page.fake.callsOf('history_read'), [{ path: '/d/other.md', name: 'v0007_20240102-030400.md' }]);
});

test('restoring puts the version into the editor, marks the tab dirty and leaves the file alone', async () => {
  for (const dirty of [false, true]) {
    const page = await openHistoryPage();
    await openBar(page);
    page.tab.dirty = dirty;
    page.$('history-bar').querySelectorAll('.hist-chip')[1].click();
    await flush();
    page.button('この版を復元').click();
    await flush();
    const expected = 'v2（2024-11-12 13:14）の内容をエディタに展開します。\n上書き保存するまでファイルは変わりません。'
      + (dirty ? '\n保存していない変更は失われます。' : '');
    assert.equal(page.$('modal-title').textContent, 'この版を復元');
    assert.equal(page.$('modal-message').textContent, expected);
    assert.equal(page.$('modal-ok').textContent, '復元');
    page.$('modal-ok').click();
    await flush();
    assert.equal(page.$('editor').value, '# Two\n');
    assert.equal(page.tab.content, '# Two\n');
    assert.equal(page.tab.versionView, null);
    assert.equal(page.tab.dirty, true);
    assert.equal(page.heading(), 'Two');
    assert.equal(page.status(), 'v2 を展開しました。Ctrl+S で保存すると確定します');
    assert.equal(page.fake.callsOf('save_md').length, 0, 'nothing is written until the user saves');
  }
});

test('recording by hand reports each answer, even with automatic recording off', async () => {
  const BIG = { exists: true, is_dir: false, size: 2 * 1024 * 1024 + 1, modified: 1 };
  const cases = [
    { name: 'a new version', snapshot: VERSIONS[2], status: 'v3 として記録しました' },
    { name: 'the same content', snapshot: null, status: '内容が直前の版と同じため記録しませんでした' },
    { name: 'a file over the limit', snapshot: null, stat: BIG, status: 'ファイルが 2 MB を超えるため記録しませんでした' },
    { name: 'a failure', snapshot: () => { throw '履歴フォルダを作成できません: Permission denied (os error 13)'; },
      status: '版を記録できませんでした: 履歴フォルダを作成できません: Permission denied (os error 13)' },
  ];
  for (const c of cases) {
    const commands = { history_snapshot: c.snapshot };
    if (c.stat) commands.stat_path = c.stat;
    const page = await openHistoryPage({ commands, storage: { 'tovra2.settings': JSON.stringify({ versionHistory: false }) } });
    assert.equal(page.fake.callsOf('history_snapshot').length, 0, c.name + ': opening records nothing with the setting off');
    await openBar(page);
    page.$('editor').value = '# Unsaved\n';
    page.button('今の内容を版として保存').click();
    await flush();
    assert.equal(page.status(), c.status, c.name);
    assert.deepEqual(page.fake.callsOf('history_snapshot'), [{ path: '/d/doc.md', content: '# Unsaved\n', origin: 'manual' }], c.name);
  }

  const page = await openHistoryPage();
  assert.deepEqual(page.fake.callsOf('history_snapshot').map((a) => a.origin), ['open'], 'opening records with the setting on');
  await openBar(page);
  page.press('ArrowLeft');
  await flush();
  page.button('今の内容を版として保存').click();
  await flush();
  assert.equal(page.status(), '過去の版を表示中は記録できません。最新に戻ってから操作してください');
  assert.equal(page.fake.callsOf('history_snapshot').length, 1);
});

test('clearing asks first and then lists the empty history', async () => {
  const versions = VERSIONS.slice();
  const page = await openHistoryPage({ versions, commands: { history_clear: () => { versions.length = 0; return null; } } });
  await openBar(page);
  page.press('ArrowLeft');
  await flush();
  page.button('履歴を全削除').click();
  await flush();
  assert.equal(page.$('modal-message').textContent, '「doc.md」のバージョン履歴をすべて削除します。元に戻せません。');
  assert.equal(page.$('modal-ok').classList.contains('danger'), true);
  page.$('modal-ok').click();
  await flush();
  assert.deepEqual(page.fake.callsOf('history_clear'), [{ path: '/d/doc.md' }]);
  assert.equal(page.tab.versionView, null, 'the current text is shown again first');
  assert.equal(page.status(), '履歴を削除しました');
  assert.equal(page.$('history-bar').querySelector('.hist-empty').textContent,
    'まだ履歴がありません（保存・再読込のたびに自動記録されます）');
});

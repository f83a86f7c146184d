'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, createStorage, createSchemeQuery, key } = require('./helpers/page');

// theme.js alone, with the core script's menu and dialog and the toast module stood in for.
function loadTheme(options = {}) {
  const seen = { toasts: [], menus: [], confirms: [], tabRedraws: 0 };
  const page = loadPage(Object.assign({
    scripts: ['theme.js'],
    globals: Object.assign({
      TovraUI: { toast: (message, opts) => seen.toasts.push(opts && opts.type === 'warn' ? 'warn: ' + message : message) },
      showContextMenu: (items, x, y) => seen.menus.push({ items, x, y }),
      showContextMenuEndingAt: (items, right, y) => seen.menus.push({ items, right, y }),
      confirmModal: (opts) => { seen.confirms.push(opts); return Promise.resolve(true); },
      renderTabs: () => { seen.tabRedraws += 1; },
    }, options.globals),
  }, options));
  return Object.assign(page, { seen, theme: page.window.TovraTheme });
}

function stored(storage) {
  return JSON.parse(storage.getItem('tovra2.settings'));
}

test('stored settings: unreadable values count as empty, and a change writes a fresh object', () => {
  const cases = [
    ['not JSON', '{"theme": "dark",'],
    ['an array', '["dark"]'],
    ['a number', '7'],
    ['null', 'null'],
  ];
  for (const [name, raw] of cases) {
    const storage = createStorage({ 'tovra2.settings': raw });
    const { theme } = loadTheme({ storage });
    assert.equal(theme.getSetting('theme', 'auto'), 'auto', name);
    assert.equal(theme.getSetting('autoReload', true), true, name);
    theme.setSetting('autoReload', false);
    assert.deepEqual(stored(storage), { autoReload: false }, name);
  }
  const { theme } = loadTheme({ storage: createStorage({ 'tovra2.settings': '{"readVoice": null}' }) });
  assert.equal(theme.getSetting('readVoice', ''), null, 'a stored null is returned as null');
});

test('a change merges only its own key into what another window stored meanwhile', () => {
  const storage = createStorage({ 'tovra2.settings': JSON.stringify({ theme: 'light', zoom: 1 }) });
  const first = loadTheme({ storage }).theme;
  const second = loadTheme({ storage }).theme;
  assert.equal(first.getSetting('theme'), 'light');
  second.setSetting('theme', 'dark');
  first.setSetting('autoReload', false);
  assert.deepEqual(stored(storage), { theme: 'dark', zoom: 1, autoReload: false });
  assert.equal(first.getSetting('theme'), 'light', 'a page keeps what it read until it loads again');
});

test('a full storage is ignored and the page keeps its cached value', () => {
  const storage = createStorage();
  storage.setItem = () => { throw new Error('QuotaExceededError'); };
  const { theme } = loadTheme({ storage });
  theme.setSetting('theme', 'dark');
  assert.equal(theme.getSetting('theme', 'auto'), 'dark');
});

test('theme: the root attribute, the four vendor sheets and the button follow the mode and the desktop', () => {
  const cases = [
    { mode: undefined, desktopDark: false, dark: false },
    { mode: undefined, desktopDark: true, dark: true },
    { mode: 'auto', desktopDark: true, dark: true },
    { mode: 'light', desktopDark: true, dark: false },
    { mode: 'dark', desktopDark: false, dark: true },
    { mode: 'sepia', desktopDark: true, dark: true }, // an unknown mode is auto
  ];
  for (const c of cases) {
    const settings = c.mode === undefined ? {} : { theme: c.mode };
    const { document, theme } = loadTheme({
      storage: createStorage({ 'tovra2.settings': JSON.stringify(settings) }),
      scheme: createSchemeQuery(c.desktopDark),
    });
    theme.applyTheme();
    const name = `${c.mode} on a ${c.desktopDark ? 'dark' : 'light'} desktop`;
    assert.equal(document.documentElement.getAttribute('data-theme'), c.dark ? 'dark' : 'light', name);
    const enabled = ['css-md-light', 'css-hljs-light', 'css-md-dark', 'css-hljs-dark'].map((id) => !document.getElementById(id).disabled);
    assert.deepEqual(enabled, c.dark ? [false, false, true, true] : [true, true, false, false], name);
    assert.equal(document.getElementById('btn-theme').textContent, c.dark ? '🌙' : '☀️', name);
  }
});

test('with auto, the desktop switching to dark turns the page dark without the user', () => {
  const scheme = createSchemeQuery(false);
  const { document, theme } = loadTheme({ scheme });
  theme.init();
  assert.equal(document.documentElement.getAttribute('data-theme'), 'light');
  scheme.setDark(true);
  assert.equal(document.documentElement.getAttribute('data-theme'), 'dark');
  theme.setSetting('theme', 'light');
  scheme.setDark(false);
  scheme.setDark(true);
  assert.equal(document.documentElement.getAttribute('data-theme'), 'light', 'a chosen mode ignores the desktop');
});

test('the theme button cycles auto, light, dark and tells the choice', () => {
  const { document, theme, seen, storage } = loadTheme();
  theme.init();
  const button = document.getElementById('btn-theme');
  for (const [mode, told] of [['light', 'テーマ: ライト'], ['dark', 'テーマ: ダーク'], ['auto', 'テーマ: 自動(OS連動)']]) {
    button.click();
    assert.equal(stored(storage).theme, mode);
    assert.equal(seen.toasts.at(-1), told);
  }
});

test('zoom steps stay on twentieths between 0.6 and 2.4 and show in the status bar', () => {
  const { window, document, theme, storage } = loadTheme();
  theme.init();
  const field = document.getElementById('status-zoom');
  const press = (k) => key(window, document.body, { key: k, ctrlKey: true });
  const cases = [
    { name: 'three steps in', keys: ['=', '+', ';'], zoom: 1.3, shown: '130%' },
    { name: 'one out', keys: ['-'], zoom: 1.2, shown: '120%' },
    { name: 'reset clears the field', keys: ['0'], zoom: 1, shown: '' },
    { name: 'past the top', keys: Array(20).fill('='), zoom: 2.4, shown: '240%' },
    { name: 'past the bottom', keys: Array(30).fill('-'), zoom: 0.6, shown: '60%' },
  ];
  for (const c of cases) {
    const events = c.keys.map(press);
    assert.ok(events.every((e) => e.defaultPrevented), c.name);
    assert.equal(theme.getZoom(), c.zoom, c.name);
    assert.equal(field.textContent, c.shown, c.name);
    assert.equal(document.documentElement.style.getPropertyValue('--content-zoom'), String(c.zoom), c.name);
    assert.equal(stored(storage).zoom, c.zoom, c.name);
  }
  assert.equal(press('x').defaultPrevented, false);
  assert.equal(key(window, document.body, { key: '=' }).defaultPrevented, false, 'without Ctrl');
});

test('Ctrl+wheel over the main area zooms and keeps the page zoom from running', () => {
  const { window, document, theme } = loadTheme();
  theme.init();
  const container = document.getElementById('container');
  const wheel = (init) => {
    const event = new window.WheelEvent('wheel', Object.assign({ bubbles: true, cancelable: true }, init));
    container.dispatchEvent(event);
    return event;
  };
  assert.equal(wheel({ deltaY: -100, ctrlKey: true }).defaultPrevented, true);
  assert.equal(theme.getZoom(), 1.1);
  wheel({ deltaY: 100, ctrlKey: true });
  wheel({ deltaY: 100, ctrlKey: true });
  assert.equal(theme.getZoom(), 0.9);
  assert.equal(wheel({ deltaY: -100 }).defaultPrevented, false);
  assert.equal(theme.getZoom(), 0.9);
});

test('the stored zoom is read while loading; nonsense counts as 1', () => {
  for (const [value, zoom] of [[1.5, 1.5], [0, 1], ['abc', 1], [9, 9]]) {
    const { theme } = loadTheme({ storage: createStorage({ 'tovra2.settings': JSON.stringify({ zoom: value }) }) });
    assert.equal(theme.getZoom(), zoom, String(value));
  }
  const { theme } = loadTheme({ storage: createStorage({ 'tovra2.settings': JSON.stringify({ zoom: 9 }) }) });
  theme.init();
  assert.equal(theme.getZoom(), 2.4, 'init applies (and so clamps) it');
});

test('pin: done only when the shell agreed; a refusal is undone and told', async () => {
  const asked = [];
  let refuse = null;
  const { document, theme, seen } = loadTheme({
    shell: { window: { setAlwaysOnTop: async (on) => { asked.push(on); if (refuse) throw refuse; return null; } } },
  });
  theme.init();
  const button = document.getElementById('btn-pin');

  await theme.togglePin();
  assert.deepEqual([asked, theme.isPinned(), button.classList.contains('active-toggle'), seen.toasts.at(-1)],
    [[true], true, true, 'このウィンドウを最前面に固定しました']);

  refuse = 'the window manager refused';
  await theme.togglePin();
  assert.deepEqual([asked, theme.isPinned(), button.classList.contains('active-toggle'), seen.toasts.at(-1)],
    [[true, false], true, true, 'warn: 最前面固定に失敗しました: the window manager refused']);

  refuse = null;
  await theme.togglePin();
  assert.deepEqual([theme.isPinned(), button.classList.contains('active-toggle'), seen.toasts.at(-1)],
    [false, false, '最前面固定を解除しました']);
});

function labels(items) {
  return items.map((item) => (item.separator ? '---' : item.label));
}

test('settings menu: checks, disabled colour units and unknown effort', () => {
  const cases = [
    {
      name: 'defaults',
      settings: {},
      checked: ['テーマ: 自動(OS連動)', '起動時に前回のセッションを復元', '外部変更を自動で再読込', 'バージョン履歴を自動記録',
        '音楽をバックグラウンド再生', 'タブをフォルダごとに色分け', '色分けの単位: ファイルの直下フォルダ', 'high（既定）', 'sonnet（既定・実測で最速）'],
      disabled: [],
    },
    {
      name: 'colours off, effort max, project unit',
      settings: { tabFolderColors: false, tabFolderColorMode: 'project', claudeEffort: 'max', theme: 'dark', readCodeBlocks: true, versionHistory: 0 },
      checked: ['テーマ: ダーク', '起動時に前回のセッションを復元', '外部変更を自動で再読込', 'バージョン履歴を自動記録',
        '音楽をバックグラウンド再生', '読み上げにコードブロックも含める', 'sonnet（既定・実測で最速）'],
      disabled: ['\u3000色分けの単位: ファイルの直下フォルダ', '\u3000色分けの単位: プロジェクト直下のフォルダ'],
    },
  ];
  for (const c of cases) {
    const { theme } = loadTheme({ storage: createStorage({ 'tovra2.settings': JSON.stringify(c.settings) }) });
    const items = Array.from(theme.settingsMenuItems());
    assert.equal(items.length, 27, c.name);
    assert.equal(labels(items).filter((l) => l === '---').length, 6, c.name);
    // Every item with a check shows either the mark or the ideographic space and blank in its place.
    const checks = items.filter((i) => i.label && /^(✓ |\u3000 )/.test(i.label));
    assert.equal(checks.length, 18, c.name);
    const checked = checks.filter((i) => i.label.startsWith('✓ '))
      .map((i) => i.label.slice(2).replace(/^(Claude エフォート|あいまい編集のモデル): /, '').trim());
    assert.deepEqual(checked, c.checked, c.name);
    assert.deepEqual(items.filter((i) => i.disabled).map((i) => i.label.replace(/^\u3000 /, '')), c.disabled, c.name);
  }
});

test('settings menu actions store their values, redraw tabs for colours, and list the shortcuts', async () => {
  const { document, theme, seen, storage } = loadTheme();
  theme.init();
  const settingsButton = document.getElementById('btn-settings');
  settingsButton.getBoundingClientRect = () => ({ left: 900, right: 940, top: 8, bottom: 38 });
  settingsButton.click();
  const { items, right, y } = seen.menus[0];
  assert.deepEqual([right, y], [940, 40], 'under the button, ending at its right edge');
  const pick = (text) => items.find((i) => i.label && i.label.includes(text)).onClick();

  pick('テーマ: ダーク');
  assert.equal(document.documentElement.getAttribute('data-theme'), 'dark');
  assert.equal(seen.toasts.length, 0, 'choosing a theme in the menu shows no toast');
  pick('起動時に前回のセッションを復元');
  pick('タブをフォルダごとに色分け');
  pick('プロジェクト直下のフォルダ');
  pick('xhigh');
  pick('haiku');
  assert.deepEqual(stored(storage), {
    theme: 'dark', restoreSession: false, tabFolderColors: false, tabFolderColorMode: 'project',
    claudeEffort: 'xhigh', rewriteModel: 'haiku', zoom: 1,
  });
  assert.equal(seen.tabRedraws, 2);

  await pick('ショートカット一覧');
  const shown = seen.confirms[0];
  assert.equal(shown.title, 'ショートカット一覧');
  assert.equal(shown.okLabel, '閉じる');
  const lines = shown.message.split('\n');
  assert.equal(lines.length, 22);
  assert.equal(lines[11], 'Ctrl+\\  分割(比較)ビュー / Ctrl+Shift+\\  今のタブを比較ペインへ');
  assert.deepEqual(lines.slice(-3).map((l) => l.startsWith('  ') && !l.startsWith('   ')), [true, true, true]);
});

test('every local-storage key the page names is in the register', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const src = path.join(__dirname, '..', '..', 'src');
  const { theme } = loadTheme();
  const named = new Set();
  for (const file of fs.readdirSync(src).filter((f) => f.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(src, file), 'utf8');
    for (const m of text.matchAll(/['"](tovra2?\.[A-Za-z][\w.]*)['"]/g)) {
      if (/^tovra2?\.(js|css|html)$/.test(m[1])) continue;
      named.add(m[1]);
    }
  }
  for (const key of named) assert.ok(key in theme.STORAGE_KEYS, `${key} is used but not registered`);
});

// TovraTheme: the user's preferences in local storage, the colour theme, the content zoom, the
// window pin and the settings menu. It is the only code that touches "tovra2.settings"; every other
// module asks it for a key with its own default. Functions of the core script (showContextMenuEndingAt,
// confirmModal, renderTabs) are named bare: they are reached at run time, after it has loaded.
/* global confirmModal, renderTabs, showContextMenuEndingAt */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const SETTINGS_KEY = 'tovra2.settings';

  // Every local-storage key of the page and the module that owns it. Keys not listed here must not
  // be invented elsewhere: windows share one storage, so a stray key lives for ever.
  const STORAGE_KEYS = Object.freeze({
    'tovra2.settings': 'theme.js (AppSettings)',
    'tovra.sortKey': 'folder tree',
    'tovra.sortDir': 'folder tree',
    'tovra.sidebar': 'folder tree',
    'tovra.sidebarWidth': 'folder tree',
    'tovra.viewmode': 'date view',
    'tovra.commentWidth': 'comment panel',
    'tovra2.askWidth': 'assistant panel',
    'tovra2.recents': 'recent files',
    'tovra2.feedbackFabPos': 'feedback button (ui.js)',
    'tovra2.viewerWidth.v1': 'view width',
    'tovra2.figSize.v1': 'figure sizing',
    'tovra2.userName.v1': 'display name',
    'tovra2.regionHidden.v1': 'region comments',
    'tovra2.welcomeSeen.v1': 'help dialog',
  });

  const ZOOM_MIN = 0.6;
  const ZOOM_MAX = 2.4;
  const ZOOM_STEP = 0.1;
  const THEME_CYCLE = ['auto', 'light', 'dark'];
  const THEME_NAMES = { auto: '自動(OS連動)', light: 'ライト', dark: 'ダーク' };
  const DARK_SCHEME = '(prefers-color-scheme: dark)';

  const SHORTCUT_LIST = [
    'Ctrl+O  ファイルを開く / Ctrl+P  クイックオープン',
    'Ctrl+E  表示⇔編集 / Ctrl+S  保存 / Ctrl+F  ページ内検索',
    'Ctrl+Shift+F  フォルダ全文検索 / Ctrl+B  サイドバー',
    'Ctrl+H  バージョン履歴バー(md) / 履歴バー表示中: ← →  版を切替',
    'Ctrl+W  タブを閉じる / Ctrl+Shift+T  閉じたタブを復元',
    'Ctrl+Tab / Ctrl+Shift+Tab  タブ切替',
    'Ctrl+1〜9  n番目のタブへ / Alt+T  目次',
    'Ctrl+Shift+U  音声読み上げ(再生/一時停止)',
    '読み上げ中: Ctrl+← / Ctrl+→  前後の段落 / Esc  終了',
    '読み上げ中: 本文をダブルクリック  そこから読む',
    '本文を右クリック  「ここから読み上げる」(選択中は選択範囲から)',
    'Ctrl+\\  分割(比較)ビュー / Ctrl+Shift+\\  今のタブを比較ペインへ',
    '重ね比較中: B  A/B切替 / スペース長押し  B表示',
    'Ctrl+± / Ctrl+0  ズーム / F5  ツリー再読込',
    'ツリー: ↑↓←→ 移動・開閉 / Enter 開く / F2 名前変更 / Del 削除',
    'タブをドラッグ: 並べ替え / ウィンドウ外へ→切り離し / 他ウィンドウへ→結合',
    'タブ Ctrl+クリック  飛び石で複数選択 / Shift+クリック  範囲で複数選択',
    '複数選択したタブはまとめてドラッグで切り離し・結合できる（Esc で選択解除）',
    'タブグループ: タブ右クリック →「新しいグループに追加」',
    '  グループの2枚の間へドラッグ = 加わる / 外へドラッグ = 抜ける',
    '  1枚だけのグループへは見出しチップの上に落とすと加わる',
    '  見出しをクリック  折りたたみ / ドラッグ  グループごと移動・切り離し',
  ].join('\n');

  // ---- settings

  let cached = null;

  function storage() {
    try {
      return root.localStorage || null;
    } catch (e) {
      return null; // storage refused by the engine: every key reads its default
    }
  }

  function readStoredSettings() {
    try {
      const raw = storage().getItem(SETTINGS_KEY);
      if (raw == null) return {};
      const value = JSON.parse(raw);
      return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
    } catch (e) {
      return {};
    }
  }

  function settings() {
    if (!cached) cached = readStoredSettings();
    return cached;
  }

  function getSetting(key, def) {
    const values = settings();
    return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : def;
  }

  // Only the changed key is merged into what storage holds now, so a page never writes back its
  // stale copy of keys that another window changed since this page loaded.
  function setSetting(key, value) {
    settings()[key] = value;
    const stored = readStoredSettings();
    stored[key] = value;
    try {
      storage().setItem(SETTINGS_KEY, JSON.stringify(stored));
    } catch (e) {
      // a full or refused storage: the page goes on with its cached value
    }
  }

  // For the boolean keys that count as on unless they are exactly false.
  function isOn(key) {
    return getSetting(key, true) !== false;
  }

  // ---- theme

  function el(id) {
    return root.document ? root.document.getElementById(id) : null;
  }

  function darkSchemeQuery() {
    return typeof root.matchMedia === 'function' ? root.matchMedia(DARK_SCHEME) : null;
  }

  function systemPrefersDark() {
    const query = darkSchemeQuery();
    return Boolean(query && query.matches);
  }

  function themeMode() {
    const mode = getSetting('theme', 'auto');
    return THEME_CYCLE.includes(mode) ? mode : 'auto';
  }

  function applyTheme() {
    if (!root.document) return;
    const mode = themeMode();
    const dark = mode === 'dark' || (mode === 'auto' && systemPrefersDark());
    root.document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
    for (const [id, isDarkSheet] of [['css-md-light', false], ['css-hljs-light', false], ['css-md-dark', true], ['css-hljs-dark', true]]) {
      const sheet = el(id);
      if (sheet) sheet.disabled = isDarkSheet !== dark;
    }
    const button = el('btn-theme');
    if (button) button.textContent = dark ? '🌙' : '☀️';
  }

  function cycleTheme() {
    const next = THEME_CYCLE[(THEME_CYCLE.indexOf(themeMode()) + 1) % THEME_CYCLE.length];
    setSetting('theme', next);
    applyTheme();
    toast('テーマ: ' + THEME_NAMES[next]);
  }

  function chooseTheme(mode) {
    setSetting('theme', mode);
    applyTheme();
  }

  // ---- content zoom

  function readStoredZoom() {
    const value = Number(getSetting('zoom', 1));
    return Number.isFinite(value) && value !== 0 ? value : 1;
  }

  let zoom = readStoredZoom();

  function clampZoom(factor) {
    return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, factor));
  }

  function zoomLabel(factor) {
    return factor === 1 ? '' : Math.round(factor * 100) + '%';
  }

  function applyZoom(factor) {
    zoom = clampZoom(factor);
    if (root.document) root.document.documentElement.style.setProperty('--content-zoom', String(zoom));
    setSetting('zoom', zoom);
    const field = el('status-zoom');
    if (field) field.textContent = zoomLabel(zoom);
  }

  // Rounding to twentieths keeps the factor on multiples of 0.05 however often it is stepped.
  function zoomBy(step) {
    applyZoom(Math.round((zoom + step) * 20) / 20);
  }

  function zoomReset() {
    applyZoom(1);
  }

  function getZoom() {
    return zoom;
  }

  // The zoom keys act even while a dialog is open, so they sit outside the central shortcut table.
  function onZoomKey(event) {
    if (!(event.ctrlKey || event.metaKey)) return;
    if (event.key === '=' || event.key === '+' || event.key === ';') zoomBy(ZOOM_STEP);
    else if (event.key === '-') zoomBy(-ZOOM_STEP);
    else if (event.key === '0') zoomReset();
    else return;
    event.preventDefault();
  }

  function onZoomWheel(event) {
    if (!(event.ctrlKey || event.metaKey)) return;
    event.preventDefault(); // the web view's own page zoom would scale the bars too
    zoomBy(event.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP);
  }

  // ---- pin

  let pinned = false;

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  async function togglePin() {
    pinned = !pinned;
    const wanted = pinned;
    try {
      const shellWindow = root.tovraShell && root.tovraShell.window;
      if (!shellWindow || typeof shellWindow.setAlwaysOnTop !== 'function') throw new Error('最前面固定を利用できません');
      await shellWindow.setAlwaysOnTop(wanted);
    } catch (error) {
      pinned = !wanted;
      toast('最前面固定に失敗しました: ' + messageOf(error), { type: 'warn' });
      return;
    }
    const button = el('btn-pin');
    if (button) button.classList.toggle('active-toggle', wanted);
    toast(wanted ? 'このウィンドウを最前面に固定しました' : '最前面固定を解除しました');
  }

  function isPinned() {
    return pinned;
  }

  // ---- settings menu

  function checkLabel(on, text) {
    return (on ? '✓ ' : '\u3000 ') + text;
  }

  function redrawTabs() {
    renderTabs();
  }

  function toggleItem(key, def, text, after) {
    const on = getSetting(key, def);
    return {
      label: checkLabel(Boolean(on), text),
      onClick: () => {
        setSetting(key, !on);
        if (after) after();
      },
    };
  }

  const EFFORTS = [['low', 'low（速い・軽い）'], ['medium', 'medium'], ['high', 'high（既定）'], ['xhigh', 'xhigh（深い・重い）']];
  const REWRITE_MODELS = [['sonnet', 'sonnet（既定・実測で最速）'], ['haiku', 'haiku'], ['opus', 'opus（遅いが最も丁寧）']];

  function choiceItems(key, def, prefix, choices) {
    const current = getSetting(key, def);
    return choices.map(([value, text]) => ({
      label: checkLabel(current === value, prefix + text),
      onClick: () => setSetting(key, value),
    }));
  }

  function settingsMenuItems() {
    const mode = themeMode();
    const coloursOn = isOn('tabFolderColors');
    const project = getSetting('tabFolderColorMode', 'folder') === 'project';
    const separator = { separator: true };
    const items = [
      ...THEME_CYCLE.map((value) => ({
        label: checkLabel(mode === value, 'テーマ: ' + THEME_NAMES[value]),
        onClick: () => chooseTheme(value),
      })),
      separator,
      toggleItem('restoreSession', true, '起動時に前回のセッションを復元'),
      toggleItem('autoReload', true, '外部変更を自動で再読込'),
      {
        label: checkLabel(isOn('versionHistory'), 'バージョン履歴を自動記録'),
        onClick: () => setSetting('versionHistory', !isOn('versionHistory')),
      },
      toggleItem('bgAudio', true, '音楽をバックグラウンド再生'),
      toggleItem('readCodeBlocks', false, '読み上げにコードブロックも含める'),
      separator,
      {
        label: checkLabel(coloursOn, 'タブをフォルダごとに色分け'),
        onClick: () => {
          setSetting('tabFolderColors', !coloursOn);
          redrawTabs();
        },
      },
      {
        label: checkLabel(coloursOn && !project, '\u3000色分けの単位: ファイルの直下フォルダ'),
        disabled: !coloursOn,
        onClick: () => {
          setSetting('tabFolderColorMode', 'folder');
          redrawTabs();
        },
      },
      {
        label: checkLabel(coloursOn && project, '\u3000色分けの単位: プロジェクト直下のフォルダ'),
        disabled: !coloursOn,
        onClick: () => {
          setSetting('tabFolderColorMode', 'project');
          redrawTabs();
        },
      },
      separator,
      ...choiceItems('claudeEffort', 'high', 'Claude エフォート: ', EFFORTS),
      separator,
      ...choiceItems('rewriteModel', 'sonnet', 'あいまい編集のモデル: ', REWRITE_MODELS),
      separator,
      { label: 'ズームをリセット (Ctrl+0)', onClick: zoomReset },
      {
        label: 'ショートカット一覧',
        onClick: () => confirmModal({ title: 'ショートカット一覧', message: SHORTCUT_LIST, okLabel: '閉じる' }),
      },
      separator,
      {
        label: 'ヘルプ（使い方・アップデート・お問い合わせ）',
        onClick: () => {
          root.TovraProduct.open();
        },
      },
    ];
    return items;
  }

  function openSettingsMenu(button) {
    const rect = button.getBoundingClientRect();
    // Under the button, ending at its right edge: a fixed offset left a wide menu far to its left.
    showContextMenuEndingAt(settingsMenuItems(), rect.right, rect.bottom + 2);
  }

  // ---- wiring

  function toast(message, options) {
    root.TovraUI.toast(message, options);
  }

  function bindButton(id, onClick, stopPress) {
    const button = el(id);
    if (!button) return;
    if (stopPress) button.addEventListener('mousedown', (event) => event.stopPropagation());
    button.addEventListener('click', () => onClick(button));
  }

  let started = false;

  function init() {
    if (started) return;
    started = true;
    applyTheme();
    applyZoom(zoom);
    const container = el('container');
    if (container) container.addEventListener('wheel', onZoomWheel, { passive: false });
    root.addEventListener('keydown', onZoomKey);
    bindButton('btn-theme', cycleTheme);
    bindButton('btn-pin', togglePin);
    bindButton('btn-settings', openSettingsMenu, true);
  }

  // Subscribed while loading, so "auto" follows the desktop from the first paint on.
  const schemeQuery = darkSchemeQuery();
  if (schemeQuery) {
    if (typeof schemeQuery.addEventListener === 'function') schemeQuery.addEventListener('change', applyTheme);
    else if (typeof schemeQuery.addListener === 'function') schemeQuery.addListener(applyTheme);
  }

  const TovraTheme = {
    SETTINGS_KEY,
    STORAGE_KEYS,
    SHORTCUT_LIST,
    getSetting,
    setSetting,
    isOn,
    applyTheme,
    cycleTheme,
    zoomBy,
    zoomReset,
    getZoom,
    togglePin,
    isPinned,
    settingsMenuItems,
    openSettingsMenu,
    init,
  };

  root.TovraTheme = TovraTheme;
  if (typeof module === 'object' && module.exports) module.exports = TovraTheme;
})(typeof window !== 'undefined' ? window : globalThis);

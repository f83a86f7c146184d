// The core script: the window's document model, the handles every module shares, and the start.
// It loads last; its top-level functions are reachable from every module at run time.
'use strict';

// ==== Parser options, state and ids

// GitHub-flavoured Markdown; a single line break stays inside its paragraph, as on GitHub.
marked.setOptions({ gfm: true, breaks: false });

// Text files other than Markdown are read only this far; a longer one opens read-only.
const TEXT_READ_LIMIT = 4194304;

const SORT_KEYS = ['name', 'modified', 'type', 'size'];

// Storage that cannot be read gives the plain name order.
function loadSortPref() {
  try {
    const key = localStorage.getItem('tovra.sortKey');
    const dir = localStorage.getItem('tovra.sortDir');
    return { key: SORT_KEYS.includes(key) ? key : 'name', dir: dir === 'desc' ? 'desc' : 'asc' };
  } catch (_) {
    return { key: 'name', dir: 'asc' };
  }
}

// One counter per prefix ("t", "ws", "g"), never reset while the page lives: two ids made in the same
// millisecond still differ.
const idCounters = { t: 0, ws: 0, g: 0 };

function newId(prefix) {
  idCounters[prefix] += 1;
  return prefix + '-' + Date.now().toString(36) + '-' + idCounters[prefix];
}

// What the list views of `state` give before the first workspace exists, so that code running that
// early can take a length or loop without asking first.
const NO_ITEMS = Object.freeze([]);

const state = {
  workspaces: [],
  activeWs: -1,
  sort: loadSortPref(),
  selection: new Set(),
  selectionAnchor: null,
  closedTabs: [],
  get ws() {
    return state.workspaces[state.activeWs] || null;
  },
};

// Views of the active workspace: field, value without a workspace, whether it can be assigned.
// Always read them through `state`: a copy goes stale as soon as another workspace becomes active.
const WORKSPACE_VIEWS = [
  ['tabs', NO_ITEMS, true],
  ['active', -1, true],
  ['rootDir', null, true],
  ['navHistory', NO_ITEMS, true],
  ['navIndex', -1, true],
  ['groups', NO_ITEMS, false],
];

for (const [field, withoutWorkspace, writable] of WORKSPACE_VIEWS) {
  Object.defineProperty(state, field, {
    enumerable: true,
    get() {
      const ws = state.ws;
      return ws ? ws[field] : withoutWorkspace;
    },
    set: writable
      ? (value) => {
        const ws = state.ws;
        if (ws) ws[field] = value;
      }
      : undefined,
  });
}

window.state = state;

// ==== Shared handles

// The shell gives the program's page this object before any script runs.
const shell = window.tovraShell;
const invoke = shell.invoke;
const listen = shell.listen;
const convertFileSrc = shell.convertFileSrc;
const openDialog = shell.dialog.open;
// The page's message boxes; nothing waits for them to be closed.
const messageBox = shell.dialog.message;
// Text reaches the clipboard only this way: the web view's own clipboard interface would ask the
// user for permission first.
const clipboardWriteText = shell.clipboard ? shell.clipboard.writeText : undefined;
const pathKey = TovraPaths.pathKey;

const $ = (id) => document.getElementById(id);
const viewer = $('viewer');
const editor = $('editor');
const empty = $('empty');

// Commands reject with their message text; page code may throw an Error.
function errorMessage(error) {
  return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
}

// ==== Workspaces and tabs model

function activeTab() {
  return state.tabs[state.active] || null;
}

function makeTab(path, kind) {
  return {
    uid: newId('t'),
    path,
    kind: kind || TovraTypes.kindOf(path),
    content: '',
    savedContent: '',
    dirty: false,
    editing: false,
    scroll: 0,
    lazy: false,
    readonly: false,
  };
}

// Restored and transferred tabs keep only their path until first shown, so a large session opens
// without reading its files.
function makeLazyTab(path, groupId) {
  const tab = makeTab(path);
  tab.lazy = true;
  if (groupId != null) tab.groupId = groupId;
  return tab;
}

// Not added to `state`; the caller decides where the workspace goes.
function createWorkspace(rootDir = null) {
  return {
    id: newId('ws'),
    rootDir,
    tabs: [],
    active: -1,
    navHistory: [],
    navIndex: -1,
    groups: [],
  };
}

function ensureWorkspace() {
  if (!state.ws) {
    state.workspaces.push(createWorkspace());
    state.activeWs = state.workspaces.length - 1;
  }
  return state.ws;
}

// Where the tab with this uid lives, searching the workspaces in bar order; null when none holds it.
function findTabByUid(uid) {
  for (let wsIndex = 0; wsIndex < state.workspaces.length; wsIndex++) {
    const tabIndex = state.workspaces[wsIndex].tabs.findIndex((tab) => tab.uid === uid);
    if (tabIndex >= 0) return { wsIndex, tabIndex };
  }
  return null;
}

function activateTabByUid(uid) {
  const place = findTabByUid(uid);
  if (!place) return;
  if (place.wsIndex !== state.activeWs) activateWorkspace(place.wsIndex);
  activateTab(place.tabIndex);
}

// `lazy` is cleared first, so a failed read is not retried by activating the tab again; the failure
// stays visible as the tab's read-only text instead.
async function hydrateTab(tab) {
  tab.lazy = false;
  if (!TovraTypes.isTextKind(tab.kind)) return true;
  try {
    if (tab.kind === 'md') {
      const text = await invoke('read_md', { path: tab.path });
      tab.content = text;
      tab.savedContent = text;
    } else {
      const answer = await invoke('read_text_file', { path: tab.path, maxBytes: TEXT_READ_LIMIT });
      tab.content = answer.text;
      tab.savedContent = answer.text;
      tab.readonly = Boolean(answer.truncated);
    }
  } catch (error) {
    const message = errorMessage(error);
    setStatus('読み込みエラー: ' + message);
    const shown = '(読み込みに失敗しました: ' + message + ')';
    tab.content = shown;
    tab.savedContent = shown;
    tab.readonly = true;
    return false;
  }
  if (tab.kind === 'md' && typeof TovraHistory !== 'undefined') TovraHistory.capture(tab, 'open');
  return true;
}

function isDialogOpen(id) {
  const element = $(id);
  return Boolean(element && element.open);
}

function isOverlayShown(id) {
  const element = $(id);
  return Boolean(element && !element.classList.contains('hidden'));
}

// Window-wide handlers that change documents or panels ask this first.
function isUiBlocked() {
  return isDialogOpen('product-dialog') || isDialogOpen('ask-browser') ||
    isOverlayShown('modal-overlay') || isOverlayShown('quickopen') || isOverlayShown('recentview');
}

// ==== Status line

// The one line every feature reports progress and failures in; it stays until the next message.
function setStatus(msg) {
  const field = $('status-info');
  if (field) field.textContent = msg == null ? '' : String(msg);
}

function formatSize(bytes) {
  return TovraUI.fmtSize(bytes);
}

function formatDateTime(ms) {
  return TovraUI.fmtDateTime(ms);
}

// ==== Dialogs, context menu and hover tips

// One dialog at a time: its pending answer and the element that had the focus before it opened.
const modalSession = { resolve: null, returnFocus: null, field: null };
// The key press a field already answered: the page-wide handler must not take it as the answer to
// a dialog that the first answer's caller opened in the meantime.
let modalAnsweredKey = null;

// The part of a file name to preselect for renaming: everything before the last dot, unless that
// dot starts the name (.gitignore) or there is none.
function modalSelectionEnd(value) {
  const dot = value.lastIndexOf('.');
  return dot > 0 ? dot : value.length;
}

// field: null (a confirmation), 'line' or 'multiline'. Resolves {ok, value} when it closes.
function openModal({ title, message = '', okLabel = 'OK', danger = false, field = null, defaultValue = '', attach = false }) {
  if (modalSession.resolve) closeModal(false);
  if (!attach && window.TovraAttach) TovraAttach.end();

  const overlay = $('modal-overlay');
  const box = $('modal');
  const line = $('modal-input');
  const area = $('modal-textarea');
  const ok = $('modal-ok');
  const answer = new Promise((resolve) => { modalSession.resolve = resolve; });
  modalSession.returnFocus = document.activeElement;
  modalSession.field = field === 'line' ? line : field === 'multiline' ? area : null;

  $('modal-title').textContent = title == null ? '' : String(title);
  const messageLine = $('modal-message');
  messageLine.textContent = message == null ? '' : String(message);
  messageLine.classList.toggle('hidden', !messageLine.textContent);
  line.classList.toggle('hidden', field !== 'line');
  area.classList.toggle('hidden', field !== 'multiline');
  const attachArea = $('modal-attach');
  if (attachArea && !attach) attachArea.classList.add('hidden');
  ok.textContent = okLabel == null ? 'OK' : String(okLabel);
  ok.classList.toggle('danger', Boolean(danger));

  // A box dragged aside last time opens centred again.
  box.style.position = '';
  box.style.left = '';
  box.style.top = '';
  box.style.margin = '';
  overlay.classList.remove('hidden');

  const text = defaultValue == null ? '' : String(defaultValue);
  if (field === 'multiline') {
    area.value = text;
    area.focus();
    area.setSelectionRange(text.length, text.length);
  } else if (field === 'line') {
    line.value = text;
    line.focus();
    line.setSelectionRange(0, modalSelectionEnd(text));
  } else {
    ok.focus();
  }
  return answer;
}

function closeModal(confirmed) {
  const overlay = $('modal-overlay');
  if (!overlay || overlay.classList.contains('hidden')) return;
  overlay.classList.add('hidden');
  const resolve = modalSession.resolve;
  const back = modalSession.returnFocus;
  // The text is taken now: whatever runs after the answer must not see another dialog's field.
  const value = modalSession.field ? modalSession.field.value : null;
  modalSession.resolve = null;
  modalSession.returnFocus = null;
  modalSession.field = null;
  if (back && back !== document.body && document.contains(back) && typeof back.focus === 'function') back.focus();
  if (resolve) resolve({ ok: confirmed, value });
}

async function promptModal({ title, message = '', defaultValue = '', okLabel = 'OK', danger = false, multiline = false, attach = false } = {}) {
  const { ok, value } = await openModal({ title, message, okLabel, danger, defaultValue, attach, field: multiline ? 'multiline' : 'line' });
  return ok ? value : null;
}

async function confirmModal({ title, message = '', okLabel = 'OK', danger = false } = {}) {
  const { ok } = await openModal({ title, message, okLabel, danger, field: null });
  return ok;
}

// The input box of comments and replies: the text, and the images pasted into it saved beside the
// document. Nothing is answered (so no comment is written) when an image cannot be saved.
async function promptCommentModal({ title, message = '', defaultValue = '', okLabel = 'OK', multiline = false, images = [], path, allowEmpty = false } = {}) {
  const attach = window.TovraAttach || null;
  const existing = Array.isArray(images) ? images : [];
  const token = attach ? attach.begin({ existing, baseDir: TovraPaths.parentDir(path || '') }) : null;
  try {
    const text = await promptModal({ title, message, defaultValue, okLabel, multiline, attach: true });
    if (text === null) return null;
    let saved;
    try {
      saved = attach ? await attach.commit(path) : existing.slice();
    } catch (error) {
      setStatus('画像を保存できませんでした: ' + errorMessage(error));
      return null;
    }
    const trimmed = text.trim();
    if (!trimmed && saved.length === 0 && !allowEmpty) return null;
    return { text: trimmed, images: saved };
  } finally {
    if (attach) attach.end(token);
  }
}

function isModalOpen() {
  const overlay = $('modal-overlay');
  return Boolean(overlay) && !overlay.classList.contains('hidden');
}

// Enter pressed while an input method is composing belongs to the composition (Japanese input
// confirms a conversion with it), never to the dialog.
function isComposingKey(event) {
  return event.isComposing || event.keyCode === 229;
}

function bindModalDrag() {
  const handle = $('modal-title');
  const box = $('modal');
  handle.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = box.getBoundingClientRect();
    const offsetX = event.clientX - start.left;
    const offsetY = event.clientY - start.top;
    box.style.position = 'absolute';
    box.style.margin = '0';
    box.style.left = start.left + 'px';
    box.style.top = start.top + 'px';
    document.body.style.cursor = 'grabbing';
    const move = (e) => {
      const left = Math.max(0, Math.min(e.clientX - offsetX, window.innerWidth - box.offsetWidth));
      const top = Math.max(0, Math.min(e.clientY - offsetY, window.innerHeight - box.offsetHeight));
      box.style.left = left + 'px';
      box.style.top = top + 'px';
    };
    const up = () => {
      document.body.style.cursor = '';
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  });
}

function bindModal() {
  const overlay = $('modal-overlay');
  const box = $('modal');
  $('modal-ok').addEventListener('click', () => closeModal(true));
  $('modal-cancel').addEventListener('click', () => closeModal(false));
  overlay.addEventListener('mousedown', (event) => {
    if (event.target === overlay) closeModal(false);
  });
  $('modal-input').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || isComposingKey(event)) return;
    event.preventDefault();
    modalAnsweredKey = event;
    closeModal(true);
  });
  $('modal-textarea').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || isComposingKey(event)) return;
    event.preventDefault();
    modalAnsweredKey = event;
    closeModal(true);
  });
  document.addEventListener('keydown', (event) => {
    if (!isModalOpen() || isComposingKey(event) || event === modalAnsweredKey) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeModal(false);
      return;
    }
    // A confirmation only: Enter typed into a field behind the overlay must never confirm it.
    if (event.key === 'Enter' && !modalSession.field && (event.target === document.body || box.contains(event.target))) {
      // Also keeps the focused OK button from turning this Enter into a click on the next dialog.
      event.preventDefault();
      closeModal(true);
    }
  });
  bindModalDrag();
  if (window.TovraAttach) TovraAttach.bind();
}

// Where a menu of the given size opens for a press at (x, y): flipped to the left or up when it
// would pass the window's right or bottom edge, and never closer than 4 pixels to the top or left.
function contextMenuPlacement(x, y, size, view) {
  let left = x;
  let top = y;
  if (left + size.width > view.width - 8) left = x - size.width;
  if (top + size.height > view.height - 8) top = y - size.height;
  return { left: Math.max(4, left), top: Math.max(4, top) };
}

// Runs a chosen entry after the menu has closed; its failure is told in the status line.
async function runMenuAction(onClick) {
  try {
    await onClick();
  } catch (error) {
    setStatus('操作に失敗しました: ' + errorMessage(error));
  }
}

function contextMenuRow(item) {
  if (item.separator) {
    const rule = document.createElement('div');
    rule.className = 'ctxmenu-sep';
    return rule;
  }
  if (Array.isArray(item.swatches)) {
    const row = document.createElement('div');
    row.className = 'ctxmenu-swatches';
    for (const swatch of item.swatches) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = swatch.active ? 'ctx-swatch active' : 'ctx-swatch';
      button.style.background = String(swatch.color);
      button.title = String(swatch.name);
      button.setAttribute('aria-label', String(swatch.name));
      button.addEventListener('click', () => {
        closeContextMenu();
        runMenuAction(swatch.onClick);
      });
      row.appendChild(button);
    }
    return row;
  }
  const row = document.createElement('div');
  row.className = 'ctxmenu-item';
  if (item.danger) row.classList.add('danger');
  if (item.disabled) row.classList.add('disabled');
  row.textContent = item.label == null ? '' : String(item.label);
  if (!item.disabled) {
    row.addEventListener('click', () => {
      closeContextMenu();
      runMenuAction(item.onClick);
    });
  }
  return row;
}

function showContextMenu(items, clientX, clientY) {
  const menu = $('ctxmenu');
  bindContextMenuCloser();
  menu.replaceChildren(...items.map(contextMenuRow));
  menu.classList.remove('hidden');
  const at = contextMenuPlacement(clientX, clientY, { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = at.left + 'px';
  menu.style.top = at.top + 'px';
  hideHoverTip();
}

function closeContextMenu() {
  const menu = $('ctxmenu');
  if (!menu) return;
  menu.classList.add('hidden');
  menu.replaceChildren();
}

function ctxMenuVisible() {
  const menu = $('ctxmenu');
  return Boolean(menu) && !menu.classList.contains('hidden');
}

// The closing rules hold for every menu, so they are installed with the first one shown. Buttons
// that open a dropdown stop their own press, which therefore never reaches this closer.
let contextMenuCloserBound = false;
function bindContextMenuCloser() {
  if (contextMenuCloserBound) return;
  contextMenuCloserBound = true;
  document.addEventListener('mousedown', (event) => {
    if (ctxMenuVisible() && !$('ctxmenu').contains(event.target)) closeContextMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && ctxMenuVisible()) closeContextMenu();
  });
  window.addEventListener('blur', closeContextMenu);
  const tree = $('tree');
  if (tree) tree.addEventListener('scroll', closeContextMenu);
}

// ---- hover tips: what a click on a link, a tree item or a tab will do

const XLINK_NS = 'http://www.w3.org/1999/xlink';

// A tip is a list of pieces: text, {kbd}, {br} and {meta}. Names and paths stay plain text when
// drawn, so a file called "<img onerror=…>.md" is shown, never run.
function linkTip(link) {
  const target = link.getAttribute('href') || link.getAttributeNS(XLINK_NS, 'href') || link.getAttribute('xlink:href');
  if (!target) return null;
  if (target.startsWith('#')) return [{ kbd: 'クリック' }, ' この見出しへ移動'];
  if (/^(https?|mailto):/i.test(target)) return [target, { br: true }, { kbd: 'クリック' }, ' ブラウザで開く'];
  const filePart = target.split('#')[0];
  let decoded = filePart;
  try {
    decoded = decodeURIComponent(filePart);
  } catch (e) {
    // a malformed escape is shown as written
  }
  const name = TovraPaths.basename(decoded) || target;
  const kind = TovraTypes.kindOf(name);
  if (kind === 'other') return ['📎 ' + name, { br: true }, { kbd: 'クリック' }, ' 既定アプリで開く'];
  return [TovraTypes.iconFor(kind) + ' ' + name, { br: true }, { kbd: 'クリック' }, ' 新規タブで開く\u3000',
    { kbd: 'Ctrl+クリック' }, ' 新規ウィンドウで開く'];
}

function treeMetaPieces(row) {
  const { modified, size } = row.dataset;
  const facts = [];
  const when = modified === undefined ? '' : formatDateTime(Number(modified));
  if (when) facts.push(when);
  if (size !== undefined) facts.push(formatSize(Number(size)));
  return facts.length ? [{ meta: facts.join('\u3000') }, { br: true }] : [];
}

function treeTip(row) {
  const path = row.dataset.path || '';
  if (row.classList.contains('is-dir')) {
    return ['📁 ' + path, { br: true }, { kbd: 'ダブルクリック' }, ' 開閉\u3000', { kbd: '右クリック' }, ' メニュー'];
  }
  if (row.classList.contains('is-external')) {
    return ['📎 ' + path, { br: true }, ...treeMetaPieces(row), { kbd: 'ダブルクリック' }, ' 既定アプリで開く'];
  }
  const icon = TovraTypes.iconFor(TovraTypes.kindOf(path));
  return [icon + ' ' + path, { br: true }, ...treeMetaPieces(row), { kbd: 'ダブルクリック' }, ' タブで開く'];
}

function tabTip(tab) {
  return ['📄 ' + (tab.dataset.path || ''), { br: true }, { kbd: 'クリック' }, ' 切り替え\u3000', { kbd: 'ドラッグ' },
    ' 並べ替え/切り離し\u3000', { kbd: '中クリック' }, ' 閉じる'];
}

function hoverTipFor(element) {
  if (!element || typeof element.closest !== 'function') return null;
  const link = element.closest('a');
  if (link && viewer.contains(link)) return linkTip(link);
  const row = element.closest('.tree-item');
  if (row && $('tree') && $('tree').contains(row)) return treeTip(row);
  const tab = element.closest('.tab');
  if (tab && $('tabbar') && $('tabbar').contains(tab)) return tabTip(tab);
  return null;
}

function renderHoverTip(tip, pieces) {
  const nodes = pieces.map((piece) => {
    if (typeof piece === 'string') return document.createTextNode(piece);
    if (piece.br) return document.createElement('br');
    const node = document.createElement(piece.kbd !== undefined ? 'kbd' : 'span');
    if (piece.meta !== undefined) node.className = 'tip-meta';
    node.textContent = piece.kbd !== undefined ? piece.kbd : piece.meta;
    return node;
  });
  tip.replaceChildren(...nodes);
}

function hoverTipPlacement(x, y, size, view) {
  let left = x + 14;
  let top = y + 14;
  if (left + size.width > view.width - 8) left = x - size.width - 14;
  if (top + size.height > view.height - 8) top = y - size.height - 14;
  return { left: Math.max(4, left), top: Math.max(4, top) };
}

function placeHoverTip(tip, x, y) {
  const at = hoverTipPlacement(x, y, { width: tip.offsetWidth, height: tip.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  tip.style.left = at.left + 'px';
  tip.style.top = at.top + 'px';
}

function hideHoverTip() {
  const tip = $('hovertip');
  if (tip) tip.classList.add('hidden');
}

function bindHoverTips() {
  const tip = $('hovertip');
  document.addEventListener('pointerover', (event) => {
    if (ctxMenuVisible()) {
      hideHoverTip();
      return;
    }
    const pieces = hoverTipFor(event.target);
    if (!pieces) {
      hideHoverTip();
      return;
    }
    renderHoverTip(tip, pieces);
    tip.classList.remove('hidden');
    placeHoverTip(tip, event.clientX, event.clientY);
  });
  document.addEventListener('pointermove', (event) => {
    if (ctxMenuVisible()) hideHoverTip();
    else if (!tip.classList.contains('hidden')) placeHoverTip(tip, event.clientX, event.clientY);
  });
  document.addEventListener('pointerout', (event) => {
    if (!event.relatedTarget) hideHoverTip();
  });
}

// ==== Shortcuts and leaving

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'password', 'tel', 'number']);

// A text area or a one-line input, where keys such as Ctrl+Z keep their editing meaning.
function isTextField(element) {
  if (!element || !element.tagName) return false;
  if (element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' && TEXT_INPUT_TYPES.has((element.getAttribute('type') || '').toLowerCase());
}

// Ctrl+Tab and Ctrl+Shift+Tab wrap around; with fewer than two tabs the key is still consumed.
function cycleTab(step) {
  const count = state.tabs.length;
  if (count < 2) return;
  activateTab((((state.active + step) % count) + count) % count);
}

// Ctrl+1 to Ctrl+8 pick that position (or the last tab when there are fewer); Ctrl+9 the last.
function tabIndexForNumber(number, count) {
  return number === 9 ? count - 1 : Math.min(number, count) - 1;
}

// The window-wide table, tried in order; the first entry whose test matches acts, and its key
// loses the web view's default. Every entry but F5 needs Ctrl (or Command). Each module binds its
// own keys beside this table.
const SHORTCUT_TABLE = [
  { keys: 'F5', anyModifiers: true, test: (k) => k.key === 'f5', act: () => refreshTree() },
  { keys: 'Ctrl+Z', test: (k) => k.key === 'z' && !k.shift && !k.inField, act: () => navBack() },
  { keys: 'Ctrl+Y, Ctrl+Shift+Z', test: (k) => (k.key === 'y' || (k.key === 'z' && k.shift)) && !k.inField, act: () => navForward() },
  { keys: 'Ctrl+Tab, Ctrl+Shift+Tab', test: (k) => k.key === 'tab', act: (k) => cycleTab(k.shift ? -1 : 1) },
  {
    keys: 'Ctrl+1…9',
    test: (k) => /^[1-9]$/.test(k.key) && !k.inField && state.tabs.length > 0,
    act: (k) => activateTab(tabIndexForNumber(Number(k.key), state.tabs.length)),
  },
  { keys: 'Ctrl+R', test: (k) => k.key === 'r', act: () => refreshTree() },
  { keys: 'Ctrl+H', test: (k) => k.key === 'h' && !k.shift, act: () => toggleHistoryBar() },
  { keys: 'Ctrl+Shift+B', test: (k) => k.key === 'b' && k.shift, act: () => toggleTabbar() },
  { keys: 'Ctrl+S', test: (k) => k.key === 's', act: () => saveFile() },
  { keys: 'Ctrl+E', test: (k) => k.key === 'e' && Boolean(activeTab()), act: () => toggleEditByMode() },
  { keys: 'Ctrl+O', test: (k) => k.key === 'o', act: () => openViaDialog() },
  { keys: 'Ctrl+B', test: (k) => k.key === 'b', act: () => toggleSidebar() },
  { keys: 'Ctrl+W', test: (k) => k.key === 'w' && Boolean(activeTab()), act: () => closeTab(state.active) },
];

function shortcutFor(event) {
  const key = {
    key: String(event.key || '').toLowerCase(),
    ctrl: Boolean(event.ctrlKey || event.metaKey),
    shift: Boolean(event.shiftKey),
    inField: isTextField(document.activeElement),
  };
  const entry = SHORTCUT_TABLE.find((e) => (e.anyModifiers || key.ctrl) && e.test(key));
  return entry ? { entry, key } : null;
}

function onShortcutKey(event) {
  if (isUiBlocked()) return;
  const found = shortcutFor(event);
  if (!found) return;
  // The default goes first, so a failing action cannot let F5 or Ctrl+R reload the page.
  event.preventDefault();
  found.entry.act(found.key);
}

// The handlers are named functions, so binding twice still leaves one listener each.
function bindShortcuts() {
  window.addEventListener('keydown', onShortcutKey);
}

function onEditorInput() {
  const tab = activeTab();
  if (!tab) return;
  const text = editor.value;
  // Lengths first: a typical keystroke changes the length and costs no full comparison.
  setDirty(text.length !== tab.savedContent.length || text !== tab.savedContent);
}

function onEditorTab(event) {
  if (event.key !== 'Tab' || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
  event.preventDefault();
  // The editing command keeps the two blanks in the editor's undo history where the engine has it.
  const inserted = typeof document.execCommand === 'function' && document.execCommand('insertText', false, '  ');
  if (!inserted) editor.setRangeText('  ', editor.selectionStart, editor.selectionEnd, 'end');
  if (activeTab()) setDirty(true);
}

function bindEditorKeys() {
  editor.addEventListener('input', onEditorInput);
  editor.addEventListener('keydown', onEditorTab);
}

function anyTabDirty() {
  return state.workspaces.some((ws) => ws.tabs.some((tab) => tab.dirty));
}

function onBeforeUnload(event) {
  try {
    stashActive();
  } catch (error) {
    // Whatever keeps the editor's text from being stashed must not also skip the warning.
    console.error(error);
  }
  if (!anyTabDirty()) return;
  event.preventDefault();
  event.returnValue = '';
}

function bindLeaveWarning() {
  window.addEventListener('beforeunload', onBeforeUnload);
}

const PDF_KINDS = new Set(['md', 'text', 'csv']);

// The print dialog offers the page title as the PDF's file name.
function pdfTitleFor(path) {
  const name = TovraPaths.basename(path || '');
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem || 'document';
}

async function exportToPdf() {
  const tab = activeTab();
  if (!tab) {
    setStatus('PDF化するファイルを開いてください');
    return;
  }
  if (!PDF_KINDS.has(tab.kind)) {
    setStatus('PDF書き出しはテキスト系(md/コード/CSV)のタブのみ対応です');
    return;
  }
  if (tab.editing) {
    tab.editing = false;
    tab.content = editor.value;
    applyEditingUI(false);
    await showTabView(tab);
    // The user may have switched tabs while the body rendered; that page is not this export's.
    if (activeTab() !== tab) return;
  }
  const previousTitle = document.title;
  let restored = false;
  const restoreTitle = () => {
    if (restored) return;
    restored = true;
    window.removeEventListener('afterprint', restoreTitle);
    document.title = previousTitle;
  };
  document.title = pdfTitleFor(tab.path);
  setStatus('印刷ダイアログで「PDF として保存」を選択してください');
  window.addEventListener('afterprint', restoreTitle);
  try {
    window.print();
  } catch (error) {
    restoreTitle();
    setStatus('PDF出力に失敗しました: ' + errorMessage(error));
    return;
  }
  // print() returns once the dialog has closed; afterprint restores it where the engine fires it earlier.
  restoreTitle();
}

// ==== Start

const TREE_FILTER_DELAY_MS = 150;

function onClick(id, handler) {
  $(id).addEventListener('click', () => handler());
}

function bindTreeFilterInput() {
  let timer = 0;
  $('bc-filter').addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => applyTreeFilter(), TREE_FILTER_DELAY_MS);
  });
}

function onToggleClick() {
  if (!activeTab()) {
    messageBox('先にファイルを開いてください。');
    return;
  }
  if (typeof toggleEditByMode === 'function') toggleEditByMode();
}

// Each feature binds here once its module exists, in this order: the module starts need every
// button in place, and the toolbar's layout needs every button's handlers.
function bindUI() {
  if (typeof openViaDialog === 'function') onClick('btn-open', openViaDialog);
  if (typeof saveFile === 'function') onClick('btn-save', saveFile);
  if (typeof toggleHistoryBar === 'function') onClick('btn-history', toggleHistoryBar);
  if (typeof toggleSidebar === 'function') onClick('btn-sidebar', toggleSidebar);
  if (typeof toggleTabbar === 'function') onClick('btn-tabbar', toggleTabbar);
  if (typeof updateTabbarButton === 'function') updateTabbarButton();
  if (typeof openFolderDialog === 'function') onClick('btn-folder', openFolderDialog);
  if (typeof refreshTree === 'function') onClick('btn-refresh', refreshTree);
  if (typeof revealInExplorer === 'function') onClick('btn-explorer', revealInExplorer);
  if (typeof navBack === 'function') onClick('bc-back', navBack);
  if (typeof navForward === 'function') onClick('bc-forward', navForward);
  if (typeof navUp === 'function') onClick('bc-up', navUp);
  if (typeof refreshTree === 'function') onClick('bc-refresh', refreshTree);
  if (typeof applyTreeFilter === 'function') bindTreeFilterInput();

  if (typeof bindTreeMouse === 'function') bindTreeMouse();
  if (typeof bindSortControls === 'function') bindSortControls();
  if (typeof bindSidebarResizer === 'function') bindSidebarResizer();
  if (typeof bindLinkInterception === 'function') bindLinkInterception();
  if (typeof bindCheckboxToggle === 'function') bindCheckboxToggle();
  if (typeof bindTaskFoldPeek === 'function') bindTaskFoldPeek();
  bindHoverTips();
  if (typeof bindContextMenu === 'function') bindContextMenu();
  bindModal();
  if (typeof bindCommentsUI === 'function') bindCommentsUI();
  if (typeof bindTreeKeyboard === 'function') bindTreeKeyboard();

  if (typeof TovraUI !== 'undefined') TovraUI.init();
  if (typeof TovraTheme !== 'undefined') TovraTheme.init();
  if (typeof TovraTOC !== 'undefined') TovraTOC.init();
  if (typeof TovraFind !== 'undefined') TovraFind.init();
  if (typeof TovraQuickOpen !== 'undefined') TovraQuickOpen.init();
  if (typeof TovraSearch !== 'undefined') TovraSearch.init();
  if (typeof TovraSession !== 'undefined') TovraSession.init();
  if (typeof TovraSplit !== 'undefined') TovraSplit.init();
  if (typeof TovraDateView !== 'undefined') TovraDateView.init();
  if (typeof TovraAsk !== 'undefined') TovraAsk.init();
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.init();
  if (typeof TovraAiEdit !== 'undefined') TovraAiEdit.init();
  if (typeof TovraRead !== 'undefined') TovraRead.init();
  if (typeof TovraTabSel !== 'undefined') TovraTabSel.init();
  if (typeof TovraTabDnd !== 'undefined') TovraTabDnd.init();
  if (typeof TovraSavedGroups !== 'undefined') TovraSavedGroups.init();
  if (typeof TovraRecent !== 'undefined') TovraRecent.init();
  if (typeof TovraToolbar !== 'undefined') TovraToolbar.init();

  if (typeof TovraImgZoom !== 'undefined') {
    TovraImgZoom.attach(viewer);
    TovraImgZoom.attach($('viewer-b'));
  }
  if (typeof TovraHistory !== 'undefined') TovraHistory.bindKeys();
  if (typeof TovraViewers !== 'undefined') {
    TovraViewers.bindAudioChip();
    // A playlist's track change never changes the tab's path, so only the chip needs refreshing.
    TovraViewers.onTrackChange = () => TovraViewers.updateAudioChip();
    TovraViewers.onRequestActivate = activateTabByUid;
  }

  if (typeof startExternalChangeWatcher === 'function') startExternalChangeWatcher();

  onClick('btn-toggle', onToggleClick);

  bindEditorKeys();
  bindShortcuts();
  bindLeaveWarning();
}

async function startPage() {
  bindUI();
  if (typeof bindDragDrop === 'function') await bindDragDrop();
  if (typeof TovraWindowing !== 'undefined') {
    try {
      await TovraWindowing.boot();
    } catch (error) {
      setStatus('起動処理に失敗: ' + errorMessage(error));
    }
  }
  if (typeof TovraProduct !== 'undefined') {
    TovraProduct.init({
      openFile: openViaDialog,
      loadFile,
      isEmpty: state.tabs.length === 0,
      refreshComments: refreshCommentNames,
    });
  }
}

// On the window, so that modules starting on the document's ready event run first.
window.addEventListener('DOMContentLoaded', startPage);

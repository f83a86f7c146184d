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

// Follows one mouse drag: `onMove` with every move, `onEnd` once the button is let go.
function trackMouseDrag(cursor, onMove, onEnd) {
  document.body.style.cursor = cursor;
  const up = () => {
    document.body.style.cursor = '';
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', up);
    if (onEnd) onEnd();
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', up);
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
    trackMouseDrag('grabbing', (e) => {
      const left = Math.max(0, Math.min(e.clientX - offsetX, window.innerWidth - box.offsetWidth));
      const top = Math.max(0, Math.min(e.clientY - offsetY, window.innerHeight - box.offsetHeight));
      box.style.left = left + 'px';
      box.style.top = top + 'px';
    });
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

// ==== Loading and saving documents

const OUTSIDE_CHANGE_WARNING = 'このファイルは外部で変更されています(保存すると上書きします)';
const EXTERNAL_CHECK_INTERVAL_MS = 2000;
const MERMAID_SCRIPT = 'vendor/mermaid.min.js';

const OPEN_DIALOG_FILTERS = [
  { name: 'すべてのファイル', extensions: ['*'] },
  { name: 'Markdown', extensions: ['md', 'markdown', 'txt'] },
  {
    name: 'メディア',
    extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'mp4', 'webm', 'mp3', 'wav', 'm4a', 'flac', 'pdf'],
  },
];

// Opens still reading their file, by workspace and path: a second open of the same path joins the
// first instead of making a second tab of it.
const pendingLoads = new Map();
let externalCheckRunning = false;
let externalWatchTimer = 0;
// Stands for the one attempt to load the diagram library; a failed load is not retried.
let mermaidLoading = null;

function openTabIndex(path) {
  const key = pathKey(path);
  return state.tabs.findIndex((tab) => pathKey(tab.path) === key);
}

// Markdown is read whole; other text only up to the limit, and a longer file is held read-only, so
// that saving can never cut it to the part that was read.
async function readTabText(path, kind) {
  if (kind === 'md') return { text: await invoke('read_md', { path }), truncated: false };
  const answer = await invoke('read_text_file', { path, maxBytes: TEXT_READ_LIMIT });
  return { text: answer.text, truncated: Boolean(answer.truncated) };
}

function loadFile(path, { newTab = false, newWindow = false } = {}) {
  if (newWindow) return openInNewWindow(path);
  const key = (state.ws ? state.ws.id : '') + '\n' + pathKey(path);
  const pending = pendingLoads.get(key);
  if (pending) return pending;
  const loading = loadIntoTab(path, newTab).finally(() => pendingLoads.delete(key));
  pendingLoads.set(key, loading);
  return loading;
}

async function openInNewWindow(path) {
  try {
    await invoke('open_new_window', { path });
  } catch (error) {
    messageBox('新規ウィンドウで開けませんでした:\n' + errorMessage(error));
  }
}

// Answers the new tab, or null when the path opened something else (or nothing).
async function readNewTab(path) {
  const tab = makeTab(path);
  if (TovraTypes.isTextKind(tab.kind)) {
    try {
      const read = await readTabText(path, tab.kind);
      tab.content = read.text;
      tab.savedContent = read.text;
      tab.readonly = read.truncated;
    } catch (error) {
      const message = errorMessage(error);
      setStatus('読み込みエラー: ' + message);
      messageBox('ファイルを開けませんでした:\n' + message);
      return null;
    }
    return tab;
  }
  let info = null;
  try {
    info = await invoke('stat_path', { path });
  } catch (_) {
    // The tab opens anyway; its viewer tells what went wrong.
  }
  if (info && !info.exists) {
    setStatus('ファイルが見つかりません: ' + path);
    messageBox('ファイルが見つかりません:\n' + path);
    return null;
  }
  if (info && info.is_dir) {
    await navigateTo(path);
    return null;
  }
  return tab;
}

// The activation goes through the tab bar, whose counter lets a later activation win; the text
// was stashed already.
function showLoadedTab(index) {
  return activateTab(index, { stash: false });
}

// Answers false when the user kept the dirty tab that the new one would have replaced.
async function placeNewTab(tab, newTab) {
  stashActive();
  ensureWorkspace();
  const replaced = newTab ? null : activeTab();
  if (replaced && replaced.dirty) {
    const discard = await confirmModal({ title: '未保存の変更があります。破棄して開きますか？' });
    if (!discard) return false;
  }
  // The question took time: the same file may have been opened meanwhile.
  if (openTabIndex(tab.path) >= 0) {
    await showLoadedTab(openTabIndex(tab.path));
    return false;
  }
  const index = replaced ? state.tabs.indexOf(replaced) : -1;
  if (index < 0) {
    state.tabs.push(tab);
    await showLoadedTab(state.tabs.length - 1);
    return true;
  }
  if (typeof TovraViewers !== 'undefined') TovraViewers.destroy(replaced.uid);
  state.tabs[index] = tab;
  await showLoadedTab(index);
  return true;
}

async function loadIntoTab(path, newTab) {
  if (openTabIndex(path) >= 0) {
    await showLoadedTab(openTabIndex(path));
    return;
  }
  const tab = await readNewTab(path);
  if (!tab) return;
  // Reading took time: the same file may have been opened meanwhile by another way.
  if (openTabIndex(path) >= 0) {
    await showLoadedTab(openTabIndex(path));
    return;
  }
  if (!(await placeNewTab(tab, newTab))) return;

  if (TovraTypes.isTextKind(tab.kind)) {
    setStatus('読み込み完了 (' + tab.content.length.toLocaleString() + ' 文字)');
    if (typeof TovraHistory !== 'undefined') TovraHistory.capture(tab, 'open');
  } else {
    setStatus('開きました: ' + TovraPaths.basename(path));
  }
  if (!state.rootDir) await setRoot(TovraPaths.parentDir(path));
  highlightActive();
  // The recent lists come with their own module, after the session's.
  if (typeof TovraSession !== 'undefined' && TovraSession.addRecent) TovraSession.addRecent(path);
  if (typeof TovraRecent !== 'undefined') TovraRecent.recordOpen(path);
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
}

// Only the shown tab's dirty mark goes through the editor's bookkeeping.
function markDirty(tab, dirty) {
  if (activeTab() === tab && typeof setDirty === 'function') setDirty(dirty);
  else tab.dirty = dirty;
}

async function saveFile() {
  const tab = activeTab();
  if (!tab) {
    messageBox('保存先がありません。既存のファイルを開いてから編集してください。');
    return;
  }
  if (!TovraTypes.isTextKind(tab.kind) || tab.readonly) {
    setStatus('このタブは編集・保存できません');
    return;
  }
  if (tab.versionView) {
    setStatus('過去の版を表示中は保存できません。最新に戻ってから操作してください');
    return;
  }
  const saved = editor.value;
  try {
    await invoke('save_md', { path: tab.path, content: saved });
  } catch (error) {
    messageBox('保存に失敗しました:\n' + errorMessage(error));
    return;
  }
  // The user may have typed on, or moved to another tab, while the file was written: that text is
  // kept, and the tab stays dirty unless it is exactly what was saved.
  const shown = activeTab() === tab;
  const current = shown ? editor.value : tab.content;
  tab.content = current;
  tab.savedContent = saved;
  // The next check of the watcher only records the new time: this change is the page's own.
  tab.mtime = 0;
  if (typeof TovraHistory !== 'undefined') TovraHistory.capture(tab, 'save');
  markDirty(tab, current !== saved);
  if (shown && !tab.editing) await renderContent(tab);
  setStatus('保存しました ' + new Date().toLocaleTimeString());
}

function currentDir() {
  if (state.rootDir) return state.rootDir;
  const tab = activeTab();
  return tab ? TovraPaths.parentDir(tab.path) : null;
}

async function openViaDialog() {
  const options = { directory: false, multiple: false, filters: OPEN_DIALOG_FILTERS };
  const start = currentDir();
  if (start) options.defaultPath = start;
  const chosen = await openDialog(options);
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!path) return;
  // The user picked this file: one the program cannot show goes to its default application.
  if (TovraTypes.kindOf(path) === 'other') await openExternal(path);
  else await loadFile(path, { newTab: true });
}

async function openExternal(path) {
  try {
    await invoke('open_external', { path });
  } catch (error) {
    setStatus('既定アプリで開けませんでした: ' + errorMessage(error));
  }
}

// Several megabytes, so it is fetched only for the first document that draws a diagram. A
// diagram that cannot be drawn keeps showing its text rather than the library's error picture.
function ensureMermaid() {
  if (mermaidLoading) return mermaidLoading;
  if (window.mermaid) return Promise.resolve(true);
  mermaidLoading = new Promise((resolve) => {
    const script = document.createElement('script');
    script.src = MERMAID_SCRIPT;
    script.addEventListener('load', () => {
      try {
        window.mermaid.initialize({
          startOnLoad: false,
          securityLevel: 'strict',
          theme: 'neutral',
          suppressErrorRendering: true,
        });
        resolve(true);
      } catch (_) {
        resolve(false);
      }
    });
    script.addEventListener('error', () => resolve(false));
    document.head.appendChild(script);
  });
  return mermaidLoading;
}

function autoReloadOn() {
  return typeof TovraTheme === 'undefined' || TovraTheme.isOn('autoReload');
}

async function checkExternalChange() {
  if (externalCheckRunning) return;
  const tab = activeTab();
  if (!tab || !TovraTypes.isTextKind(tab.kind) || tab.lazy || !autoReloadOn()) return;
  externalCheckRunning = true;
  try {
    await reloadIfChangedOnDisk(tab);
  } catch (_) {
    // A check that fails is simply tried again at the next tick.
  } finally {
    externalCheckRunning = false;
  }
}

// A file restored from a backup may carry an older time, and a quick rewrite may keep the time:
// any difference of time or size counts as a change.
async function reloadIfChangedOnDisk(tab) {
  const info = await invoke('stat_path', { path: tab.path });
  if (!info || !info.exists) return;
  if (!tab.mtime) {
    tab.mtime = info.modified;
    tab.diskSize = info.size;
    return;
  }
  if (info.modified === tab.mtime && info.size === tab.diskSize) return;
  const seen = { mtime: tab.mtime, diskSize: tab.diskSize };
  tab.mtime = info.modified;
  tab.diskSize = info.size;
  if (tab.dirty || tab.editing) {
    setStatus(OUTSIDE_CHANGE_WARNING);
    return;
  }
  const read = await readTabText(tab.path, tab.kind);
  if (read.text === tab.content) return;
  const shown = activeTab() === tab;
  // The user began editing or typing while the file was read: the text they work on is theirs.
  if (tab.dirty || tab.editing) {
    if (shown) {
      setStatus(OUTSIDE_CHANGE_WARNING);
    } else {
      // The warning belongs beside this file: the change is noticed again once it is shown.
      tab.mtime = seen.mtime;
      tab.diskSize = seen.diskSize;
    }
    return;
  }
  tab.content = read.text;
  tab.savedContent = read.text;
  tab.renderCache = null;
  if (read.truncated) tab.readonly = true;
  if (typeof TovraHistory !== 'undefined') TovraHistory.capture(tab, 'external');
  // Another tab is shown, or an old version: only this tab's data is brought up to date.
  if (!shown || tab.versionView) return;
  editor.value = read.text;
  const top = viewer.scrollTop;
  await renderContent(tab);
  if (activeTab() === tab) viewer.scrollTop = top;
  if (typeof TovraUI !== 'undefined') TovraUI.toast('外部での変更を再読込しました');
}

function startExternalChangeWatcher() {
  if (externalWatchTimer) return;
  externalWatchTimer = setInterval(checkExternalChange, EXTERNAL_CHECK_INTERVAL_MS);
  window.addEventListener('focus', () => checkExternalChange());
}

// ==== Rendering

// Past this length every top-level block of the body is laid out only when it comes into view.
const LARGE_MD_CHARS = 1024 * 1024;
const RENDER_CACHE_MAX_CHARS = 16 * 1024 * 1024;
// A fence without a language is guessed among these grammars only, and only while it is short:
// trying every grammar over a long unlabeled block costs more than the whole rest of the render.
const GUESSED_LANGUAGES = ['bash', 'c', 'cpp', 'csharp', 'css', 'go', 'java', 'javascript', 'json',
  'python', 'rust', 'sql', 'typescript', 'xml', 'yaml'];
const GUESS_LANGUAGE_MAX_CHARS = 20000;
const LOCAL_ASSET_SKIPPED = /^(?:https?|data|blob):/i;

if (typeof hljs !== 'undefined') hljs.configure({ languages: GUESSED_LANGUAGES });

// The web engine cannot compile some of the parser's patterns and then tries them from every
// position of the rest of the document, once per block: parsing grows with the square of the
// document's length. Each of these patterns is anchored at the start of the text, so trying the
// first position alone (sticky, from 0) finds exactly the same matches.
class StartAnchoredRegExp extends RegExp {
  exec(text) {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

// A "|" outside any group would let the alternatives after it match anywhere, not just at 0.
function anchorsWholePattern(source) {
  if (!source.startsWith('^')) return false;
  let depth = 0;
  let inClass = false;
  for (let i = 1; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i += 1;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth += 1;
    else if (c === ')') depth -= 1;
    else if (c === '|' && depth === 0) return false;
  }
  return true;
}

function anchorParserPatterns(ruleSets) {
  for (const rules of ruleSets) {
    for (const [name, pattern] of Object.entries(rules)) {
      if (!(pattern instanceof RegExp) || /[gmy]/.test(pattern.flags) || !anchorsWholePattern(pattern.source)) continue;
      rules[name] = new StartAnchoredRegExp(pattern.source, pattern.flags + 'y');
    }
  }
}

if (marked.Lexer && marked.Lexer.rules) {
  const { block, inline } = marked.Lexer.rules;
  anchorParserPatterns([...Object.values(block), ...Object.values(inline)]);
}

let diagramCounter = 0;
// Each rebuild of the body takes the next number; a render that had to wait goes on only while the
// body is still its own.
let viewerGeneration = 0;

function claimViewer() {
  viewerGeneration += 1;
  return viewerGeneration;
}

function commentsOf(text) {
  return typeof TovraComments !== 'undefined' ? TovraComments.parseDocument(text).comments : [];
}

function showCommentPanel(comments) {
  if (typeof renderCommentPanel === 'function') renderCommentPanel(comments);
}

function refreshNavigation() {
  if (typeof TovraTOC !== 'undefined') TovraTOC.refresh();
  if (typeof TovraFind !== 'undefined') TovraFind.onContentRerendered();
}

// Without the viewers, HTML is shown as its source like any other text.
function usesMediaView(tab, isText, editing) {
  if (!isText) return true;
  return tab.kind === 'html' && !editing && typeof TovraViewers !== 'undefined';
}

async function showTabView(tab) {
  if (typeof TovraFreeze !== 'undefined') TovraFreeze.clear();
  if (typeof TovraRead !== 'undefined') TovraRead.onContentRerendered();
  const isText = TovraTypes.isTextKind(tab.kind);
  const editing = Boolean(tab.editing) && isText;
  const useMedia = usesMediaView(tab, isText, editing);
  viewer.classList.toggle('hidden', editing || useMedia);
  editor.classList.toggle('hidden', !editing);
  if (useMedia) {
    claimViewer();
    viewer.replaceChildren();
    showCommentPanel([]);
    if (typeof TovraViewers !== 'undefined') TovraViewers.show(tab);
    else $('mediaview').classList.remove('hidden');
    refreshNavigation();
  } else {
    if (typeof TovraViewers !== 'undefined') TovraViewers.dockCurrent(tab);
    else $('mediaview').classList.add('hidden');
    if (!editing) {
      await renderContent(tab);
      if (activeTab() === tab) viewer.scrollTop = tab.scroll || 0;
    }
  }
  if (typeof TovraSplit !== 'undefined') TovraSplit.onMainRendered();
}

function showPlainText(text) {
  const pre = document.createElement('pre');
  const code = document.createElement('code');
  code.textContent = text;
  pre.append(code);
  viewer.replaceChildren(pre);
}

function enableTasks() {
  if (typeof enableTaskCheckboxes === 'function') enableTaskCheckboxes();
}

async function renderContent(tab) {
  document.dispatchEvent(new CustomEvent('tovra:rerender'));
  const isMd = tab.kind === 'md';
  const shownText = isMd ? (tab.versionView ? tab.versionView.content : tab.content) : '';
  viewer.classList.toggle('tvr-large', shownText.length > LARGE_MD_CHARS);
  if (isMd && tab.versionView) {
    await render(tab.versionView.content);
  } else if (isMd && tab.renderCache != null && tab.renderCacheFor === tab.content) {
    // Diagrams, highlighting and image addresses are part of the cached body.
    claimViewer();
    viewer.innerHTML = tab.renderCache;
    enableTasks();
    showCommentPanel(commentsOf(tab.content));
  } else if (isMd) {
    const text = tab.content;
    const finished = await render(text);
    if (finished && text.length < RENDER_CACHE_MAX_CHARS) {
      tab.renderCache = viewer.innerHTML;
      tab.renderCacheFor = text;
    } else if (finished) {
      tab.renderCache = null;
    }
  } else {
    claimViewer();
    if (typeof TovraViewers !== 'undefined' && tab.kind === 'csv') TovraViewers.renderCsv(tab, viewer);
    else if (typeof TovraViewers !== 'undefined') TovraViewers.renderCode(tab, viewer);
    else showPlainText(tab.content);
    showCommentPanel([]);
  }
  refreshNavigation();
}

// A style sheet of the document applies inside the rendered body only, so that a document can
// neither hide nor imitate the program's own controls. The rules are parsed and written out again
// before they are wrapped, so a stray "}" in the document cannot close the scope early; a sheet
// that cannot be parsed that way is dropped.
function scopeDocumentStyles(root) {
  for (const style of root.querySelectorAll('style')) {
    const rules = reserializedRules(style.textContent);
    if (rules === null) style.remove();
    else style.textContent = '@scope (#' + root.id + ') {\n' + rules + '\n}';
  }
}

function reserializedRules(cssText) {
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(cssText);
    return Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
  } catch (_) {
    return null;
  }
}

// Every fenced diagram becomes a numbered block that the diagram library draws into; it keeps the
// fence's source range, so the blocks after it stay editable.
function takeDiagramBlocks() {
  const blocks = [];
  for (const code of viewer.querySelectorAll('pre > code.language-mermaid')) {
    const pre = code.parentElement;
    const block = document.createElement('div');
    block.className = 'mermaid';
    diagramCounter += 1;
    block.id = 'mmd-' + diagramCounter;
    block.textContent = code.textContent;
    if (pre.hasAttribute('data-md-start')) {
      block.setAttribute('data-md-start', pre.getAttribute('data-md-start'));
      block.setAttribute('data-md-end', pre.getAttribute('data-md-end'));
      block.setAttribute('data-md-type', pre.getAttribute('data-md-type') || 'code');
    }
    pre.replaceWith(block);
    blocks.push(block);
  }
  return blocks;
}

function fenceLanguage(code) {
  const name = Array.from(code.classList).find((c) => c.startsWith('language-'));
  return name ? name.slice('language-'.length) : null;
}

function highlightCode() {
  if (typeof hljs === 'undefined') return;
  for (const code of viewer.querySelectorAll('pre > code')) {
    if (code.classList.contains('language-mermaid')) continue;
    const language = fenceLanguage(code);
    // An unknown language is left as plain text rather than guessed.
    if (language ? !hljs.getLanguage(language) : code.textContent.length > GUESS_LANGUAGE_MAX_CHARS) continue;
    hljs.highlightElement(code);
  }
}

// The HTML of `markedInput` and the blocks of `body`. Lexing a long document is the dearest step of
// the render, so one pass serves both, as long as the parser reads the body itself: comment marks
// make it another text, which the block map then lexes on its own. Hooks and token walkers run in
// a full parse only; with any of them installed the parse goes the usual way.
function parsedBody(markedInput, body) {
  if (marked.defaults.hooks || marked.defaults.walkTokens) {
    return { html: marked.parse(markedInput), blocks: TovraBlockMap.computeBlocks(body) };
  }
  const tokens = marked.lexer(markedInput);
  // Taken before the parser walks the tokens, so nothing it may do to them can reach the ranges.
  const blocks = TovraBlockMap.computeBlocks(body, markedInput === body ? tokens : undefined);
  return { html: marked.parser(tokens), blocks };
}

// Answers true when it finished as the body's current content; false when a later rebuild took the
// body over while this one waited for the diagrams.
async function render(text) {
  const generation = claimViewer();
  if (typeof TovraRead !== 'undefined') TovraRead.onContentRerendered();
  const doc = typeof TovraComments !== 'undefined' ? TovraComments.parseDocument(text) : { body: text, comments: [] };
  // Every comment marker holds "mc:"; without one the conversion, a scan of the whole body, would
  // give back the body unchanged.
  const hasMarkers = typeof TovraComments !== 'undefined' && doc.body.includes('mc:');
  const markedInput = hasMarkers ? TovraComments.markersToHtml(doc.body) : doc.body;
  const { html, blocks } = parsedBody(markedInput, doc.body);
  viewer.innerHTML = TovraSanitize.clean(html);
  scopeDocumentStyles(viewer);
  TovraBlockMap.attach(viewer, blocks);
  if (typeof TovraCommentUI !== 'undefined') TovraCommentUI.installBadges(viewer);
  fixLocalImages();
  const diagrams = takeDiagramBlocks();
  if (diagrams.length > 0 && await ensureMermaid()) {
    if (generation !== viewerGeneration) return false;
    try {
      await window.mermaid.run({ nodes: Array.from(viewer.querySelectorAll('.mermaid')), suppressErrors: true });
    } catch (_) {
      // The diagram keeps showing its text.
    }
    if (generation !== viewerGeneration) return false;
  }
  highlightCode();
  enableTasks();
  showCommentPanel(doc.comments);
  return true;
}

function resolveAssetPath(src) {
  if (!src || LOCAL_ASSET_SKIPPED.test(src)) return null;
  if (/^file:/i.test(src)) {
    try {
      return TovraPaths.fromFileUrl(src);
    } catch (_) {
      return null;
    }
  }
  let target = src;
  const hash = target.indexOf('#');
  if (hash >= 0) target = target.slice(0, hash);
  const query = target.indexOf('?');
  if (query >= 0) target = target.slice(0, query);
  return TovraPaths.resolveLocal(linkBaseDir(), TovraLinks.safeDecodeURIComponent(target));
}

function fixLocalImages() {
  for (const img of viewer.querySelectorAll('img')) {
    const written = img.getAttribute('src');
    const local = resolveAssetPath(written);
    if (!local) continue;
    img.setAttribute('data-md-src', written);
    img.addEventListener('error', () => {
      img.alt = '画像が見つかりません: ' + written;
      img.title = local;
    }, { once: true });
    img.src = convertFileSrc(local);
  }
}

// ==== Links and opening

// Nothing in a document may make the web view itself navigate: every link click is taken over and
// sent where its kind belongs. Web and mail addresses go to the system's default programs.
const SYSTEM_LINK = /^(?:https?|mailto):/i;

// The folder a relative link starts from: the active tab's, else the sidebar's root.
function linkBaseDir() {
  const tab = activeTab();
  return tab ? TovraPaths.parentDir(tab.path) : state.rootDir;
}

// Where a link's target leads, without acting on it: {action: 'none'}, {action: 'anchor', id},
// {action: 'url', url} (the target as written), {action: 'open', path} (a file the program shows)
// or {action: 'external', path} (a file for its default application).
function linkRoute(href, baseDir) {
  if (!href) return { action: 'none' };
  if (href.startsWith('#')) return { action: 'anchor', id: TovraLinks.safeDecodeURIComponent(href.slice(1)) };
  if (SYSTEM_LINK.test(href)) return { action: 'url', url: href };
  const path = TovraLinks.resolveLink(href, baseDir);
  if (!path) return { action: 'none' };
  return { action: TovraTypes.kindOf(path) === 'other' ? 'external' : 'open', path };
}

// Mermaid draws its links as SVG links with a namespaced href; a plain "xlink:href" attribute
// written into the document's HTML is not one of them.
function linkTarget(anchor) {
  return anchor.getAttribute('href') || anchor.getAttributeNS(XLINK_NS, 'href') || '';
}

function scrollToAnchor(id) {
  const target = document.getElementById(id);
  if (!target) return;
  for (let node = target.parentElement; node; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  target.scrollIntoView({ behavior: 'smooth' });
}

async function openUrl(url) {
  try {
    await invoke('open_url', { url });
  } catch (error) {
    setStatus('リンクを開けませんでした: ' + errorMessage(error));
  }
}

async function followLink(route, inNewWindow) {
  switch (route.action) {
    case 'anchor':
      scrollToAnchor(route.id);
      break;
    case 'url':
      await openUrl(route.url);
      break;
    case 'open':
      await loadFile(route.path, inNewWindow ? { newWindow: true } : { newTab: true });
      break;
    case 'external':
      await openExternal(route.path);
      break;
    default:
      break;
  }
}

function onViewerClick(event) {
  const anchor = event.target && event.target.closest ? event.target.closest('a') : null;
  if (!anchor) return;
  // Whatever the target, the page stays: a failed route must not fall back to navigating.
  event.preventDefault();
  const route = linkRoute(linkTarget(anchor), linkBaseDir());
  followLink(route, event.ctrlKey || event.metaKey).catch((error) => console.error(error));
}

function bindLinkInterception() {
  viewer.addEventListener('click', onViewerClick);
}

async function revealInExplorer() {
  const tab = activeTab();
  const target = tab ? tab.path : state.rootDir;
  if (!target) {
    messageBox('先にファイルかフォルダを開いてください。');
    return;
  }
  try {
    await invoke('open_in_explorer', { path: target });
  } catch (error) {
    messageBox('保存場所を表示できませんでした:\n' + errorMessage(error));
  }
}

// ==== Folder tree

const TREE_INDENT_PX = 14;
const TREE_BASE_PADDING_PX = 8;

// Every re-rooting takes a new number, and every filling of a container takes a new number for that
// container. A listing that answers under an older number belongs to a tree or a fill that is gone:
// it is dropped, so a slow old listing never fills the tree under a new root.
let treeEpoch = 0;
const containerFills = new WeakMap();

// The number of the tree now shown; the date view checks its own answers against it.
function currentTreeToken() {
  return treeEpoch;
}

function isTreeTokenCurrent(token) {
  return token === treeEpoch;
}

function dateViewActive() {
  return typeof TovraDateView !== 'undefined' && Boolean(TovraDateView.isActive());
}

function saveSortPref() {
  try {
    localStorage.setItem('tovra.sortKey', state.sort.key);
    localStorage.setItem('tovra.sortDir', state.sort.dir);
  } catch (_) {
    // the order still applies until the page is left
  }
}

function applySortUI() {
  $('sort-key').value = state.sort.key;
  const button = $('sort-dir');
  const ascending = state.sort.dir !== 'desc';
  button.textContent = ascending ? '▲' : '▼';
  button.title = ascending ? '昇順(クリックで降順)' : '降順(クリックで昇順)';
}

function entryNameKey(entry) {
  return String(entry.name == null ? '' : entry.name).toLowerCase();
}

function nameOrder(a, b) {
  return entryNameKey(a).localeCompare(entryNameKey(b));
}

// A leading dot starts a name (.env), it does not mark an extension.
function sortExtension(name) {
  const text = String(name == null ? '' : name);
  const dot = text.lastIndexOf('.');
  return dot > 0 ? text.slice(dot + 1).toLowerCase() : '';
}

function primaryOrder(a, b, key) {
  if (key === 'modified') return (Number(a.modified) || 0) - (Number(b.modified) || 0);
  if (key === 'size') return (Number(a.size) || 0) - (Number(b.size) || 0);
  if (key === 'type') return sortExtension(a.name).localeCompare(sortExtension(b.name));
  return nameOrder(a, b);
}

// Folders before files in either direction; ties always fall back to the ascending name order.
function sortEntries(entries) {
  const { key, dir } = state.sort;
  const sign = dir === 'desc' ? -1 : 1;
  const compare = (a, b) => {
    if (Boolean(a.is_dir) !== Boolean(b.is_dir)) return a.is_dir ? -1 : 1;
    const primary = a.is_dir && key === 'type' ? 0 : primaryOrder(a, b, key);
    return primary !== 0 ? sign * primary : nameOrder(a, b);
  };
  return entries.slice().sort(compare);
}

function treeSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function makeTreeRow(entry, depth) {
  const row = document.createElement('div');
  const isDir = Boolean(entry.is_dir);
  const kind = isDir ? 'dir' : TovraTypes.kindOf(entry.name || entry.path);
  row.className = 'tree-item ' + (isDir ? 'is-dir' : 'is-file');
  if (kind === 'other') row.classList.add('is-external');
  row.style.paddingLeft = depth * TREE_INDENT_PX + TREE_BASE_PADDING_PX + 'px';
  row.dataset.path = String(entry.path);
  row.dataset.depth = String(depth);
  row.dataset.modified = String(Number(entry.modified) || 0);
  row.dataset.size = String(Number(entry.size) || 0);
  row.append(
    treeSpan('tree-arrow', isDir ? '▸' : ''),
    treeSpan('tree-icon', isDir ? '📁' : TovraTypes.iconFor(kind)),
    treeSpan('tree-label', String(entry.name == null ? '' : entry.name)),
  );
  return row;
}

function childContainerOf(row) {
  const next = row.nextElementSibling;
  return next && next.classList.contains('tree-children') ? next : null;
}

function isVirtualRow(row) {
  return row.dataset.vnode !== undefined;
}

function isFolderRow(row) {
  return row.classList.contains('is-dir') || isVirtualRow(row);
}

// Answers true when built, false when the folder could not be listed, and null when the answer came
// too late (the tree was re-rooted or the container refilled meanwhile) and was dropped.
async function buildList(dirPath, container, depth, expandedSnap = null) {
  const epoch = treeEpoch;
  const fill = (containerFills.get(container) || 0) + 1;
  containerFills.set(container, fill);
  const stillWanted = () => epoch === treeEpoch && containerFills.get(container) === fill;

  let entries;
  try {
    entries = await invoke('list_dir', { path: dirPath });
  } catch (error) {
    if (!stillWanted()) return null;
    setStatus('フォルダ読み込みエラー: ' + errorMessage(error));
    return false;
  }
  if (!stillWanted()) return null;

  container.replaceChildren();
  const list = Array.isArray(entries) ? entries : [];
  if (list.length === 0) {
    if (depth === 0) {
      const note = document.createElement('div');
      note.className = 'tree-empty';
      note.textContent = '.md ファイルがありません';
      container.appendChild(note);
    }
    return true;
  }
  // Clicks reach the rows through the tree's delegated handlers, so a row costs no listener.
  for (const entry of sortEntries(list)) {
    const row = makeTreeRow(entry, depth);
    container.appendChild(row);
    if (!entry.is_dir) continue;
    const children = document.createElement('div');
    children.className = 'tree-children hidden';
    container.appendChild(children);
    const snap = expandedSnap ? expandedSnap.get(row.dataset.path) : undefined;
    if (snap) {
      await expandDirItem(row, snap);
      if (!stillWanted()) return null;
    }
  }
  return true;
}

function setRowLook(item, arrow, icon) {
  const arrowSpan = item.querySelector('.tree-arrow');
  if (arrowSpan) arrowSpan.textContent = arrow;
  const iconSpan = item.querySelector('.tree-icon');
  if (iconSpan && !isVirtualRow(item)) iconSpan.textContent = icon;
}

// A folder whose listing failed stays marked loaded (and empty) until the tree is reloaded.
async function expandDirItem(item, snap = null) {
  const children = childContainerOf(item);
  if (!children) return;
  setRowLook(item, '▾', '📂');
  children.classList.remove('hidden');
  if (children.dataset.loaded === '1') return;
  children.dataset.loaded = '1';
  const depth = (Number(item.dataset.depth) || 0) + 1;
  if (isVirtualRow(item)) {
    if (typeof TovraDateView !== 'undefined') await TovraDateView.expandNode(item, children, depth);
  } else {
    await buildList(item.dataset.path, children, depth, snap);
  }
  if ($('bc-filter').value.trim()) applyTreeFilter();
}

function collapseDirItem(item) {
  const children = childContainerOf(item);
  setRowLook(item, '▸', '📁');
  if (children) children.classList.add('hidden');
}

function toggleDirItem(item) {
  const children = childContainerOf(item);
  if (!children) return undefined;
  if (children.classList.contains('hidden')) return expandDirItem(item);
  collapseDirItem(item);
  return undefined;
}

function sidebarStoredShown() {
  try {
    return localStorage.getItem('tovra.sidebar') !== '0';
  } catch (_) {
    return true;
  }
}

async function setRoot(dirPath, { recordHistory = true, keepSidebarVisibility = false } = {}) {
  ensureWorkspace();
  const root = TovraPaths.normalizeDir(dirPath);
  const previous = state.rootDir;
  if (previous == null || pathKey(previous) !== pathKey(root)) {
    state.selection.clear();
    state.selectionAnchor = null;
    $('bc-filter').value = '';
    if (typeof TovraDateView !== 'undefined') TovraDateView.invalidate();
  }
  state.rootDir = root;
  if (recordHistory) pushNavHistory(root);

  const label = $('sidebar-root');
  label.textContent = TovraPaths.basename(root) || root;
  label.title = root;

  treeEpoch += 1;
  const epoch = treeEpoch;
  const tree = $('tree');
  tree.replaceChildren();
  const built = dateViewActive() ? await TovraDateView.render() : await buildList(root, tree, 0);
  // A later call re-rooted meanwhile and finishes the job itself; this one did not fail.
  if (epoch !== treeEpoch) return built !== false;

  highlightActive();
  applySelectionClasses();
  applyTreeFilter();
  renderBreadcrumb();
  if (typeof renderWsTabs === 'function') renderWsTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
  if (typeof TovraDateView !== 'undefined') TovraDateView.maybeRestore();
  if (!keepSidebarVisibility) setSidebarVisible(sidebarStoredShown());
  return built !== false;
}
window.setRoot = setRoot;

// Each open folder row's path, mapped to the same kind of map for its own open children.
function snapshotOpenFolders(container) {
  const snap = new Map();
  for (const row of container.children) {
    if (!row.classList.contains('tree-item') || !row.classList.contains('is-dir')) continue;
    const children = childContainerOf(row);
    if (children && !children.classList.contains('hidden')) snap.set(row.dataset.path, snapshotOpenFolders(children));
  }
  return snap;
}

async function resortTree() {
  if (!state.rootDir) return;
  const tree = $('tree');
  const built = await buildList(state.rootDir, tree, 0, snapshotOpenFolders(tree));
  if (built === null) return;
  highlightActive();
  applySelectionClasses();
  applyTreeFilter();
}

async function refreshTree() {
  if (typeof TovraDateView !== 'undefined') TovraDateView.invalidate();
  if (state.rootDir) await setRoot(state.rootDir, { recordHistory: false });
}

function treeRows() {
  const tree = $('tree');
  return tree ? [...tree.querySelectorAll('.tree-item')] : [];
}

// Compared row by row rather than through a selector: a path may hold any character.
function highlightActive() {
  for (const row of document.querySelectorAll('.tree-item.active')) row.classList.remove('active');
  const tab = activeTab();
  if (!tab) return;
  for (const row of treeRows()) {
    if (row.dataset.path === tab.path) row.classList.add('active');
  }
}

function applySelectionClasses() {
  for (const row of treeRows()) {
    const path = row.dataset.path;
    row.classList.toggle('selected', state.selection.has(path));
    row.classList.toggle('sel-anchor', path !== undefined && path === state.selectionAnchor);
  }
}

function clearSelection() {
  if (state.selection.size === 0 && state.selectionAnchor === null) return;
  state.selection.clear();
  state.selectionAnchor = null;
  applySelectionClasses();
}

function selectSingle(path) {
  state.selection.clear();
  state.selection.add(path);
  state.selectionAnchor = path;
  applySelectionClasses();
}

function toggleSelection(path) {
  if (state.selection.has(path)) state.selection.delete(path);
  else state.selection.add(path);
  state.selectionAnchor = path;
  applySelectionClasses();
}

// Laid out rows only: neither inside a closed folder nor filtered out.
function isTreeRowShown(row) {
  if (row.classList.contains('filtered-out')) return false;
  for (let el = row.parentElement; el && el.id !== 'tree'; el = el.parentElement) {
    if (el.classList.contains('hidden')) return false;
  }
  return true;
}

function visibleTreeItems() {
  return treeRows().filter(isTreeRowShown);
}

// The anchor stays where it is, so Shift with the arrows widens from the same row.
function selectRange(path) {
  const anchor = state.selectionAnchor;
  if (anchor === null) {
    selectSingle(path);
    return;
  }
  const paths = visibleTreeItems().map((row) => row.dataset.path);
  const from = paths.indexOf(anchor);
  const to = paths.indexOf(path);
  if (from < 0 || to < 0) {
    selectSingle(path);
    return;
  }
  state.selection.clear();
  for (const p of paths.slice(Math.min(from, to), Math.max(from, to) + 1)) state.selection.add(p);
  applySelectionClasses();
}

function updateSelectionFromClick(path, event) {
  if (event.shiftKey) selectRange(path);
  else if (event.ctrlKey || event.metaKey) toggleSelection(path);
  else selectSingle(path);
}

function selectedPaths() {
  const seen = new Set();
  for (const row of treeRows()) {
    const path = row.dataset.path;
    if (state.selection.has(path)) seen.add(path);
  }
  return [...seen];
}

function treeRowOf(target) {
  const tree = $('tree');
  const row = target && typeof target.closest === 'function' ? target.closest('.tree-item') : null;
  return row && tree.contains(row) ? row : null;
}

function openTreeRow(row) {
  if (isFolderRow(row)) {
    toggleDirItem(row);
    return;
  }
  const path = row.dataset.path;
  if (row.classList.contains('is-external')) openExternal(path);
  else loadFile(path);
}

function bindTreeMouse() {
  const tree = $('tree');
  tree.addEventListener('click', (event) => {
    const row = treeRowOf(event.target);
    if (!row) return;
    updateSelectionFromClick(row.dataset.path, event);
    const modified = event.shiftKey || event.ctrlKey || event.metaKey;
    if (!modified && isFolderRow(row) && event.target.closest('.tree-arrow')) toggleDirItem(row);
  });
  tree.addEventListener('dblclick', (event) => {
    const row = treeRowOf(event.target);
    if (!row) return;
    updateSelectionFromClick(row.dataset.path, event);
    openTreeRow(row);
  });
}

function sendTreeDoubleClick(row) {
  row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
}

// Keys that change real files (the date view has none to change). Answers whether the key acted.
function treeFileKeyAction(event, anchorRow) {
  const letter = String(event.key || '').toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  const picked = selectedPaths();
  if (event.key === 'F2') {
    if (!anchorRow || typeof renameEntry !== 'function') return false;
    renameEntry(anchorRow.dataset.path);
    return true;
  }
  if (event.key === 'Delete') {
    if (picked.length === 0 || typeof trashMany !== 'function') return false;
    trashMany(picked);
    return true;
  }
  if (ctrl && (letter === 'c' || letter === 'x')) {
    const act = letter === 'c' ? (typeof clipCopyMany === 'function' ? clipCopyMany : null)
      : (typeof clipCutMany === 'function' ? clipCutMany : null);
    if (picked.length === 0 || !act) return false;
    act(picked);
    return true;
  }
  if (!state.rootDir || typeof pasteInto !== 'function') return false;
  pasteInto(anchorRow && anchorRow.classList.contains('is-dir') ? anchorRow.dataset.path : state.rootDir);
  return true;
}

function isFileKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const letter = String(event.key || '').toLowerCase();
  return event.key === 'F2' || event.key === 'Delete' || (ctrl && ['c', 'x', 'v'].includes(letter));
}

// Answers whether the key acted; only then is its default prevented.
function onTreeKey(event) {
  const rows = visibleTreeItems();
  if (rows.length === 0) return false;
  const paths = rows.map((row) => row.dataset.path);
  const at = state.selectionAnchor === null ? -1 : paths.indexOf(state.selectionAnchor);
  const anchorRow = at >= 0 ? rows[at] : null;
  const ctrl = event.ctrlKey || event.metaKey;

  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const from = at >= 0 ? at : (step > 0 ? -1 : rows.length);
    const next = Math.max(0, Math.min(rows.length - 1, from + step));
    if (event.shiftKey) selectRange(paths[next]);
    else selectSingle(paths[next]);
    if (typeof rows[next].scrollIntoView === 'function') rows[next].scrollIntoView({ block: 'nearest' });
    return true;
  }
  if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
    if (!anchorRow || !isFolderRow(anchorRow)) return false;
    const children = childContainerOf(anchorRow);
    const closed = !children || children.classList.contains('hidden');
    if (closed !== (event.key === 'ArrowRight')) return false;
    sendTreeDoubleClick(anchorRow);
    return true;
  }
  if (event.key === 'Enter') {
    if (!anchorRow) return false;
    sendTreeDoubleClick(anchorRow);
    return true;
  }
  if (isFileKey(event)) return dateViewActive() ? false : treeFileKeyAction(event, anchorRow);
  if (ctrl && String(event.key || '').toLowerCase() === 'a') {
    state.selection.clear();
    for (const p of paths) state.selection.add(p);
    applySelectionClasses();
    return true;
  }
  return false;
}

function bindTreeKeyboard() {
  $('tree').addEventListener('keydown', (event) => {
    if (onTreeKey(event)) event.preventDefault();
  });
}

// Only rows are hidden, never child containers: a matching row inside an open folder stays visible
// when its folder's own row does not match.
function applyTreeFilter() {
  const field = $('bc-filter');
  const text = field ? field.value.trim().toLowerCase() : '';
  for (const row of treeRows()) {
    const label = row.querySelector('.tree-label');
    const name = (label ? label.textContent : '').toLowerCase();
    row.classList.toggle('filtered-out', text !== '' && !name.includes(text));
  }
}

function bindSortControls() {
  applySortUI();
  $('sort-key').addEventListener('change', () => {
    const key = $('sort-key').value;
    if (!SORT_KEYS.includes(key)) return;
    state.sort.key = key;
    saveSortPref();
    resortTree();
  });
  $('sort-dir').addEventListener('click', () => {
    state.sort.dir = state.sort.dir === 'desc' ? 'asc' : 'desc';
    saveSortPref();
    applySortUI();
    resortTree();
  });
}

// ==== Breadcrumb, navigation and sidebar

const SIDEBAR_MIN_WIDTH_PX = 160;
const SIDEBAR_MAX_WIDTH_PX = 480;

// The breadcrumb button whose dropdown is open, and the number of the latest dropdown asked for:
// a list that answers after another dropdown was asked for is not shown.
let bcDropdownAnchor = null;
let bcDropdownRequest = 0;

function sidebarVisible() {
  return !$('sidebar').classList.contains('hidden');
}

function setSidebarVisible(on) {
  $('sidebar').classList.toggle('hidden', !on);
  $('sidebar-resizer').classList.toggle('hidden', !on);
  try {
    localStorage.setItem('tovra.sidebar', on ? '1' : '0');
  } catch (_) {
    // shown as asked; the next start falls back to showing it
  }
}

async function toggleSidebar() {
  const show = !sidebarVisible();
  if (show && !state.rootDir) {
    const tab = activeTab();
    if (!tab) {
      await openFolderDialog();
      return;
    }
    await setRoot(TovraPaths.parentDir(tab.path));
  }
  setSidebarVisible(show);
}

async function openFolderDialog() {
  const start = typeof currentDir === 'function' ? currentDir() : state.rootDir;
  const options = { directory: true, multiple: false };
  if (start) options.defaultPath = start;
  const picked = await openDialog(options);
  const folder = Array.isArray(picked) ? picked[0] : picked;
  if (!folder) return;
  await setRoot(folder);
  setSidebarVisible(true);
}

function bindSidebarResizer() {
  const sidebar = $('sidebar');
  try {
    const stored = localStorage.getItem('tovra.sidebarWidth');
    if (stored) sidebar.style.width = stored;
  } catch (_) {
    // the default width applies
  }
  $('sidebar-resizer').addEventListener('mousedown', (event) => {
    event.preventDefault();
    trackMouseDrag('col-resize', (e) => {
      const width = Math.max(SIDEBAR_MIN_WIDTH_PX, Math.min(SIDEBAR_MAX_WIDTH_PX, e.clientX));
      sidebar.style.width = width + 'px';
    }, () => {
      try {
        localStorage.setItem('tovra.sidebarWidth', sidebar.style.width);
      } catch (_) {
        // kept for this page only
      }
    });
  });
}

// Browser-like: a new place drops every entry after the current one.
function pushNavHistory(path) {
  const ws = state.ws;
  if (!ws) return;
  const current = ws.navHistory[ws.navIndex];
  if (current !== undefined && pathKey(current) === pathKey(path)) return;
  ws.navHistory.splice(ws.navIndex + 1);
  ws.navHistory.push(path);
  ws.navIndex = ws.navHistory.length - 1;
}

// The current root keeps its tree as it is, with its open folders and scroll position.
async function navigateTo(path) {
  const target = TovraPaths.normalizeDir(path);
  if (state.rootDir != null && pathKey(state.rootDir) === pathKey(target)) {
    setSidebarVisible(true);
    return;
  }
  await setRoot(target);
  setSidebarVisible(true);
}
window.navigateTo = navigateTo;

// A step onto a folder that no longer lists is undone; the entry stays in the history.
async function navStep(delta) {
  const ws = state.ws;
  if (!ws) return;
  const target = ws.navIndex + delta;
  if (target < 0 || target >= ws.navHistory.length) return;
  const before = ws.navIndex;
  ws.navIndex = target;
  const built = await setRoot(ws.navHistory[target], { recordHistory: false });
  if (!built) {
    ws.navIndex = before;
    await setRoot(ws.navHistory[before], { recordHistory: false });
    setStatus('フォルダが見つかりません(移動できませんでした)');
    return;
  }
  setSidebarVisible(true);
}

function navBack() {
  if (state.navIndex <= 0) {
    setStatus('これ以上戻れません');
    return undefined;
  }
  return navStep(-1);
}

function navForward() {
  if (state.navIndex >= state.navHistory.length - 1) {
    setStatus('これ以上進めません');
    return undefined;
  }
  return navStep(1);
}

// A drive root, "/" and a share root have no parent.
function parentForUp(dir) {
  const segments = TovraPaths.breadcrumbSegments(dir);
  return segments.length >= 2 ? segments[segments.length - 2].path : null;
}

function navUp() {
  const parent = state.rootDir ? parentForUp(state.rootDir) : null;
  if (parent) return navigateTo(parent);
  return undefined;
}

function updateNavButtons() {
  $('bc-back').disabled = state.navIndex <= 0;
  $('bc-forward').disabled = state.navIndex >= state.navHistory.length - 1;
  $('bc-up').disabled = !state.rootDir || !parentForUp(state.rootDir);
}

// Buttons that open a dropdown keep their press from the page's menu closer, so that the click which
// follows can toggle the menu itself.
function dropdownButton(className, text, title, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.title = title;
  button.addEventListener('click', () => onClick(button));
  return button;
}

function keepPressFromMenuCloser(button) {
  button.addEventListener('mousedown', (event) => event.stopPropagation());
}

function makeBcSeg(label, path, isDrivesRoot) {
  const seg = document.createElement('span');
  seg.className = 'bc-seg';
  const labelButton = dropdownButton('bc-label', label, isDrivesRoot ? 'PC（ドライブ一覧）' : path,
    (button) => (isDrivesRoot ? openBcDropdown(button, '') : navigateTo(path)));
  if (isDrivesRoot) keepPressFromMenuCloser(labelButton);
  const chevron = dropdownButton('bc-chevron', '›', 'サブフォルダ', (button) => openBcDropdown(button, path));
  keepPressFromMenuCloser(chevron);
  seg.append(labelButton, chevron);
  return seg;
}

function renderBreadcrumb() {
  const bar = $('breadcrumb');
  if (!state.rootDir) {
    bar.classList.add('hidden');
    return;
  }
  bar.classList.remove('hidden');
  const trail = $('bc-path');
  const segments = [makeBcSeg('PC', '', true)];
  for (const crumb of TovraPaths.breadcrumbSegments(state.rootDir)) {
    segments.push(makeBcSeg(crumb.label, crumb.path, false));
  }
  trail.replaceChildren(...segments);
  trail.scrollLeft = trail.scrollWidth;
  updateNavButtons();
}
window.renderBreadcrumb = renderBreadcrumb;

// "C:\" shows as "C:"; "/" has nothing but its separator and stays "/".
function driveLabel(root) {
  const text = String(root);
  return text.replace(/[\\/]+$/, '') || text;
}

async function bcDropdownItems(path) {
  if (!path) {
    setStatus('ドライブを取得中…');
    const drives = await invoke('list_drives');
    setStatus('');
    const items = (Array.isArray(drives) ? drives : []).map((root) => ({
      label: driveLabel(root),
      onClick: () => navigateTo(root),
    }));
    return items.length ? items : [{ label: '(ドライブなし)', disabled: true }];
  }
  const entries = await invoke('list_dir', { path });
  const items = (Array.isArray(entries) ? entries : []).filter((entry) => entry.is_dir).map((entry) => ({
    label: String(entry.name),
    onClick: () => navigateTo(entry.path),
  }));
  return items.length ? items : [{ label: '(サブフォルダなし)', disabled: true }];
}

// An empty path stands for the list of drives.
async function openBcDropdown(anchorEl, path) {
  if (ctxMenuVisible() && bcDropdownAnchor === anchorEl) {
    closeContextMenu();
    bcDropdownAnchor = null;
    return;
  }
  bcDropdownAnchor = anchorEl;
  bcDropdownRequest += 1;
  const request = bcDropdownRequest;
  let items;
  try {
    items = await bcDropdownItems(path);
  } catch (error) {
    if (request === bcDropdownRequest) setStatus('フォルダ一覧の取得に失敗: ' + errorMessage(error));
    return;
  }
  if (request !== bcDropdownRequest || !anchorEl.isConnected) return;
  const box = anchorEl.getBoundingClientRect();
  showContextMenu(items, box.left, box.bottom + 2);
}

// ==== Tab bar and groups

// The preset group colours; `name` is the swatch's tip in the group menu.
const GROUP_COLORS = [
  { name: 'グレー', color: '#5f6368' },
  { name: 'ブルー', color: '#1a73e8' },
  { name: 'レッド', color: '#d93025' },
  { name: 'イエロー', color: '#c88600' },
  { name: 'グリーン', color: '#188038' },
  { name: 'ピンク', color: '#d01884' },
  { name: 'パープル', color: '#8430ce' },
  { name: 'シアン', color: '#007b83' },
  { name: 'オレンジ', color: '#c26401' },
];
const DEFAULT_GROUP_NAME = 'グループ';
// Older sessions stored a group colour as one of the style sheet's variables.
const LEGACY_GROUP_COLOR = /^var\(--g[1-6]\)$/;

// Page-wide; an activation that had to wait for a file goes on only while it still holds the latest
// number, so the later of two overlapping activations is the one that ends up shown.
let activationCounter = 0;

function isEditableTab(tab) {
  return TovraTypes.isTextKind(tab.kind) && !tab.readonly;
}

function stashActive() {
  const tab = activeTab();
  if (!tab) return;
  if (TovraTypes.isTextKind(tab.kind) && !tab.lazy && !tab.readonly) tab.content = editor.value;
  if (!viewer.classList.contains('hidden')) tab.scroll = viewer.scrollTop;
}

function setButtonEnabled(id, enabled) {
  const button = $(id);
  if (button) button.disabled = !enabled;
}

function showFileName(text, tip) {
  const field = $('filename');
  field.textContent = text;
  if (tip) field.title = tip;
  else field.removeAttribute('title');
}

// After a tab or the empty state has been put on screen.
function afterTabShown(tab) {
  if (typeof highlightActive === 'function') highlightActive();
  if (typeof TovraWindowing !== 'undefined') TovraWindowing.updateTitle();
  if (typeof TovraUI !== 'undefined') TovraUI.updateFileMeta(tab);
}

async function activateTab(index, { stash = true } = {}) {
  if (stash && index !== state.active) stashActive();
  const previous = activeTab();
  state.active = index;
  const tab = activeTab();
  if (!tab) {
    showEmpty();
    return;
  }
  if (typeof TovraFreeze !== 'undefined') TovraFreeze.clear();
  const ticket = ++activationCounter;
  if (previous && previous !== tab && typeof TovraViewers !== 'undefined') TovraViewers.dockCurrent(previous);
  if (tab.lazy) {
    await hydrateTab(tab);
    if (ticket !== activationCounter) return;
  }
  const editable = isEditableTab(tab);
  if (!editable) tab.editing = false;
  const textKind = TovraTypes.isTextKind(tab.kind);
  editor.value = textKind ? tab.content : '';
  showFileName(TovraPaths.basename(tab.path), tab.path);
  empty.classList.add('hidden');
  setButtonEnabled('btn-save', editable);
  setButtonEnabled('btn-toggle', editable);
  setButtonEnabled('btn-toggle-menu', editable);
  setButtonEnabled('btn-save-menu', textKind);
  setButtonEnabled('btn-history', tab.kind === 'md');
  $('dirty').classList.toggle('hidden', !tab.dirty);
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.setActive(false);
  if (typeof applyEditingUI === 'function') applyEditingUI(tab.editing);
  if (typeof showTabView === 'function') await showTabView(tab);
  if (typeof TovraHistory !== 'undefined') TovraHistory.refreshBar(tab);
  renderTabs();
  afterTabShown(tab);
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
  if (ticket === activationCounter && typeof TovraAsk !== 'undefined') TovraAsk.follow(tab.path);
}

function showEmpty() {
  if (typeof TovraFreeze !== 'undefined') TovraFreeze.clear();
  state.active = -1;
  editor.value = '';
  viewer.replaceChildren();
  viewer.classList.remove('hidden');
  editor.classList.add('hidden');
  if (typeof TovraViewers !== 'undefined') TovraViewers.dockCurrent(null);
  if (typeof renderCommentPanel === 'function') renderCommentPanel([]);
  showFileName('ファイル未選択', '');
  setButtonEnabled('btn-save', false);
  setButtonEnabled('btn-save-menu', false);
  setButtonEnabled('btn-history', false);
  setButtonEnabled('btn-toggle-menu', false);
  setButtonEnabled('btn-toggle', true);
  $('dirty').classList.add('hidden');
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.setActive(false);
  if (typeof applyEditingUI === 'function') applyEditingUI(false);
  empty.classList.remove('hidden');
  if (typeof TovraHistory !== 'undefined') TovraHistory.refreshBar(null);
  if (typeof TovraSession !== 'undefined' && TovraSession.renderEmptyRecents) TovraSession.renderEmptyRecents();
  renderTabs();
  afterTabShown(null);
}

// The tab to show after the tab at `closed` left a bar that now holds `remaining` tabs: the same tab
// when the closed one lay left of it, else the right-hand neighbour, or the new last tab.
function tabIndexAfterClose(closed, active, remaining) {
  if (remaining <= 0) return -1;
  if (closed < active) return active - 1;
  return Math.min(active, remaining - 1);
}

async function closeTab(index) {
  stashActive();
  const tab = state.tabs[index];
  if (!tab) return;
  if (tab.dirty) {
    const sure = await confirmModal({
      title: 'タブを閉じる',
      message: '「' + TovraPaths.basename(tab.path) + '」には未保存の変更があります。閉じますか？',
      okLabel: '閉じる',
      danger: true,
    });
    if (!sure) return;
  }
  // The question may have taken a while; the tab may have moved meanwhile.
  const at = state.tabs.indexOf(tab);
  if (at < 0) return;
  if (typeof TovraViewers !== 'undefined') TovraViewers.destroy(tab.uid);
  if (typeof TovraSession !== 'undefined' && TovraSession.rememberClosed) TovraSession.rememberClosed(tab.path);
  const wasActive = state.active;
  state.tabs.splice(at, 1);
  cleanupEmptyGroups();
  if (typeof TovraTabSel !== 'undefined') TovraTabSel.prune();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
  if (state.tabs.length === 0) {
    showEmpty();
    return;
  }
  await activateTab(tabIndexAfterClose(at, wasActive, state.tabs.length), { stash: false });
}

// One after another from the right, so that each index still names its tab when its turn comes and
// every dirty tab asks its own question.
async function closeTabsWhere(keep) {
  const doomed = state.tabs.filter((tab, index) => !keep(tab, index));
  for (let i = doomed.length - 1; i >= 0; i--) {
    const index = state.tabs.indexOf(doomed[i]);
    if (index >= 0) await closeTab(index);
  }
}

async function closeOtherTabs(index) {
  const kept = state.tabs[index];
  if (!kept) return;
  await closeTabsWhere((tab) => tab.uid === kept.uid);
}

async function closeTabsToRight(index) {
  if (!state.tabs[index]) return;
  await closeTabsWhere((tab, i) => i <= index);
}

async function closeGroup(groupId) {
  await closeTabsWhere((tab) => tab.groupId !== groupId);
  cleanupEmptyGroups();
  renderTabs();
}

function findGroup(groupId) {
  return state.groups.find((group) => group.id === groupId) || null;
}

function groupTabs(groupId) {
  return state.tabs.filter((tab) => tab.groupId === groupId);
}

function cleanupEmptyGroups(ws = state.ws) {
  if (!ws) return;
  const used = new Set(ws.tabs.map((tab) => tab.groupId).filter((id) => id != null));
  if (ws.groups.every((group) => used.has(group.id))) return;
  ws.groups = ws.groups.filter((group) => used.has(group.id));
}

// The bar order with every group's members gathered at its first member's place, keeping their order.
function groupedOrder(tabs) {
  const placed = new Set();
  const order = [];
  for (const tab of tabs) {
    if (tab.groupId == null) {
      order.push(tab);
    } else if (!placed.has(tab.groupId)) {
      placed.add(tab.groupId);
      for (const member of tabs) if (member.groupId === tab.groupId) order.push(member);
    }
  }
  return order;
}

function normalizeGroups() {
  const ws = state.ws;
  if (!ws) return;
  cleanupEmptyGroups(ws);
  const known = new Set(ws.groups.map((group) => group.id));
  for (const tab of ws.tabs) if ('groupId' in tab && !known.has(tab.groupId)) delete tab.groupId;
  if (ws.groups.length === 0) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const order = groupedOrder(ws.tabs);
  if (order.every((tab, index) => tab === ws.tabs[index])) return;
  ws.tabs = order;
  ws.active = order.findIndex((tab) => tab.uid === activeUid);
  const firstAt = (group) => {
    const at = order.findIndex((tab) => tab.groupId === group.id);
    return at < 0 ? order.length : at;
  };
  ws.groups = ws.groups.slice().sort((a, b) => firstAt(a) - firstAt(b));
}

// The first preset no group uses; with all nine in use, the preset the count points at.
function nextGroupColor(groups) {
  const used = new Set(groups.map((group) => group.color));
  const free = GROUP_COLORS.find((preset) => !used.has(preset.color));
  return free ? free.color : GROUP_COLORS[groups.length % GROUP_COLORS.length].color;
}

// What a group draws in. Only the presets and the older variables are taken: a colour comes from
// sessions and other windows, and anything else draws muted.
function groupColorValue(color) {
  const text = String(color || '');
  if (GROUP_COLORS.some((preset) => preset.color === text) || LEGACY_GROUP_COLOR.test(text)) return text;
  return 'var(--muted)';
}

function afterGroupChange() {
  cleanupEmptyGroups();
  renderTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
}

function addTabsToNewGroupNamed(tabs, name, color) {
  const ws = state.ws;
  if (!ws || !Array.isArray(tabs) || tabs.length === 0) return null;
  const trimmed = String(name == null ? '' : name).trim();
  const group = {
    id: newId('g'),
    name: trimmed || DEFAULT_GROUP_NAME,
    color: color || nextGroupColor(ws.groups),
    collapsed: false,
  };
  ws.groups.push(group);
  for (const tab of tabs) tab.groupId = group.id;
  afterGroupChange();
  return group;
}

async function addTabsToNewGroup(tabs, defaultName) {
  if (!Array.isArray(tabs) || tabs.length === 0) return null;
  const name = await promptModal({
    title: '新しいタブグループ',
    message: 'グループ名を入力してください。',
    defaultValue: defaultName || DEFAULT_GROUP_NAME,
    okLabel: '作成',
  });
  if (name === null) return null;
  return addTabsToNewGroupNamed(tabs, name);
}

function folderNameOf(path) {
  return TovraPaths.basename(TovraPaths.parentDir(path || '')) || DEFAULT_GROUP_NAME;
}

async function addGroupWithTab(index) {
  const tab = state.tabs[index];
  if (!tab) return null;
  return addTabsToNewGroup([tab], folderNameOf(tab.path));
}

function addTabsToGroup(uids, groupId) {
  const ws = state.ws;
  if (!ws || !findGroup(groupId)) return;
  const wanted = new Set(uids);
  const moving = ws.tabs.filter((tab) => wanted.has(tab.uid));
  if (moving.length === 0 || moving.every((tab) => tab.groupId === groupId)) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const rest = ws.tabs.filter((tab) => !wanted.has(tab.uid));
  let lastMember = -1;
  rest.forEach((tab, index) => { if (tab.groupId === groupId) lastMember = index; });
  const insertAt = lastMember < 0 ? rest.length : lastMember + 1;
  for (const tab of moving) tab.groupId = groupId;
  rest.splice(insertAt, 0, ...moving);
  ws.tabs = rest;
  ws.active = activeUid === null ? -1 : rest.findIndex((tab) => tab.uid === activeUid);
  afterGroupChange();
}

function assignTabToGroup(index, groupId) {
  const tab = state.tabs[index];
  if (tab) addTabsToGroup([tab.uid], groupId);
}

function removeTabFromGroup(index) {
  const tab = state.tabs[index];
  if (!tab || tab.groupId == null) return;
  delete tab.groupId;
  afterGroupChange();
}

async function toggleGroupCollapsed(groupId) {
  const group = findGroup(groupId);
  if (!group) return;
  group.collapsed = !group.collapsed;
  const active = activeTab();
  if (group.collapsed && active && active.groupId === groupId) {
    const outside = state.tabs.findIndex((tab) => tab.groupId !== groupId);
    if (outside >= 0) await activateTab(outside);
  }
  afterGroupChange();
}

async function renameGroup(groupId) {
  const group = findGroup(groupId);
  if (!group) return;
  const name = await promptModal({ title: 'グループ名の変更', defaultValue: group.name, okLabel: '変更' });
  if (name === null) return;
  const trimmed = name.trim();
  if (trimmed) group.name = trimmed;
  afterGroupChange();
}

function setGroupColor(groupId, color) {
  const group = findGroup(groupId);
  if (!group) return;
  group.color = color;
  afterGroupChange();
}

function ungroup(groupId) {
  const ws = state.ws;
  if (!ws || !findGroup(groupId)) return;
  for (const tab of ws.tabs) if (tab.groupId === groupId) delete tab.groupId;
  ws.groups = ws.groups.filter((group) => group.id !== groupId);
  afterGroupChange();
}

function dialogPaths(answer) {
  if (answer == null) return [];
  return (Array.isArray(answer) ? answer : [answer]).filter((path) => typeof path === 'string' && path);
}

async function openFileIntoGroup(groupId) {
  if (!findGroup(groupId)) return;
  const start = typeof currentDir === 'function' ? currentDir() : state.rootDir;
  const answer = await openDialog({
    multiple: true,
    defaultPath: start || undefined,
    filters: [{ name: 'すべてのファイル', extensions: ['*'] }],
  });
  for (const path of dialogPaths(answer)) {
    if (TovraTypes.kindOf(path) === 'other') continue;
    await loadFile(path, { newTab: true });
    const opened = activeTab();
    // The group may have gone while the file loaded (its last member closed meanwhile).
    if (opened && findGroup(groupId)) opened.groupId = groupId;
  }
  afterGroupChange();
}

function tabTitle(tab, group, folderColored) {
  if (group) return tab.path + '\n\nグループ: ' + group.name;
  if (folderColored) return tab.path + '\n\nフォルダ: ' + TovraPaths.basename(TovraPaths.parentDir(tab.path));
  return tab.path;
}

function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

// Middle-button clicks close and right clicks open a menu, alike on every tab and heading of the bars.
function bindBarItemButtons(element, onMiddle, onMenu) {
  element.addEventListener('auxclick', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    onMiddle();
  });
  element.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    onMenu(event);
  });
}

function buildFileTab(tab, index, group, folderColor) {
  const element = document.createElement('div');
  element.className = 'tab';
  if (index === state.active) element.classList.add('active');
  if (group) element.classList.add('grouped');
  if (folderColor) {
    element.classList.add('folder-tinted');
    element.style.setProperty('--tab-folder-color', folderColor);
  }
  if (typeof TovraTabSel !== 'undefined' && TovraTabSel.has(tab.uid)) {
    element.classList.add('selected');
  }
  element.dataset.path = tab.path;
  element.dataset.uid = tab.uid;
  element.dataset.index = String(index);
  element.title = tabTitle(tab, group, Boolean(folderColor));
  const dirty = textSpan('tab-dirty', '●');
  dirty.classList.toggle('hidden', !tab.dirty);
  const close = textSpan('tab-close', '×');
  element.append(
    textSpan('tab-label', TovraTypes.iconFor(tab.kind) + ' ' + TovraPaths.basename(tab.path)),
    dirty,
    close,
  );
  element.addEventListener('click', (event) => {
    if (close.contains(event.target)) return;
    if (typeof TovraTabSel !== 'undefined' && TovraTabSel.handleClick(event, tab.uid)) return;
    const at = state.tabs.indexOf(tab);
    if (at >= 0) activateTab(at);
  });
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    const at = state.tabs.indexOf(tab);
    if (at >= 0) closeTab(at);
  });
  bindBarItemButtons(element, () => {
    const at = state.tabs.indexOf(tab);
    if (at >= 0) closeTab(at);
  }, (event) => onTabContextMenu(event, tab));
  return element;
}

function buildGroupHeader(group, memberCount) {
  const heading = document.createElement('div');
  heading.className = 'tab-group';
  if (group.collapsed) heading.classList.add('collapsed');
  heading.dataset.groupId = group.id;
  heading.title = group.name + '（' + memberCount + ' 個のタブ）\n' +
    'クリック: 折りたたみ / ドラッグ: グループごと移動・切り離し / 右クリック: メニュー';
  const name = group.collapsed ? group.name + ' (' + memberCount + ')' : group.name;
  heading.append(textSpan('tab-group-dot', ''), textSpan('tab-group-name', name));
  heading.addEventListener('click', () => toggleGroupCollapsed(group.id));
  bindBarItemButtons(heading, () => closeGroup(group.id), (event) => onGroupContextMenu(event, group));
  return heading;
}

function buildGroupBox(group, memberCount) {
  const box = document.createElement('div');
  box.className = 'tab-group-box';
  if (group.collapsed) box.classList.add('collapsed');
  box.dataset.groupId = group.id;
  box.style.setProperty('--tab-group-color', groupColorValue(group.color));
  box.appendChild(buildGroupHeader(group, memberCount));
  return box;
}

function renderTabs() {
  const bar = $('tabbar');
  if (!bar) return;
  bar.classList.toggle('hidden', state.tabs.length === 0 || !tabbarVisible());
  normalizeGroups();
  const colors = typeof TovraTabColor !== 'undefined' ? TovraTabColor.assign(state.tabs, state.rootDir) : null;
  const counts = new Map();
  for (const tab of state.tabs) if (tab.groupId != null) counts.set(tab.groupId, (counts.get(tab.groupId) || 0) + 1);
  const screenOrder = [];
  const children = [];
  let box = null;
  state.tabs.forEach((tab, index) => {
    const group = tab.groupId == null ? null : findGroup(tab.groupId);
    if (!group) {
      box = null;
      const folderColor = colors ? colors.get(tab.uid) : null;
      children.push(buildFileTab(tab, index, null, folderColor || null));
      screenOrder.push(tab.uid);
      return;
    }
    if (!box || box.dataset.groupId !== group.id) {
      box = buildGroupBox(group, counts.get(group.id) || 0);
      children.push(box);
    }
    if (group.collapsed) return;
    box.appendChild(buildFileTab(tab, index, group, null));
    screenOrder.push(tab.uid);
  });
  bar.replaceChildren(...children);
  if (typeof TovraTabSel !== 'undefined') TovraTabSel.setOrder(screenOrder);
}

async function otherWindowsForMenu() {
  if (typeof TovraWindowing === 'undefined') return [];
  try {
    return await TovraWindowing.otherWindows();
  } catch (_) {
    return [];
  }
}

function windowName(entry) {
  return entry.title || entry.label;
}

async function onTabContextMenu(event, tab) {
  const { clientX, clientY } = event;
  if (typeof TovraTabSel !== 'undefined' && TovraTabSel.contextTarget(tab.uid)) {
    if (typeof showSelectionContextMenu === 'function') showSelectionContextMenu(clientX, clientY);
    return;
  }
  const windows = await otherWindowsForMenu();
  const indexOfTab = () => state.tabs.indexOf(tab);
  const separator = { separator: true };
  const items = [
    { label: '右ペインで開く（比較）', onClick: () => TovraSplit.openPath(tab.path), disabled: typeof TovraSplit === 'undefined' },
    separator,
    { label: '閉じる', onClick: () => closeTab(indexOfTab()) },
    { label: '他のタブを閉じる', onClick: () => closeOtherTabs(indexOfTab()) },
    { label: '右側のタブを閉じる', onClick: () => closeTabsToRight(indexOfTab()) },
    separator,
    { label: '新しいウィンドウへ切り離す', onClick: () => TovraWindowing.detachTabToNewWindow(tab) },
    ...windows.map((entry) => ({
      label: 'ウィンドウ「' + windowName(entry) + '」へ移動',
      onClick: () => TovraWindowing.sendTabToWindow(entry.label, tab),
    })),
    separator,
    { label: 'このファイルの場所を表示', onClick: () => revealInSidebar(tab.path) },
    { label: 'パスをコピー', onClick: () => copyToClipboard(tab.path, 'パス') },
    { label: '保存場所を表示', onClick: () => invoke('open_in_explorer', { path: tab.path }) },
    separator,
    { label: '新しいグループに追加', onClick: () => addGroupWithTab(indexOfTab()) },
    ...state.groups.filter((group) => group.id !== tab.groupId).map((group) => ({
      label: 'グループ「' + group.name + '」に追加',
      onClick: () => assignTabToGroup(indexOfTab(), group.id),
    })),
  ];
  if (tab.groupId != null) items.push({ label: 'グループから外す', onClick: () => removeTabFromGroup(indexOfTab()) });
  showContextMenu(items, clientX, clientY);
}

async function detachGroupToNewWindow(groupId) {
  const members = groupTabs(groupId);
  if (members.length > 0) await TovraWindowing.detachTabsToNewWindow(members);
}

async function sendGroupToWindow(label, groupId) {
  const members = groupTabs(groupId);
  if (members.length > 0) await TovraWindowing.sendTabsToWindow(label, members);
}

async function onGroupContextMenu(event, group) {
  const { clientX, clientY } = event;
  const windows = await otherWindowsForMenu();
  const count = groupTabs(group.id).length;
  const separator = { separator: true };
  const items = [
    { label: '名前の変更', onClick: () => renameGroup(group.id) },
    {
      swatches: GROUP_COLORS.map((preset) => ({
        name: preset.name,
        color: preset.color,
        active: group.color === preset.color,
        onClick: () => setGroupColor(group.id, preset.color),
      })),
    },
    separator,
    { label: group.collapsed ? '展開する' : '折りたたむ', onClick: () => toggleGroupCollapsed(group.id) },
    { label: '新しいファイルをグループに追加', onClick: () => openFileIntoGroup(group.id) },
    separator,
    {
      label: 'このグループを保存（あとで開けるようにする）',
      onClick: () => TovraSavedGroups.saveGroup(group, groupTabs(group.id)),
      disabled: typeof TovraSavedGroups === 'undefined',
    },
    separator,
    { label: 'グループを新しいウィンドウへ移動', onClick: () => detachGroupToNewWindow(group.id) },
    ...windows.map((entry) => ({
      label: 'グループをウィンドウ「' + windowName(entry) + '」へ移動',
      onClick: () => sendGroupToWindow(entry.label, group.id),
    })),
    separator,
    { label: 'グループを解除', onClick: () => ungroup(group.id) },
    { label: 'グループのタブ ' + count + ' 個を閉じる', danger: true, onClick: () => closeGroup(group.id) },
  ];
  showContextMenu(items, clientX, clientY);
}

// The row switch is one setting shared by every window; each applies it when it draws its bar.
function hasSettings() {
  return typeof TovraTheme !== 'undefined' && typeof TovraTheme.getSetting === 'function';
}

function tabbarVisible() {
  return !hasSettings() || TovraTheme.getSetting('tabbarVisible', true) !== false;
}

function setTabbarVisible(on) {
  if (hasSettings()) TovraTheme.setSetting('tabbarVisible', Boolean(on));
  renderTabs();
  updateTabbarButton();
}

function updateTabbarButton() {
  const button = $('btn-tabbar');
  if (!button) return;
  const shown = tabbarVisible();
  button.classList.toggle('active-toggle', !shown);
  button.title = shown
    ? 'タブバー（タブグループの行）を隠す (Ctrl+Shift+B)'
    : 'タブバー（タブグループの行）を表示 (Ctrl+Shift+B)';
}

function toggleTabbar() {
  const show = !tabbarVisible();
  setTabbarVisible(show);
  setStatus(show ? 'タブバーを表示しました' : 'タブバーを隠しました（Ctrl+Tab でタブ切替、Ctrl+Shift+B で再表示）');
}


// ==== Project tabs

function workspaceName(ws) {
  return ws.rootDir ? TovraPaths.basename(ws.rootDir) || ws.rootDir : '';
}

function buildWorkspaceTab(ws, index) {
  const element = document.createElement('div');
  element.className = 'ws-tab';
  if (index === state.activeWs) element.classList.add('active');
  element.dataset.wsId = ws.id;
  element.dataset.index = String(index);
  const label = textSpan('ws-tab-label', '📁 ' + (ws.rootDir ? workspaceName(ws) : '(フォルダ未選択)'));
  label.title = ws.rootDir || '';
  const close = textSpan('ws-tab-close', '×');
  close.title = 'このプロジェクトタブを閉じる';
  element.append(label, close);
  const indexOfWs = () => state.workspaces.indexOf(ws);
  element.addEventListener('click', (event) => {
    if (close.contains(event.target)) return;
    activateWorkspace(indexOfWs());
  });
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    closeWorkspace(indexOfWs());
  });
  bindBarItemButtons(element, () => closeWorkspace(indexOfWs()), (event) => onWorkspaceContextMenu(event, ws));
  return element;
}

function renderWsTabs() {
  const bar = $('wsbar');
  if (!bar) return;
  if (state.workspaces.length <= 1) {
    bar.classList.add('hidden');
    bar.replaceChildren();
    return;
  }
  bar.classList.remove('hidden');
  const add = document.createElement('button');
  add.type = 'button';
  add.className = 'ws-tab-add';
  add.textContent = '＋';
  add.title = '新しいプロジェクトフォルダを開く';
  add.addEventListener('click', () => openFolderAsNewWorkspace());
  bar.replaceChildren(...state.workspaces.map(buildWorkspaceTab), add);
}

// What a workspace without a tree shows: no tree, no breadcrumb.
function clearTreeView() {
  const tree = $('tree');
  if (tree) tree.replaceChildren();
  if (typeof renderBreadcrumb === 'function') renderBreadcrumb();
}

async function activateWorkspace(index) {
  if (index < 0 || index >= state.workspaces.length || index === state.activeWs) return;
  stashActive();
  state.activeWs = index;
  const ws = state.ws;
  if (ws.rootDir && typeof setRoot === 'function') {
    await setRoot(ws.rootDir, { recordHistory: false, keepSidebarVisibility: true });
  } else {
    clearTreeView();
  }
  // The tree may have taken a while; another workspace may have been chosen meanwhile.
  if (state.ws !== ws) return;
  if (activeTab()) await activateTab(state.active, { stash: false });
  else showEmpty();
  renderWsTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
}

async function addWorkspace(folder) {
  if (typeof folder !== 'string' || !folder) return;
  stashActive();
  const ws = createWorkspace(TovraPaths.normalizeDir(folder));
  state.workspaces.push(ws);
  state.activeWs = state.workspaces.length - 1;
  if (typeof setRoot === 'function') await setRoot(ws.rootDir, { recordHistory: true, keepSidebarVisibility: true });
  if (typeof setSidebarVisible === 'function') setSidebarVisible(true);
  showEmpty();
  renderWsTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
}

async function openFolderAsNewWorkspace() {
  const start = typeof currentDir === 'function' ? currentDir() : state.rootDir;
  let answer;
  try {
    answer = await openDialog({ directory: true, multiple: false, defaultPath: start || undefined });
  } catch (_) {
    return;
  }
  const folder = dialogPaths(answer)[0];
  if (folder) await addWorkspace(folder);
}

// Where `index` ends up after the workspace at `from` moved to `to`.
function indexAfterMove(index, from, to) {
  if (index === from) return to;
  if (from < index && index <= to) return index - 1;
  if (to <= index && index < from) return index + 1;
  return index;
}

function moveWorkspace(from, to) {
  const count = state.workspaces.length;
  if (from < 0 || from >= count || to < 0 || to >= count || from === to) return;
  const [moved] = state.workspaces.splice(from, 1);
  state.workspaces.splice(to, 0, moved);
  state.activeWs = indexAfterMove(state.activeWs, from, to);
  renderWsTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
}

// The workspace shown after the one at `closed` left a list that now holds `remaining`.
function workspaceIndexAfterClose(closed, active, remaining) {
  if (closed < active) return active - 1;
  if (closed === active) return Math.min(active, remaining - 1);
  return active;
}

function currentSidebarVisible() {
  return typeof sidebarVisible === 'function' ? Boolean(sidebarVisible()) : false;
}

// A closed project tab is kept among the closed windows, so it can come back as a window of its own.
function closedWorkspaceSnapshot(ws) {
  return {
    v: 1,
    activeWs: 0,
    sidebar: currentSidebarVisible(),
    workspaces: [{
      rootDir: ws.rootDir,
      active: ws.active,
      groups: ws.groups,
      tabs: ws.tabs.map((tab) => ({ path: tab.path, groupId: tab.groupId == null ? null : tab.groupId })),
    }],
  };
}

function destroyWorkspaceMedia(ws) {
  if (typeof TovraViewers === 'undefined') return;
  for (const tab of ws.tabs) TovraViewers.destroy(tab.uid);
}

// Leaves a window that has lost its last workspace with a fresh empty one; the window stays open.
function showFreshWorkspace() {
  state.workspaces.push(createWorkspace());
  state.activeWs = state.workspaces.length - 1;
  clearTreeView();
  if (typeof setSidebarVisible === 'function') setSidebarVisible(false);
  showEmpty();
  renderWsTabs();
}

// Removes a workspace that is already decided on (no question) and shows the next one.
async function dropWorkspace(ws) {
  const at = state.workspaces.indexOf(ws);
  if (at < 0) return;
  const wasActive = state.activeWs;
  if (at === wasActive) stashActive();
  destroyWorkspaceMedia(ws);
  state.workspaces.splice(at, 1);
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
  if (state.workspaces.length === 0) {
    showFreshWorkspace();
    return;
  }
  const next = workspaceIndexAfterClose(at, wasActive, state.workspaces.length);
  state.activeWs = -1;
  await activateWorkspace(next);
}

async function closeWorkspace(index) {
  const ws = state.workspaces[index];
  if (!ws) return;
  if (index === state.activeWs) stashActive();
  const dirtyCount = ws.tabs.filter((tab) => tab.dirty).length;
  if (dirtyCount > 0) {
    const sure = await confirmModal({
      title: 'プロジェクトを閉じる',
      message: '「' + (ws.rootDir ? workspaceName(ws) : '(無題)') + '」には未保存のファイルが' + dirtyCount + '件あります。閉じますか？',
      okLabel: '閉じる',
      danger: true,
    });
    if (!sure) return;
  }
  if ((ws.rootDir || ws.tabs.length > 0) && typeof TovraRecent !== 'undefined') {
    try {
      await TovraRecent.recordClosedWindow(closedWorkspaceSnapshot(ws));
    } catch (_) {
      // the record is a convenience; closing goes on without it
    }
  }
  await dropWorkspace(ws);
}

function onWorkspaceContextMenu(event, ws) {
  const items = [
    { label: '新しいウィンドウへ切り離す', onClick: () => detachWorkspaceToNewWindow(ws) },
    {
      label: 'フォルダーを開く',
      disabled: !ws.rootDir,
      onClick: () => (ws.rootDir ? invoke('open_in_explorer', { path: ws.rootDir }) : undefined),
    },
    { separator: true },
    { label: '閉じる', onClick: () => closeWorkspace(state.workspaces.indexOf(ws)) },
  ];
  showContextMenu(items, event.clientX, event.clientY);
}

async function detachWorkspaceToNewWindow(ws) {
  if (typeof TovraWindowing === 'undefined') return;
  try {
    await invoke('open_secondary_window', { payload: { type: 'adopt', payload: TovraWindowing.serializeWorkspace(ws) } });
  } catch (error) {
    setStatus('切り離しに失敗しました: ' + errorMessage(error));
    return;
  }
  await TovraWindowing.removeTransferredWorkspace(ws.id);
}


// ==== Editing

const OLD_VERSION_EDIT_REFUSED = '過去の版を表示中は編集できません。最新に戻ってから操作してください';

function currentEditMode() {
  if (typeof TovraBlockEdit !== 'undefined') return TovraBlockEdit.getMode();
  return 'text';
}

function blockEditingActive() {
  return typeof TovraBlockEdit !== 'undefined' && TovraBlockEdit.isActive();
}

function setBlockEditing(on) {
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.setActive(on);
}

// Mode "block" edits Markdown in place; every other text file (and a tab already in the source
// editor) toggles the source editor.
function toggleEditByMode() {
  const tab = activeTab();
  if (!tab) return;
  if (currentEditMode() === 'block' && tab.kind === 'md' && !tab.editing) {
    if (blockEditingActive()) {
      setBlockEditing(false);
      return;
    }
    const reason = TovraBlockEdit.blockedReason(tab);
    if (reason) setStatus(reason);
    else setBlockEditing(true);
    return;
  }
  setEditing(!tab.editing);
}

function chooseEditMode(mode) {
  const before = currentEditMode();
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.setMode(mode);
  const after = currentEditMode();
  if (after === before) return;
  if (after === 'text') {
    if (blockEditingActive()) setBlockEditing(false);
    setStatus('編集方法: テキスト編集（Markdown ソース）');
    return;
  }
  const tab = activeTab();
  if (tab && tab.editing) setEditing(false);
  setStatus('編集方法: 表示まま編集（「編集」を押してからブロックをクリック）');
}

async function setEditing(on) {
  const tab = activeTab();
  if (!tab) return;
  // The two ways of editing are never open together.
  if (on) setBlockEditing(false);
  if (tab.versionView) {
    setStatus(OLD_VERSION_EDIT_REFUSED);
    return;
  }
  if (on && (!TovraTypes.isTextKind(tab.kind) || tab.readonly)) {
    setStatus('このファイルは編集できません(表示専用)');
    return;
  }
  tab.editing = Boolean(on);
  // The view shows the edited text at once, saved or not; `dirty` keeps telling it apart.
  if (!on) tab.content = editor.value;
  applyEditingUI(tab.editing);
  await showTabView(tab);
  if (on && activeTab() === tab) editor.focus();
}

function applyEditingUI(on) {
  document.body.classList.toggle('editing', Boolean(on));
  $('btn-toggle').textContent = on ? '表示' : '編集';
  $('status-mode').textContent = on ? '編集モード (Ctrl+S 保存)' : '表示モード';
}

// An unchanged flag only shows or hides the marker: typing must not redraw the tab bar each time.
function setDirty(on) {
  const dirty = Boolean(on);
  $('dirty').classList.toggle('hidden', !dirty);
  const tab = activeTab();
  if (!tab || tab.dirty === dirty) return;
  tab.dirty = dirty;
  if (typeof renderTabs === 'function') renderTabs();
}
window.setDirty = setDirty;

// ==== Comments

const CLAUDE_EFFORTS = ['low', 'medium', 'high', 'xhigh'];
const REPLY_FOLD_LEN = 420;
const COMMENT_FLASH_MS = 1600;
const COMMENT_WIDTH_KEY = 'tovra.commentWidth';
const COMMENT_WIDTH_MIN = 200;
const COMMENT_WIDTH_MAX = 600;
const NO_NUMBER = 1e9;
const PANEL_FIRST_CARDS = 8;
const PANEL_CARD_BATCH = 10;

const EDITING_REFUSED = '編集中は実行できません。先に保存してください';
const OLD_VERSION_CHANGE_REFUSED = '過去の版を表示中は変更できません。最新に戻ってから操作してください';
const TAB_SWITCHED_REFUSED = '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください';
const OUTSIDE_CHANGE_REFUSED = 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください';
const WRITE_BUSY_REFUSED = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
const STALE_BASE_REFUSED = '書き込みの間に文書が変わったため、書き込みを取りやめました。もう一度操作してください';

// Files being written by this page, by path key: a second write of the same file would be built on
// the text the first is about to replace, and one of the two changes would be lost.
const docWritesRunning = new Set();

function nowStamp() {
  try {
    return new Date().toISOString();
  } catch (_) {
    return '';
  }
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function formatStamp(iso) {
  if (iso == null || iso === '') return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(iso);
  return date.getFullYear() + '/' + pad2(date.getMonth() + 1) + '/' + pad2(date.getDate()) + ' ' +
    pad2(date.getHours()) + ':' + pad2(date.getMinutes());
}

function claudeEffort() {
  if (typeof TovraTheme === 'undefined') return 'high';
  const effort = TovraTheme.getSetting('claudeEffort', 'high');
  return CLAUDE_EFFORTS.includes(effort) ? effort : 'high';
}

function formatModelName(id) {
  const text = String(id == null ? '' : id).trim()
    .replace(/^claude-/, '')
    .replace(/\[[^\]]*\]$/, '')
    .replace(/-\d{8}$/, '');
  const m = /^([A-Za-z]+)-?(.*)$/.exec(text);
  if (!m) return text;
  const family = m[1].charAt(0).toUpperCase() + m[1].slice(1);
  return m[2] ? family + '-' + m[2].replace(/-/g, '.') : family;
}

function formatSignature(created, model, effort) {
  const name = formatModelName(model);
  if (!name) return '';
  const who = effort ? name + '-' + effort : name;
  return created ? formatStamp(created) + ' by ' + who : 'by ' + who;
}

function truncate(s, n) {
  const text = s == null ? '' : String(s);
  return text.length > n ? text.slice(0, n) + '…' : text;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function commentsOfText(text) {
  return TovraComments.parseDocument(text).comments.filter(isRecord);
}

function getComment(id) {
  const tab = activeTab();
  if (!tab) return null;
  return commentsOfText(tab.content).find((c) => c.id === id) || null;
}

function isWritableDocTab(tab) {
  return Boolean(tab) && tab.kind === 'md';
}

// The file on disk must still be the text this tab last read or wrote; anything else is a change
// made outside that the user has not seen, and writing would silently undo it.
async function diskMatchesTab(tab) {
  const onDisk = await invoke('read_md', { path: tab.path });
  return onDisk === tab.savedContent;
}

// Guards of a write that a feature makes to the shown document; answers the message that refuses
// it, or an empty text.
function docChangeRefusal(tab, expectedTab, base) {
  if (expectedTab && (activeTab() !== expectedTab || !state.tabs.includes(expectedTab))) return TAB_SWITCHED_REFUSED;
  if (tab.editing || tab.dirty) return EDITING_REFUSED;
  if (tab.versionView) return OLD_VERSION_CHANGE_REFUSED;
  if (docWritesRunning.has(pathKey(tab.path))) return WRITE_BUSY_REFUSED;
  if (base != null && base !== tab.content) return STALE_BASE_REFUSED;
  return '';
}

// The one guarded write path for changes a feature makes to the active Markdown document. `base`
// is the text `next` was built from (the tab's text when the caller does not say).
async function applyDocChange(next, statusMsg, expectedTab, base) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const refusal = docChangeRefusal(tab, expectedTab, base);
  if (refusal) {
    setStatus(refusal);
    return;
  }
  const from = base == null ? tab.content : base;
  const key = pathKey(tab.path);
  docWritesRunning.add(key);
  try {
    if (!(await diskMatchesTab(tab))) {
      setStatus(OUTSIDE_CHANGE_REFUSED);
      return;
    }
    // The user may have begun editing, or the watcher reloaded the tab, while the file was read.
    if (tab.editing || tab.dirty || tab.versionView || tab.content !== from) {
      setStatus(tab.content !== from ? STALE_BASE_REFUSED : EDITING_REFUSED);
      return;
    }
    await invoke('save_md', { path: tab.path, content: next });
  } catch (error) {
    setStatus('保存に失敗しました: ' + errorMessage(error));
    return;
  } finally {
    docWritesRunning.delete(key);
  }
  tab.content = next;
  tab.savedContent = next;
  tab.renderCache = null;
  // The watcher's next look only records the new time: this change is the page's own.
  tab.mtime = 0;
  if (activeTab() === tab) {
    editor.value = next;
    setDirty(false);
    await renderContent(tab);
  } else {
    tab.dirty = false;
  }
  if (statusMsg) setStatus(statusMsg);
}

// Badges draw their numbers from an attribute, so the text before the selection holds only what
// the reader sees.
function occurrenceBeforeSelection(sel, quote) {
  if (!quote) return 0;
  try {
    const range = document.createRange();
    range.setStart(viewer, 0);
    const first = sel.getRangeAt(0);
    range.setEnd(first.startContainer, first.startOffset);
    return range.toString().split(quote).length - 1;
  } catch (_) {
    return 0;
  }
}

// Runs a writer of TovraComments; it throws when the document holds a comment block it cannot
// read, and then nothing may be written.
function composeComments(write) {
  try {
    return { value: write() };
  } catch (error) {
    setStatus(errorMessage(error));
    return null;
  }
}

async function addCommentWithData(quote, occurrenceIndex) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  if (tab.editing || tab.dirty) {
    setStatus('編集中はコメントを追加できません。先に保存してください');
    return;
  }
  if (tab.versionView) {
    setStatus('過去の版を表示中はコメントを追加できません。最新に戻ってから操作してください');
    return;
  }
  const answer = await promptCommentModal({
    title: 'コメントを追加', message: '対象: ' + truncate(quote, 80), okLabel: '追加', path: tab.path,
  });
  if (!answer) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.addComment(base, {
    quote, occurrenceIndex, comment: answer.text, created: nowStamp(), images: answer.images,
  }));
  if (!made) return;
  toggleCommentPanel(true);
  const message = made.value.matched ? 'コメントを追加しました' : '引用付きで記録しました(本文ハイライトは付与できませんでした)';
  await applyDocChange(made.value.text, message, tab, base);
}

// A question that the fix run answered without changing the text: the user's answer to it is
// meant for the next run.
function answersFixQuestion(comment) {
  const replies = Array.isArray(comment.replies) ? comment.replies : [];
  const last = replies[replies.length - 1];
  return !comment.fix && isRecord(last) && last.role === 'claude' && last.source === 'fix';
}

async function replyToComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const answer = await promptCommentModal({
    title: 'コメントに返信（Ctrl+Enter で送信）',
    message: truncate(comment.body || comment.quote || '', 80),
    okLabel: '返信',
    multiline: true,
    path: tab.path,
  });
  if (!answer) return;
  const base = tab.content;
  const current = commentsOfText(base).find((c) => c.id === id);
  if (!current) return;
  const reopen = answersFixQuestion(current);
  const made = composeComments(() => {
    const replied = TovraComments.addReply(base, id, { role: 'user', body: answer.text, created: nowStamp(), images: answer.images });
    return reopen ? TovraComments.updateComment(replied, id, { fix: true, status: 'open' }) : replied;
  });
  if (!made) return;
  const message = reopen
    ? '返信を追加しました。「Claude Codeで対応」を押すと、この返信を読んで対応します'
    : '返信を追加しました';
  await applyDocChange(made.value, message, tab, base);
}

async function resolveComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateComment(base, id, {
    status: comment.status === 'resolved' ? 'open' : 'resolved',
  }));
  if (made) await applyDocChange(made.value, 'コメントの状態を更新しました', tab, base);
}

async function editComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const answer = await promptCommentModal({
    title: 'コメントを編集',
    message: 'Ctrl+Enter で更新、Esc で取り消し',
    defaultValue: comment.body || '',
    okLabel: '更新',
    multiline: true,
    images: Array.isArray(comment.images) ? comment.images : [],
    path: tab.path,
    allowEmpty: true,
  });
  if (!answer) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateComment(base, id, { body: answer.text, images: answer.images }));
  if (made) await applyDocChange(made.value, 'コメントを更新しました', tab, base);
}

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

async function editReply(cid, index) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const comment = getComment(cid);
  const reply = comment && Array.isArray(comment.replies) ? comment.replies[index] : null;
  // Assistant replies are kept as the record of what it answered.
  if (!isRecord(reply) || reply.role === 'claude' || reply.role === 'codex') return;
  const oldImages = Array.isArray(reply.images) ? reply.images : [];
  const answer = await promptCommentModal({
    title: '返信を編集',
    message: 'Ctrl+Enter で更新、Esc で取り消し',
    defaultValue: reply.body || '',
    okLabel: '更新',
    multiline: true,
    images: oldImages,
    path: tab.path,
  });
  if (!answer) return;
  if (answer.text === String(reply.body || '') && sameList(answer.images, oldImages)) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateReply(base, cid, index, {
    body: answer.text, images: answer.images, edited: nowStamp(),
  }));
  if (made) await applyDocChange(made.value, '返信を更新しました', tab, base);
}

// The comment's image files stay on disk: an older version of the document may still show them.
async function deleteComment(id) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const sure = await confirmModal({
    title: 'コメントを削除', message: 'このコメントを削除します。よろしいですか？', okLabel: '削除', danger: true,
  });
  if (!sure) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.removeComment(base, id));
  if (made) await applyDocChange(made.value, 'コメントを削除しました', tab, base);
}

function openTabsWithPath(path) {
  return state.workspaces.flatMap((ws) => ws.tabs).filter((tab) => tab.path === path);
}

// The assistant's reply keeps who answered, so that the conversation can be resumed later.
function askReply(answer, stamp, { sessionId, model, effort }) {
  return { role: 'claude', body: answer, created: stamp, source: 'ask', sessionId: sessionId || '', model: model || '', effort: effort || '' };
}

function composeAskComment(text, { quote, question, answer, cid, sessionId, model, effort }, stamp) {
  const who = { sessionId, model, effort };
  if (cid) {
    if (!commentsOfText(text).some((c) => c.id === cid)) return { missing: true };
    const asked = TovraComments.addReply(text, cid, { role: 'user', body: question, created: stamp, source: 'ask' });
    return { text: TovraComments.addReply(asked, cid, askReply(answer, stamp, who)), message: 'スレッドに追加しました' };
  }
  const added = TovraComments.addComment(text, { quote: quote || '', occurrenceIndex: 0, comment: question || '(質問)', created: stamp });
  return {
    text: TovraComments.addReply(added.text, added.id, askReply(answer, stamp, who)),
    message: added.matched ? 'やりとりをコメントとして残しました' : 'やりとりを残しました(本文ハイライトは付与できませんでした)',
  };
}

// May write a file that no tab shows (the compare pane's notes, say), so it builds on the file as
// it is on disk rather than on a tab's text.
async function saveAskAsComment({ path, quote, question, answer, cid, sessionId, model, effort } = {}) {
  if (!path || !/\.md$/i.test(path)) {
    setStatus('コメントとして残せるのは .md ファイルだけです');
    return false;
  }
  if (openTabsWithPath(path).some((tab) => tab.dirty || tab.editing)) {
    setStatus('そのファイルは編集中です。先に保存してください');
    return false;
  }
  const key = pathKey(path);
  if (docWritesRunning.has(key)) {
    setStatus(WRITE_BUSY_REFUSED);
    return false;
  }
  docWritesRunning.add(key);
  let composed;
  try {
    const text = await invoke('read_md', { path });
    composed = composeAskComment(text, { quote, question, answer, cid, sessionId, model, effort }, nowStamp());
    if (composed.missing) {
      setStatus('元のコメントが見つかりませんでした(削除された可能性があります)');
      return false;
    }
    await invoke('save_md', { path, content: composed.text });
  } catch (error) {
    setStatus('コメントの保存に失敗しました: ' + errorMessage(error));
    return false;
  } finally {
    docWritesRunning.delete(key);
  }
  await refreshCommentsForPath(path, composed.text);
  setStatus(composed.message);
  return true;
}

async function refreshCommentsForPath(path, nextText) {
  for (const tab of openTabsWithPath(path)) {
    if (tab.dirty || tab.editing) continue;
    tab.content = nextText;
    tab.savedContent = nextText;
    tab.renderCache = null;
    tab.mtime = 0;
    if (activeTab() === tab) {
      editor.value = nextText;
      setDirty(false);
      await renderContent(tab);
    }
  }
  if (typeof TovraSplit !== 'undefined' && typeof TovraSplit.reloadNotesIfSource === 'function') {
    TovraSplit.reloadNotesIfSource(path);
  }
}

function continueAskFromComment(path, comment, targets) {
  if (!comment || typeof TovraAsk === 'undefined') return;
  TovraAsk.continueThread({ path, comment, targets: targets || [path] });
}

function refreshCommentNames() {
  const tab = activeTab();
  if (!tab || tab.kind !== 'md' || tab.versionView || tab.editing) return;
  renderCommentPanel(TovraComments.parseDocument(tab.content).comments);
}

// ---- the panel

function toggleCommentPanel(force) {
  const panel = $('comment-panel');
  const show = force === undefined ? panel.classList.contains('hidden') : Boolean(force);
  panel.classList.toggle('hidden', !show);
  $('comment-resizer').classList.toggle('hidden', !show);
  $('btn-comments').classList.toggle('active-toggle', show);
}

function clampCommentWidth(width) {
  return Math.min(COMMENT_WIDTH_MAX, Math.max(COMMENT_WIDTH_MIN, width));
}

function bindCommentResizer() {
  const grip = $('comment-resizer');
  const panel = $('comment-panel');
  try {
    const stored = localStorage.getItem(COMMENT_WIDTH_KEY);
    if (stored && /^\d+(\.\d+)?px$/.test(stored)) panel.style.width = clampCommentWidth(parseFloat(stored)) + 'px';
  } catch (_) {
    // Storage refused: the default width.
  }
  grip.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    trackMouseDrag('col-resize', (e) => {
      panel.style.width = clampCommentWidth(window.innerWidth - e.clientX) + 'px';
    }, () => {
      try {
        localStorage.setItem(COMMENT_WIDTH_KEY, panel.style.width);
      } catch (_) {
        // The width lasts as long as the page.
      }
    });
  });
}

function isRegionHidden(cid) {
  const tab = activeTab();
  return Boolean(tab) && typeof TovraRegionHide !== 'undefined' && TovraRegionHide.isHidden(tab.path, cid);
}

// Numbers run through highlights (and, with their module, image regions) in body order; a comment
// keeps the number of its first highlight.
function numberComments(comments) {
  if (typeof TovraImgRegion !== 'undefined') {
    return TovraImgRegion.install(viewer, comments, { interactive: true, isHidden: isRegionHidden });
  }
  const numbers = new Map();
  for (const mark of viewer.querySelectorAll('mark.tovra-comment')) {
    const cid = mark.getAttribute('data-cid');
    if (!numbers.has(cid)) numbers.set(cid, Number(mark.getAttribute('data-num')));
  }
  return numbers;
}

function regionGroups(comments) {
  const groups = new Map();
  for (const c of comments) {
    if (!isRecord(c.region)) continue;
    const key = c.region.src + '#' + c.region.n;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(c.id);
  }
  return groups;
}

function renderCommentPanel(comments) {
  const list = $('comment-list');
  if (!list) return;
  const items = (Array.isArray(comments) ? comments : []).filter(isRecord);
  const numbers = numberComments(items);
  const groups = regionGroups(items);
  const open = items.filter((c) => c.status !== 'resolved').length;
  $('cp-count').textContent = items.length ? 'コメント (' + open + '/' + items.length + ')' : 'コメント';
  $('btn-comments').classList.toggle('has-comments', items.length > 0);
  const ticked = items.filter((c) => c.fix).length;
  $('cp-toolbar').classList.toggle('hidden', items.length === 0);
  const fixButton = $('cp-fix-btn');
  fixButton.disabled = ticked === 0;
  fixButton.textContent = ticked ? 'Claude Codeで対応 (' + ticked + '件)' : 'Claude Codeで対応';
  pendingCards = null;
  if (items.length === 0) {
    const none = document.createElement('div');
    none.className = 'cp-empty';
    none.textContent = 'コメントはありません。本文を選択し、右クリック →「コメントを追加」';
    list.replaceChildren(none);
    return;
  }
  const numberOf = (c) => (numbers.has(c.id) ? numbers.get(c.id) : NO_NUMBER);
  // Array sorting is stable: comments with equal keys keep the block's order.
  const sorted = items.slice().sort((a, b) => numberOf(a) - numberOf(b));
  const tab = activeTab();
  const build = (c) => {
    const num = numbers.has(c.id) ? numbers.get(c.id) : null;
    const opts = isRecord(c.region) && tab
      ? { regionGroup: groups.get(c.region.src + '#' + c.region.n), docPath: tab.path }
      : {};
    return buildCommentCard(c, num, opts);
  };
  list.replaceChildren(...sorted.slice(0, PANEL_FIRST_CARDS).map(build));
  if (sorted.length > PANEL_FIRST_CARDS) {
    const batch = { list, build, rest: sorted.slice(PANEL_FIRST_CARDS) };
    pendingCards = batch;
    setTimeout(() => appendPendingCards(batch), 0);
  }
}

// A long review shows its first cards at once and the rest a batch per task, so that a write or a
// tab switch never waits for hundreds of cards; a newer rebuild drops what is still pending.
let pendingCards = null;

function appendPendingCards(batch, all = false) {
  if (!batch || batch !== pendingCards) return;
  const cards = batch.rest.splice(0, all ? batch.rest.length : PANEL_CARD_BATCH);
  batch.list.append(...cards.map(batch.build));
  if (batch.rest.length === 0) {
    pendingCards = null;
    return;
  }
  setTimeout(() => appendPendingCards(batch), 0);
}

function flushPendingCards() {
  appendPendingCards(pendingCards, true);
}

function mkCardBtn(label, action, danger) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  button.setAttribute('data-cc-action', action);
  if (danger) button.className = 'danger-text';
  return button;
}

function textDiv(className, text) {
  const div = document.createElement('div');
  div.className = className;
  div.textContent = text;
  return div;
}

// Comment texts are plain text; only web links and "#" links become clickable.
function commentTextDiv(className, text) {
  const div = document.createElement('div');
  div.className = className;
  if (typeof TovraLinkify !== 'undefined') TovraLinkify.fill(div, text, { onOpen: openCommentLink });
  else div.textContent = text;
  return div;
}

function commentThumbs(images, holderPath) {
  if (typeof TovraAttach === 'undefined' || !Array.isArray(images) || images.length === 0) return null;
  return TovraAttach.thumbs(images, TovraPaths.parentDir(holderPath || ''), {
    onOpen: (file) => loadFile(file, { newTab: true }),
  });
}

function holderPathOf(opts) {
  if (opts && opts.path) return opts.path;
  const tab = activeTab();
  return tab ? tab.path : '';
}

function buildCommentCard(c, num, opts = {}) {
  const card = document.createElement('div');
  card.className = 'comment-card';
  if (c.status === 'resolved') card.classList.add('resolved');
  if (c.fix) card.classList.add('will-fix');
  card.setAttribute('data-cid', String(c.id));
  card.setAttribute('aria-label', 'コメント ' + (num != null ? num : c.id));
  const header = TovraCommentUI.buildHeader(c, { number: num, stamp: formatStamp(c.created), state: c.status });
  card.appendChild(header);
  card.appendChild(textDiv('cc-quote', c.quote ? truncate(c.quote, 140) : '(引用なし)'));

  const region = isRecord(c.region) ? c.region : null;
  const shownDocument = !opts.path;
  if (region && shownDocument && typeof TovraImgRegion !== 'undefined') {
    const crop = TovraImgRegion.cropElement(viewer, region);
    if (crop) card.appendChild(crop);
    if (opts.regionGroup && typeof buildRegionTools === 'function') {
      card.appendChild(buildRegionTools(c.id, opts.regionGroup, opts.docPath));
    }
  }
  card.appendChild(commentTextDiv('cc-body', c.body == null ? '' : String(c.body)));
  const thumbs = commentThumbs(c.images, holderPathOf(opts));
  if (thumbs) card.appendChild(thumbs);

  const meta = [];
  if (c.line != null && c.line !== '') meta.push('行 ' + c.line);
  if (region && typeof TovraImgRegion !== 'undefined') meta.push(TovraImgRegion.describe(region));
  if (num == null) meta.push(region ? '画像が見つかりません' : '本文未一致');
  if (meta.length) card.appendChild(textDiv('cc-meta', meta.join(' · ')));

  if (Array.isArray(c.replies) && c.replies.length) card.appendChild(buildReplyThread(c.replies, opts));

  const fix = document.createElement('label');
  fix.className = 'cc-fix';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.setAttribute('data-cc-fix', '1');
  box.checked = Boolean(c.fix);
  fix.append(box, document.createTextNode(' Claude Codeで対応'));
  card.appendChild(fix);

  const actions = document.createElement('div');
  actions.className = 'cc-actions';
  actions.append(
    mkCardBtn('返信', 'reply'),
    mkCardBtn('続きを聞く', 'continue'),
    mkCardBtn(c.status === 'resolved' ? '未解決に戻す' : '解決', 'resolve'),
    mkCardBtn('編集', 'edit'),
    mkCardBtn('削除', 'delete', true),
  );
  card.appendChild(actions);
  return card;
}

function replyBody(text) {
  const body = commentTextDiv('cc-reply-body', text.length > REPLY_FOLD_LEN ? text.slice(0, REPLY_FOLD_LEN) + '…' : text);
  if (text.length <= REPLY_FOLD_LEN) return [body];
  const more = document.createElement('button');
  more.type = 'button';
  more.className = 'cc-reply-more';
  more.textContent = '全文を表示';
  more.setAttribute('data-cc-action', 'noop');
  let folded = true;
  more.addEventListener('click', (event) => {
    event.stopPropagation();
    folded = !folded;
    const shown = folded ? text.slice(0, REPLY_FOLD_LEN) + '…' : text;
    if (typeof TovraLinkify !== 'undefined') TovraLinkify.fill(body, shown, { onOpen: openCommentLink });
    else body.textContent = shown;
    more.textContent = folded ? '全文を表示' : '折りたたむ';
  });
  return [body, more];
}

function buildReplyThread(replies, opts = {}) {
  const thread = document.createElement('div');
  thread.className = 'cc-replies';
  const holder = holderPathOf(opts);
  replies.forEach((reply, index) => {
    if (!isRecord(reply)) return;
    const role = reply.role === 'claude' || reply.role === 'codex' ? reply.role : 'user';
    const item = document.createElement('div');
    item.className = 'cc-reply from-' + role;
    item.setAttribute('data-reply-index', String(index));
    item.appendChild(TovraCommentUI.buildHeader(reply, { stamp: formatStamp(reply.created) }));
    item.append(...replyBody(reply.body == null ? '' : String(reply.body)));
    const thumbs = commentThumbs(reply.images, holder);
    if (thumbs) item.appendChild(thumbs);
    if (role === 'user') {
      const actions = document.createElement('div');
      actions.className = 'cc-reply-actions';
      actions.appendChild(mkCardBtn('編集', 'edit-reply'));
      item.appendChild(actions);
    }
    thread.appendChild(item);
  });
  return thread;
}

function flashMark(mark) {
  if (!mark) return;
  mark.classList.add('active');
  setTimeout(() => mark.classList.remove('active'), COMMENT_FLASH_MS);
}

function scrollIntoViewIfPossible(element, options) {
  if (typeof element.scrollIntoView === 'function') element.scrollIntoView(options);
}

function highlightCard(cid) {
  flushPendingCards();
  const list = $('comment-list');
  let chosen = null;
  for (const card of list.querySelectorAll('.comment-card')) {
    const match = card.getAttribute('data-cid') === cid;
    card.classList.toggle('active', match);
    if (match && !chosen) chosen = card;
  }
  if (chosen) scrollIntoViewIfPossible(chosen, { block: 'nearest' });
}

function focusComment(cid) {
  const comment = getComment(cid);
  if (comment && isRecord(comment.region) && typeof TovraImgRegion !== 'undefined') {
    if (!TovraImgRegion.flash(viewer, cid, comment.region)) {
      setStatus('この範囲の画像が本文に見つかりませんでした(画像の差し替え・削除の可能性があります)');
    }
    highlightCard(cid);
    return;
  }
  const mark = Array.from(viewer.querySelectorAll('mark.tovra-comment')).find((m) => m.getAttribute('data-cid') === cid);
  if (mark) {
    for (const other of viewer.querySelectorAll('mark.tovra-comment.active')) other.classList.remove('active');
    scrollIntoViewIfPossible(mark, { behavior: 'smooth', block: 'center' });
    flashMark(mark);
  } else {
    setStatus('この引用は本文に見つかりませんでした(編集で位置がずれた可能性があります)');
  }
  highlightCard(cid);
}

async function openCommentLink(href) {
  const link = String(href || '');
  if (link.startsWith('#')) {
    const id = TovraLinks.safeDecodeURIComponent(link.slice(1));
    const target = Array.from(viewer.querySelectorAll('[id]')).find((el) => el.id === id);
    if (!target) {
      setStatus('リンク先の見出しが表示中の資料に見つかりませんでした');
      return;
    }
    for (let up = target.parentElement; up && up !== viewer; up = up.parentElement) {
      if (up.tagName === 'DETAILS') up.open = true;
    }
    scrollIntoViewIfPossible(target, { behavior: 'smooth', block: 'start' });
    return;
  }
  // Comment texts come from the file: only web addresses leave the page.
  if (!/^https?:\/\//i.test(link)) {
    setStatus('リンクを開けませんでした: ' + link);
    return;
  }
  try {
    await invoke('open_url', { url: link });
  } catch (error) {
    setStatus('リンクを開けませんでした: ' + errorMessage(error));
  }
}

function onViewerMarkClick(e) {
  const badge = e.target && typeof e.target.closest === 'function' ? e.target.closest('button.tovra-comment-badge') : null;
  if (!badge || !viewer.contains(badge)) return;
  e.preventDefault();
  e.stopPropagation();
  toggleCommentPanel(true);
  highlightCard(badge.getAttribute('data-cid'));
  flashMark(badge.closest('mark.tovra-comment, .mdimg-region'));
}

function onCommentListClick(e) {
  const target = e.target;
  if (!target || typeof target.closest !== 'function') return;
  const card = target.closest('.comment-card');
  if (!card || target.closest('.cc-fix')) return;
  const cid = card.getAttribute('data-cid');
  const actionEl = target.closest('[data-cc-action]');
  const action = actionEl && card.contains(actionEl) ? actionEl.getAttribute('data-cc-action') : '';
  const tab = activeTab();
  switch (action) {
    case 'noop':
      return;
    case 'reply':
      replyToComment(cid);
      return;
    case 'resolve':
      resolveComment(cid);
      return;
    case 'edit':
      editComment(cid);
      return;
    case 'delete':
      deleteComment(cid);
      return;
    case 'edit-reply': {
      const reply = target.closest('.cc-reply');
      editReply(cid, reply ? Number(reply.getAttribute('data-reply-index')) : -1);
      return;
    }
    case 'continue':
      if (tab) continueAskFromComment(tab.path, getComment(cid));
      return;
    case 'region-toggle':
    case 'region-toggle-all':
      if (typeof toggleRegionFrames === 'function') toggleRegionFrames(actionEl);
      return;
    default:
      focusComment(cid);
  }
}

function onCommentFixChange(e) {
  const box = e.target;
  if (!box || box.getAttribute('data-cc-fix') !== '1') return;
  const card = box.closest('.comment-card');
  if (card && typeof toggleCommentFix === 'function') toggleCommentFix(card.getAttribute('data-cid'), box.checked);
}

function bindCommentsUI() {
  // The save dropdown's one binding lives with the other split buttons; binding it twice would
  // open and close the menu in one click.
  if (typeof TovraToolbar !== 'undefined' && typeof TovraToolbar.bindSaveMenu === 'function') TovraToolbar.bindSaveMenu();
  onClick('btn-comments', () => toggleCommentPanel());
  onClick('cp-close', () => toggleCommentPanel(false));
  if (typeof onViewerContextMenu === 'function') viewer.addEventListener('contextmenu', onViewerContextMenu);
  viewer.addEventListener('click', onViewerMarkClick, true);
  if (typeof onMediaContextMenu === 'function') $('mediaview').addEventListener('contextmenu', onMediaContextMenu);
  $('comment-list').addEventListener('click', onCommentListClick);
  $('comment-list').addEventListener('change', onCommentFixChange);
  if (typeof runClaudeFix === 'function') onClick('cp-fix-btn', runClaudeFix);
  bindCommentResizer();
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

// The window-wide keyboard shortcuts.
/* global activateTab, activeTab, closeTab, isUiBlocked, navBack, navForward, openViaDialog, refreshTree,
   saveFile, state, toggleEditByMode, toggleHistoryBar, toggleSidebar, toggleTabbar */
/* exported bindShortcuts, isTextField */
'use strict';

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
  { keys: 'Ctrl+Tab, Ctrl+Shift+Tab', test: (k) => k.key === 'tab' || k.code === 'Tab', act: (k) => cycleTab(k.shift ? -1 : 1) },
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
    // Under X, Shift+Tab is its own key that the engine cannot name ("Unidentified"); the
    // physical key still says Tab.
    code: String(event.code || ''),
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

// The engine binds no key to undo and redo in text fields; they run its own editing commands,
// so typing, pasting and the editor's inserted blanks come back step by step as it recorded them.
// Outside the table: a dialog's field keeps its undo while the dialog blocks the window's keys.
function fieldHistoryCommand(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || !isTextField(document.activeElement)) return null;
  const key = String(event.key || '').toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !event.shiftKey) return 'redo';
  return null;
}

// The engine's history is the page's, not the field's: when the page puts another text into a
// field (the next tab's text into the editor), the steps of the text before are still there, and
// undoing them writes into this text (seen: a stray line end in the other document). So a field's
// history counts from the text it held when the user first changed it (`start`) and holds only
// while the field still shows what the last change left (`after`).
const fieldHistory = new WeakMap();

function onFieldBeforeInput(event) {
  const field = event.target;
  if (!isTextField(field)) return;
  const known = fieldHistory.get(field);
  if (!known || known.after !== field.value) fieldHistory.set(field, { start: field.value, after: field.value });
}

function onFieldInput(event) {
  const known = fieldHistory.get(event.target);
  if (known) known.after = event.target.value;
}

function historyReaches(field, command) {
  const known = fieldHistory.get(field);
  if (!known || known.after !== field.value) return false;
  return command === 'redo' || field.value !== known.start;
}

function onFieldHistoryKey(event) {
  const command = fieldHistoryCommand(event);
  if (!command || typeof document.execCommand !== 'function') return;
  event.preventDefault();
  if (historyReaches(document.activeElement, command)) document.execCommand(command);
}

// Keys pressed in a viewer's frame (the PDF viewer, the HTML preview, whose listeners never run
// without scripts) reach the page only as the host's report of them; they count while the focus is
// in such a frame, as if pressed on the frame's element. Copying, selecting, finding, printing and
// zooming stay the frame's own.
const FRAME_OWN_KEYS = new Set(['a', 'c', 'f', 'g', 'p', '+', '-', '=', '0']);

function onFrameKey(report) {
  const frame = document.activeElement;
  if (!report || !frame || frame.tagName !== 'IFRAME') return;
  const key = String(report.key || '');
  if ((report.ctrl || report.meta) && FRAME_OWN_KEYS.has(key.toLowerCase())) return;
  frame.dispatchEvent(new KeyboardEvent('keydown', {
    key, code: String(report.code || ''), ctrlKey: Boolean(report.ctrl), shiftKey: Boolean(report.shift),
    altKey: Boolean(report.alt), metaKey: Boolean(report.meta), bubbles: true, cancelable: true,
  }));
}

let frameKeysHeard = false;

// The handlers are named functions, so binding twice still leaves one listener each.
function bindShortcuts() {
  window.addEventListener('beforeinput', onFieldBeforeInput, true);
  window.addEventListener('input', onFieldInput, true);
  window.addEventListener('keydown', onFieldHistoryKey);
  window.addEventListener('keydown', onShortcutKey);
  const shell = window.tovraShell;
  if (!frameKeysHeard && shell && typeof shell.listen === 'function') {
    frameKeysHeard = true;
    shell.listen('tovra2://frame-key', (event) => onFrameKey(event && event.payload));
  }
}

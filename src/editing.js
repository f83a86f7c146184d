// The source editor: choosing the way of editing, entering and leaving it, its keys and the
// unsaved-changes mark.
/* global $, TovraBlockEdit, TovraLineEnds, TovraTypes, activeTab, editor, renderTabs, setStatus,
   showTabView */
/* exported applyEditingUI, bindEditorKeys, chooseEditMode, editorText, setDirty, setEditing,
   toggleEditByMode */
'use strict';

const OLD_VERSION_EDIT_REFUSED = '過去の版を表示中は編集できません。最新に戻ってから操作してください';

function currentEditMode() {
  return TovraBlockEdit.getMode();
}

function blockEditingActive() {
  return TovraBlockEdit.isActive();
}

function setBlockEditing(on) {
  TovraBlockEdit.setActive(on);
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
  TovraBlockEdit.setMode(mode);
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
  if (!on) tab.content = editorText(tab);
  applyEditingUI(tab.editing);
  await showTabView(tab);
  if (on && activeTab() === tab) editor.focus();
}

function applyEditingUI(on) {
  // The engine drops the focus of an element that the style hides without telling the input
  // method, which then keeps taking keys as text entry (Ctrl+Shift+U as a code point): the
  // editor gives its focus up before it goes.
  if (!on && document.activeElement === editor) editor.blur();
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
  renderTabs();
}
window.setDirty = setDirty;

// The editor's text in the tab's own line ends (the editor shows every line end as "\n").
function editorText(tab) {
  return TovraLineEnds.restore(tab.content, editor.value);
}

// The saved text as the editor shows it, kept for the last text asked: typing compares against it
// at every keystroke.
let savedForEditor = { source: '', shown: '' };

function savedTextAsShown(tab) {
  if (savedForEditor.source !== tab.savedContent) {
    savedForEditor = { source: tab.savedContent, shown: TovraLineEnds.forEditor(tab.savedContent) };
  }
  return savedForEditor.shown;
}

function onEditorInput() {
  const tab = activeTab();
  if (!tab) return;
  const text = editor.value;
  const saved = savedTextAsShown(tab);
  // Lengths first: a typical keystroke changes the length and costs no full comparison.
  setDirty(text.length !== saved.length || text !== saved);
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

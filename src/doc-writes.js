// Every write of a document by this page passes here: the files being written or fixed by the
// assistant, the checks a write must pass, the checked save of a tab's text, and the tabs that
// show a file taking the text written to it. Nothing else in the page calls `save_md`.
/* global TovraSplit, activeTab, editor, errorMessage, invoke, pathKey, renderContent, setDirty, setStatus,
   state */
/* exported READONLY_REFUSED, applyDocChange, docWriteRefusal, isWritableDocTab, keepSavedText,
   refreshCommentsForPath, saveCheckedText, whileFixing, whileWriting, whileWritingFile */
'use strict';

const EDITING_REFUSED = '編集中は実行できません。先に保存してください';
const OLD_VERSION_CHANGE_REFUSED = '過去の版を表示中は変更できません。最新に戻ってから操作してください';
const READONLY_REFUSED = 'このファイルは表示専用のため変更できません';
const TAB_SWITCHED_REFUSED = '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください';
const TAB_EDITING_REFUSED = 'そのファイルは編集中です。先に保存してください';
const OUTSIDE_CHANGE_REFUSED = 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください';
const WRITE_BUSY_REFUSED = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
const STALE_BASE_REFUSED = '書き込みの間に文書が変わったため、書き込みを取りやめました。もう一度操作してください';
const FIX_RUNNING_REFUSED = 'Claude Code がこのファイルを修正中です。終わってから操作してください';

// Files being written by this page, by path key: a second write of the same file would be built on
// the text the first is about to replace, and one of the two changes would be lost.
const docWritesRunning = new Set();
// Files the assistant is editing, by path key: a write of this window meanwhile would either be
// overwritten by the merge or overwrite what the assistant wrote.
const fixRunsRunning = new Set();

function isFixRunning(path) {
  return fixRunsRunning.has(pathKey(path));
}

// Why no write of `path` may start now, or ''.
function docWriteRefusal(path) {
  if (isFixRunning(path)) return FIX_RUNNING_REFUSED;
  if (docWritesRunning.has(pathKey(path))) return WRITE_BUSY_REFUSED;
  return '';
}

function openTabsWithPath(path) {
  return state.workspaces.flatMap((ws) => ws.tabs).filter((tab) => tab.path === path);
}

// Runs `work(save)` with `path` held in `held`, unless another write or a fix run holds it already:
// the reason then goes to the status line and the answer is null. `save(text)` writes the file.
async function holdWhile(held, path, work) {
  const refusal = docWriteRefusal(path);
  if (refusal) {
    setStatus(refusal);
    return null;
  }
  const key = pathKey(path);
  held.add(key);
  try {
    return await work((content) => invoke('save_md', { path, content }));
  } finally {
    held.delete(key);
  }
}

// The one way to write a document: `work` must not answer null.
function whileWriting(path, work) {
  return holdWhile(docWritesRunning, path, work);
}

// The same for the assistant's fix run: the file counts as being fixed until `work` ends.
function whileFixing(path, work) {
  return holdWhile(fixRunsRunning, path, work);
}

// A write built on the file as it is on disk rather than on a tab's text (a file no tab may show,
// such as the compare pane's notes) would throw away what a tab of it holds unsaved.
async function whileWritingFile(path, work) {
  if (openTabsWithPath(path).some((tab) => tab.dirty || tab.editing)) {
    setStatus(TAB_EDITING_REFUSED);
    return null;
  }
  return whileWriting(path, work);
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
  if (tab.readonly) return READONLY_REFUSED;
  if (tab.versionView) return OLD_VERSION_CHANGE_REFUSED;
  const held = docWriteRefusal(tab.path);
  if (held) return held;
  if (base != null && base !== tab.content) return STALE_BASE_REFUSED;
  return '';
}

// Writes `next` over the tab's file while nothing else writes it, the file still holds what the tab
// last read or wrote, and the tab still holds `from`; answers whether it was written.
async function saveCheckedText(tab, next, from) {
  const written = await whileWriting(tab.path, async (save) => {
    try {
      if (!(await diskMatchesTab(tab))) {
        setStatus(OUTSIDE_CHANGE_REFUSED);
        return false;
      }
      // The user may have begun editing, or the watcher reloaded the tab, while the file was read.
      if (tab.editing || tab.dirty || tab.versionView || tab.content !== from) {
        setStatus(tab.content !== from ? STALE_BASE_REFUSED : EDITING_REFUSED);
        return false;
      }
      await save(next);
      return true;
    } catch (error) {
      setStatus('保存に失敗しました: ' + errorMessage(error));
      return false;
    }
  });
  return written === true;
}

function keepSavedText(tab, next) {
  tab.content = next;
  tab.savedContent = next;
  tab.renderCache = null;
  // The watcher's next look only records the new time: this change is the page's own.
  tab.mtime = 0;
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
  if (!(await saveCheckedText(tab, next, from))) return;
  keepSavedText(tab, next);
  if (activeTab() === tab) {
    editor.value = next;
    setDirty(false);
    await renderContent(tab);
  } else {
    tab.dirty = false;
  }
  if (statusMsg) setStatus(statusMsg);
}

// Every tab of the file without unsaved edits, and the compare pane's notes drawn from it, take the
// text just written to it.
async function refreshCommentsForPath(path, nextText) {
  for (const tab of openTabsWithPath(path)) {
    if (tab.dirty || tab.editing) continue;
    keepSavedText(tab, nextText);
    if (activeTab() === tab) {
      editor.value = nextText;
      setDirty(false);
      await renderContent(tab);
    }
  }
  TovraSplit.reloadNotesIfSource(path);
}

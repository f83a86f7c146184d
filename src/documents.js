// Opening files into tabs (and reading restored tabs on first show), saving them, the open dialog,
// handing files to their default application, and the watcher that notices changes made outside.
/* global TovraClosedMemory, TovraHistory, TovraPaths, TovraRecent, TovraSession, TovraTheme, TovraTypes, TovraUI, TovraViewers,
   activateTab, activeTab, confirmModal, drawnAsPlainText, editor, editorText, ensureWorkspace, errorMessage,
   highlightActive, invoke, makeTab, messageBox, navigateTo, openDialog, pathKey, renderContent, setDirty,
   setRoot, setStatus, stashActive, state, viewer, whileWriting */
/* exported checkExternalChange, currentDir, hydrateTab, loadFile, openExternal, openViaDialog, saveFile,
   startExternalChangeWatcher */
'use strict';

// Text files other than Markdown are read only this far; a longer one opens read-only.
const TEXT_READ_LIMIT = 4194304;

const OUTSIDE_CHANGE_WARNING = 'このファイルは外部で変更されています(保存すると上書きします)';
const EXTERNAL_CHECK_INTERVAL_MS = 2000;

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

function openTabIndex(path) {
  const key = pathKey(path);
  return state.tabs.findIndex((tab) => pathKey(tab.path) === key);
}

// Markdown is read whole; other text only up to the limit, and a longer file is held read-only, so
// that saving can never cut it to the part that was read. Markdown too long to draw is shown as
// its text and held read-only as well: nothing may be written from a view that is not the document.
function mdShownAsPlainText(text) {
  return drawnAsPlainText(text);
}

async function readTabText(path, kind) {
  if (kind === 'md') {
    const text = await invoke('read_md', { path });
    return { text, truncated: false, tooLarge: mdShownAsPlainText(text) };
  }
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
      tab.readonly = read.truncated || Boolean(read.tooLarge);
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
  TovraViewers.destroy(replaced.uid);
  state.tabs[index] = tab;
  TovraClosedMemory.tabsClosed();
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
  // The folder comes up in the tree beside the document at once: a long document's body is
  // shown long before it has been read to its end, which placing the tab waits for.
  const rooting = state.rootDir ? null : setRoot(TovraPaths.parentDir(path));
  const placed = await placeNewTab(tab, newTab);
  if (rooting) await rooting;
  if (!placed) return;

  if (TovraTypes.isTextKind(tab.kind)) {
    setStatus('読み込み完了 (' + tab.content.length.toLocaleString() + ' 文字)');
    TovraHistory.capture(tab, 'open');
  } else {
    setStatus('開きました: ' + TovraPaths.basename(path));
  }
  highlightActive();
  TovraSession.addRecent(path);
  TovraRecent.recordOpen(path);
  TovraSession.schedule();
}

// Only the shown tab's dirty mark goes through the editor's bookkeeping.
function markDirty(tab, dirty) {
  if (activeTab() === tab) setDirty(dirty);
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
  const saved = editorText(tab);
  // The user's own save writes over a change made outside: the watcher has warned of it.
  let written;
  try {
    written = await whileWriting(tab.path, async (save) => {
      await save(saved);
      return true;
    });
  } catch (error) {
    messageBox('保存に失敗しました:\n' + errorMessage(error));
    return;
  }
  if (!written) return;
  // The user may have typed on, or moved to another tab, while the file was written: that text is
  // kept, and the tab stays dirty unless it is exactly what was saved.
  const shown = activeTab() === tab;
  const current = shown ? editorText(tab) : tab.content;
  tab.content = current;
  tab.savedContent = saved;
  // The next check of the watcher only records the new time: this change is the page's own.
  tab.mtime = 0;
  TovraHistory.capture(tab, 'save');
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
      if (mdShownAsPlainText(text)) tab.readonly = true;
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
  if (tab.kind === 'md') TovraHistory.capture(tab, 'open');
  return true;
}

function autoReloadOn() {
  return TovraTheme.isOn('autoReload');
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
  if (read.truncated || read.tooLarge) tab.readonly = true;
  TovraHistory.capture(tab, 'external');
  // Another tab is shown, or an old version: only this tab's data is brought up to date.
  if (!shown || tab.versionView) return;
  editor.value = read.text;
  const top = viewer.scrollTop;
  await renderContent(tab);
  if (activeTab() === tab) viewer.scrollTop = top;
  TovraUI.toast('外部での変更を再読込しました');
}

function startExternalChangeWatcher() {
  if (externalWatchTimer) return;
  externalWatchTimer = setInterval(checkExternalChange, EXTERNAL_CHECK_INTERVAL_MS);
  window.addEventListener('focus', () => checkExternalChange());
}

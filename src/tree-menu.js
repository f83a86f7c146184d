// The sidebar tree's right-click menus and the file operations behind them and behind the tree's
// keys: copy, cut and paste (the tree's own clipboard beside the system's file list), duplicate,
// trash, rename, new file and folder. Open tabs follow the files they show when these move.
// Plain functions, reached by the core script and the other modules at run time.
/* global $, TovraAsk, TovraDateView, TovraPaths, TovraSession, TovraSplit, TovraUI, activeTab, addWorkspace,
   applyTreeFilter, clearSelection, clipboardWriteText, closeTab, confirmModal, dateViewActive, errorMessage,
   highlightActive, invoke, loadFile, openExternal, pathKey, promptModal, refreshTree, renderTabs,
   selectSingle, selectedPaths, sendTreeDoubleClick, setEditing, setRoot, setStatus, showContextMenu,
   showFileName, state, treeRowOf */
/* exported bindContextMenu, clipCopyMany, clipCutMany, copyToClipboard, menuSeparator, pasteInto,
   renameEntry, revealItem, trashMany */
'use strict';

// The paths last copied or cut in this window's tree. A cut is emptied as its files move; a copy
// can be pasted again and again.
const fileClip = { paths: [], mode: 'copy' };

const MARKDOWN_NAME = /\.(md|markdown|txt)$/i;
const NEW_MARKDOWN_STEM = '新規Markdown';
const NEW_MARKDOWN_LAST = 999;

function countedLabel(label, count) {
  return count > 1 ? label + '（' + count + '件）' : label;
}

function menuSeparator() {
  return { separator: true };
}

// The selected rows, or the clicked one when nothing is selected.
function menuTargets(path) {
  const picked = selectedPaths();
  return picked.length ? picked : [path];
}

// Whether a path lies under a folder, by the folder's own separator: on Linux "\" belongs to names.
function isUnderKey(key, folderKey, separator) {
  const prefix = folderKey.endsWith(separator) ? folderKey : folderKey + separator;
  return key.startsWith(prefix);
}

// ---- menus

function copyCutItems(targets) {
  return [
    menuSeparator(),
    { label: countedLabel('コピー', targets.length), onClick: () => clipCopyMany(targets) },
    { label: countedLabel('切り取り', targets.length), onClick: () => clipCutMany(targets) },
  ];
}

function editItems(path, targets) {
  const items = [menuSeparator()];
  if (targets.length === 1) items.push({ label: '名前の変更', onClick: () => renameEntry(path) });
  items.push(
    { label: countedLabel('複製', targets.length), onClick: () => duplicateMany(targets) },
    { label: countedLabel('削除（ごみ箱へ）', targets.length), danger: true, onClick: () => trashMany(targets) },
  );
  return items;
}

function textItems(targets) {
  return [
    menuSeparator(),
    { label: 'パスをコピー', onClick: () => copyToClipboard(targets.join('\n'), 'パス') },
    { label: '名前をコピー', onClick: () => copyToClipboard(targets.map((p) => TovraPaths.basename(p)).join('\n'), '名前') },
  ];
}

function revealItem(label, path) {
  return { label, onClick: () => invoke('open_in_explorer', { path }) };
}

async function folderMenuItems(item, path, targets) {
  const pasteOn = await canPaste();
  return [
    { label: '開く（展開/折りたたみ）', onClick: () => sendTreeDoubleClick(item) },
    { label: 'このフォルダを最上位にする', onClick: () => setRoot(path) },
    { label: '新しいプロジェクトタブで開く', onClick: () => addWorkspace(path) },
    revealItem('フォルダーを開く', path),
    menuSeparator(),
    { label: '新規Markdownファイル', onClick: () => createMarkdownIn(path) },
    { label: '新規フォルダ', onClick: () => createFolderIn(path) },
    ...copyCutItems(targets),
    { label: '貼り付け', disabled: !pasteOn, onClick: () => pasteInto(path) },
    ...editItems(path, targets),
    ...textItems(targets),
    menuSeparator(),
    { label: '更新（このフォルダを再読込）', onClick: () => refreshTree() },
  ];
}

function fileMenuItems(item, path, targets) {
  const opening = item.classList.contains('is-external')
    ? [{ label: '既定のアプリで開く', onClick: () => openExternal(path) }]
    : [
      { label: '開く（このタブ）', onClick: () => loadFile(path) },
      { label: '新しいタブで開く', onClick: () => loadFile(path, { newTab: true }) },
      { label: '右ペインで開く（比較）', onClick: () => TovraSplit.openPath(path) },
      { label: '新しいウィンドウで開く', onClick: () => loadFile(path, { newWindow: true }) },
    ];
  return [...opening, revealItem('保存場所を表示', path), ...copyCutItems(targets), ...editItems(path, targets), ...textItems(targets)];
}

async function buildMenuItems(item) {
  const path = item.dataset.path;
  const targets = menuTargets(path);
  return item.classList.contains('is-dir') ? folderMenuItems(item, path, targets) : fileMenuItems(item, path, targets);
}

async function buildEmptyAreaMenuItems() {
  const root = state.rootDir;
  if (!root) return null;
  const pasteOn = await canPaste();
  return [
    { label: '新規Markdownファイル', onClick: () => createMarkdownIn(root) },
    { label: '新規フォルダ', onClick: () => createFolderIn(root) },
    menuSeparator(),
    { label: '貼り付け', disabled: !pasteOn, onClick: () => pasteInto(root) },
    menuSeparator(),
    { label: '更新（再読込）', onClick: () => refreshTree() },
  ];
}

async function rowMenuItems(row, event) {
  if (dateViewActive()) {
    return TovraDateView.menuItems(row, event);
  }
  return buildMenuItems(row);
}

// The menus close through the page's shared rules (a press elsewhere, Escape, scrolling the tree,
// the window losing focus).
function bindContextMenu() {
  const tree = $('tree');
  tree.addEventListener('click', (event) => {
    if (!treeRowOf(event.target)) clearSelection();
  });
  tree.addEventListener('contextmenu', async (event) => {
    event.preventDefault();
    const row = treeRowOf(event.target);
    let items = null;
    if (row) {
      // A selected row keeps the whole selection; any other row becomes the only one.
      if (!state.selection.has(row.dataset.path)) selectSingle(row.dataset.path);
      items = await rowMenuItems(row, event);
    } else {
      clearSelection();
      if (!dateViewActive()) items = await buildEmptyAreaMenuItems();
    }
    if (items && items.length) showContextMenu(items, event.clientX, event.clientY);
  });
}

// ---- text and file lists on the clipboard

async function copyToClipboard(text, kind) {
  try {
    await clipboardWriteText(text);
    setStatus(kind + 'をコピーしました: ' + text);
  } catch (error) {
    setStatus(kind + 'のコピーに失敗しました: ' + errorMessage(error));
  }
}
window.copyToClipboard = copyToClipboard;

async function clipCopyMany(paths) {
  fileClip.paths = paths.slice();
  fileClip.mode = 'copy';
  try {
    await invoke('clipboard_write_files', { paths: fileClip.paths });
    setStatus('コピーしました: ' + paths.length + '件');
  } catch (_) {
    setStatus('コピーしました(内部のみ): ' + paths.length + '件');
  }
}

function clipCutMany(paths) {
  fileClip.paths = paths.slice();
  fileClip.mode = 'cut';
  setStatus('切り取りました: ' + paths.length + '件');
}

async function systemClipboardFiles() {
  try {
    const listed = await invoke('clipboard_read_files');
    return Array.isArray(listed) ? listed : [];
  } catch (_) {
    return [];
  }
}

async function canPaste() {
  if (fileClip.paths.length) return true;
  return (await systemClipboardFiles()).length > 0;
}

// One source at a time, so that every file that did move takes its tabs along and leaves the cut
// list, even when a later one fails.
async function moveClipInto(destFolder) {
  let moved = 0;
  let failure = null;
  for (const source of fileClip.paths.slice()) {
    let results;
    try {
      results = await invoke('copy_into', { sources: [source], destDir: destFolder, moveFiles: true });
    } catch (error) {
      failure = errorMessage(error);
      break;
    }
    if (Array.isArray(results) && results[0]) retargetTabs(source, results[0]);
    fileClip.paths = fileClip.paths.filter((p) => p !== source);
    moved += 1;
  }
  if (moved) clearSelection();
  await refreshTree();
  setStatus(failure === null ? '移動しました: ' + moved + '件' : '貼り付けに失敗しました: ' + failure);
}

// The tree's own last copy or cut wins; without one, files copied in another program paste as a
// copy, never a move.
async function pasteInto(destFolder) {
  if (fileClip.paths.length && fileClip.mode === 'cut') {
    await moveClipInto(destFolder);
    return;
  }
  const sources = fileClip.paths.length ? fileClip.paths.slice() : await systemClipboardFiles();
  if (!sources.length) {
    setStatus('貼り付けるものがありません');
    return;
  }
  let results;
  try {
    results = await invoke('copy_into', { sources, destDir: destFolder, moveFiles: false });
  } catch (error) {
    setStatus('貼り付けに失敗しました: ' + errorMessage(error));
    return;
  }
  await refreshTree();
  setStatus('コピーしました: ' + results.length + '件');
}

// ---- duplicate and trash

async function duplicateMany(paths) {
  let made = 0;
  for (const path of paths) {
    try {
      await invoke('duplicate_path', { path });
      made += 1;
    } catch (error) {
      setStatus('複製できませんでした: ' + TovraPaths.basename(path) + ': ' + errorMessage(error));
    }
  }
  await refreshTree();
  if (made) setStatus('複製しました: ' + made + '件');
}

// Closes the active workspace's tabs on the path or under it, last first; a tab whose unsaved
// changes the user kept stays open and answers false.
async function closeTabsUnder(path, isDir) {
  const key = pathKey(path);
  const separator = TovraPaths.separatorOf(path);
  const hit = (tab) => {
    const tabKey = pathKey(tab.path);
    return tabKey === key || (isDir && isUnderKey(tabKey, key, separator));
  };
  for (let i = state.tabs.length - 1; i >= 0; i -= 1) {
    const tab = state.tabs[i];
    if (!tab || !hit(tab)) continue;
    await closeTab(i);
    if (state.tabs.includes(tab)) return false;
  }
  return true;
}

function confirmTrash(message) {
  return confirmModal({ title: '削除', message, okLabel: 'ごみ箱へ移動', danger: true });
}

async function trashEntry(path) {
  const name = TovraPaths.basename(path);
  if (!(await confirmTrash('「' + name + '」をごみ箱へ移動します（復元可能）。\nよろしいですか？'))) return;
  if (!(await closeTabsUnder(path, true))) return;
  try {
    await invoke('trash_path', { path });
  } catch (error) {
    setStatus('ごみ箱へ移動できませんでした: ' + errorMessage(error));
    return;
  }
  await refreshTree();
  setStatus('ごみ箱へ移動しました: ' + name);
}

async function trashMany(paths) {
  if (paths.length === 1) {
    await trashEntry(paths[0]);
    return;
  }
  if (!(await confirmTrash(paths.length + '個の項目をごみ箱へ移動します（復元可能）。\nよろしいですか？'))) return;
  // Every tab first: a kept tab stops the whole delete before anything has gone.
  for (const path of paths) {
    if (!(await closeTabsUnder(path, true))) return;
  }
  let trashed = 0;
  for (const path of paths) {
    try {
      await invoke('trash_path', { path });
      trashed += 1;
    } catch (error) {
      setStatus('ごみ箱へ移動できませんでした: ' + TovraPaths.basename(path) + ': ' + errorMessage(error));
    }
  }
  clearSelection();
  await refreshTree();
  if (trashed) setStatus('ごみ箱へ移動しました: ' + trashed + '件');
}

// ---- rename and tabs that follow

function joinSibling(path, name) {
  return TovraPaths.join(TovraPaths.parentDir(path), name);
}

// Tabs of the active workspace on the old path, or under it when a folder moved, take the new one;
// kind, content and state stay.
function retargetTabs(fromPath, toPath) {
  TovraAsk.retarget(fromPath, toPath);
  const from = TovraPaths.normalizeDir(fromPath);
  const to = TovraPaths.normalizeDir(toPath);
  const fromKey = pathKey(from);
  const separator = TovraPaths.separatorOf(from);
  let changed = false;
  for (const tab of state.tabs) {
    const own = TovraPaths.normalizeDir(tab.path);
    const key = pathKey(own);
    if (key === fromKey) {
      tab.path = to;
      changed = true;
    } else if (isUnderKey(key, fromKey, separator)) {
      tab.path = to + own.slice(from.length);
      changed = true;
    }
  }
  if (!changed) return;
  const active = activeTab();
  if (active) showFileName(TovraPaths.basename(active.path), active.path);
  renderTabs();
  highlightActive();
  TovraSession.schedule();
}

function warnToast(message) {
  TovraUI.toast(message, { type: 'warn' });
}

// The filter is emptied when it would hide the renamed row.
function revealRenamedRow(name) {
  const field = $('bc-filter');
  const filter = field ? field.value.trim().toLowerCase() : '';
  if (!filter || name.toLowerCase().includes(filter)) return;
  field.value = '';
  applyTreeFilter();
}

// A tab of this window already at the new name (its file gone since it was opened, or a tab under
// a folder of that name) would then share its path with the renamed file's tab, and saving it would
// overwrite that file.
function tabAtOrUnder(path) {
  const target = TovraPaths.normalizeDir(path);
  const key = pathKey(target);
  const separator = TovraPaths.separatorOf(target);
  for (const ws of state.workspaces) {
    for (const tab of ws.tabs) {
      const own = pathKey(TovraPaths.normalizeDir(tab.path));
      if (own === key || isUnderKey(own, key, separator)) return tab;
    }
  }
  return null;
}

function reportRenameFailure(reason) {
  const message = '名前を変更できませんでした: ' + reason;
  setStatus(message);
  warnToast(message);
}

async function renameEntry(path) {
  const old = TovraPaths.basename(path);
  const answer = await promptModal({
    title: '名前の変更', message: '「' + old + '」の新しい名前を入力してください。', defaultValue: old, okLabel: '変更',
  });
  const name = answer == null ? '' : String(answer).trim();
  if (!name || name === old) return;
  const to = joinSibling(path, name);
  const inTheWay = pathKey(TovraPaths.normalizeDir(to)) === pathKey(TovraPaths.normalizeDir(path)) ? null : tabAtOrUnder(to);
  if (inTheWay) {
    reportRenameFailure('「' + TovraPaths.basename(inTheWay.path) + '」のタブが新しい名前の場所を開いています。閉じてからやり直してください');
    return;
  }
  try {
    await invoke('rename_path', { from: path, to });
  } catch (error) {
    reportRenameFailure(errorMessage(error));
    return;
  }
  retargetTabs(path, to);
  await refreshTree();
  revealRenamedRow(TovraPaths.basename(to));
  const message = '名前を変更しました: ' + name;
  setStatus(message);
  TovraUI.toast(message);
}

// ---- new file and folder

async function uniqueNewName(dirPath) {
  let names = new Set();
  try {
    const entries = await invoke('list_dir', { path: dirPath });
    names = new Set(entries.map((entry) => String(entry.name).toLowerCase()));
  } catch (_) {
    // an unreadable folder proposes the plain name; creating it will tell
  }
  const first = NEW_MARKDOWN_STEM + '.md';
  if (!names.has(first.toLowerCase())) return first;
  for (let n = 2; n <= NEW_MARKDOWN_LAST; n += 1) {
    const name = NEW_MARKDOWN_STEM + ' (' + n + ').md';
    if (!names.has(name.toLowerCase())) return name;
  }
  return first;
}

function newItemPath(dirPath, name) {
  return TovraPaths.join(dirPath, name);
}

async function createMarkdownIn(dirPath) {
  const answer = await promptModal({
    title: '新規Markdownファイル', message: '作成するファイル名を入力してください。',
    defaultValue: await uniqueNewName(dirPath), okLabel: '作成',
  });
  let name = answer == null ? '' : String(answer).trim();
  if (!name) return;
  if (!MARKDOWN_NAME.test(name)) name += '.md';
  const path = newItemPath(dirPath, name);
  try {
    await invoke('create_markdown', { path });
  } catch (error) {
    setStatus('作成できませんでした: ' + errorMessage(error));
    return;
  }
  await refreshTree();
  await loadFile(path, { newTab: true });
  const tab = activeTab();
  if (tab && tab.path === path && !tab.editing) await setEditing(true);
  setStatus('作成しました: ' + name);
}

async function createFolderIn(dirPath) {
  const answer = await promptModal({
    title: '新規フォルダ', message: '作成するフォルダ名を入力してください。', defaultValue: '新しいフォルダ', okLabel: '作成',
  });
  const name = answer == null ? '' : String(answer).trim();
  if (!name) return;
  try {
    await invoke('create_folder', { path: newItemPath(dirPath, name) });
  } catch (error) {
    setStatus('作成できませんでした: ' + errorMessage(error));
    return;
  }
  await refreshTree();
  setStatus('フォルダを作成しました: ' + name);
}

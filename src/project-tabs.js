// Project tabs: one workspace per folder, with its own tabs, switched, moved, closed or detached.
/* global $, TovraClosedMemory, TovraPaths, TovraRecent, TovraSession, TovraViewers, TovraWindowing, activateTab, activeTab,
   bindBarItemButtons, confirmModal, createWorkspace, currentDir, dialogPaths, errorMessage, invoke,
   openDialog, renderBreadcrumb, setRoot, setSidebarVisible, setStatus, showContextMenu, showEmpty,
   sidebarVisible, stashActive, state, textSpan */
/* exported activateWorkspace, addWorkspace, destroyWorkspaceMedia, dropWorkspace, moveWorkspace,
   renderWsTabs */
'use strict';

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
  renderBreadcrumb();
}

async function activateWorkspace(index) {
  if (index < 0 || index >= state.workspaces.length || index === state.activeWs) return;
  stashActive();
  state.activeWs = index;
  const ws = state.ws;
  if (ws.rootDir) {
    await setRoot(ws.rootDir, { recordHistory: false, keepSidebarVisibility: true });
  } else {
    clearTreeView();
  }
  // The tree may have taken a while; another workspace may have been chosen meanwhile.
  if (state.ws !== ws) return;
  if (activeTab()) await activateTab(state.active, { stash: false });
  else showEmpty();
  renderWsTabs();
  TovraSession.schedule();
}

async function addWorkspace(folder) {
  if (typeof folder !== 'string' || !folder) return;
  stashActive();
  const ws = createWorkspace(TovraPaths.normalizeDir(folder));
  state.workspaces.push(ws);
  state.activeWs = state.workspaces.length - 1;
  await setRoot(ws.rootDir, { recordHistory: true, keepSidebarVisibility: true });
  setSidebarVisible(true);
  showEmpty();
  renderWsTabs();
  TovraSession.schedule();
}

async function openFolderAsNewWorkspace() {
  const start = currentDir();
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
  TovraSession.schedule();
}

// The workspace shown after the one at `closed` left a list that now holds `remaining`.
function workspaceIndexAfterClose(closed, active, remaining) {
  if (closed < active) return active - 1;
  if (closed === active) return Math.min(active, remaining - 1);
  return active;
}

function currentSidebarVisible() {
  return Boolean(sidebarVisible());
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
  for (const tab of ws.tabs) TovraViewers.destroy(tab.uid);
  TovraClosedMemory.tabsClosed();
}

// Leaves a window that has lost its last workspace with a fresh empty one; the window stays open.
function showFreshWorkspace() {
  state.workspaces.push(createWorkspace());
  state.activeWs = state.workspaces.length - 1;
  clearTreeView();
  setSidebarVisible(false);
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
  TovraSession.schedule();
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
  if (ws.rootDir || ws.tabs.length > 0) {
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
  try {
    await invoke('open_secondary_window', { payload: { type: 'adopt', payload: TovraWindowing.serializeWorkspace(ws) } });
  } catch (error) {
    setStatus('切り離しに失敗しました: ' + errorMessage(error));
    return;
  }
  await TovraWindowing.removeTransferredWorkspace(ws.id);
}

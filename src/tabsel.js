// Selecting several file tabs with Ctrl and Shift clicks, as in a file manager, so that they can be
// closed, grouped, moved or dragged together. The selection belongs to its workspace and is never
// saved or sent to another window.
/* global $, DEFAULT_GROUP_NAME, TovraPaths, TovraWindowing, addTabsToGroup, addTabsToNewGroup, closeTab,
   copyToClipboard, folderNameOf, isUiBlocked, renderTabs, setStatus, showContextMenu, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const STATUS_SUFFIX = ' 個のタブを選択中（そのままドラッグでまとめて切り離し／右クリックで一括操作）';
  let screenOrder = [];
  let statusShown = '';

  function workspace() {
    const ws = state.ws;
    if (!ws) return null;
    if (!Array.isArray(ws.selUids)) ws.selUids = [];
    if (ws.selAnchor === undefined) ws.selAnchor = null;
    return ws;
  }

  function setOrder(uids) {
    screenOrder = Array.from(uids || []);
  }

  function has(uid) {
    const ws = workspace();
    return Boolean(ws) && ws.selUids.includes(uid);
  }

  function tabs() {
    const ws = workspace();
    if (!ws) return [];
    const chosen = new Set(ws.selUids);
    return ws.tabs.filter((tab) => chosen.has(tab.uid));
  }

  function size() {
    return tabs().length;
  }

  // Only this module's own text is taken back, so a message someone else put there meanwhile stays.
  function updateStatus() {
    const count = size();
    const field = $('status-info');
    if (count >= 2) {
      statusShown = count + STATUS_SUFFIX;
      setStatus(statusShown);
      return;
    }
    if (statusShown && field && field.textContent === statusShown) setStatus('');
    statusShown = '';
  }

  function prune() {
    const ws = workspace();
    if (!ws) return;
    const alive = new Set(ws.tabs.map((tab) => tab.uid));
    ws.selUids = ws.selUids.filter((uid) => alive.has(uid));
    if (ws.selAnchor != null && !alive.has(ws.selAnchor)) ws.selAnchor = null;
    updateStatus();
  }

  function clear(render) {
    const ws = workspace();
    const had = Boolean(ws) && ws.selUids.length > 0;
    if (ws) {
      ws.selUids = [];
      ws.selAnchor = null;
    }
    updateStatus();
    if (render && had) renderTabs();
    return had;
  }

  function toggle(uid) {
    const ws = workspace();
    if (!ws) return;
    const at = ws.selUids.indexOf(uid);
    if (at >= 0) ws.selUids.splice(at, 1);
    else ws.selUids.push(uid);
    ws.selAnchor = uid;
  }

  // Ranges run in screen order, so a collapsed group's hidden members are never swept in.
  function selectRange(uid, additive) {
    const ws = workspace();
    if (!ws) return;
    const active = ws.tabs[ws.active];
    const anchor = ws.selAnchor != null && screenOrder.includes(ws.selAnchor) ? ws.selAnchor : active ? active.uid : null;
    const from = screenOrder.indexOf(anchor);
    const to = screenOrder.indexOf(uid);
    if (from < 0 || to < 0) {
      ws.selUids = [uid];
      ws.selAnchor = uid;
      return;
    }
    const range = screenOrder.slice(Math.min(from, to), Math.max(from, to) + 1);
    ws.selUids = additive ? [...ws.selUids, ...range.filter((u) => !ws.selUids.includes(u))] : range;
    if (ws.selAnchor == null) ws.selAnchor = anchor;
  }

  function handleClick(event, uid) {
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.shiftKey) selectRange(uid, ctrl);
    else if (ctrl) toggle(uid);
    else {
      clear(false);
      return false;
    }
    renderTabs();
    updateStatus();
    return true;
  }

  function contextTarget(uid) {
    if (size() >= 2 && has(uid)) return true;
    clear(true);
    return false;
  }

  // The parent folder all selected tabs share, else the plain default.
  function sharedFolderName(list) {
    const keys = new Set(list.map((tab) => TovraPaths.pathKey(TovraPaths.parentDir(tab.path))));
    if (keys.size !== 1) return DEFAULT_GROUP_NAME;
    return folderNameOf(list[0].path);
  }

  async function addSelectionToNewGroup() {
    const list = tabs();
    if (list.length === 0) return;
    const group = await addTabsToNewGroup(list, sharedFolderName(list));
    if (group) clear(true);
  }

  function assignSelectionToGroup(groupId) {
    addTabsToGroup(tabs().map((tab) => tab.uid), groupId);
    clear(true);
  }

  // From the highest index down, so that every index still names its tab when its turn comes.
  async function closeWhere(pick) {
    const doomed = state.tabs.filter(pick);
    for (let i = doomed.length - 1; i >= 0; i--) {
      const at = state.tabs.indexOf(doomed[i]);
      if (at >= 0) await closeTab(at);
    }
    clear(true);
  }

  function closeSelectedTabs() {
    const chosen = new Set(tabs());
    return closeWhere((tab) => chosen.has(tab));
  }

  function closeUnselectedTabs() {
    const chosen = new Set(tabs());
    return closeWhere((tab) => !chosen.has(tab));
  }

  function windowTitle(entry) {
    return entry.title || entry.label;
  }

  async function otherWindows() {
    try {
      return await TovraWindowing.otherWindows();
    } catch (_) {
      return [];
    }
  }

  async function showSelectionContextMenu(x, y) {
    const list = tabs();
    const n = list.length;
    const windows = await otherWindows();
    const separator = { separator: true };
    const picked = () => tabs();
    showContextMenu([
      { label: '選択した ' + n + ' 個のタブを新しいウィンドウへ切り離す', onClick: () => TovraWindowing.detachTabsToNewWindow(picked()) },
      ...windows.map((entry) => ({
        label: '選択した ' + n + ' 個をウィンドウ「' + windowTitle(entry) + '」へ移動',
        onClick: () => TovraWindowing.sendTabsToWindow(entry.label, picked()),
      })),
      separator,
      { label: '選択した ' + n + ' 個を新しいグループに追加', onClick: addSelectionToNewGroup },
      ...state.groups.map((group) => ({
        label: '選択した ' + n + ' 個をグループ「' + group.name + '」に追加',
        onClick: () => assignSelectionToGroup(group.id),
      })),
      separator,
      { label: '選択した ' + n + ' 個のタブを閉じる', onClick: closeSelectedTabs },
      { label: '選択していないタブを閉じる', onClick: closeUnselectedTabs },
      separator,
      // The platform's own line end between the paths.
      { label: 'パスをコピー', onClick: () => copyToClipboard(picked().map((tab) => tab.path).join('\n'), 'パス') },
      { label: '選択を解除 (Esc)', onClick: () => clear(true) },
    ], x, y);
  }

  function init() {
    const bar = $('tabbar');
    if (bar) {
      bar.addEventListener('click', (event) => {
        if (event.target.closest('.tab, .tab-group')) return;
        clear(true);
      });
    }
    // Other Escape handlers still run: the key's default is left alone.
    window.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || isUiBlocked()) return;
      clear(true);
    });
  }

  const TovraTabSel = {
    init, setOrder, has, tabs, size, prune, clear, handleClick, contextTarget, selectRange, toggle,
    showSelectionContextMenu, addSelectionToNewGroup, assignSelectionToGroup, closeSelectedTabs, closeUnselectedTabs,
  };
  root.TovraTabSel = TovraTabSel;
  // The tab menu opens this one by its plain name.
  root.showSelectionContextMenu = showSelectionContextMenu;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraTabSel;
})(typeof window !== 'undefined' ? window : globalThis);

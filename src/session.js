// The window's session: what it shows (workspaces, tab paths, groups, the compare pane, its bounds),
// handed to the native side a moment after every change and at once when the window loses focus, and
// put back at the next start. No document text is stored; restored tabs are read when first shown.
/* global TovraPaths, TovraRecent, TovraSplit, TovraTheme, TovraTypes, TovraUI, activateTab, activeTab,
   createWorkspace, invoke, loadFile, makeLazyTab, renderWsTabs, setRoot, setSidebarVisible, showEmpty,
   sidebarVisible, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const SAVE_DELAY_MS = 1200;
  // Should a restore hang, saving must not stay switched off for the rest of the page's life.
  const RESTORE_WATCHDOG_MS = 20000;
  const MAIN_LABEL = 'main';

  let saveTimer = 0;
  // True while a snapshot is being applied: a half-built window must never overwrite its stored state.
  let restoring = false;
  let failureShown = false;
  // Set once the window has given up its stored session (it closes itself): nothing is saved after.
  let stopped = false;
  // The window's place as last asked: a save on leaving cannot wait for the shell's answer.
  let lastBounds = null;

  function shellWindow() {
    return root.tovraShell && root.tovraShell.window ? root.tovraShell.window : null;
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function snapshot() {
    return {
      v: 1,
      activeWs: state.activeWs,
      sidebar: Boolean(sidebarVisible()),
      split: TovraSplit.snapshot(),
      workspaces: state.workspaces.map((ws) => ({
        rootDir: ws.rootDir || null,
        active: ws.active,
        groups: ws.groups.map((g) => ({ id: g.id, name: g.name, color: g.color, collapsed: Boolean(g.collapsed) })),
        tabs: ws.tabs.map((tab) => ({ path: tab.path, groupId: tab.groupId == null ? null : tab.groupId })),
      })),
    };
  }

  async function windowBounds() {
    const win = shellWindow();
    if (!win || typeof win.outerPosition !== 'function' || typeof win.innerSize !== 'function') return null;
    try {
      const [position, size] = await Promise.all([win.outerPosition(), win.innerSize()]);
      lastBounds = { x: position.x, y: position.y, w: size.width, h: size.height };
      return lastBounds;
    } catch (_) {
      return null;
    }
  }

  function reportSaveFailure(error) {
    console.error('session save failed:', error);
    if (failureShown) return;
    failureShown = true;
    TovraUI.toast('セッションを保存できませんでした: ' + messageOf(error), { type: 'warn' });
  }

  async function update(data) {
    try {
      const answer = await invoke('session_update', { data });
      // The command answers its failure text rather than rejecting with it.
      if (typeof answer === 'string' && answer) reportSaveFailure(answer);
    } catch (error) {
      reportSaveFailure(error);
    }
  }

  async function send() {
    let data;
    try {
      data = snapshot();
      const bounds = await windowBounds();
      if (bounds) data.bounds = bounds;
    } catch (error) {
      reportSaveFailure(error);
      return;
    }
    await update(data);
  }

  // The page is going away: a save that is still waiting is sent now, in this turn, before the
  // page can be gone (with the last known bounds).
  function flush() {
    if (restoring || stopped || !saveTimer) return;
    cancelTimer();
    let data;
    try {
      data = snapshot();
    } catch (error) {
      reportSaveFailure(error);
      return;
    }
    if (lastBounds) data.bounds = lastBounds;
    update(data);
  }

  function cancelTimer() {
    if (saveTimer) root.clearTimeout(saveTimer);
    saveTimer = 0;
  }

  function schedule() {
    if (restoring || stopped) return;
    cancelTimer();
    saveTimer = root.setTimeout(() => {
      saveTimer = 0;
      send();
    }, SAVE_DELAY_MS);
  }

  async function saveNow() {
    if (restoring || stopped) return;
    cancelTimer();
    await send();
  }

  // The window is dropping its stored session before it closes: a save still waiting, or one on
  // leaving, would store it again.
  function stop() {
    stopped = true;
    cancelTimer();
  }

  // A stored index as an index into `count` items: a number is clamped into low .. count - 1, a
  // missing or broken one gives the fallback.
  function clampStoredIndex(value, low, count, fallback) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
    return Math.max(low, Math.min(count - 1, Math.trunc(value)));
  }

  function restoredTabs(stored) {
    const list = Array.isArray(stored.tabs) ? stored.tabs : [];
    return list
      .filter((entry) => entry && typeof entry.path === 'string' && entry.path)
      .map((entry) => makeLazyTab(entry.path, typeof entry.groupId === 'string' ? entry.groupId : null));
  }

  function restoredGroups(stored) {
    if (!Array.isArray(stored.groups)) return [];
    return stored.groups
      .filter((g) => g && typeof g.id === 'string')
      .map((g) => ({
        id: g.id,
        name: typeof g.name === 'string' ? g.name : '',
        color: typeof g.color === 'string' ? g.color : '',
        collapsed: Boolean(g.collapsed),
      }));
  }

  function restoredWorkspace(stored) {
    const rootDir = typeof stored.rootDir === 'string' && stored.rootDir ? stored.rootDir : null;
    const ws = createWorkspace(rootDir);
    ws.groups = restoredGroups(stored);
    ws.tabs = restoredTabs(stored);
    ws.active = clampStoredIndex(stored.active, -1, ws.tabs.length, ws.tabs.length > 0 ? 0 : -1);
    if (rootDir) {
      ws.navHistory = [rootDir];
      ws.navIndex = 0;
    }
    return ws;
  }

  async function applySnapshot(snap) {
    restoring = true;
    const watchdog = root.setTimeout(() => {
      restoring = false;
      console.error('session restore watchdog: restoring flag cleared');
    }, RESTORE_WATCHDOG_MS);
    try {
      const stored = snap && Array.isArray(snap.workspaces) ? snap.workspaces : [];
      const added = stored.filter((entry) => entry && typeof entry === 'object').map(restoredWorkspace);
      if (added.length === 0) return;
      const before = state.workspaces.length;
      state.workspaces.push(...added);
      state.activeWs = before + clampStoredIndex(snap.activeWs, 0, added.length, 0);
      const ws = state.ws;
      if (ws.rootDir) {
        await setRoot(ws.rootDir, { recordHistory: false, keepSidebarVisibility: true });
      }
      setSidebarVisible(snap.sidebar !== false && Boolean(ws.rootDir));
      if (activeTab()) await activateTab(state.active, { stash: false });
      else showEmpty();
      renderWsTabs();
      if (snap.split) {
        try {
          await TovraSplit.restore(snap.split);
        } catch (_) {
          // the main body is already settled; a pane that cannot come back stays closed
        }
      }
    } finally {
      root.clearTimeout(watchdog);
      restoring = false;
    }
  }

  function hasContent(snap) {
    return Boolean(snap) && Array.isArray(snap.workspaces) &&
      snap.workspaces.some((ws) => ws && (ws.rootDir || (Array.isArray(ws.tabs) && ws.tabs.length > 0)));
  }

  // The arguments that reopen another window of the last run where it was. The stored size is in
  // physical pixels; the new window is sized in logical ones.
  function reopenArgs(label, snap, ratio) {
    const args = { payload: { type: 'session', snapshot: snap, prevLabel: label } };
    const bounds = snap.bounds;
    if (bounds && typeof bounds === 'object') {
      if (Number.isFinite(bounds.x) && Number.isFinite(bounds.y)) {
        args.x = bounds.x;
        args.y = bounds.y;
      }
      if (Number.isFinite(bounds.w) && bounds.w !== 0) args.width = bounds.w / ratio;
      if (Number.isFinite(bounds.h) && bounds.h !== 0) args.height = bounds.h / ratio;
    }
    return args;
  }

  function restoreEnabled() {
    return TovraTheme.getSetting('restoreSession', true) !== false;
  }

  async function restore() {
    if (!restoreEnabled()) return false;
    let stored;
    try {
      stored = await invoke('session_load');
    } catch (_) {
      return false;
    }
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return false;
    let restored = false;
    const own = stored[MAIN_LABEL];
    if (own && Array.isArray(own.workspaces) && own.workspaces.length > 0) {
      await applySnapshot(own);
      restored = true;
    }
    const ratio = Number(root.devicePixelRatio) > 0 ? Number(root.devicePixelRatio) : 1;
    for (const [label, snap] of Object.entries(stored)) {
      if (label === MAIN_LABEL || !hasContent(snap)) continue;
      try {
        await invoke('open_secondary_window', reopenArgs(label, snap, ratio));
        restored = true;
      } catch (_) {
        // its entry stays in the file for the next start
      }
    }
    return restored;
  }

  // ---- Closed tabs and recently used files of this page

  const CLOSED_STACK_MAX = 20;
  const RECENTS_KEY = 'tovra2.recents';
  const RECENTS_MAX = 12;
  const EMPTY_RECENTS_SHOWN = 8;


  function rememberClosed(path) {
    if (!path) return;
    const stack = state.closedTabs;
    stack.push(path);
    if (stack.length > CLOSED_STACK_MAX) stack.splice(0, stack.length - CLOSED_STACK_MAX);
    // Kept natively too, so that it can also be found after a restart.
    TovraRecent.recordClosedTab(path);
  }

  async function reopenClosed() {
    let path = state.closedTabs.pop() || null;
    if (!path) path = await TovraRecent.takeLatestClosedTab();
    if (!path) {
      TovraUI.toast('復元できる閉じたタブはありません');
      return;
    }
    TovraRecent.forgetClosedTab(path);
    await loadFile(path, { newTab: true });
  }

  function storage() {
    try {
      return root.localStorage || null;
    } catch (_) {
      return null;
    }
  }

  function recentFiles() {
    try {
      const list = JSON.parse(storage().getItem(RECENTS_KEY) || '[]');
      return Array.isArray(list) ? list.filter((path) => typeof path === 'string' && path) : [];
    } catch (_) {
      return [];
    }
  }

  function addRecent(path) {
    if (!path) return;
    const key = TovraPaths.pathKey(path);
    const list = [path, ...recentFiles().filter((p) => TovraPaths.pathKey(p) !== key)].slice(0, RECENTS_MAX);
    try {
      storage().setItem(RECENTS_KEY, JSON.stringify(list));
    } catch (_) {
      // A full or missing storage only loses the list on the empty screen.
    }
    renderEmptyRecents();
  }

  function renderEmptyRecents() {
    const box = root.document.getElementById('empty-recents');
    if (!box) return;
    const list = recentFiles().slice(0, EMPTY_RECENTS_SHOWN);
    if (list.length === 0) {
      box.replaceChildren();
      return;
    }
    const title = root.document.createElement('div');
    title.className = 'recents-title';
    title.textContent = '最近使ったファイル';
    const buttons = list.map((path) => {
      const button = root.document.createElement('button');
      button.type = 'button';
      button.className = 'recent-item';
      button.textContent = TovraTypes.iconFor(TovraTypes.kindOf(path)) + ' ' + TovraPaths.basename(path);
      button.title = path;
      button.addEventListener('click', () => loadFile(path, { newTab: true }));
      return button;
    });
    box.replaceChildren(title, ...buttons);
  }

  let started = false;

  function init() {
    if (started) return;
    started = true;
    // A forced shutdown after the user left the window then loses nothing.
    root.addEventListener('blur', () => { saveNow(); });
    // Closing the window or reloading the page loses no change of the last moments.
    root.addEventListener('beforeunload', flush);
    root.addEventListener('pagehide', flush);
  }

  const TovraSession = {
    init,
    schedule,
    saveNow,
    flush,
    stop,
    restore,
    applySnapshot,
    snapshot,
    isRestoring: () => restoring,
    clampStoredIndex,
    reopenArgs,
    rememberClosed,
    reopenClosed,
    addRecent,
    recentFiles,
    renderEmptyRecents,
  };

  root.TovraSession = TovraSession;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraSession;
})(typeof window !== 'undefined' ? window : globalThis);

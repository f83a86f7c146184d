// How a window fills itself at start, and how tabs, groups and whole workspaces move between windows.
// Transfers are two-phase: the receiver gets the tabs first, and the sender lets them go only once the
// native side has accepted the hand-over, so a failure leaves them in both windows, never in neither.
/* global $, TovraClosedMemory, TovraPaths, TovraSanitize, TovraSession, TovraTabSel, TovraTypes, TovraUI, TovraViewers,
   activateTab, activateWorkspace, activeTab, cleanupEmptyGroups, createWorkspace, destroyWorkspaceMedia,
   dropWorkspace, ensureWorkspace, invoke, listen, loadFile, makeLazyTab, makeTab, openExternal, pathKey,
   setRoot, setStatus, showEmpty, stashActive, state, viewer */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MAIN_LABEL = 'main';
  const APP_TITLE = 'Tovra2';
  const ANCHOR_TRIES = 40;
  const ANCHOR_RETRY_MS = 100;
  // Images that load after the first scroll may push the target down; one more scroll settles it.
  const ANCHOR_SETTLE_MS = 700;

  function shellWindow() {
    return root.tovraShell && root.tovraShell.window ? root.tovraShell.window : null;
  }

  function ownLabel() {
    const win = shellWindow();
    return win && typeof win.label === 'string' ? win.label : '';
  }

  function isMain() {
    return ownLabel() === MAIN_LABEL;
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function warn(text) {
    TovraUI.toast(text, { type: 'warn' });
  }

  function schedule() {
    TovraSession.schedule();
  }

  // ---- adoptions run one at a time, and not before the window has been filled

  let releaseBootHold = null;
  let adoptionChain = new Promise((resolve) => { releaseBootHold = resolve; });

  function enqueue(job) {
    const run = adoptionChain.then(job);
    adoptionChain = run.catch(() => {});
    return run;
  }

  function openBootHold() {
    if (releaseBootHold) releaseBootHold();
    releaseBootHold = null;
  }

  // ---- serialising (sender)

  function copyGroup(group) {
    return { id: group.id, name: group.name, color: group.color, collapsed: Boolean(group.collapsed) };
  }

  function serializeTabData(tab) {
    // The active tab's latest unsaved text is still only in the editor.
    if (tab === activeTab()) stashActive();
    const dirty = Boolean(tab.dirty);
    return {
      path: tab.path,
      kind: tab.kind,
      dirty,
      editing: Boolean(tab.editing),
      scroll: Number.isFinite(tab.scroll) ? tab.scroll : 0,
      groupId: tab.groupId == null ? null : tab.groupId,
      content: dirty ? tab.content : null,
      savedContent: dirty ? tab.savedContent : null,
    };
  }

  // `from` names the sending window, so that a receiver that has to keep its own conflicting edit can
  // hand the sender's edit back instead of dropping it.
  function serializeFileTab(tab) {
    return { type: 'file-tab', tab: serializeTabData(tab), from: ownLabel() };
  }

  function serializeFileTabs(tabs) {
    const ids = new Set(tabs.map((tab) => tab.groupId).filter((id) => id != null));
    return {
      type: 'file-tabs',
      tabs: tabs.map(serializeTabData),
      groups: state.groups.filter((group) => ids.has(group.id)).map(copyGroup),
      from: ownLabel(),
    };
  }

  function serializeWorkspace(ws) {
    return {
      type: 'workspace',
      ws: {
        rootDir: ws.rootDir || null,
        active: ws.active,
        groups: ws.groups.map(copyGroup),
        navHistory: ws.navHistory.slice(),
        navIndex: ws.navIndex,
        tabs: ws.tabs.map(serializeTabData),
      },
    };
  }

  // ---- adopting (receiver)

  // Tabs of this window whose transfer is under way, and those of them that got an edit back.
  const leaving = new Set();
  const handedBack = new Set();

  function hasText(sent) {
    return Boolean(sent.dirty) && typeof sent.content === 'string';
  }

  function materializeTab(sent) {
    if (!sent || typeof sent.path !== 'string' || !sent.path) throw new Error('タブのパスがありません');
    const groupId = typeof sent.groupId === 'string' ? sent.groupId : null;
    const scroll = Number.isFinite(sent.scroll) ? sent.scroll : 0;
    if (!hasText(sent)) {
      const lazy = makeLazyTab(sent.path, groupId);
      lazy.scroll = scroll;
      return lazy;
    }
    const tab = makeTab(sent.path, typeof sent.kind === 'string' && sent.kind ? sent.kind : undefined);
    tab.content = sent.content;
    tab.savedContent = typeof sent.savedContent === 'string' ? sent.savedContent : sent.content;
    tab.dirty = true;
    tab.editing = Boolean(sent.editing);
    tab.scroll = scroll;
    if (groupId !== null) tab.groupId = groupId;
    return tab;
  }

  // Folds an incoming tab into the open tab of the same file. Answers "unchanged", "taken" or
  // "conflict" (both hold different unsaved texts: the open tab keeps its own).
  function mergeIncoming(open, sent) {
    if (!hasText(sent)) return 'unchanged';
    if (open.dirty && open.content !== sent.content) return 'conflict';
    open.content = sent.content;
    if (typeof sent.savedContent === 'string') open.savedContent = sent.savedContent;
    open.dirty = true;
    open.editing = Boolean(sent.editing);
    open.lazy = false;
    open.renderCache = null;
    return 'taken';
  }

  function openTabIndexFor(path) {
    const key = pathKey(path);
    return state.tabs.findIndex((tab) => pathKey(tab.path) === key);
  }

  // One incoming tab into the active workspace: merged into the open tab of its file, or appended.
  // Answers the index it ended at and whether its edit had to be refused.
  function placeIncoming(sent) {
    const tab = materializeTab(sent);
    const at = openTabIndexFor(tab.path);
    if (at < 0) {
      state.tabs.push(tab);
      return { index: state.tabs.length - 1, conflict: false };
    }
    const open = state.tabs[at];
    // An edit handed back while this tab is still on its way out: the tab now holds that edit and
    // must stay when the outgoing transfer completes.
    if (leaving.has(open.uid) && hasText(sent)) handedBack.add(open.uid);
    return { index: at, conflict: mergeIncoming(open, sent) === 'conflict' };
  }

  async function rootAtFolderOf(path) {
    if (state.rootDir) return;
    await setRoot(TovraPaths.parentDir(path));
  }

  // The edits this window could not take go back to the window that sent them; when that window has
  // gone (it closed itself once it was empty), they open in a window of their own.
  async function returnRefused(payload, refused) {
    if (refused.length === 0) return;
    const groupIds = new Set(refused.map((sent) => sent.groupId).filter((id) => id != null));
    const back = {
      type: 'file-tabs',
      tabs: refused,
      groups: Array.isArray(payload.groups) ? payload.groups.filter((group) => group && groupIds.has(group.id)) : [],
    };
    const from = typeof payload.from === 'string' ? payload.from : '';
    if (from && from !== ownLabel()) {
      try {
        await invoke('send_tab_to_window', { label: from, payload: back });
        warn('このウィンドウ側の未保存編集を優先しました(移送側の編集は元のウィンドウに戻しました)');
        return;
      } catch (_) {
        // the sender has gone; fall through to a window of their own
      }
    }
    await invoke('open_secondary_window', { payload: { type: 'adopt', payload: back } });
    warn('このウィンドウ側の未保存編集を優先しました(移送側の編集は新しいウィンドウで開きました)');
  }

  async function adoptFileTabs(payload, list) {
    if (!Array.isArray(list) || list.length === 0) return [];
    stashActive();
    ensureWorkspace();
    const ws = state.ws;
    if (Array.isArray(payload.groups)) mergeGroups(ws, payload.groups);
    const refused = [];
    let lastTab = null;
    let firstPath = null;
    try {
      for (const sent of list) {
        const placed = placeIncoming(sent);
        if (placed.conflict) refused.push(sent);
        if (firstPath === null) firstPath = sent.path;
        lastTab = ws.tabs[placed.index];
      }
    } finally {
      // Only the last one is shown, so the others stay unread.
      if (lastTab && state.ws === ws) {
        await activateTab(ws.tabs.indexOf(lastTab), { stash: false });
        if (firstPath) await rootAtFolderOf(firstPath);
        schedule();
      }
    }
    return refused;
  }

  // Groups the workspace does not have yet are added as copies; one with the same id stays as it is.
  function mergeGroups(ws, groups) {
    const known = new Set(ws.groups.map((group) => group.id));
    for (const group of groups) {
      if (!group || typeof group.id !== 'string' || known.has(group.id)) continue;
      known.add(group.id);
      ws.groups.push(copyGroup({
        id: group.id,
        name: typeof group.name === 'string' ? group.name : '',
        color: typeof group.color === 'string' ? group.color : '',
        collapsed: group.collapsed,
      }));
    }
  }

  function clampIndex(value, low, high, fallback) {
    if (!Number.isFinite(value)) return fallback;
    return Math.max(low, Math.min(high, Math.trunc(value)));
  }

  function isFreshWindow() {
    return state.workspaces.length === 1 && !state.workspaces[0].rootDir && state.workspaces[0].tabs.length === 0;
  }

  async function adoptWorkspace(sent) {
    stashActive();
    const rootDir = typeof sent.rootDir === 'string' && sent.rootDir ? sent.rootDir : null;
    const ws = createWorkspace(rootDir);
    ws.groups = Array.isArray(sent.groups) ? sent.groups.filter((g) => g && typeof g.id === 'string').map(copyGroup) : [];
    ws.navHistory = Array.isArray(sent.navHistory)
      ? sent.navHistory.filter((p) => typeof p === 'string')
      : (rootDir ? [rootDir] : []);
    ws.navIndex = Number.isInteger(sent.navIndex) ? sent.navIndex : ws.navHistory.length - 1;
    ws.tabs = (Array.isArray(sent.tabs) ? sent.tabs : []).map(materializeTab);
    ws.active = clampIndex(sent.active, -1, ws.tabs.length - 1, ws.tabs.length > 0 ? 0 : -1);
    if (isFreshWindow()) state.workspaces.splice(0, 1);
    state.workspaces.push(ws);
    state.activeWs = -1;
    await activateWorkspace(state.workspaces.length - 1);
    schedule();
  }

  // `confirm` tells the sender that it may let go; it runs only when everything was taken, so a
  // failure half-way leaves the tabs with the sender too (in both windows rather than in neither).
  // Refused edits go back only after that, once the sender has let go of its copy.
  async function adoptNow(payload, confirm = async () => {}) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
    let refused = [];
    try {
      if (payload.type === 'file-tab' && payload.tab) refused = await adoptFileTabs(payload, [payload.tab]);
      else if (payload.type === 'file-tabs') refused = await adoptFileTabs(payload, payload.tabs);
      else if (payload.type === 'workspace' && payload.ws) await adoptWorkspace(payload.ws);
      else return;
    } catch (error) {
      warn('タブの受け入れに失敗しました: ' + messageOf(error));
      return;
    }
    await confirm();
    try {
      await returnRefused(payload, refused);
    } catch (error) {
      warn('タブの受け入れに失敗しました: ' + messageOf(error));
    }
  }

  function adoptPayload(payload) {
    return enqueue(() => adoptNow(payload));
  }

  // A hand-over from the native side comes as {id, payload}, by event and again in the list of
  // what is still waiting; each id is adopted once and then confirmed.
  const seenHandoffs = new Set();

  function receiveHandoff(entry) {
    if (seenHandoffs.has(entry.id)) return Promise.resolve();
    seenHandoffs.add(entry.id);
    return enqueue(() => adoptNow(entry.payload, () => invoke('ack_adopt_tab', { id: entry.id }).catch(() => false)));
  }

  function isHandoff(data) {
    return Boolean(data) && typeof data === 'object' && Number.isInteger(data.id) && 'payload' in data;
  }

  function onAdoptEvent(event) {
    const data = event ? event.payload : null;
    if (isHandoff(data)) receiveHandoff(data);
    else adoptPayload(data);
  }

  // ---- letting go (sender)

  function hasContent(ws) {
    return Boolean(ws.rootDir) || ws.tabs.length > 0;
  }

  async function closeSelf() {
    TovraSession.stop();
    try {
      await invoke('session_remove', { label: ownLabel() });
    } catch (_) {
      // the window closes anyway; its entry is dropped when it is found gone
    }
    const win = shellWindow();
    if (win) win.close();
  }

  // A window made for tabs roots its sidebar at their folder, so once its last tab has gone it holds
  // only that folder: it counts as empty then. A window with several projects keeps its folders.
  function isEmptyWindow() {
    if (state.workspaces.length <= 1) return state.workspaces.every((ws) => ws.tabs.length === 0);
    return !state.workspaces.some(hasContent);
  }

  // "main" never closes itself; another window that holds nothing any more does, after dropping its
  // snapshot, so it is neither reopened at the next start nor listed among closed windows.
  async function maybeCloseEmptyWindow() {
    if (isMain() || !isEmptyWindow()) return false;
    await closeSelf();
    return true;
  }

  async function removeTransferredTabs(uids) {
    const gone = new Set(uids);
    if (gone.size === 0) return;
    stashActive();
    const shown = state.ws;
    let shownChanged = false;
    for (const ws of state.workspaces) {
      const activeTabBefore = ws.tabs[ws.active] || null;
      const leaving = ws.tabs.filter((tab) => gone.has(tab.uid));
      if (leaving.length === 0) continue;
      for (const tab of leaving) TovraViewers.destroy(tab.uid);
      TovraClosedMemory.tabsClosed();
      const oldActive = ws.active;
      ws.tabs = ws.tabs.filter((tab) => !gone.has(tab.uid));
      const still = activeTabBefore ? ws.tabs.indexOf(activeTabBefore) : -1;
      ws.active = still >= 0 ? still : Math.min(oldActive, ws.tabs.length - 1);
      cleanupEmptyGroups(ws);
      if (ws === shown) shownChanged = true;
    }
    TovraTabSel.prune();
    if (shownChanged) {
      if (activeTab()) await activateTab(state.active, { stash: false });
      else showEmpty();
    }
    schedule();
    await maybeCloseEmptyWindow();
  }

  function removeTransferredTab(uid) {
    return removeTransferredTabs([uid]);
  }

  async function removeTransferredWorkspace(id) {
    const ws = state.workspaces.find((w) => w.id === id);
    if (!ws) return;
    stashActive();
    if (!isMain() && state.workspaces.length === 1) {
      destroyWorkspaceMedia(ws);
      state.workspaces.splice(0, 1);
      state.activeWs = -1;
      await closeSelf();
      return;
    }
    await dropWorkspace(ws);
    schedule();
    await maybeCloseEmptyWindow();
  }

  // ---- menu transfers

  async function otherWindows() {
    try {
      const list = await invoke('list_windows');
      const own = ownLabel();
      return Array.isArray(list) ? list.filter((entry) => entry && entry.label !== own) : [];
    } catch (_) {
      return [];
    }
  }

  // Runs `call` with the tabs marked as leaving; answers the call's answer and the uids of those that
  // got an edit handed back meanwhile, which must stay here whatever the call did.
  async function whileLeaving(uids, call) {
    for (const uid of uids) leaving.add(uid);
    try {
      const answer = await call();
      return { answer, kept: uids.filter((uid) => handedBack.has(uid)) };
    } finally {
      for (const uid of uids) {
        leaving.delete(uid);
        handedBack.delete(uid);
      }
    }
  }

  function without(uids, kept) {
    return uids.filter((uid) => !kept.includes(uid));
  }

  async function transfer(call, failurePrefix, tabs, successText) {
    if (tabs.length === 0) return false;
    const uids = tabs.map((tab) => tab.uid);
    let kept;
    try {
      ({ kept } = await whileLeaving(uids, call));
    } catch (error) {
      warn(failurePrefix + messageOf(error));
      return false;
    }
    await removeTransferredTabs(without(uids, kept));
    if (successText) TovraUI.toast(successText);
    return true;
  }

  // ---- drops outside the window

  // The native side places the payload in the window under the cursor or in a new one, or answers
  // "none" when the cursor is over this window. Answers the action and the uids to keep, or null
  // when the drop failed (nothing moved; the warning is shown).
  async function dropAtCursor(payload, uids, failurePrefix) {
    let outcome;
    try {
      outcome = await whileLeaving(uids, () => invoke('drop_tab_at_cursor', { payload }));
    } catch (error) {
      warn(failurePrefix + messageOf(error));
      return null;
    }
    const action = outcome.answer && outcome.answer.action;
    const moved = action === 'transferred' || action === 'detached';
    return { action: moved ? action : 'none', moved, kept: outcome.kept };
  }

  // Answers "transferred", "detached", "none", or null when the drop failed.
  async function dropTabsAtCursor(tabs) {
    const list = Array.isArray(tabs) ? tabs : [];
    if (list.length === 0) return null;
    stashActive();
    const payload = list.length === 1 ? serializeFileTab(list[0]) : serializeFileTabs(list);
    const uids = list.map((tab) => tab.uid);
    const outcome = await dropAtCursor(payload, uids, 'タブの切り離しに失敗しました: ');
    if (!outcome) return null;
    if (outcome.moved) await removeTransferredTabs(without(uids, outcome.kept));
    return outcome.action;
  }

  // A project whose tab got an edit handed back while it was on its way stays, with those tabs only.
  async function dropWorkspaceAtCursor(ws) {
    if (!ws) return null;
    stashActive();
    const uids = ws.tabs.map((tab) => tab.uid);
    const outcome = await dropAtCursor(serializeWorkspace(ws), uids, 'プロジェクトの切り離しに失敗しました: ');
    if (!outcome) return null;
    if (outcome.moved && outcome.kept.length === 0) await removeTransferredWorkspace(ws.id);
    else if (outcome.moved) await removeTransferredTabs(without(uids, outcome.kept));
    return outcome.action;
  }

  function sendTabToWindow(label, tab) {
    if (!tab) return Promise.resolve(false);
    return transfer(() => invoke('send_tab_to_window', { label, payload: serializeFileTab(tab) }),
      '移動に失敗しました: ', [tab], null);
  }

  function sendTabsToWindow(label, tabs) {
    const list = Array.isArray(tabs) ? tabs : [];
    return transfer(() => invoke('send_tab_to_window', { label, payload: serializeFileTabs(list) }),
      '移動に失敗しました: ', list, list.length + ' 個のタブを別ウィンドウへ移動しました');
  }

  function detachTabToNewWindow(tab) {
    if (!tab) return Promise.resolve(false);
    return transfer(() => invoke('open_secondary_window', { payload: { type: 'adopt', payload: serializeFileTab(tab) } }),
      '切り離しに失敗しました: ', [tab], null);
  }

  function detachTabsToNewWindow(tabs) {
    const list = Array.isArray(tabs) ? tabs : [];
    return transfer(() => invoke('open_secondary_window', { payload: { type: 'adopt', payload: serializeFileTabs(list) } }),
      '切り離しに失敗しました: ', list, list.length + ' 個のタブを新しいウィンドウに切り離しました');
  }

  // ---- title

  function titleFor(tab, rootDir) {
    if (tab) return TovraPaths.basename(tab.path) + ' — ' + APP_TITLE;
    if (rootDir) return (TovraPaths.basename(rootDir) || rootDir) + ' — ' + APP_TITLE;
    return APP_TITLE;
  }

  function updateTitle() {
    const win = shellWindow();
    if (!win || typeof win.setTitle !== 'function') return;
    try {
      Promise.resolve(win.setTitle(titleFor(activeTab(), state.rootDir))).catch(() => {});
    } catch (_) {
      // a title that cannot be set changes nothing else
    }
  }

  // ---- incoming paths with anchors

  function squashBlanks(text) {
    return String(text).replace(/\s+/g, ' ').trim();
  }

  function splitLaunchString(value) {
    const at = value.indexOf('\n#');
    return at < 0 ? { path: value, anchor: '' } : { path: value.slice(0, at), anchor: value.slice(at + 2) };
  }

  function findAnchorTarget(anchor) {
    const windowed = root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
    const find = (body) => TovraSanitize.documentTarget(body, anchor);
    const named = windowed ? windowed.reach(anchor, find) : find(viewer);
    if (named) return named;
    const wanted = squashBlanks(anchor);
    if (windowed) {
      const heading = windowed.headings().find((h) => squashBlanks(h.text) === wanted);
      return heading ? windowed.headingElement(heading) : null;
    }
    for (const heading of viewer.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
      if (squashBlanks(heading.textContent) === wanted) return heading;
    }
    return null;
  }

  function revealTarget(target) {
    for (let node = target.parentElement; node; node = node.parentElement) {
      if (node.tagName === 'DETAILS') node.open = true;
    }
    target.scrollIntoView({ block: 'start' });
  }

  function scrollToAnchor(anchor) {
    return new Promise((resolve) => {
      let tries = 0;
      const attempt = () => {
        const target = findAnchorTarget(anchor);
        if (target) {
          revealTarget(target);
          root.setTimeout(() => target.scrollIntoView({ block: 'start' }), ANCHOR_SETTLE_MS);
          resolve(true);
          return;
        }
        tries += 1;
        if (tries >= ANCHOR_TRIES) {
          setStatus('見出し「' + anchor + '」が見つかりませんでした');
          resolve(false);
          return;
        }
        root.setTimeout(attempt, ANCHOR_RETRY_MS);
      };
      attempt();
    });
  }

  async function isFolder(path) {
    try {
      const facts = await invoke('stat_path', { path });
      return Boolean(facts && facts.is_dir);
    } catch (_) {
      return false;
    }
  }

  async function openIncomingPath(value) {
    if (typeof value !== 'string' || !value) return;
    const { path, anchor } = splitLaunchString(value);
    const help = $('product-dialog');
    if (help && help.open && typeof help.close === 'function') help.close();
    // A folder has no file kind of its own; it goes to the sidebar through loadFile, not to another
    // application.
    if (TovraTypes.kindOf(path) === 'other' && !(await isFolder(path))) {
      await openExternal(path);
      return;
    }
    await loadFile(path, { newTab: true });
    if (anchor) scrollToAnchor(anchor);
  }

  async function openIncomingReported(value) {
    try {
      await openIncomingPath(value);
    } catch (error) {
      setStatus('ファイルを開けませんでした: ' + messageOf(error));
    }
  }

  // ---- start

  async function takeOrNull(command) {
    try {
      return await invoke(command);
    } catch (_) {
      return null;
    }
  }

  async function fillMainWindow() {
    const launch = await takeOrNull('get_launch_file');
    try {
      await TovraSession.restore();
    } catch (_) {
      // a broken session leaves the window empty; the launch file still opens
    }
    if (launch) await openIncomingReported(launch);
  }

  async function applyWindowInit(init) {
    if (!init || typeof init !== 'object') return;
    if (init.type === 'open' && typeof init.path === 'string' && init.path) {
      await loadFile(init.path);
    } else if (init.type === 'adopt' && init.payload) {
      await adoptNow(init.payload);
    } else if (init.type === 'session' && init.snapshot) {
      await TovraSession.applySnapshot(init.snapshot);
      // Saved under this window's label before the old entry goes: a crash in between leaves the
      // snapshot stored twice rather than lost.
      await TovraSession.saveNow();
      if (typeof init.prevLabel === 'string' && init.prevLabel && init.prevLabel !== ownLabel()) {
        await invoke('session_remove', { label: init.prevLabel }).catch(() => {});
      }
    }
  }

  async function boot() {
    // Subscribed before anything is taken, so a hand-over sent meanwhile is not missed; what arrives
    // waits until the window has been filled.
    await listen('tovra2://adopt-tab', onAdoptEvent);
    await listen('tovra2://open-path', (event) => {
      enqueue(() => openIncomingReported(event ? event.payload : null));
    });
    const waiting = await takeOrNull('take_adopt_tabs');
    for (const entry of Array.isArray(waiting) ? waiting : []) if (isHandoff(entry)) receiveHandoff(entry);
    try {
      if (isMain()) await fillMainWindow();
      else await applyWindowInit(await takeOrNull('take_window_init'));
    } finally {
      openBootHold();
    }
    if (isMain()) {
      const requests = await takeOrNull('take_open_requests');
      for (const path of Array.isArray(requests) ? requests : []) await enqueue(() => openIncomingReported(path));
    }
    await adoptionChain;
    updateTitle();
  }

  const TovraWindowing = {
    boot,
    isMain,
    serializeFileTab,
    serializeFileTabs,
    serializeWorkspace,
    adoptPayload,
    removeTransferredTab,
    removeTransferredTabs,
    removeTransferredWorkspace,
    updateTitle,
    otherWindows,
    sendTabToWindow,
    sendTabsToWindow,
    detachTabToNewWindow,
    detachTabsToNewWindow,
    dropTabsAtCursor,
    dropWorkspaceAtCursor,
    // pieces the tests and the drag code reach
    mergeIncoming,
    splitLaunchString,
    titleFor,
    findAnchorTarget,
    openIncomingPath,
  };

  root.TovraWindowing = TovraWindowing;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraWindowing;
})(typeof window !== 'undefined' ? window : globalThis);

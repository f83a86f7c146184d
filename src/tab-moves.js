// Moving tabs in the bar by dragging: one tab, a block of tabs, a whole group; group membership
// follows where they land.
/* global TovraSession, addTabsToGroup, cleanupEmptyGroups, groupTabs, renderTabs, state */
/* exported dragMoveTab, dragTabsIntoGroup, moveGroupBlock, moveTabsBlock */
'use strict';

function afterTabMove() {
  renderTabs();
  TovraSession.schedule();
}

// Moves one tab in the array; the active index keeps naming the active tab.
function spliceTab(from, to) {
  const ws = state.ws;
  if (!ws || from === to || !ws.tabs[from] || to < 0 || to >= ws.tabs.length) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const [moved] = ws.tabs.splice(from, 1);
  ws.tabs.splice(to, 0, moved);
  ws.active = activeUid === null ? -1 : ws.tabs.findIndex((tab) => tab.uid === activeUid);
}

// The group both neighbours share; a missing neighbour counts as ungrouped.
function groupIdBetween(before, after) {
  if (!before || !after || before.groupId == null) return null;
  return before.groupId === after.groupId ? before.groupId : null;
}

function setTabGroup(tab, groupId) {
  if (groupId == null) delete tab.groupId;
  else tab.groupId = groupId;
}

// The tab lands at the target's index. It is a member only when it lands between two members of one
// group: at a group's edge or between two groups it leaves any group, so dragging past the last
// member is how a tab gets out.
function dragMoveTab(uid, targetUid) {
  const ws = state.ws;
  if (!ws || uid === targetUid) return;
  const from = ws.tabs.findIndex((tab) => tab.uid === uid);
  const to = ws.tabs.findIndex((tab) => tab.uid === targetUid);
  if (from < 0 || to < 0) return;
  const tab = ws.tabs[from];
  spliceTab(from, to);
  const groupId = groupIdBetween(ws.tabs[to - 1], ws.tabs[to + 1]);
  if ((tab.groupId == null ? null : tab.groupId) !== groupId) {
    setTabGroup(tab, groupId);
    cleanupEmptyGroups();
  }
  afterTabMove();
}

// Moves the block, in array order, before the target (to the end without one). An ungrouped block
// joins the group it lands inside; a block carrying any member keeps every membership as it was.
function moveTabsBlock(uids, targetUid, { keepGroup = false } = {}) {
  const ws = state.ws;
  if (!ws) return;
  const wanted = new Set(uids);
  const picked = ws.tabs.filter((tab) => wanted.has(tab.uid));
  if (picked.length === 0 || picked.length === ws.tabs.length || wanted.has(targetUid)) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const rest = ws.tabs.filter((tab) => !wanted.has(tab.uid));
  let at = targetUid == null ? -1 : rest.findIndex((tab) => tab.uid === targetUid);
  if (at < 0) at = rest.length;
  rest.splice(at, 0, ...picked);
  ws.tabs = rest;
  ws.active = activeUid === null ? -1 : rest.findIndex((tab) => tab.uid === activeUid);
  if (!keepGroup && picked.every((tab) => tab.groupId == null)) {
    const groupId = groupIdBetween(rest[at - 1], rest[at + picked.length]);
    for (const tab of picked) setTabGroup(tab, groupId);
    cleanupEmptyGroups();
  }
  afterTabMove();
}

function moveGroupBlock(groupId, targetUid) {
  const members = groupTabs(groupId).map((tab) => tab.uid);
  if (members.length === 0 || members.includes(targetUid)) return;
  moveTabsBlock(members, targetUid, { keepGroup: true });
}

function dragTabsIntoGroup(uids, groupId) {
  addTabsToGroup(uids, groupId);
}

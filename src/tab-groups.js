// Tab groups: their colours and names, adding and removing tabs, collapsing, closing a group.
/* global TovraPaths, TovraSession, TovraTypes, activateTab, activeTab, closeTabsWhere, currentDir,
   dialogPaths, loadFile, newId, openDialog, promptModal, renderTabs, state */
/* exported DEFAULT_GROUP_NAME, GROUP_COLORS, addGroupWithTab, addTabsToGroup, addTabsToNewGroup,
   addTabsToNewGroupNamed, assignTabToGroup, cleanupEmptyGroups, closeGroup, findGroup, folderNameOf,
   groupColorValue, groupTabs, normalizeGroups, openFileIntoGroup, removeTabFromGroup, renameGroup,
   setGroupColor, toggleGroupCollapsed, ungroup */
'use strict';

// The preset group colours; `name` is the swatch's tip in the group menu.
const GROUP_COLORS = [
  { name: 'グレー', color: '#5f6368' },
  { name: 'ブルー', color: '#1a73e8' },
  { name: 'レッド', color: '#d93025' },
  { name: 'イエロー', color: '#c88600' },
  { name: 'グリーン', color: '#188038' },
  { name: 'ピンク', color: '#d01884' },
  { name: 'パープル', color: '#8430ce' },
  { name: 'シアン', color: '#007b83' },
  { name: 'オレンジ', color: '#c26401' },
];
const DEFAULT_GROUP_NAME = 'グループ';
// Older sessions stored a group colour as one of the style sheet's variables.
const LEGACY_GROUP_COLOR = /^var\(--g[1-6]\)$/;

async function closeGroup(groupId) {
  await closeTabsWhere((tab) => tab.groupId !== groupId);
  cleanupEmptyGroups();
  renderTabs();
}

function findGroup(groupId) {
  return state.groups.find((group) => group.id === groupId) || null;
}

function groupTabs(groupId) {
  return state.tabs.filter((tab) => tab.groupId === groupId);
}

function cleanupEmptyGroups(ws = state.ws) {
  if (!ws || ws.groups.length === 0) return;
  const used = new Set(ws.tabs.map((tab) => tab.groupId).filter((id) => id != null));
  if (ws.groups.every((group) => used.has(group.id))) return;
  ws.groups = ws.groups.filter((group) => used.has(group.id));
}

// The bar order with every group's members gathered at its first member's place, keeping their order.
function groupedOrder(tabs) {
  const placed = new Set();
  const order = [];
  for (const tab of tabs) {
    if (tab.groupId == null) {
      order.push(tab);
    } else if (!placed.has(tab.groupId)) {
      placed.add(tab.groupId);
      for (const member of tabs) if (member.groupId === tab.groupId) order.push(member);
    }
  }
  return order;
}

function normalizeGroups() {
  const ws = state.ws;
  if (!ws) return;
  cleanupEmptyGroups(ws);
  const known = new Set(ws.groups.map((group) => group.id));
  for (const tab of ws.tabs) if ('groupId' in tab && !known.has(tab.groupId)) delete tab.groupId;
  if (ws.groups.length === 0) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const order = groupedOrder(ws.tabs);
  if (order.every((tab, index) => tab === ws.tabs[index])) return;
  ws.tabs = order;
  ws.active = order.findIndex((tab) => tab.uid === activeUid);
  const firstAt = (group) => {
    const at = order.findIndex((tab) => tab.groupId === group.id);
    return at < 0 ? order.length : at;
  };
  ws.groups = ws.groups.slice().sort((a, b) => firstAt(a) - firstAt(b));
}

// The first preset no group uses; with all nine in use, the preset the count points at.
function nextGroupColor(groups) {
  const used = new Set(groups.map((group) => group.color));
  const free = GROUP_COLORS.find((preset) => !used.has(preset.color));
  return free ? free.color : GROUP_COLORS[groups.length % GROUP_COLORS.length].color;
}

// What a group draws in. Only the presets and the older variables are taken: a colour comes from
// sessions and other windows, and anything else draws muted.
function groupColorValue(color) {
  const text = String(color || '');
  if (GROUP_COLORS.some((preset) => preset.color === text) || LEGACY_GROUP_COLOR.test(text)) return text;
  return 'var(--muted)';
}

function afterGroupChange() {
  cleanupEmptyGroups();
  renderTabs();
  TovraSession.schedule();
}

function addTabsToNewGroupNamed(tabs, name, color) {
  const ws = state.ws;
  if (!ws || !Array.isArray(tabs) || tabs.length === 0) return null;
  const trimmed = String(name == null ? '' : name).trim();
  const group = {
    id: newId('g'),
    name: trimmed || DEFAULT_GROUP_NAME,
    color: color || nextGroupColor(ws.groups),
    collapsed: false,
  };
  ws.groups.push(group);
  for (const tab of tabs) tab.groupId = group.id;
  afterGroupChange();
  return group;
}

async function addTabsToNewGroup(tabs, defaultName) {
  if (!Array.isArray(tabs) || tabs.length === 0) return null;
  const name = await promptModal({
    title: '新しいタブグループ',
    message: 'グループ名を入力してください。',
    defaultValue: defaultName || DEFAULT_GROUP_NAME,
    okLabel: '作成',
  });
  if (name === null) return null;
  return addTabsToNewGroupNamed(tabs, name);
}

function folderNameOf(path) {
  return TovraPaths.basename(TovraPaths.parentDir(path || '')) || DEFAULT_GROUP_NAME;
}

async function addGroupWithTab(index) {
  const tab = state.tabs[index];
  if (!tab) return null;
  return addTabsToNewGroup([tab], folderNameOf(tab.path));
}

function addTabsToGroup(uids, groupId) {
  const ws = state.ws;
  if (!ws || !findGroup(groupId)) return;
  const wanted = new Set(uids);
  const moving = ws.tabs.filter((tab) => wanted.has(tab.uid));
  if (moving.length === 0 || moving.every((tab) => tab.groupId === groupId)) return;
  const activeUid = ws.tabs[ws.active] ? ws.tabs[ws.active].uid : null;
  const rest = ws.tabs.filter((tab) => !wanted.has(tab.uid));
  let lastMember = -1;
  rest.forEach((tab, index) => { if (tab.groupId === groupId) lastMember = index; });
  const insertAt = lastMember < 0 ? rest.length : lastMember + 1;
  for (const tab of moving) tab.groupId = groupId;
  rest.splice(insertAt, 0, ...moving);
  ws.tabs = rest;
  ws.active = activeUid === null ? -1 : rest.findIndex((tab) => tab.uid === activeUid);
  afterGroupChange();
}

function assignTabToGroup(index, groupId) {
  const tab = state.tabs[index];
  if (tab) addTabsToGroup([tab.uid], groupId);
}

function removeTabFromGroup(index) {
  const tab = state.tabs[index];
  if (!tab || tab.groupId == null) return;
  delete tab.groupId;
  afterGroupChange();
}

async function toggleGroupCollapsed(groupId) {
  const group = findGroup(groupId);
  if (!group) return;
  group.collapsed = !group.collapsed;
  const active = activeTab();
  if (group.collapsed && active && active.groupId === groupId) {
    const outside = state.tabs.findIndex((tab) => tab.groupId !== groupId);
    if (outside >= 0) await activateTab(outside);
  }
  afterGroupChange();
}

async function renameGroup(groupId) {
  const group = findGroup(groupId);
  if (!group) return;
  const name = await promptModal({ title: 'グループ名の変更', defaultValue: group.name, okLabel: '変更' });
  if (name === null) return;
  const trimmed = name.trim();
  if (trimmed) group.name = trimmed;
  afterGroupChange();
}

function setGroupColor(groupId, color) {
  const group = findGroup(groupId);
  if (!group) return;
  group.color = color;
  afterGroupChange();
}

function ungroup(groupId) {
  const ws = state.ws;
  if (!ws || !findGroup(groupId)) return;
  for (const tab of ws.tabs) if (tab.groupId === groupId) delete tab.groupId;
  ws.groups = ws.groups.filter((group) => group.id !== groupId);
  afterGroupChange();
}

async function openFileIntoGroup(groupId) {
  if (!findGroup(groupId)) return;
  const start = currentDir();
  const answer = await openDialog({
    multiple: true,
    defaultPath: start || undefined,
    filters: [{ name: 'すべてのファイル', extensions: ['*'] }],
  });
  for (const path of dialogPaths(answer)) {
    if (TovraTypes.kindOf(path) === 'other') continue;
    await loadFile(path, { newTab: true });
    const opened = activeTab();
    // The group may have gone while the file loaded (its last member closed meanwhile).
    if (opened && findGroup(groupId)) opened.groupId = groupId;
  }
  afterGroupChange();
}

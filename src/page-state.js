// The window's document model: workspaces with their tabs, groups and folder history, the ids they
// carry and the tree's sort order. Every file reads it through `state`.
/* global TovraTypes, activateTab, activateWorkspace */
/* exported SORT_KEYS, activateTabByUid, activeTab, createWorkspace, ensureWorkspace, makeLazyTab, makeTab,
   newId, state */
'use strict';

const SORT_KEYS = ['name', 'modified', 'type', 'size'];

// Storage that cannot be read gives the plain name order.
function loadSortPref() {
  try {
    const key = localStorage.getItem('tovra.sortKey');
    const dir = localStorage.getItem('tovra.sortDir');
    return { key: SORT_KEYS.includes(key) ? key : 'name', dir: dir === 'desc' ? 'desc' : 'asc' };
  } catch (_) {
    return { key: 'name', dir: 'asc' };
  }
}

// One counter per prefix ("t", "ws", "g"), never reset while the page lives: two ids made in the same
// millisecond still differ.
const idCounters = { t: 0, ws: 0, g: 0 };

function newId(prefix) {
  idCounters[prefix] += 1;
  return prefix + '-' + Date.now().toString(36) + '-' + idCounters[prefix];
}

// What the list views of `state` give before the first workspace exists, so that code running that
// early can take a length or loop without asking first.
const NO_ITEMS = Object.freeze([]);

const state = {
  workspaces: [],
  activeWs: -1,
  sort: loadSortPref(),
  selection: new Set(),
  selectionAnchor: null,
  closedTabs: [],
  get ws() {
    return state.workspaces[state.activeWs] || null;
  },
};

// Views of the active workspace: field, value without a workspace, whether it can be assigned.
// Always read them through `state`: a copy goes stale as soon as another workspace becomes active.
const WORKSPACE_VIEWS = [
  ['tabs', NO_ITEMS, true],
  ['active', -1, true],
  ['rootDir', null, true],
  ['navHistory', NO_ITEMS, true],
  ['navIndex', -1, true],
  ['groups', NO_ITEMS, false],
];

for (const [field, withoutWorkspace, writable] of WORKSPACE_VIEWS) {
  Object.defineProperty(state, field, {
    enumerable: true,
    get() {
      const ws = state.ws;
      return ws ? ws[field] : withoutWorkspace;
    },
    set: writable
      ? (value) => {
        const ws = state.ws;
        if (ws) ws[field] = value;
      }
      : undefined,
  });
}

window.state = state;

function activeTab() {
  return state.tabs[state.active] || null;
}

function makeTab(path, kind) {
  return {
    uid: newId('t'),
    path,
    kind: kind || TovraTypes.kindOf(path),
    content: '',
    savedContent: '',
    dirty: false,
    editing: false,
    scroll: 0,
    lazy: false,
    readonly: false,
  };
}

// Restored and transferred tabs keep only their path until first shown, so a large session opens
// without reading its files.
function makeLazyTab(path, groupId) {
  const tab = makeTab(path);
  tab.lazy = true;
  if (groupId != null) tab.groupId = groupId;
  return tab;
}

// Not added to `state`; the caller decides where the workspace goes.
function createWorkspace(rootDir = null) {
  return {
    id: newId('ws'),
    rootDir,
    tabs: [],
    active: -1,
    navHistory: [],
    navIndex: -1,
    groups: [],
  };
}

function ensureWorkspace() {
  if (!state.ws) {
    state.workspaces.push(createWorkspace());
    state.activeWs = state.workspaces.length - 1;
  }
  return state.ws;
}

// Where the tab with this uid lives, searching the workspaces in bar order; null when none holds it.
function findTabByUid(uid) {
  for (let wsIndex = 0; wsIndex < state.workspaces.length; wsIndex++) {
    const tabIndex = state.workspaces[wsIndex].tabs.findIndex((tab) => tab.uid === uid);
    if (tabIndex >= 0) return { wsIndex, tabIndex };
  }
  return null;
}

function activateTabByUid(uid) {
  const place = findTabByUid(uid);
  if (!place) return;
  if (place.wsIndex !== state.activeWs) activateWorkspace(place.wsIndex);
  activateTab(place.tabIndex);
}

// Drawing the tab bar with its group boxes, the tab and group context menus, and hiding the bar.
/* global $, GROUP_COLORS, TovraPaths, TovraSavedGroups, TovraSplit, TovraTabColor, TovraTabSel, TovraTheme,
   TovraTypes, TovraWindowing, activateTab, addGroupWithTab, assignTabToGroup, closeGroup, closeOtherTabs,
   closeTab, closeTabsToRight, copyToClipboard, findGroup, groupColorValue, groupTabs, invoke,
   normalizeGroups, openFileIntoGroup, placeChildren, removeLeftovers, removeTabFromGroup, renameGroup,
   revealInSidebar, setGroupColor, setStatus, showContextMenu, showSelectionContextMenu, state, textSpan,
   toggleGroupCollapsed, ungroup */
/* exported bindBarItemButtons, renderTabs, setTabbarVisible, toggleTabbar, updateTabbarButton */
'use strict';

function tabTitle(tab, group, folderColor) {
  if (group) return tab.path + '\n\nグループ: ' + group.name;
  if (folderColor) return tab.path + '\n\nフォルダ: ' + folderColor.name;
  return tab.path;
}

// Middle-button clicks close and right clicks open a menu, alike on every project tab (the file tab
// bar handles them for all its tabs at once, `bindBar`).
function bindBarItemButtons(element, onMiddle, onMenu) {
  element.addEventListener('auxclick', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    onMiddle();
  });
  element.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    onMenu(event);
  });
}

// The bar keeps the elements it drew, by tab uid and by group id, and a redraw changes only what
// differs and moves only the elements that are out of place. With hundreds of tabs open, building
// every element again (and the layout of the whole row that followed) made each switch, each new
// tab and each step of a drag cost time in proportion to the number of tabs.
const drawnTabs = new Map();
const drawnGroups = new Map();

// Writes a property only when its value changed since the element was last drawn.
function setDrawn(entry, key, value, write) {
  if (entry.drawn[key] === value) return;
  entry.drawn[key] = value;
  write(value);
}

// Every tab element is a copy of one made once: thousands of tabs each built piece by piece cost
// a restored window time before it could answer.
let tabPrototype = null;

function buildFileTab(tab) {
  if (!tabPrototype) {
    tabPrototype = document.createElement('div');
    tabPrototype.className = 'tab';
    tabPrototype.append(textSpan('tab-label', ''), textSpan('tab-dirty', '●'), textSpan('tab-close', '×'));
  }
  const element = tabPrototype.cloneNode(true);
  const [label, dirty] = element.children;
  return { tab, element, label, dirty, drawn: {} };
}

// One set of handlers on the bar serves every tab and group heading, found from the element
// clicked: handlers of their own on each of thousands of tabs cost time to add and memory to keep.
let boundBar = null;

function barItemOf(target) {
  const element = target instanceof Element ? target.closest('.tab, .tab-group') : null;
  if (!element) return null;
  if (element.classList.contains('tab-group')) {
    const entry = drawnGroups.get(element.dataset.groupId);
    return entry && entry.heading === element ? { group: entry.group } : null;
  }
  const entry = drawnTabs.get(element.dataset.uid);
  return entry && entry.element === element ? { tab: entry.tab, onClose: Boolean(target.closest('.tab-close')) } : null;
}

function closeTabObject(tab) {
  const at = state.tabs.indexOf(tab);
  if (at >= 0) closeTab(at);
}

function bindBar(bar) {
  if (boundBar === bar) return;
  boundBar = bar;
  bar.addEventListener('click', (event) => {
    const item = barItemOf(event.target);
    if (!item) return;
    if (item.group) {
      toggleGroupCollapsed(item.group.id);
      return;
    }
    if (item.onClose) {
      event.stopPropagation();
      closeTabObject(item.tab);
      return;
    }
    if (TovraTabSel.handleClick(event, item.tab.uid)) return;
    const at = state.tabs.indexOf(item.tab);
    if (at >= 0) activateTab(at);
  });
  bar.addEventListener('auxclick', (event) => {
    const item = event.button === 1 ? barItemOf(event.target) : null;
    if (!item) return;
    event.preventDefault();
    if (item.group) closeGroup(item.group.id);
    else closeTabObject(item.tab);
  });
  bar.addEventListener('contextmenu', (event) => {
    const item = barItemOf(event.target);
    if (!item) return;
    event.preventDefault();
    if (item.group) onGroupContextMenu(event, item.group);
    else onTabContextMenu(event, item.tab);
  });
}

function updateFileTab(entry, index, activeIndex, group, folderColor) {
  const { tab, element } = entry;
  const toggle = (name) => (on) => element.classList.toggle(name, on);
  setDrawn(entry, 'active', index === activeIndex, toggle('active'));
  setDrawn(entry, 'grouped', Boolean(group), toggle('grouped'));
  setDrawn(entry, 'selected', TovraTabSel.has(tab.uid), toggle('selected'));
  setDrawn(entry, 'tint', folderColor ? folderColor.color : '', (color) => {
    element.classList.toggle('folder-tinted', Boolean(color));
    if (color) element.style.setProperty('--tab-folder-color', color);
    else element.style.removeProperty('--tab-folder-color');
  });
  setDrawn(entry, 'path', tab.path, (path) => { element.dataset.path = path; });
  setDrawn(entry, 'uid', tab.uid, (uid) => { element.dataset.uid = uid; });
  setDrawn(entry, 'index', index, (at) => { element.dataset.index = String(at); });
  // The texts are made only when what they are made of changed.
  const named = group ? group.name : folderColor ? folderColor.name : null;
  if (entry.drawn.titleOf !== tab.path || entry.drawn.titleGroup !== Boolean(group) || entry.drawn.titleName !== named) {
    Object.assign(entry.drawn, { titleOf: tab.path, titleGroup: Boolean(group), titleName: named });
    element.title = tabTitle(tab, group, folderColor);
  }
  if (entry.drawn.labelPath !== tab.path || entry.drawn.labelKind !== tab.kind) {
    Object.assign(entry.drawn, { labelPath: tab.path, labelKind: tab.kind });
    entry.label.textContent = TovraTypes.iconFor(tab.kind) + ' ' + TovraPaths.basename(tab.path);
  }
  setDrawn(entry, 'dirty', Boolean(tab.dirty), (dirty) => entry.dirty.classList.toggle('hidden', !dirty));
}

function buildGroupBox(group) {
  const box = document.createElement('div');
  box.className = 'tab-group-box';
  box.dataset.groupId = group.id;
  const heading = document.createElement('div');
  heading.className = 'tab-group';
  heading.dataset.groupId = group.id;
  const name = textSpan('tab-group-name', '');
  heading.append(textSpan('tab-group-dot', ''), name);
  box.appendChild(heading);
  return { group, box, heading, name, drawn: {} };
}

function updateGroupBox(entry, memberCount) {
  const { group, box, heading } = entry;
  setDrawn(entry, 'collapsed', Boolean(group.collapsed), (collapsed) => {
    box.classList.toggle('collapsed', collapsed);
    heading.classList.toggle('collapsed', collapsed);
  });
  setDrawn(entry, 'color', groupColorValue(group.color), (color) => box.style.setProperty('--tab-group-color', color));
  setDrawn(entry, 'title', group.name + '（' + memberCount + ' 個のタブ）\n' +
    'クリック: 折りたたみ / ドラッグ: グループごと移動・切り離し / 右クリック: メニュー', (title) => { heading.title = title; });
  setDrawn(entry, 'name', group.collapsed ? group.name + ' (' + memberCount + ')' : group.name, (text) => {
    entry.name.textContent = text;
  });
}

// The drawn entry of a tab or group, made anew when the object behind it was replaced (its
// handlers hold the object). Entries not met in a redraw are dropped after it (`dropUnmet`).
let drawGeneration = 0;

function drawnEntry(drawn, key, object, build) {
  let entry = drawn.get(key);
  if (!entry || (entry.tab || entry.group) !== object) {
    entry = build(object);
    drawn.set(key, entry);
  }
  entry.generation = drawGeneration;
  return entry;
}

function dropUnmet(drawn, met) {
  if (drawn.size === met) return;
  for (const [key, entry] of drawn) if (entry.generation !== drawGeneration) drawn.delete(key);
}

// What the bar was last drawn from: every tab's drawn fields and every group's, in one flat row, the
// selection and the folder colours. A redraw that finds them all unchanged (a switch between tabs)
// touches the tabs whose active state changed; walking every tab's entry on each switch made a
// switch cost grow with the tabs open.
let drawnFrom = null;

// Hands every field the bar is drawn from to `visit`, in one order, and stops at the first for which
// it answers false: one list serves both noting the fields and comparing with them.
function everyDrawnField(visit) {
  for (const tab of state.tabs) {
    if (!(visit(tab) && visit(tab.path) && visit(tab.kind) && visit(Boolean(tab.dirty)) && visit(tab.groupId))) return false;
  }
  for (const group of state.groups) {
    if (!(visit(group) && visit(group.name) && visit(group.color) && visit(Boolean(group.collapsed)))) return false;
  }
  return true;
}

function drawnFields() {
  const fields = [];
  everyDrawnField((value) => fields.push(value) > 0);
  return fields;
}

function selectedUids() {
  const ws = state.ws;
  return ws && Array.isArray(ws.selUids) ? ws.selUids : [];
}

// Read in place rather than built into a row and compared: a switch should allocate nothing per tab.
function sameFieldsAsDrawn(fields) {
  let at = 0;
  return everyDrawnField((value) => fields[at++] === value) && at === fields.length;
}

// With colours off or a single folder the answer is an empty map, made anew on every call.
function sameColors(a, b) {
  return a === b || (a.size === 0 && b.size === 0);
}

function unchangedSinceDrawn(colors) {
  if (!drawnFrom || !sameColors(drawnFrom.colors, colors)) return false;
  const selection = selectedUids();
  if (selection.length !== drawnFrom.selection.length || selection.some((uid, i) => uid !== drawnFrom.selection[i])) return false;
  return sameFieldsAsDrawn(drawnFrom.fields);
}

// The tab at `index` drawn again as the full walk would draw it. A member of a collapsed group has
// no entry: the walk met none and dropped it.
function redrawTabAt(index, activeIndex, colors) {
  const tab = state.tabs[index];
  const entry = tab && drawnTabs.get(tab.uid);
  if (!entry) return;
  const group = tab.groupId == null ? null : findGroup(tab.groupId);
  updateFileTab(entry, index, activeIndex, group, group ? null : colors.get(tab.uid) || null);
}

function renderTabs() {
  const bar = $('tabbar');
  if (!bar) return;
  bindBar(bar);
  bar.classList.toggle('hidden', state.tabs.length === 0 || !tabbarVisible());
  normalizeGroups();
  const colors = TovraTabColor.assign(state.tabs, state.rootDir) || new Map();
  const activeIndex = state.active;
  if (unchangedSinceDrawn(colors)) {
    if (drawnFrom.active !== activeIndex) {
      redrawTabAt(drawnFrom.active, activeIndex, colors);
      redrawTabAt(activeIndex, activeIndex, colors);
      drawnFrom.active = activeIndex;
    }
    return;
  }
  if (!drawAllTabs(bar, activeIndex, colors)) {
    drawnFrom = null;
    drawRestLater();
    return;
  }
  drawnFrom = { fields: drawnFields(), selection: selectedUids().slice(), colors, active: activeIndex };
}

// Tab elements made per frame. A window restored with thousands of tabs built, styled and laid out
// every one of them before the page could answer again (a minute for 20,000): the bar shows the
// first of them at once and the rest follow in bar order, a batch a frame.
const NEW_TABS_PER_FRAME = 500;
let newTabsLeft = NEW_TABS_PER_FRAME;
let refillQueued = false;
let drawRestQueued = false;

function takeNewTab() {
  if (newTabsLeft <= 0) return false;
  newTabsLeft -= 1;
  if (!refillQueued) {
    refillQueued = true;
    requestAnimationFrame(() => {
      refillQueued = false;
      newTabsLeft = NEW_TABS_PER_FRAME;
    });
  }
  return true;
}

function drawRestLater() {
  if (drawRestQueued) return;
  drawRestQueued = true;
  // After the frame, so that each batch is painted and the page answers in between.
  requestAnimationFrame(() => setTimeout(() => {
    drawRestQueued = false;
    renderTabs();
  }, 0));
}

function drawAllTabs(bar, activeIndex, colors) {
  const counts = new Map();
  if (state.groups.length > 0) {
    for (const tab of state.tabs) if (tab.groupId != null) counts.set(tab.groupId, (counts.get(tab.groupId) || 0) + 1);
  }
  drawGeneration += 1;
  const screenOrder = [];
  const children = [];
  const boxes = [];
  let box = null;
  let complete = true;
  const tabs = state.tabs;
  for (let index = 0; index < tabs.length; index++) {
    const tab = tabs[index];
    const group = tab.groupId == null ? null : findGroup(tab.groupId);
    // A collapsed group's heading is drawn whatever the batch holds; its members are not drawn.
    if (!(group && group.collapsed) && !isDrawn(tab) && !takeNewTab()) {
      complete = false;
      break;
    }
    if (!group) {
      box = null;
      const entry = drawnEntry(drawnTabs, tab.uid, tab, buildFileTab);
      updateFileTab(entry, index, activeIndex, null, colors.get(tab.uid) || null);
      children.push(entry.element);
      screenOrder.push(tab.uid);
      continue;
    }
    if (!box || box.group !== group) {
      box = drawnEntry(drawnGroups, group.id, group, buildGroupBox);
      updateGroupBox(box, counts.get(group.id) || 0);
      box.members = [box.heading];
      boxes.push(box);
      children.push(box.box);
    }
    if (group.collapsed) continue;
    const entry = drawnEntry(drawnTabs, tab.uid, tab, buildFileTab);
    updateFileTab(entry, index, activeIndex, group, null);
    box.members.push(entry.element);
    screenOrder.push(tab.uid);
  }
  for (const entry of boxes) placeChildren(entry.box, entry.members);
  placeChildren(bar, children);
  for (const entry of boxes) removeLeftovers(entry.box, entry.members);
  removeLeftovers(bar, children);
  dropUnmet(drawnTabs, screenOrder.length);
  dropUnmet(drawnGroups, boxes.length);
  TovraTabSel.setOrder(screenOrder);
  return complete;
}

function isDrawn(tab) {
  const entry = drawnTabs.get(tab.uid);
  return Boolean(entry) && entry.tab === tab;
}

async function otherWindowsForMenu() {
  try {
    return await TovraWindowing.otherWindows();
  } catch (_) {
    return [];
  }
}

function windowName(entry) {
  return entry.title || entry.label;
}

async function onTabContextMenu(event, tab) {
  const { clientX, clientY } = event;
  if (TovraTabSel.contextTarget(tab.uid)) {
    showSelectionContextMenu(clientX, clientY);
    return;
  }
  const windows = await otherWindowsForMenu();
  const indexOfTab = () => state.tabs.indexOf(tab);
  const separator = { separator: true };
  const items = [
    { label: '右ペインで開く（比較）', onClick: () => TovraSplit.openPath(tab.path) },
    separator,
    { label: '閉じる', onClick: () => closeTab(indexOfTab()) },
    { label: '他のタブを閉じる', onClick: () => closeOtherTabs(indexOfTab()) },
    { label: '右側のタブを閉じる', onClick: () => closeTabsToRight(indexOfTab()) },
    separator,
    { label: '新しいウィンドウへ切り離す', onClick: () => TovraWindowing.detachTabToNewWindow(tab) },
    ...windows.map((entry) => ({
      label: 'ウィンドウ「' + windowName(entry) + '」へ移動',
      onClick: () => TovraWindowing.sendTabToWindow(entry.label, tab),
    })),
    separator,
    { label: 'このファイルの場所を表示', onClick: () => revealInSidebar(tab.path) },
    { label: 'パスをコピー', onClick: () => copyToClipboard(tab.path, 'パス') },
    { label: '保存場所を表示', onClick: () => invoke('open_in_explorer', { path: tab.path }) },
    separator,
    { label: '新しいグループに追加', onClick: () => addGroupWithTab(indexOfTab()) },
    ...state.groups.filter((group) => group.id !== tab.groupId).map((group) => ({
      label: 'グループ「' + group.name + '」に追加',
      onClick: () => assignTabToGroup(indexOfTab(), group.id),
    })),
  ];
  if (tab.groupId != null) items.push({ label: 'グループから外す', onClick: () => removeTabFromGroup(indexOfTab()) });
  showContextMenu(items, clientX, clientY);
}

async function detachGroupToNewWindow(groupId) {
  const members = groupTabs(groupId);
  if (members.length > 0) await TovraWindowing.detachTabsToNewWindow(members);
}

async function sendGroupToWindow(label, groupId) {
  const members = groupTabs(groupId);
  if (members.length > 0) await TovraWindowing.sendTabsToWindow(label, members);
}

async function onGroupContextMenu(event, group) {
  const { clientX, clientY } = event;
  const windows = await otherWindowsForMenu();
  const count = groupTabs(group.id).length;
  const separator = { separator: true };
  const items = [
    { label: '名前の変更', onClick: () => renameGroup(group.id) },
    {
      swatches: GROUP_COLORS.map((preset) => ({
        name: preset.name,
        color: preset.color,
        active: group.color === preset.color,
        onClick: () => setGroupColor(group.id, preset.color),
      })),
    },
    separator,
    { label: group.collapsed ? '展開する' : '折りたたむ', onClick: () => toggleGroupCollapsed(group.id) },
    { label: '新しいファイルをグループに追加', onClick: () => openFileIntoGroup(group.id) },
    separator,
    {
      label: 'このグループを保存（あとで開けるようにする）',
      onClick: () => TovraSavedGroups.saveGroup(group, groupTabs(group.id)),
    },
    separator,
    { label: 'グループを新しいウィンドウへ移動', onClick: () => detachGroupToNewWindow(group.id) },
    ...windows.map((entry) => ({
      label: 'グループをウィンドウ「' + windowName(entry) + '」へ移動',
      onClick: () => sendGroupToWindow(entry.label, group.id),
    })),
    separator,
    { label: 'グループを解除', onClick: () => ungroup(group.id) },
    { label: 'グループのタブ ' + count + ' 個を閉じる', danger: true, onClick: () => closeGroup(group.id) },
  ];
  showContextMenu(items, clientX, clientY);
}

// The row switch is one setting shared by every window; each applies it when it draws its bar.
function tabbarVisible() {
  return TovraTheme.getSetting('tabbarVisible', true) !== false;
}

function setTabbarVisible(on) {
  TovraTheme.setSetting('tabbarVisible', Boolean(on));
  renderTabs();
  updateTabbarButton();
}

function updateTabbarButton() {
  const button = $('btn-tabbar');
  if (!button) return;
  const shown = tabbarVisible();
  button.classList.toggle('active-toggle', !shown);
  button.title = shown
    ? 'タブバー（タブグループの行）を隠す (Ctrl+Shift+B)'
    : 'タブバー（タブグループの行）を表示 (Ctrl+Shift+B)';
}

function toggleTabbar() {
  const show = !tabbarVisible();
  setTabbarVisible(show);
  setStatus(show ? 'タブバーを表示しました' : 'タブバーを隠しました（Ctrl+Tab でタブ切替、Ctrl+Shift+B で再表示）');
}

// Drawing the tab bar with its group boxes, the tab and group context menus, and hiding the bar.
'use strict';

function tabTitle(tab, group, folderColor) {
  if (group) return tab.path + '\n\nグループ: ' + group.name;
  if (folderColor) return tab.path + '\n\nフォルダ: ' + folderColor.name;
  return tab.path;
}

function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

// Middle-button clicks close and right clicks open a menu, alike on every tab and heading of the bars.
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

function buildFileTab(tab, index, group, folderColor) {
  const element = document.createElement('div');
  element.className = 'tab';
  if (index === state.active) element.classList.add('active');
  if (group) element.classList.add('grouped');
  if (folderColor) {
    element.classList.add('folder-tinted');
    element.style.setProperty('--tab-folder-color', folderColor.color);
  }
  if (typeof TovraTabSel !== 'undefined' && TovraTabSel.has(tab.uid)) {
    element.classList.add('selected');
  }
  element.dataset.path = tab.path;
  element.dataset.uid = tab.uid;
  element.dataset.index = String(index);
  element.title = tabTitle(tab, group, folderColor);
  const dirty = textSpan('tab-dirty', '●');
  dirty.classList.toggle('hidden', !tab.dirty);
  const close = textSpan('tab-close', '×');
  element.append(
    textSpan('tab-label', TovraTypes.iconFor(tab.kind) + ' ' + TovraPaths.basename(tab.path)),
    dirty,
    close,
  );
  element.addEventListener('click', (event) => {
    if (close.contains(event.target)) return;
    if (typeof TovraTabSel !== 'undefined' && TovraTabSel.handleClick(event, tab.uid)) return;
    const at = state.tabs.indexOf(tab);
    if (at >= 0) activateTab(at);
  });
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    const at = state.tabs.indexOf(tab);
    if (at >= 0) closeTab(at);
  });
  bindBarItemButtons(element, () => {
    const at = state.tabs.indexOf(tab);
    if (at >= 0) closeTab(at);
  }, (event) => onTabContextMenu(event, tab));
  return element;
}

function buildGroupHeader(group, memberCount) {
  const heading = document.createElement('div');
  heading.className = 'tab-group';
  if (group.collapsed) heading.classList.add('collapsed');
  heading.dataset.groupId = group.id;
  heading.title = group.name + '（' + memberCount + ' 個のタブ）\n' +
    'クリック: 折りたたみ / ドラッグ: グループごと移動・切り離し / 右クリック: メニュー';
  const name = group.collapsed ? group.name + ' (' + memberCount + ')' : group.name;
  heading.append(textSpan('tab-group-dot', ''), textSpan('tab-group-name', name));
  heading.addEventListener('click', () => toggleGroupCollapsed(group.id));
  bindBarItemButtons(heading, () => closeGroup(group.id), (event) => onGroupContextMenu(event, group));
  return heading;
}

function buildGroupBox(group, memberCount) {
  const box = document.createElement('div');
  box.className = 'tab-group-box';
  if (group.collapsed) box.classList.add('collapsed');
  box.dataset.groupId = group.id;
  box.style.setProperty('--tab-group-color', groupColorValue(group.color));
  box.appendChild(buildGroupHeader(group, memberCount));
  return box;
}

function renderTabs() {
  const bar = $('tabbar');
  if (!bar) return;
  bar.classList.toggle('hidden', state.tabs.length === 0 || !tabbarVisible());
  normalizeGroups();
  const colors = typeof TovraTabColor !== 'undefined' ? TovraTabColor.assign(state.tabs, state.rootDir) : null;
  const counts = new Map();
  for (const tab of state.tabs) if (tab.groupId != null) counts.set(tab.groupId, (counts.get(tab.groupId) || 0) + 1);
  const screenOrder = [];
  const children = [];
  let box = null;
  state.tabs.forEach((tab, index) => {
    const group = tab.groupId == null ? null : findGroup(tab.groupId);
    if (!group) {
      box = null;
      const folderColor = colors ? colors.get(tab.uid) : null;
      children.push(buildFileTab(tab, index, null, folderColor || null));
      screenOrder.push(tab.uid);
      return;
    }
    if (!box || box.dataset.groupId !== group.id) {
      box = buildGroupBox(group, counts.get(group.id) || 0);
      children.push(box);
    }
    if (group.collapsed) return;
    box.appendChild(buildFileTab(tab, index, group, null));
    screenOrder.push(tab.uid);
  });
  bar.replaceChildren(...children);
  if (typeof TovraTabSel !== 'undefined') TovraTabSel.setOrder(screenOrder);
}

async function otherWindowsForMenu() {
  if (typeof TovraWindowing === 'undefined') return [];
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
  if (typeof TovraTabSel !== 'undefined' && TovraTabSel.contextTarget(tab.uid)) {
    if (typeof showSelectionContextMenu === 'function') showSelectionContextMenu(clientX, clientY);
    return;
  }
  const windows = await otherWindowsForMenu();
  const indexOfTab = () => state.tabs.indexOf(tab);
  const separator = { separator: true };
  const items = [
    { label: '右ペインで開く（比較）', onClick: () => TovraSplit.openPath(tab.path), disabled: typeof TovraSplit === 'undefined' },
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
      disabled: typeof TovraSavedGroups === 'undefined',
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
function hasSettings() {
  return typeof TovraTheme !== 'undefined' && typeof TovraTheme.getSetting === 'function';
}

function tabbarVisible() {
  return !hasSettings() || TovraTheme.getSetting('tabbarVisible', true) !== false;
}

function setTabbarVisible(on) {
  if (hasSettings()) TovraTheme.setSetting('tabbarVisible', Boolean(on));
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

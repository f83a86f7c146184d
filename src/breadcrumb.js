// The folder history (back, forward, up) and the breadcrumb bar with its folder dropdowns.
/* global $, TovraPaths, closeContextMenu, ctxMenuVisible, errorMessage, invoke, pathKey, setRoot,
   setSidebarVisible, setStatus, showContextMenu, state */
/* exported navBack, navForward, navUp, navigateTo, pushNavHistory, renderBreadcrumb */
'use strict';

// The breadcrumb button whose dropdown is open, and the number of the latest dropdown asked for:
// a list that answers after another dropdown was asked for is not shown.
let bcDropdownAnchor = null;
let bcDropdownRequest = 0;

// Browser-like: a new place drops every entry after the current one.
function pushNavHistory(path) {
  const ws = state.ws;
  if (!ws) return;
  const current = ws.navHistory[ws.navIndex];
  if (current !== undefined && pathKey(current) === pathKey(path)) return;
  ws.navHistory.splice(ws.navIndex + 1);
  ws.navHistory.push(path);
  ws.navIndex = ws.navHistory.length - 1;
}

// The current root keeps its tree as it is, with its open folders and scroll position.
async function navigateTo(path) {
  const target = TovraPaths.normalizeDir(path);
  if (state.rootDir != null && pathKey(state.rootDir) === pathKey(target)) {
    setSidebarVisible(true);
    return;
  }
  await setRoot(target);
  setSidebarVisible(true);
}
window.navigateTo = navigateTo;

// A step onto a folder that no longer lists is undone; the entry stays in the history.
async function navStep(delta) {
  const ws = state.ws;
  if (!ws) return;
  const target = ws.navIndex + delta;
  if (target < 0 || target >= ws.navHistory.length) return;
  const before = ws.navIndex;
  ws.navIndex = target;
  const built = await setRoot(ws.navHistory[target], { recordHistory: false });
  if (!built) {
    ws.navIndex = before;
    await setRoot(ws.navHistory[before], { recordHistory: false });
    setStatus('フォルダが見つかりません(移動できませんでした)');
    return;
  }
  setSidebarVisible(true);
}

function navBack() {
  if (state.navIndex <= 0) {
    setStatus('これ以上戻れません');
    return undefined;
  }
  return navStep(-1);
}

function navForward() {
  if (state.navIndex >= state.navHistory.length - 1) {
    setStatus('これ以上進めません');
    return undefined;
  }
  return navStep(1);
}

// A drive root, "/" and a share root have no parent.
function parentForUp(dir) {
  const segments = TovraPaths.breadcrumbSegments(dir);
  return segments.length >= 2 ? segments[segments.length - 2].path : null;
}

function navUp() {
  const parent = state.rootDir ? parentForUp(state.rootDir) : null;
  if (parent) return navigateTo(parent);
  return undefined;
}

function updateNavButtons() {
  $('bc-back').disabled = state.navIndex <= 0;
  $('bc-forward').disabled = state.navIndex >= state.navHistory.length - 1;
  $('bc-up').disabled = !state.rootDir || !parentForUp(state.rootDir);
}

// Buttons that open a dropdown keep their press from the page's menu closer, so that the click which
// follows can toggle the menu itself.
function dropdownButton(className, text, title, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.title = title;
  button.addEventListener('click', () => onClick(button));
  return button;
}

function keepPressFromMenuCloser(button) {
  button.addEventListener('mousedown', (event) => event.stopPropagation());
}

function makeBcSeg(label, path, isDrivesRoot) {
  const seg = document.createElement('span');
  seg.className = 'bc-seg';
  const labelButton = dropdownButton('bc-label', label, isDrivesRoot ? 'PC（ドライブ一覧）' : path,
    (button) => (isDrivesRoot ? openBcDropdown(button, '') : navigateTo(path)));
  if (isDrivesRoot) keepPressFromMenuCloser(labelButton);
  const chevron = dropdownButton('bc-chevron', '›', 'サブフォルダ', (button) => openBcDropdown(button, path));
  keepPressFromMenuCloser(chevron);
  seg.append(labelButton, chevron);
  return seg;
}

function renderBreadcrumb() {
  const bar = $('breadcrumb');
  if (!state.rootDir) {
    bar.classList.add('hidden');
    return;
  }
  bar.classList.remove('hidden');
  const trail = $('bc-path');
  const segments = [makeBcSeg('PC', '', true)];
  for (const crumb of TovraPaths.breadcrumbSegments(state.rootDir)) {
    segments.push(makeBcSeg(crumb.label, crumb.path, false));
  }
  trail.replaceChildren(...segments);
  trail.scrollLeft = trail.scrollWidth;
  updateNavButtons();
}
window.renderBreadcrumb = renderBreadcrumb;

// "C:\" shows as "C:"; "/" has nothing but its separator and stays "/".
function driveLabel(root) {
  const text = String(root);
  return text.replace(/[\\/]+$/, '') || text;
}

async function bcDropdownItems(path) {
  if (!path) {
    setStatus('ドライブを取得中…');
    const drives = await invoke('list_drives');
    setStatus('');
    const items = (Array.isArray(drives) ? drives : []).map((root) => ({
      label: driveLabel(root),
      onClick: () => navigateTo(root),
    }));
    return items.length ? items : [{ label: '(ドライブなし)', disabled: true }];
  }
  const entries = await invoke('list_dir', { path });
  const items = (Array.isArray(entries) ? entries : []).filter((entry) => entry.is_dir).map((entry) => ({
    label: String(entry.name),
    onClick: () => navigateTo(entry.path),
  }));
  return items.length ? items : [{ label: '(サブフォルダなし)', disabled: true }];
}

// An empty path stands for the list of drives.
async function openBcDropdown(anchorEl, path) {
  if (ctxMenuVisible() && bcDropdownAnchor === anchorEl) {
    closeContextMenu();
    bcDropdownAnchor = null;
    return;
  }
  bcDropdownAnchor = anchorEl;
  bcDropdownRequest += 1;
  const request = bcDropdownRequest;
  let items;
  try {
    items = await bcDropdownItems(path);
  } catch (error) {
    if (request === bcDropdownRequest) setStatus('フォルダ一覧の取得に失敗: ' + errorMessage(error));
    return;
  }
  if (request !== bcDropdownRequest || !anchorEl.isConnected) return;
  const box = anchorEl.getBoundingClientRect();
  showContextMenu(items, box.left, box.bottom + 2);
}

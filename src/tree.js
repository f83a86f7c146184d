// The sidebar's folder tree: listing and sorting folders, re-rooting, opening rows, the selection,
// keyboard moves and the name filter.
'use strict';

const TREE_INDENT_PX = 14;
const TREE_BASE_PADDING_PX = 8;

// Every re-rooting takes a new number, and every filling of a container takes a new number for that
// container. A listing that answers under an older number belongs to a tree or a fill that is gone:
// it is dropped, so a slow old listing never fills the tree under a new root.
let treeEpoch = 0;
const containerFills = new WeakMap();

// The number of the tree now shown; the date view checks its own answers against it.
function currentTreeToken() {
  return treeEpoch;
}

function isTreeTokenCurrent(token) {
  return token === treeEpoch;
}

function dateViewActive() {
  return typeof TovraDateView !== 'undefined' && Boolean(TovraDateView.isActive());
}

function saveSortPref() {
  try {
    localStorage.setItem('tovra.sortKey', state.sort.key);
    localStorage.setItem('tovra.sortDir', state.sort.dir);
  } catch (_) {
    // the order still applies until the page is left
  }
}

function applySortUI() {
  $('sort-key').value = state.sort.key;
  const button = $('sort-dir');
  const ascending = state.sort.dir !== 'desc';
  button.textContent = ascending ? '▲' : '▼';
  button.title = ascending ? '昇順(クリックで降順)' : '降順(クリックで昇順)';
}

function entryNameKey(entry) {
  return String(entry.name == null ? '' : entry.name).toLowerCase();
}

function nameOrder(a, b) {
  return entryNameKey(a).localeCompare(entryNameKey(b));
}

// A leading dot starts a name (.env), it does not mark an extension.
function sortExtension(name) {
  const text = String(name == null ? '' : name);
  const dot = text.lastIndexOf('.');
  return dot > 0 ? text.slice(dot + 1).toLowerCase() : '';
}

function primaryOrder(a, b, key) {
  if (key === 'modified') return (Number(a.modified) || 0) - (Number(b.modified) || 0);
  if (key === 'size') return (Number(a.size) || 0) - (Number(b.size) || 0);
  if (key === 'type') return sortExtension(a.name).localeCompare(sortExtension(b.name));
  return nameOrder(a, b);
}

// Folders before files in either direction; ties always fall back to the ascending name order.
function sortEntries(entries) {
  const { key, dir } = state.sort;
  const sign = dir === 'desc' ? -1 : 1;
  const compare = (a, b) => {
    if (Boolean(a.is_dir) !== Boolean(b.is_dir)) return a.is_dir ? -1 : 1;
    const primary = a.is_dir && key === 'type' ? 0 : primaryOrder(a, b, key);
    return primary !== 0 ? sign * primary : nameOrder(a, b);
  };
  return entries.slice().sort(compare);
}

function treeSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function makeTreeRow(entry, depth) {
  const row = document.createElement('div');
  const isDir = Boolean(entry.is_dir);
  const kind = isDir ? 'dir' : TovraTypes.kindOf(entry.name || entry.path);
  row.className = 'tree-item ' + (isDir ? 'is-dir' : 'is-file');
  if (kind === 'other') row.classList.add('is-external');
  row.style.paddingLeft = depth * TREE_INDENT_PX + TREE_BASE_PADDING_PX + 'px';
  row.dataset.path = String(entry.path);
  row.dataset.depth = String(depth);
  row.dataset.modified = String(Number(entry.modified) || 0);
  row.dataset.size = String(Number(entry.size) || 0);
  row.append(
    treeSpan('tree-arrow', isDir ? '▸' : ''),
    treeSpan('tree-icon', isDir ? '📁' : TovraTypes.iconFor(kind)),
    treeSpan('tree-label', String(entry.name == null ? '' : entry.name)),
  );
  return row;
}

function childContainerOf(row) {
  const next = row.nextElementSibling;
  return next && next.classList.contains('tree-children') ? next : null;
}

function isVirtualRow(row) {
  return row.dataset.vnode !== undefined;
}

function isFolderRow(row) {
  return row.classList.contains('is-dir') || isVirtualRow(row);
}

// Answers true when built, false when the folder could not be listed, and null when the answer came
// too late (the tree was re-rooted or the container refilled meanwhile) and was dropped.
async function buildList(dirPath, container, depth, expandedSnap = null) {
  const epoch = treeEpoch;
  const fill = (containerFills.get(container) || 0) + 1;
  containerFills.set(container, fill);
  const stillWanted = () => epoch === treeEpoch && containerFills.get(container) === fill;

  let entries;
  try {
    entries = await invoke('list_dir', { path: dirPath });
  } catch (error) {
    if (!stillWanted()) return null;
    setStatus('フォルダ読み込みエラー: ' + errorMessage(error));
    return false;
  }
  if (!stillWanted()) return null;

  container.replaceChildren();
  const list = Array.isArray(entries) ? entries : [];
  if (list.length === 0) {
    if (depth === 0) {
      const note = document.createElement('div');
      note.className = 'tree-empty';
      note.textContent = '.md ファイルがありません';
      container.appendChild(note);
    }
    return true;
  }
  // Clicks reach the rows through the tree's delegated handlers, so a row costs no listener.
  for (const entry of sortEntries(list)) {
    const row = makeTreeRow(entry, depth);
    container.appendChild(row);
    if (!entry.is_dir) continue;
    const children = document.createElement('div');
    children.className = 'tree-children hidden';
    container.appendChild(children);
    const snap = expandedSnap ? expandedSnap.get(row.dataset.path) : undefined;
    if (snap) {
      await expandDirItem(row, snap);
      if (!stillWanted()) return null;
    }
  }
  return true;
}

function setRowLook(item, arrow, icon) {
  const arrowSpan = item.querySelector('.tree-arrow');
  if (arrowSpan) arrowSpan.textContent = arrow;
  const iconSpan = item.querySelector('.tree-icon');
  if (iconSpan && !isVirtualRow(item)) iconSpan.textContent = icon;
}

// A folder whose listing failed stays marked loaded (and empty) until the tree is reloaded.
async function expandDirItem(item, snap = null) {
  const children = childContainerOf(item);
  if (!children) return;
  setRowLook(item, '▾', '📂');
  children.classList.remove('hidden');
  if (children.dataset.loaded === '1') return;
  children.dataset.loaded = '1';
  const depth = (Number(item.dataset.depth) || 0) + 1;
  if (isVirtualRow(item)) {
    if (typeof TovraDateView !== 'undefined') await TovraDateView.expandNode(item, children, depth);
  } else {
    await buildList(item.dataset.path, children, depth, snap);
  }
  if ($('bc-filter').value.trim()) applyTreeFilter();
}

function collapseDirItem(item) {
  const children = childContainerOf(item);
  setRowLook(item, '▸', '📁');
  if (children) children.classList.add('hidden');
}

function toggleDirItem(item) {
  const children = childContainerOf(item);
  if (!children) return undefined;
  if (children.classList.contains('hidden')) return expandDirItem(item);
  collapseDirItem(item);
  return undefined;
}

async function setRoot(dirPath, { recordHistory = true, keepSidebarVisibility = false } = {}) {
  ensureWorkspace();
  const root = TovraPaths.normalizeDir(dirPath);
  const previous = state.rootDir;
  if (previous == null || pathKey(previous) !== pathKey(root)) {
    state.selection.clear();
    state.selectionAnchor = null;
    $('bc-filter').value = '';
    if (typeof TovraDateView !== 'undefined') TovraDateView.invalidate();
  }
  state.rootDir = root;
  if (recordHistory) pushNavHistory(root);

  const label = $('sidebar-root');
  label.textContent = TovraPaths.basename(root) || root;
  label.title = root;

  treeEpoch += 1;
  const epoch = treeEpoch;
  const tree = $('tree');
  tree.replaceChildren();
  const built = dateViewActive() ? await TovraDateView.render() : await buildList(root, tree, 0);
  // A later call re-rooted meanwhile and finishes the job itself; this one did not fail.
  if (epoch !== treeEpoch) return built !== false;

  highlightActive();
  applySelectionClasses();
  applyTreeFilter();
  renderBreadcrumb();
  if (typeof renderWsTabs === 'function') renderWsTabs();
  if (typeof TovraSession !== 'undefined') TovraSession.schedule();
  if (typeof TovraDateView !== 'undefined') TovraDateView.maybeRestore();
  if (!keepSidebarVisibility) setSidebarVisible(sidebarStoredShown());
  return built !== false;
}
window.setRoot = setRoot;

// Each open folder row's path, mapped to the same kind of map for its own open children.
function snapshotOpenFolders(container) {
  const snap = new Map();
  for (const row of container.children) {
    if (!row.classList.contains('tree-item') || !row.classList.contains('is-dir')) continue;
    const children = childContainerOf(row);
    if (children && !children.classList.contains('hidden')) snap.set(row.dataset.path, snapshotOpenFolders(children));
  }
  return snap;
}

async function resortTree() {
  if (!state.rootDir) return;
  const tree = $('tree');
  const built = await buildList(state.rootDir, tree, 0, snapshotOpenFolders(tree));
  if (built === null) return;
  highlightActive();
  applySelectionClasses();
  applyTreeFilter();
}

async function refreshTree() {
  if (typeof TovraDateView !== 'undefined') TovraDateView.invalidate();
  if (state.rootDir) await setRoot(state.rootDir, { recordHistory: false });
}

function treeRows() {
  const tree = $('tree');
  return tree ? [...tree.querySelectorAll('.tree-item')] : [];
}

// Compared row by row rather than through a selector: a path may hold any character.
function highlightActive() {
  for (const row of document.querySelectorAll('.tree-item.active')) row.classList.remove('active');
  const tab = activeTab();
  if (!tab) return;
  for (const row of treeRows()) {
    if (row.dataset.path === tab.path) row.classList.add('active');
  }
}

function applySelectionClasses() {
  for (const row of treeRows()) {
    const path = row.dataset.path;
    row.classList.toggle('selected', state.selection.has(path));
    row.classList.toggle('sel-anchor', path !== undefined && path === state.selectionAnchor);
  }
}

function clearSelection() {
  if (state.selection.size === 0 && state.selectionAnchor === null) return;
  state.selection.clear();
  state.selectionAnchor = null;
  applySelectionClasses();
}

function selectSingle(path) {
  state.selection.clear();
  state.selection.add(path);
  state.selectionAnchor = path;
  applySelectionClasses();
}

function toggleSelection(path) {
  if (state.selection.has(path)) state.selection.delete(path);
  else state.selection.add(path);
  state.selectionAnchor = path;
  applySelectionClasses();
}

// Laid out rows only: neither inside a closed folder nor filtered out.
function isTreeRowShown(row) {
  if (row.classList.contains('filtered-out')) return false;
  for (let el = row.parentElement; el && el.id !== 'tree'; el = el.parentElement) {
    if (el.classList.contains('hidden')) return false;
  }
  return true;
}

function visibleTreeItems() {
  return treeRows().filter(isTreeRowShown);
}

// The anchor stays where it is, so Shift with the arrows widens from the same row.
function selectRange(path) {
  const anchor = state.selectionAnchor;
  if (anchor === null) {
    selectSingle(path);
    return;
  }
  const paths = visibleTreeItems().map((row) => row.dataset.path);
  const from = paths.indexOf(anchor);
  const to = paths.indexOf(path);
  if (from < 0 || to < 0) {
    selectSingle(path);
    return;
  }
  state.selection.clear();
  for (const p of paths.slice(Math.min(from, to), Math.max(from, to) + 1)) state.selection.add(p);
  applySelectionClasses();
}

function updateSelectionFromClick(path, event) {
  if (event.shiftKey) selectRange(path);
  else if (event.ctrlKey || event.metaKey) toggleSelection(path);
  else selectSingle(path);
}

function selectedPaths() {
  const seen = new Set();
  for (const row of treeRows()) {
    const path = row.dataset.path;
    if (state.selection.has(path)) seen.add(path);
  }
  return [...seen];
}

function treeRowOf(target) {
  const tree = $('tree');
  const row = target && typeof target.closest === 'function' ? target.closest('.tree-item') : null;
  return row && tree.contains(row) ? row : null;
}

function openTreeRow(row) {
  if (isFolderRow(row)) {
    toggleDirItem(row);
    return;
  }
  const path = row.dataset.path;
  if (row.classList.contains('is-external')) openExternal(path);
  else loadFile(path);
}

function bindTreeMouse() {
  const tree = $('tree');
  tree.addEventListener('click', (event) => {
    const row = treeRowOf(event.target);
    if (!row) return;
    updateSelectionFromClick(row.dataset.path, event);
    const modified = event.shiftKey || event.ctrlKey || event.metaKey;
    if (!modified && isFolderRow(row) && event.target.closest('.tree-arrow')) toggleDirItem(row);
  });
  tree.addEventListener('dblclick', (event) => {
    const row = treeRowOf(event.target);
    if (!row) return;
    updateSelectionFromClick(row.dataset.path, event);
    openTreeRow(row);
  });
}

function sendTreeDoubleClick(row) {
  row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
}

// Keys that change real files (the date view has none to change). Answers whether the key acted.
function treeFileKeyAction(event, anchorRow) {
  const letter = String(event.key || '').toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  const picked = selectedPaths();
  if (event.key === 'F2') {
    if (!anchorRow || typeof renameEntry !== 'function') return false;
    renameEntry(anchorRow.dataset.path);
    return true;
  }
  if (event.key === 'Delete') {
    if (picked.length === 0 || typeof trashMany !== 'function') return false;
    trashMany(picked);
    return true;
  }
  if (ctrl && (letter === 'c' || letter === 'x')) {
    const act = letter === 'c' ? (typeof clipCopyMany === 'function' ? clipCopyMany : null)
      : (typeof clipCutMany === 'function' ? clipCutMany : null);
    if (picked.length === 0 || !act) return false;
    act(picked);
    return true;
  }
  if (!state.rootDir || typeof pasteInto !== 'function') return false;
  pasteInto(anchorRow && anchorRow.classList.contains('is-dir') ? anchorRow.dataset.path : state.rootDir);
  return true;
}

function isFileKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const letter = String(event.key || '').toLowerCase();
  return event.key === 'F2' || event.key === 'Delete' || (ctrl && ['c', 'x', 'v'].includes(letter));
}

// Answers whether the key acted; only then is its default prevented.
function onTreeKey(event) {
  const rows = visibleTreeItems();
  if (rows.length === 0) return false;
  const paths = rows.map((row) => row.dataset.path);
  const at = state.selectionAnchor === null ? -1 : paths.indexOf(state.selectionAnchor);
  const anchorRow = at >= 0 ? rows[at] : null;
  const ctrl = event.ctrlKey || event.metaKey;

  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const from = at >= 0 ? at : (step > 0 ? -1 : rows.length);
    const next = Math.max(0, Math.min(rows.length - 1, from + step));
    if (event.shiftKey) selectRange(paths[next]);
    else selectSingle(paths[next]);
    if (typeof rows[next].scrollIntoView === 'function') rows[next].scrollIntoView({ block: 'nearest' });
    return true;
  }
  if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
    if (!anchorRow || !isFolderRow(anchorRow)) return false;
    const children = childContainerOf(anchorRow);
    const closed = !children || children.classList.contains('hidden');
    if (closed !== (event.key === 'ArrowRight')) return false;
    sendTreeDoubleClick(anchorRow);
    return true;
  }
  if (event.key === 'Enter') {
    if (!anchorRow) return false;
    sendTreeDoubleClick(anchorRow);
    return true;
  }
  if (isFileKey(event)) return dateViewActive() ? false : treeFileKeyAction(event, anchorRow);
  if (ctrl && String(event.key || '').toLowerCase() === 'a') {
    state.selection.clear();
    for (const p of paths) state.selection.add(p);
    applySelectionClasses();
    return true;
  }
  return false;
}

function bindTreeKeyboard() {
  $('tree').addEventListener('keydown', (event) => {
    if (onTreeKey(event)) event.preventDefault();
  });
}

// Only rows are hidden, never child containers: a matching row inside an open folder stays visible
// when its folder's own row does not match.
function applyTreeFilter() {
  const field = $('bc-filter');
  const text = field ? field.value.trim().toLowerCase() : '';
  for (const row of treeRows()) {
    const label = row.querySelector('.tree-label');
    const name = (label ? label.textContent : '').toLowerCase();
    row.classList.toggle('filtered-out', text !== '' && !name.includes(text));
  }
}

function bindSortControls() {
  applySortUI();
  $('sort-key').addEventListener('change', () => {
    const key = $('sort-key').value;
    if (!SORT_KEYS.includes(key)) return;
    state.sort.key = key;
    saveSortPref();
    resortTree();
  });
  $('sort-dir').addEventListener('click', () => {
    state.sort.dir = state.sort.dir === 'desc' ? 'asc' : 'desc';
    saveSortPref();
    applySortUI();
    resortTree();
  });
}

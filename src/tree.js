// The sidebar's folder tree: listing and sorting folders, re-rooting, opening rows, the selection,
// keyboard moves and the name filter.
/* global $, SORT_KEYS, TovraDateView, TovraPaths, TovraSession, TovraRowList, TovraTypes, activeTab,
   clipCopyMany, clipCutMany, ensureWorkspace, errorMessage, invoke, loadFile, openExternal, pasteInto,
   pathKey, pushNavHistory, renameEntry, renderBreadcrumb, renderWsTabs, setSidebarVisible, setStatus,
   sidebarStoredShown, state, trashMany */
/* exported applySelectionClasses, applyTreeFilter, bindSortControls, bindTreeKeyboard, bindTreeMouse,
   clearSelection, currentTreeToken, dateViewActive, highlightActive, isTreeTokenCurrent,
   makeTreeRow, openTreeRow, refreshTree, scrollTreeToPath, selectSingle, selectedPaths, sendTreeDoubleClick,
   setRoot, showTreeModel, treeHoldsPath, treeRowOf, treeSpan */
'use strict';

const TREE_INDENT_PX = 14;
const TREE_BASE_PADDING_PX = 8;

// Every re-rooting takes a new number, and every listing of a folder takes a new number for that
// folder. A listing that answers under an older number belongs to a tree or a listing that is gone:
// it is dropped, so a slow old listing never fills the tree under a new root.
let treeEpoch = 0;

// The number of the tree now shown; the date view checks its own answers against it.
function currentTreeToken() {
  return treeEpoch;
}

function isTreeTokenCurrent(token) {
  return token === treeEpoch;
}

function dateViewActive() {
  return Boolean(TovraDateView.isActive());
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

// The same order as localeCompare with the default locale, without building a collator per call:
// a re-sort of tens of thousands of names makes hundreds of thousands of comparisons.
const treeCollator = new Intl.Collator();

// A leading dot starts a name (.env), it does not mark an extension.
function sortExtension(name) {
  const text = String(name == null ? '' : name);
  const dot = text.lastIndexOf('.');
  return dot > 0 ? text.slice(dot + 1).toLowerCase() : '';
}

// Folders before files in either direction; ties always fall back to the ascending name order.
// The same ranking as the tree's own levels, so a listing and the tree can never disagree.
// eslint-disable-next-line no-unused-vars -- no page file lists entries apart from the tree today
function sortEntries(entries) {
  const nodes = entries.map((entry) => makeTreeNode(entry, 0));
  rankTreeLevel(nodes);
  return sortTreeLevel(nodes).map((node) => node.entry);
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

function isVirtualRow(row) {
  return row.dataset.vnode !== undefined;
}

function isFolderRow(row) {
  return row.classList.contains('is-dir') || isVirtualRow(row);
}

function setRowLook(item, arrow, icon) {
  const arrowSpan = item.querySelector('.tree-arrow');
  if (arrowSpan) arrowSpan.textContent = arrow;
  const iconSpan = item.querySelector('.tree-icon');
  if (iconSpan && !isVirtualRow(item)) iconSpan.textContent = icon;
}

// ---- The real-folder tree as data
//
// One node per listed entry; a node's row is built the first time it comes near the view, and only
// rows near the view are in the page (TovraRowList). The list drawn is the nodes in tree order,
// entering open folders, less the rows the filter hides. The date view makes a model of the same
// kind (showTreeModel); rows in child containers after their folder's row are served as well.

let treeModel = null;
const rowNodes = new WeakMap();

function makeTreeNode(entry, depth) {
  return {
    entry,
    path: String(entry.path),
    depth,
    isDir: Boolean(entry.is_dir),
    label: entryNameKey(entry),
    open: false,
    loaded: false,
    kids: [],
    fills: 0,
    row: null,
  };
}

// Every listed node by its path, made when first asked for: a large folder's first paint does not
// wait for tens of thousands of paths to be indexed that only a click or a reveal looks up.
function treeNodesByPath(model) {
  if (!model.byPath) {
    model.byPath = new Map();
    eachTreeNode(model.top, (node) => model.byPath.set(node.path, node));
  }
  return model.byPath;
}

function treeNodeOfRow(row) {
  const node = row ? rowNodes.get(row) : undefined;
  return node && treeModel && treeNodesByPath(treeModel).get(node.path) === node ? node : null;
}

// A row handed on to a new node (the date view's redraw keeps the rows of what still stands)
// belongs to that node from then on.
function rowOfNode(node) {
  if (!node.row) {
    node.row = node.makeRow ? node.makeRow() : makeTreeRow(node.entry, node.depth);
    rowNodes.set(node.row, node);
    if (node.open) setRowLook(node.row, '▾', '📂');
  } else if (rowNodes.get(node.row) !== node) {
    rowNodes.set(node.row, node);
  }
  return node.row;
}

function decorateTreeRow(row) {
  const path = row.dataset.path;
  const tab = activeTab();
  row.classList.toggle('active', Boolean(tab) && tab.path === path);
  row.classList.toggle('selected', state.selection.has(path));
  row.classList.toggle('sel-anchor', path === state.selectionAnchor);
}

function treeFilterText() {
  const field = $('bc-filter');
  return field ? field.value.trim().toLowerCase() : '';
}

function eachTreeNode(nodes, visit) {
  for (const node of nodes) {
    visit(node);
    if (node.kids.length) eachTreeNode(node.kids, visit);
  }
}

// Only rows are hidden, never what is inside an open folder: a matching row stays visible when its
// folder's own row does not match.
function redrawTreeModel(model) {
  const text = treeFilterText();
  const shown = [];
  const walk = (nodes) => {
    for (const node of nodes) {
      if (text === '' || node.label.includes(text)) shown.push(node);
      if (node.open) walk(node.kids);
    }
  };
  walk(model.top);
  model.shown = shown;
  model.drawing += 1;
  shown.forEach((node, i) => {
    node.at = i;
    node.drawing = model.drawing;
  });
  if (model.list) model.list.setItems(shown);
}

function isTreeNodeShown(node) {
  return node.drawing === treeModel.drawing;
}

// Ranks of the values by the collation, equal values sharing one.
function collationRanks(values) {
  const ranks = new Map();
  let rank = 0;
  let previous = null;
  for (const value of [...new Set(values)].sort(treeCollator.compare)) {
    if (previous !== null && treeCollator.compare(previous, value) !== 0) rank += 1;
    ranks.set(value, rank);
    previous = value;
  }
  return ranks;
}

// Ranks the nodes in the order given, one comparison each; false, leaving ranks half made, when
// that order is not the collation's.
function rankInCollationOrder(nodes) {
  let rank = 0;
  for (let i = 0; i < nodes.length; i += 1) {
    const order = i === 0 ? 0 : treeCollator.compare(nodes[i - 1].label, nodes[i].label);
    if (order > 0) return false;
    if (order < 0) rank += 1;
    nodes[i].nameRank = rank;
  }
  return true;
}

// A folder's entries are ranked by name once, when listed, so that a re-sort compares numbers only.
// Folders always come before files, so a rank is only ever compared with one of its own kind. The
// host lists each kind by the bytes of its lower-cased names, an order the collation mostly agrees
// with: where it does, one pass ranks them, instead of a sort whose many comparisons keep a folder
// of tens of thousands of entries waiting. Names the collation holds equal share a rank, and the
// place in the listing breaks the last ties, as a stable sort by name would.
function rankTreeLevel(nodes) {
  nodes.forEach((node, i) => {
    node.listIndex = i;
  });
  const folders = nodes.filter((node) => node.isDir);
  const files = folders.length ? nodes.filter((node) => !node.isDir) : nodes;
  if (rankInCollationOrder(folders) && rankInCollationOrder(files)) return;
  const ranks = collationRanks(nodes.map((node) => node.label));
  for (const node of nodes) node.nameRank = ranks.get(node.label);
}

function sortTreeLevel(nodes) {
  const { key, dir } = state.sort;
  const sign = dir === 'desc' ? -1 : 1;
  let primaryOf = (node) => node.nameRank;
  if (key === 'modified') primaryOf = (node) => Number(node.entry.modified) || 0;
  else if (key === 'size') primaryOf = (node) => Number(node.entry.size) || 0;
  else if (key === 'type') {
    const ranks = collationRanks(nodes.map((node) => sortExtension(node.entry.name)));
    primaryOf = (node) => (node.isDir ? 0 : ranks.get(sortExtension(node.entry.name)));
  }
  for (const node of nodes) node.primary = primaryOf(node);
  return nodes.slice().sort((a, b) => {
    if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
    const primary = a.primary - b.primary;
    if (primary !== 0) return sign * primary;
    return a.nameRank - b.nameRank || a.listIndex - b.listIndex;
  });
}

// A root of tens of thousands of entries answers its names and kinds long before every entry's
// size and time: its first rows come from them while the order needs nothing else, and the rest is
// merged in when the full listing arrives.
const NAME_ORDERED_KEYS = new Set(['name', 'type']);

function entriesOfNames(answer, dir) {
  const names = answer && Array.isArray(answer.names) ? answer.names : [];
  const dirs = answer && Array.isArray(answer.dirs) ? answer.dirs : [];
  const base = dir.endsWith('/') ? dir : dir + '/';
  return names.map((name, i) => ({ name, path: base + name, is_dir: dirs[i] === true, size: 0, modified: 0 }));
}

// The full listing of the root, into the nodes listed from the names. Nodes stay the same objects,
// so open folders and drawn rows stay; an entry that came or went meanwhile re-sorts the level.
async function mergeRootMeta(model, stillWanted) {
  let entries;
  try {
    entries = await invoke('list_dir', { path: model.rootDir });
  } catch (_) {
    return; // the rows keep their names; a refresh lists the folder again
  }
  if (!stillWanted() || !Array.isArray(entries)) return;
  const byKey = new Map(model.top.map((node) => [node.path + (node.isDir ? '/' : ''), node]));
  let changed = entries.length !== model.top.length;
  const kids = entries.map((entry) => {
    const node = byKey.get(String(entry.path) + (entry.is_dir ? '/' : ''));
    if (!node) {
      changed = true;
      return makeTreeNode(entry, 0);
    }
    node.entry = entry;
    if (node.row) {
      node.row.dataset.modified = String(Number(entry.modified) || 0);
      node.row.dataset.size = String(Number(entry.size) || 0);
    }
    return node;
  });
  if (!changed && NAME_ORDERED_KEYS.has(state.sort.key)) return;
  if (changed) {
    rankTreeLevel(kids);
    model.byPath = null;
  }
  model.top = sortTreeLevel(kids);
  if (model.list) redrawTreeModel(model);
}

// Answers true when listed, false when the folder could not be listed, and null when the answer
// came too late (the tree was re-rooted or the folder listed again meanwhile) and was dropped.
async function listTreeLevel(model, parent) {
  const epoch = treeEpoch;
  const owner = parent || model;
  owner.fills += 1;
  const fill = owner.fills;
  const stillWanted = () => epoch === treeEpoch && treeModel === model && owner.fills === fill;

  const dir = parent ? parent.path : model.rootDir;
  const namesFirst = !parent && NAME_ORDERED_KEYS.has(state.sort.key);
  let entries;
  try {
    entries = namesFirst ? entriesOfNames(await invoke('list_dir_names', { path: dir }), dir) : await invoke('list_dir', { path: dir });
  } catch (error) {
    if (!stillWanted()) return null;
    setStatus('フォルダ読み込みエラー: ' + errorMessage(error));
    return false;
  }
  if (!stillWanted()) return null;
  const depth = parent ? parent.depth + 1 : 0;
  const kids = (Array.isArray(entries) ? entries : []).map((entry) => makeTreeNode(entry, depth));
  rankTreeLevel(kids);
  if (model.byPath) for (const kid of kids) model.byPath.set(kid.path, kid);
  owner[parent ? 'kids' : 'top'] = sortTreeLevel(kids);
  if (namesFirst) mergeRootMeta(model, stillWanted);
  return true;
}

// Answers as listTreeLevel does for the root.
async function buildTreeModel(rootDir, tree) {
  const model = { rootDir, top: [], fills: 0, byPath: null, shown: [], drawing: 0, list: null };
  treeModel = model;
  const listed = await listTreeLevel(model, null);
  if (listed !== true) return listed;
  if (model.top.length === 0) {
    const note = document.createElement('div');
    note.className = 'tree-empty';
    note.textContent = '.md ファイルがありません';
    tree.appendChild(note);
    return true;
  }
  model.list = TovraRowList.create(tree, { rowFor: rowOfNode, decorate: decorateTreeRow });
  redrawTreeModel(model);
  return true;
}

function dropTreeModel() {
  if (treeModel && treeModel.list) treeModel.list.destroy();
  treeModel = null;
}

// Shows a model whose levels another view makes (the date view), drawn near the view as the
// tree's own: its nodes may bring `makeRow()`, and `model.fillNode(node)` gives a folder its kids
// when it is first opened. Shown again after a change, it keeps its list and scroll position.
function showTreeModel(model) {
  if (treeModel !== model || !liveTreeModel()) {
    dropTreeModel();
    $('tree').replaceChildren();
    treeModel = model;
    model.list = TovraRowList.create($('tree'), { rowFor: rowOfNode, decorate: decorateTreeRow });
  }
  model.byPath = null;
  redrawTreeModel(model);
}

// A tree emptied from outside (a workspace without a root) leaves no model behind its rows.
function liveTreeModel() {
  if (!treeModel) return null;
  if (treeModel.list && !$('tree').contains(treeModel.list.sizer)) return null;
  return treeModel;
}

// A folder whose listing failed stays marked loaded (and empty) until the tree is reloaded.
async function expandTreeNode(node) {
  const model = treeModel;
  node.open = true;
  if (node.row) setRowLook(node.row, '▾', '📂');
  if (!node.loaded) {
    node.loaded = true;
    if (model.fillNode) model.fillNode(node);
    else if ((await listTreeLevel(model, node)) === null) return;
  }
  if (treeModel === model) redrawTreeModel(model);
}

function collapseTreeNode(node) {
  node.open = false;
  if (node.row) setRowLook(node.row, '▸', '📁');
  redrawTreeModel(treeModel);
}

// ---- Opening and closing folders (the date view's through their child containers)

function childContainerOf(row) {
  const next = row.nextElementSibling;
  return next && next.classList.contains('tree-children') ? next : null;
}

function isFolderRowOpen(row) {
  const node = treeNodeOfRow(row);
  if (node) return node.open;
  const children = childContainerOf(row);
  return Boolean(children && !children.classList.contains('hidden'));
}

async function expandDirItem(item) {
  const node = treeNodeOfRow(item);
  if (node) {
    await expandTreeNode(node);
    return;
  }
  const children = childContainerOf(item);
  if (!children) return;
  setRowLook(item, '▾', '📂');
  children.classList.remove('hidden');
  if (children.dataset.loaded === '1') return;
  children.dataset.loaded = '1';
  if (isVirtualRow(item)) {
    await TovraDateView.expandNode(item, children, (Number(item.dataset.depth) || 0) + 1);
  }
  if (treeFilterText()) applyTreeFilter();
}

function collapseDirItem(item) {
  const node = treeNodeOfRow(item);
  if (node) {
    collapseTreeNode(node);
    return;
  }
  const children = childContainerOf(item);
  setRowLook(item, '▸', '📁');
  if (children) children.classList.add('hidden');
}

function toggleDirItem(item) {
  if (!isFolderRow(item)) return undefined;
  if (!isFolderRowOpen(item)) return expandDirItem(item);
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
    TovraDateView.invalidate();
  }
  state.rootDir = root;
  if (recordHistory) pushNavHistory(root);

  const label = $('sidebar-root');
  label.textContent = TovraPaths.basename(root) || root;
  label.title = root;

  treeEpoch += 1;
  const epoch = treeEpoch;
  const tree = $('tree');
  dropTreeModel();
  tree.replaceChildren();
  tree.scrollTop = 0;
  const built = dateViewActive() ? await TovraDateView.render() : await buildTreeModel(root, tree);
  // A later call re-rooted meanwhile and finishes the job itself; this one did not fail.
  if (epoch !== treeEpoch) return built !== false;

  highlightActive();
  applySelectionClasses();
  // A tree just listed was drawn with the filter applied; drawing it again would walk every row.
  if (!liveTreeModel()) applyTreeFilter();
  renderBreadcrumb();
  renderWsTabs();
  TovraSession.schedule();
  TovraDateView.maybeRestore();
  if (!keepSidebarVisibility) setSidebarVisible(sidebarStoredShown());
  return built !== false;
}
window.setRoot = setRoot;

// Re-sorts what is listed, open folders staying open; the disk is read again only by a refresh.
async function resortTree() {
  const model = liveTreeModel();
  if (!state.rootDir || !model || model.fillNode) return;
  model.top = sortTreeLevel(model.top);
  eachTreeNode(model.top, (node) => {
    if (node.kids.length > 1) node.kids = sortTreeLevel(node.kids);
  });
  redrawTreeModel(model);
}

async function refreshTree() {
  TovraDateView.invalidate();
  if (state.rootDir) await setRoot(state.rootDir, { recordHistory: false });
}

// The rows in the page: for the real folders only those near the view.
function treeRows() {
  const tree = $('tree');
  return tree ? [...tree.querySelectorAll('.tree-item')] : [];
}

// Compared row by row rather than through a selector: a path may hold any character. Rows of the
// real folders drawn later get their mark when they are drawn.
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
  const node = treeNodeOfRow(row);
  if (node) return isTreeNodeShown(node);
  if (row.classList.contains('filtered-out')) return false;
  for (let el = row.parentElement; el && el.id !== 'tree'; el = el.parentElement) {
    if (el.classList.contains('hidden')) return false;
  }
  return true;
}

// Every shown row in tree order, scrolled into the page or not (their elements are built here).
function visibleTreeItems() {
  const model = liveTreeModel();
  if (model) return model.shown.map(rowOfNode);
  return treeRows().filter(isTreeRowShown);
}

function visibleTreePaths() {
  const model = liveTreeModel();
  if (model) return model.shown.map((node) => node.path);
  return visibleTreeItems().map((row) => row.dataset.path);
}

// Whether the path has a row, shown or inside a closed folder.
function treeHoldsPath(path) {
  const model = liveTreeModel();
  if (model) return treeNodesByPath(model).has(path);
  return treeRows().some((row) => row.dataset.path === path);
}

// Scrolls the least that shows the path's row, when it is shown.
function scrollTreeToPath(path) {
  const model = liveTreeModel();
  if (model) {
    const node = treeNodesByPath(model).get(path);
    if (node && isTreeNodeShown(node)) model.list.reveal(node.at);
    return;
  }
  const row = treeRows().find((r) => r.dataset.path === path);
  if (row) row.scrollIntoView({ block: 'nearest' });
}

// The anchor stays where it is, so Shift with the arrows widens from the same row.
function selectRange(path) {
  const anchor = state.selectionAnchor;
  if (anchor === null) {
    selectSingle(path);
    return;
  }
  const paths = visibleTreePaths();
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

// In tree order, rows inside closed folders included.
function selectedPaths() {
  const model = liveTreeModel();
  const seen = new Set();
  if (model) {
    eachTreeNode(model.top, (node) => {
      if (state.selection.has(node.path)) seen.add(node.path);
    });
    return [...seen];
  }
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

// What a double click on a row does; the keys do the same to rows that may be scrolled out of
// the page, where no event of theirs would reach the tree.
function activateTreeRow(row, event) {
  updateSelectionFromClick(row.dataset.path, event);
  openTreeRow(row);
}

// The context menu's "open" acts as a double click on its row.
function sendTreeDoubleClick(row) {
  activateTreeRow(row, {});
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
    if (row) activateTreeRow(row, event);
  });
}

// Keys that change real files (the date view has none to change). Answers whether the key acted.
function treeFileKeyAction(event, anchorRow) {
  const letter = String(event.key || '').toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  const picked = selectedPaths();
  if (event.key === 'F2') {
    if (!anchorRow) return false;
    renameEntry(anchorRow.dataset.path);
    return true;
  }
  if (event.key === 'Delete') {
    if (picked.length === 0) return false;
    trashMany(picked);
    return true;
  }
  if (ctrl && (letter === 'c' || letter === 'x')) {
    if (picked.length === 0) return false;
    if (letter === 'c') clipCopyMany(picked);
    else clipCutMany(picked);
    return true;
  }
  if (!state.rootDir) return false;
  pasteInto(anchorRow && anchorRow.classList.contains('is-dir') ? anchorRow.dataset.path : state.rootDir);
  return true;
}

function isFileKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const letter = String(event.key || '').toLowerCase();
  return event.key === 'F2' || event.key === 'Delete' || (ctrl && ['c', 'x', 'v'].includes(letter));
}

// The shown row at a place in the list, and scrolling to it, for either kind of tree.
function shownTreeRows() {
  const model = liveTreeModel();
  if (model) {
    return {
      at: (i) => rowOfNode(model.shown[i]),
      reveal: (i) => model.list.reveal(i),
    };
  }
  const rows = visibleTreeItems();
  return {
    at: (i) => rows[i],
    reveal: (i) => {
      if (typeof rows[i].scrollIntoView === 'function') rows[i].scrollIntoView({ block: 'nearest' });
    },
  };
}

// Answers whether the key acted; only then is its default prevented.
function onTreeKey(event) {
  const paths = visibleTreePaths();
  if (paths.length === 0) return false;
  const rows = shownTreeRows();
  const at = state.selectionAnchor === null ? -1 : paths.indexOf(state.selectionAnchor);
  const anchorRow = at >= 0 ? rows.at(at) : null;
  const ctrl = event.ctrlKey || event.metaKey;

  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const from = at >= 0 ? at : (step > 0 ? -1 : paths.length);
    const next = Math.max(0, Math.min(paths.length - 1, from + step));
    if (event.shiftKey) selectRange(paths[next]);
    else selectSingle(paths[next]);
    rows.reveal(next);
    return true;
  }
  if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
    if (!anchorRow || !isFolderRow(anchorRow)) return false;
    if (isFolderRowOpen(anchorRow) === (event.key === 'ArrowRight')) return false;
    activateTreeRow(anchorRow, {});
    return true;
  }
  if (event.key === 'Enter') {
    if (!anchorRow) return false;
    activateTreeRow(anchorRow, {});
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
  const model = liveTreeModel();
  if (model) {
    redrawTreeModel(model);
    return;
  }
  const text = treeFilterText();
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

// TovraDateView: the sidebar's second view of the root, its files under years, months and days,
// with the user's virtual folders below the days. It fills the tree's own container with rows of
// the tree's structure, so the tree's clicks, selection, filter and menu handler serve it. Nothing
// here moves, renames or deletes a real file: the folders and moves live in the root's store.
/* global TovraPaths, applySelectionClasses, applyTreeFilter, confirmModal, copyToClipboard, currentTreeToken,
   errorMessage, highlightActive, invoke, isTreeTokenCurrent, isUiBlocked, makeTreeRow, menuSeparator, openTreeRow,
   promptModal, revealItem, scrollTreeToPath, selectedPaths, setRoot, setStatus, showTreeModel, state, treeRowOf,
   treeSpan */
(function (root) {
  'use strict';

  const V = root.TovraVFolders;
  const SAVE_DELAY_MS = 400;
  const MODE_KEY = 'tovra.viewmode';
  const DRAG_TYPE = 'application/x-tovra-vfiles';
  const MENU_TARGETS_MAX = 12;
  const OPEN_AT_ONCE_LEVEL = 2;

  let active = false;
  // The last scan of the root (TovraVFolders.indexScan): {files: [{file, day}], byRel, truncated}.
  let index = null;
  let store = null;
  let storeRoot = null;
  let model = null;
  let saveTimer = null;
  let pendingRestore = false;
  // Every drop of the scan takes a new number; a scan or store read answering under an older one
  // belongs to a root that is gone and is dropped.
  let generation = 0;
  // Writes go one after another, and a store read waits for them, so a refresh right after a
  // change reads back what was just written.
  let saveChain = Promise.resolve();
  // The rels of the drag under way, for an engine that does not hand our data type to the drop.
  let dragRels = null;

  const el = (id) => root.document.getElementById(id);
  const vpathOfRow = (row) => row.dataset.vpath;

  function isActive() {
    return active;
  }

  // ---- the store on disk

  function flushSave() {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
    if (!store || !storeRoot) return saveChain;
    const args = { root: storeRoot, content: V.storeText(store) };
    saveChain = saveChain.then(() => invoke('save_vfolder_store', args)).then(() => null, (error) => {
      setStatus('仮想フォルダの保存に失敗しました: ' + errorMessage(error));
    });
    return saveChain;
  }

  function scheduleSave() {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = setTimeout(flushSave, SAVE_DELAY_MS);
  }

  async function loadStore(dir) {
    if (store && storeRoot === dir) return store;
    await saveChain;
    let text = null;
    try {
      text = await invoke('read_md', { path: TovraPaths.join(dir, V.STORE_NAME) });
    } catch (_) {
      // missing or unreadable: the empty store, which the next save writes
    }
    return text === null ? V.emptyStore() : V.parseStore(text);
  }

  async function scan(dir) {
    return V.indexScan(await invoke('scan_files_meta', { root: dir, max: V.SCAN_MAX, columns: true }));
  }

  function invalidate() {
    if (saveTimer) flushSave();
    generation += 1;
    index = null;
    store = null;
    storeRoot = null;
    model = null;
    shownNodes = new Map();
    treeView = null;
  }

  // ---- rows
  //
  // The view is a model of the tree's own kind (showTreeModel): one node per folder and file, a
  // row built when it first comes near the view, and only the rows near the view in the page, so a
  // day of a hundred thousand virtual folders opens at once. Years and months are open from the
  // start, so the days show without a click; a day's folders and files are made when it is opened.

  function dateRow(node, depth) {
    const row = makeTreeRow({ is_dir: true, path: 'v:' + node.vpath, name: V.labelOf(node.vpath) }, depth);
    row.classList.add('is-vnode');
    row.dataset.vnode = '1';
    row.dataset.vpath = node.vpath;
    row.querySelector('.tree-icon').textContent = V.levelOf(node.vpath) <= 3 ? '🗓' : '📁';
    row.append(treeSpan('tree-vcount', String(node.count)));
    return row;
  }

  function fileRow(file, depth) {
    const row = makeTreeRow({ is_dir: false, name: file.name, path: file.path, modified: file.modified, size: file.size }, depth);
    row.classList.add('is-vfile');
    row.draggable = true;
    row.dataset.rel = String(file.rel);
    const folder = V.subFolderOf(file.rel);
    if (folder) row.append(treeSpan('tree-vhint', folder));
    return row;
  }

  // The nodes of the view now shown, by their path ("v:" and the virtual path for a folder, the
  // file's path under its folder's for a file); a redraw takes their rows and open states over.
  let shownNodes = new Map();
  let treeView = null;

  const folderKey = (vpath) => 'v:' + vpath;
  const fileKey = (file, parent) => file.path + '\n' + parent;

  function folderNode(sub, depth, kept, nodes) {
    const key = folderKey(sub.vpath);
    const old = kept.get(key);
    const same = Boolean(old) && old.depth === depth;
    const name = V.labelOf(sub.vpath);
    const node = {
      entry: { is_dir: true, name, path: key }, path: key, depth, isDir: true,
      label: name.toLowerCase(), open: false, loaded: false, kids: [], fills: 0, row: null, vnode: sub,
    };
    if (same) {
      node.row = old.row;
      node.open = old.open;
      if (node.row) {
        const count = node.row.querySelector('.tree-vcount');
        if (count.textContent !== String(sub.count)) count.textContent = String(sub.count);
      }
    } else if (V.levelOf(sub.vpath) <= OPEN_AT_ONCE_LEVEL) {
      node.open = true;
    }
    node.makeRow = () => dateRow(sub, depth);
    nodes.set(key, node);
    // A folder opened before keeps what was open inside it, also while it is closed itself.
    if (node.open || (same && old.loaded)) fillNode(node, kept, nodes);
    return node;
  }

  function fileNode(file, parent, depth, kept, nodes) {
    const key = fileKey(file, parent.vpath);
    const old = kept.get(key);
    const node = {
      entry: { is_dir: false, name: file.name, path: file.path }, path: file.path, depth, isDir: false,
      label: String(file.name).toLowerCase(), open: false, loaded: true, kids: [], fills: 0,
      row: old && old.depth === depth ? old.row : null, file,
    };
    node.makeRow = () => fileRow(file, depth);
    nodes.set(key, node);
    return node;
  }

  function kidsOf(vnode, depth, kept, nodes) {
    const kids = [];
    for (const sub of V.sortedSubs(vnode)) kids.push(folderNode(sub, depth, kept, nodes));
    for (const file of V.sortedFiles(vnode)) kids.push(fileNode(file, vnode, depth, kept, nodes));
    return kids;
  }

  function fillNode(node, kept = new Map(), nodes = shownNodes) {
    node.loaded = true;
    node.kids = kidsOf(node.vnode, node.depth + 1, kept, nodes);
  }

  // The tree calls it when a folder is opened for the first time.
  function expandNode(node) {
    if (node && node.vnode) fillNode(node);
  }

  function rootLabel() {
    const label = el('sidebar-root');
    const dir = state.rootDir;
    if (!label || !dir) return;
    const name = TovraPaths.basename(dir) || dir;
    label.textContent = active ? '📅 ' + name + '（日付表示）' : name;
    label.title = dir;
  }

  // The model follows the store lazily: a burst of changes rebuilds it once.
  function currentModel() {
    if (!model) model = V.buildModel(index.files, store);
    return model;
  }

  // Builds the view's nodes from the model; with `keep`, the nodes drawn before lend their rows and
  // open states to those that stand for the same folder or file at the same depth.
  function drawModel(tree, keep = false) {
    model = null;
    currentModel();
    const kept = keep ? shownNodes : new Map();
    shownNodes = new Map();
    if (index.files.length === 0) {
      treeView = null;
      const note = root.document.createElement('div');
      note.className = 'tree-empty';
      note.textContent = 'ファイルがありません';
      tree.replaceChildren(note);
      return;
    }
    if (!keep || !treeView) {
      treeView = { rootDir: state.rootDir, top: [], fills: 0, byPath: null, shown: [], drawing: 0, list: null, fillNode: expandNode };
    }
    treeView.top = kidsOf(model, 0, kept, shownNodes);
    showTreeModel(treeView);
  }

  // Answers true when built, false on a failure, and null when the answer came for a root that is
  // gone (the tree was re-rooted or the scan dropped meanwhile).
  async function render() {
    const dir = state.rootDir;
    const tree = el('tree');
    if (!dir || !tree) return false;
    rootLabel();
    const token = currentTreeToken();
    const mine = generation;
    const current = () => mine === generation && isTreeTokenCurrent(token) && state.rootDir === dir;
    if (!index || !store || storeRoot !== dir) {
      let scanned;
      let loaded;
      try {
        [scanned, loaded] = await Promise.all([index ? index : scan(dir), loadStore(dir)]);
      } catch (error) {
        if (!current()) return null;
        setStatus('日付表示の作成に失敗しました: ' + errorMessage(error));
        return false;
      }
      if (!current()) return null;
      index = scanned;
      store = loaded;
      storeRoot = dir;
    }
    drawModel(tree);
    if (index.truncated) setStatus('ファイルが多いため ' + V.SCAN_MAX + ' 件までを表示しています');
    return true;
  }

  // Opens a folder and every folder above it, top down; answers whether it is there.
  function revealVpath(vpath) {
    const names = vpath.split('/');
    for (let i = 1; i <= names.length; i += 1) {
      const node = shownNodes.get(folderKey(names.slice(0, i).join('/')));
      if (!node) return false;
      if (!node.loaded) fillNode(node);
      node.open = true;
      if (node.row) node.row.querySelector('.tree-arrow').textContent = '▾';
    }
    return true;
  }

  // A change to the store redraws once, after the code that made it has run: a burst of changes
  // (a drop of many files, a script) costs one pass over the model, and that pass keeps every row
  // still standing for the same folder or file, so open and closed folders and the selection stay.
  let redrawQueued = false;
  const opening = new Set();
  let scrollTarget = null;

  function rerender({ open = null, scrollTo = null } = {}) {
    model = null;
    if (!active || !index || !store) return;
    if (open) opening.add(open);
    if (scrollTo) scrollTarget = scrollTo;
    if (redrawQueued) return;
    redrawQueued = true;
    queueMicrotask(redrawNow);
  }

  function redrawNow() {
    redrawQueued = false;
    const targets = [...opening];
    const scrollTo = scrollTarget;
    opening.clear();
    scrollTarget = null;
    const tree = el('tree');
    if (!active || !index || !store || !tree) return;
    drawModel(tree, true);
    for (const vpath of targets) revealVpath(vpath);
    // The filter's pass draws the list again with the folders just opened.
    applyTreeFilter();
    if (scrollTo) scrollTreeToPath(folderKey(scrollTo));
    highlightActive();
    applySelectionClasses();
  }

  // ---- changes to the store

  function assign(rels, vpath) {
    if (!index || !store) return;
    const changed = V.assignIn(store, index.byRel, rels, vpath);
    if (changed === 0) return;
    scheduleSave();
    rerender({ open: vpath, scrollTo: vpath });
    setStatus(vpath == null ? changed + ' 件を日付の位置に戻しました'
      : changed + ' 件を「' + vpath + '」へ移動しました（実ファイルは移動していません）');
  }

  function createFolder(parent, name) {
    if (!store) return null;
    const vpath = V.createFolderIn(store, parent, name);
    if (!vpath) return null;
    scheduleSave();
    rerender({ open: V.parentOf(vpath), scrollTo: vpath });
    return vpath;
  }

  // The folder is shown open under its new name, where the user was looking.
  function renameFolder(vpath, name) {
    const next = store ? V.renameFolderIn(store, vpath, name) : null;
    if (!next) return;
    scheduleSave();
    rerender({ open: next, scrollTo: next });
  }

  function removeFolder(vpath) {
    if (!store) return;
    V.removeFolderIn(store, vpath);
    scheduleSave();
    rerender();
  }

  function allFolders() {
    return store ? V.allFolders(store) : [];
  }

  // ---- menus

  // The selected file rows when the clicked one is among them, else the clicked one alone.
  function fileTargets(row) {
    const relOf = new Map();
    for (const node of shownNodes.values()) if (node.file) relOf.set(node.file.path, String(node.file.rel));
    const picked = selectedPaths().filter((path) => relOf.has(path));
    return picked.includes(row.dataset.path) ? picked.map((path) => relOf.get(path)) : [row.dataset.rel];
  }

  async function askNewFolder(parent, { title, okLabel }) {
    const name = await promptModal({ title, message: '「' + parent + '」の下に作成します', defaultValue: '新しいフォルダ', okLabel });
    return name === null ? null : createFolder(parent, name);
  }

  function folderMenu(row) {
    const vpath = vpathOfRow(row);
    const items = [{
      label: '新しい仮想フォルダ',
      onClick: () => askNewFolder(vpath, { title: '新しい仮想フォルダ', okLabel: '作成' }),
    }];
    if (!store || !V.isUserFolder(store, vpath)) return items;
    items.push(menuSeparator(), {
      label: '名前の変更',
      onClick: async () => {
        const name = await promptModal({ title: '仮想フォルダの名前を変更', defaultValue: V.lastName(vpath), okLabel: '変更' });
        if (name !== null) renameFolder(vpath, name);
      },
    }, {
      label: 'この仮想フォルダを削除',
      danger: true,
      onClick: async () => {
        const ok = await confirmModal({
          title: '仮想フォルダの削除',
          message: '「' + vpath + '」を削除します。中のファイルは日付の位置に戻るだけで、実ファイルは削除されません。',
          okLabel: '削除',
          danger: true,
        });
        if (ok) removeFolder(vpath);
      },
    });
    return items;
  }


  async function showInRealFolder(path) {
    await setMode('real');
    await root.revealInSidebar(path);
  }

  function fileMenu(row) {
    const path = row.dataset.path;
    const rel = row.dataset.rel;
    const targets = fileTargets(row);
    const entry = index ? index.byRel.get(rel) : null;
    const place = entry && store ? V.placeOf(store, entry.file, entry.day) : null;
    const items = [
      { label: '開く', onClick: () => openTreeRow(row) },
      { label: '右ペインで開く（比較）', onClick: () => root.TovraSplit.openPath(path) },
      menuSeparator(),
    ];
    for (const vpath of allFolders().slice(0, MENU_TARGETS_MAX)) {
      items.push({ label: '「' + vpath + '」へ移動', onClick: () => assign(targets, vpath) });
    }
    if (place) {
      items.push({
        label: '新しい仮想フォルダへ移動...',
        onClick: async () => {
          const made = await askNewFolder(place, { title: '新しい仮想フォルダへ移動', okLabel: '作成して移動' });
          if (made) assign(targets, made);
        },
      });
    }
    if (store && Object.prototype.hasOwnProperty.call(store.assign, rel)) {
      items.push({ label: '日付の位置に戻す', onClick: () => assign(targets, null) });
    }
    items.push(
      menuSeparator(),
      { label: 'このファイルの場所を表示（実フォルダ）', onClick: () => showInRealFolder(path) },
      revealItem('保存場所を表示', path),
      { label: 'パスをコピー', onClick: () => copyToClipboard(path, 'パス') },
    );
    return items;
  }

  function menuItems(row) {
    if (!active || !row) return null;
    if (row.dataset.vnode !== undefined) return folderMenu(row);
    if (row.classList.contains('is-vfile')) return fileMenu(row);
    return null;
  }

  // ---- dragging inside the page

  function clearDropMarks() {
    for (const row of el('tree').querySelectorAll('.tree-item.vdrop')) row.classList.remove('vdrop');
  }

  function carriesOurFiles(event) {
    const types = event.dataTransfer ? [...event.dataTransfer.types] : [];
    return types.includes(DRAG_TYPE) || dragRels !== null;
  }

  function droppedRels(event) {
    let text = '';
    try {
      text = event.dataTransfer ? event.dataTransfer.getData(DRAG_TYPE) : '';
    } catch (_) {
      text = '';
    }
    try {
      const list = JSON.parse(text);
      if (Array.isArray(list)) return list.filter((rel) => typeof rel === 'string');
    } catch (_) {
      // the engine kept our data back: the drag's own record stands in
    }
    return dragRels || [];
  }

  function vnodeRowAt(target) {
    const row = treeRowOf(target);
    return row && row.dataset.vnode !== undefined ? row : null;
  }

  function bindDragging() {
    const tree = el('tree');
    tree.addEventListener('dragstart', (event) => {
      const row = treeRowOf(event.target);
      if (!active || !row || !row.classList.contains('is-vfile') || !event.dataTransfer) return;
      dragRels = fileTargets(row);
      event.dataTransfer.setData(DRAG_TYPE, JSON.stringify(dragRels));
      event.dataTransfer.effectAllowed = 'move';
    });
    tree.addEventListener('dragover', (event) => {
      const row = vnodeRowAt(event.target);
      if (!active || !row || !carriesOurFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      if (row.classList.contains('vdrop')) return;
      clearDropMarks();
      row.classList.add('vdrop');
    });
    tree.addEventListener('dragleave', (event) => {
      const row = vnodeRowAt(event.target);
      if (row && !row.contains(event.relatedTarget)) row.classList.remove('vdrop');
    });
    tree.addEventListener('drop', (event) => {
      const row = vnodeRowAt(event.target);
      if (!active || !row || !carriesOurFiles(event)) return;
      event.preventDefault();
      const rels = droppedRels(event);
      clearDropMarks();
      dragRels = null;
      assign(rels, vpathOfRow(row));
    });
    tree.addEventListener('dragend', () => {
      dragRels = null;
      clearDropMarks();
    });
  }

  // ---- switching

  function storeMode(mode) {
    try {
      root.localStorage.setItem(MODE_KEY, mode);
    } catch (_) {
      // this page keeps the view; the next start shows the folders
    }
  }

  function applyModeLook() {
    const button = el('btn-viewmode');
    if (button) {
      button.classList.toggle('on', active);
      button.title = active ? '表示切替: 日付（仮想）→ 実フォルダ' : '表示切替: 実フォルダ → 日付（仮想）';
    }
    const sortRow = root.document.querySelector('.sidebar-sort');
    const searchShown = el('search-panel') && !el('search-panel').classList.contains('hidden');
    if (sortRow) sortRow.classList.toggle('hidden', active || Boolean(searchShown));
    rootLabel();
  }

  // Both ways go through setRoot, which draws whichever view is on and drops a listing of the
  // other one still under way.
  async function setMode(mode) {
    if (mode !== 'date' && mode !== 'real') return;
    if ((mode === 'date') === active) return;
    active = mode === 'date';
    storeMode(mode);
    applyModeLook();
    if (state.rootDir) await setRoot(state.rootDir, { recordHistory: false, keepSidebarVisibility: true });
  }

  function toggle() {
    return setMode(active ? 'real' : 'date');
  }

  function maybeRestore() {
    if (!pendingRestore || active || !state.rootDir) return;
    pendingRestore = false;
    setMode('date');
  }

  function onWindowKey(event) {
    if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || String(event.key || '').toLowerCase() !== 'd') return;
    if (isUiBlocked()) return;
    event.preventDefault();
    toggle();
  }

  function init() {
    try {
      pendingRestore = root.localStorage.getItem(MODE_KEY) === 'date';
    } catch (_) {
      pendingRestore = false;
    }
    const button = el('btn-viewmode');
    if (button) button.addEventListener('click', () => toggle());
    bindDragging();
    root.addEventListener('keydown', onWindowKey);
    // A change of the last moments before the window closes or the page reloads is written, not
    // left to a timer that never fires.
    const flushWaiting = () => { if (saveTimer) flushSave(); };
    root.addEventListener('beforeunload', flushWaiting);
    root.addEventListener('pagehide', flushWaiting);
  }

  const TovraDateView = {
    init, isActive, setMode, toggle, render, expandNode, menuItems, invalidate, maybeRestore,
    // The store's edits, for the menus and for tests that drive them as the menus do.
    assign, createFolder, renameFolder, removeFolder, allFolders, flushSave,
  };

  root.TovraDateView = TovraDateView;
})(window);

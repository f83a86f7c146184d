// Files dragged from other programs onto the window. The shell reports the drag as four events
// with the pointer in physical pixels; where the files land decides what happens: the assistant's
// panel attaches them, a sidebar folder receives copies, anywhere else opens them.
/* global $, TovraAskComposer, TovraPaths, TovraTypes, addWorkspace, errorMessage, invoke, isDialogOpen,
   listen, loadFile, openExternal, refreshTree, setStatus, state */
/* exported bindDragDrop */
'use strict';

const DROP_EVENTS = {
  enter: 'tovra2://drag-enter',
  over: 'tovra2://drag-over',
  drop: 'tovra2://drag-drop',
  leave: 'tovra2://drag-leave',
};
// More would bury the window under tabs from one careless drop.
const DROP_OPEN_MAX = 10;

let dropHighlightEl = null;

function elementAtPayload(position) {
  if (!position || typeof position.x !== 'number' || typeof position.y !== 'number') return null;
  const ratio = window.devicePixelRatio || 1;
  return document.elementFromPoint(position.x / ratio, position.y / ratio);
}

function insideElement(id, el) {
  const holder = $(id);
  return Boolean(holder && el && holder.contains(el));
}

function dropRowOf(el) {
  const row = el && typeof el.closest === 'function' ? el.closest('.tree-item') : null;
  return row && insideElement('tree', row) ? row : null;
}

// A date in the date view is no folder on disk: nothing can be copied into it.
const VIRTUAL_DROP_REFUSED = '日付のフォルダには取り込めません（実際のフォルダではありません）';

function isVirtualDropRow(row) {
  return Boolean(row) && row.dataset.vnode !== undefined;
}

// A folder row takes the files; a file row puts them beside its file; the rest of the sidebar
// means its root.
function dropDestFolder(el) {
  if (!insideElement('sidebar', el)) return null;
  const row = dropRowOf(el);
  if (row) return row.classList.contains('is-dir') ? row.dataset.path : TovraPaths.parentDir(row.dataset.path);
  return state.rootDir || null;
}

function highlightDropFolder(el) {
  const row = insideElement('sidebar', el) ? dropRowOf(el) : null;
  const target = row && row.classList.contains('is-dir') && !isVirtualDropRow(row) ? row : null;
  if (target === dropHighlightEl) return;
  clearDropHighlight();
  if (target) target.classList.add('drop-target');
  dropHighlightEl = target;
}

function clearDropHighlight() {
  if (dropHighlightEl) dropHighlightEl.classList.remove('drop-target');
  dropHighlightEl = null;
}

function markAskPanel(on) {
  const panel = $('ask-panel');
  if (panel) panel.classList.toggle('drop-hover', on);
}

async function importDroppedInto(folder, paths) {
  try {
    const results = await invoke('copy_into', { sources: paths, destDir: folder, moveFiles: false });
    await refreshTree();
    setStatus('取り込みました: ' + results.length + '件 -> ' + TovraPaths.basename(folder));
  } catch (error) {
    setStatus('取り込みに失敗しました: ' + errorMessage(error));
  }
}

async function isFolderPath(path) {
  try {
    const info = await invoke('stat_path', { path });
    return Boolean(info && info.is_dir);
  } catch (_) {
    return false;
  }
}

// One after the other, so tabs open in the order the files were dragged.
async function openDropped(paths) {
  for (const path of paths.slice(0, DROP_OPEN_MAX)) {
    if (await isFolderPath(path)) await addWorkspace(path);
    else if (TovraTypes.kindOf(path) === 'other') await openExternal(path);
    else await loadFile(path, { newTab: true });
  }
}

async function onFilesDropped(payload) {
  document.body.classList.remove('dragover');
  clearDropHighlight();
  const paths = payload && Array.isArray(payload.paths) ? payload.paths.filter((p) => typeof p === 'string' && p) : [];
  if (isDialogOpen('product-dialog') || paths.length === 0) return;
  const el = elementAtPayload(payload.position);
  markAskPanel(false);
  if (insideElement('ask-panel', el)) {
    TovraAskComposer.addPaths(paths);
    return;
  }
  if (insideElement('sidebar', el) && isVirtualDropRow(dropRowOf(el))) {
    setStatus(VIRTUAL_DROP_REFUSED);
    return;
  }
  const folder = dropDestFolder(el);
  if (folder) await importDroppedInto(folder, paths);
  else await openDropped(paths);
}

function onDragOver(payload) {
  const el = elementAtPayload(payload && payload.position);
  highlightDropFolder(el);
  markAskPanel(insideElement('ask-panel', el));
}

function onDragLeave() {
  document.body.classList.remove('dragover');
  clearDropHighlight();
  markAskPanel(false);
}

async function bindDragDrop() {
  const payloadOf = (handler) => (event) => handler(event && event.payload);
  await Promise.all([
    listen(DROP_EVENTS.enter, payloadOf((payload) => {
      document.body.classList.add('dragover');
      onDragOver(payload);
    })),
    listen(DROP_EVENTS.over, payloadOf(onDragOver)),
    listen(DROP_EVENTS.leave, payloadOf(onDragLeave)),
    listen(DROP_EVENTS.drop, payloadOf(onFilesDropped)),
  ]);
}

// TovraSplit: the compare pane beside (or below) the active tab. It keeps its own read-only copy of
// the file it shows, so closing or editing the tab that file came from never disturbs it; the two
// sides scroll and zoom in step, can be blinked over each other, swapped and laid out in a row or
// a column. Each side's change notes are shown in a band under it (notes-band.js).
(function (root) {
  'use strict';

  const call = (command, args) => root.tovraShell.invoke(command, args);

  const TEXT_READ_LIMIT = 4194304;
  const DEFAULT_BASIS = '50%';
  const EMPTY_NAME = '比較ペイン';

  const byId = (id) => root.document.getElementById(id);
  const Layout = () => root.TovraSplitLayout;

  let paneDoc = null;
  let syncOn = true;
  let blinkOn = false;
  let mirroring = false;
  // A later open or draw makes an earlier one void.
  let opens = 0;
  let draws = 0;
  const bands = { a: null, b: null };

  function toast(message, type) {
    root.TovraUI.toast(message, type ? { type } : undefined);
  }

  function scheduleSave() {
    root.TovraSession.schedule();
  }

  function isOpen() {
    return !byId('pane-b').classList.contains('hidden');
  }

  function activePath() {
    const tab = root.activeTab();
    return tab ? tab.path : null;
  }

  // ---- opening, closing and drawing

  function showPane(show) {
    byId('pane-b').classList.toggle('hidden', !show);
    byId('pane-resizer').classList.toggle('hidden', !show);
    byId('btn-split').classList.toggle('active-toggle', show);
  }

  function openPane() {
    if (isOpen()) return;
    showPane(true);
    bands.a.load(activePath());
    scheduleSave();
  }

  function resetName() {
    const name = byId('pane-b-name');
    name.textContent = EMPTY_NAME;
    name.removeAttribute('title');
  }

  function emptyBody() {
    draws += 1;
    root.TovraViewers.destroyStandalone(byId('mediaview-b'));
    byId('viewer-b').replaceChildren();
  }

  function close() {
    setBlink(false);
    showPane(false);
    emptyBody();
    paneDoc = null;
    opens += 1;
    bands.a.hide();
    bands.b.hide();
    resetName();
    scheduleSave();
  }

  function drawEmpty() {
    emptyBody();
    byId('viewer-b').classList.add('hidden');
    byId('mediaview-b').classList.add('hidden');
    byId('pane-b-empty').classList.remove('hidden');
    bands.b.hide();
    resetName();
  }

  function drawDoc(doc) {
    emptyBody();
    const mine = draws;
    const body = byId('viewer-b');
    const media = byId('mediaview-b');
    byId('pane-b-empty').classList.add('hidden');
    const inMediaHost = !root.TovraTypes.isTextKind(doc.kind) || doc.kind === 'html';
    body.classList.toggle('hidden', inMediaHost);
    media.classList.toggle('hidden', !inMediaHost);
    if (inMediaHost) root.TovraViewers.buildStandalone(doc, media);
    else if (doc.kind === 'md') root.TovraSplitRender.renderPaneMarkdown(doc.content, body, doc.path, () => mine === draws);
    else if (doc.kind === 'csv') root.TovraViewers.renderCsv(doc, body);
    else root.TovraViewers.renderCode(doc, body);
    const name = byId('pane-b-name');
    name.textContent = root.TovraTypes.iconFor(doc.kind) + ' ' + root.TovraPaths.basename(doc.path);
    name.title = doc.path;
    wireSync();
  }

  function drawPane() {
    if (paneDoc) drawDoc(paneDoc);
    else drawEmpty();
  }

  async function statOf(path) {
    try {
      return await call('stat_path', { path });
    } catch (_) {
      return null;
    }
  }

  // Reads the file into a new pane document; throws with the reason it cannot be shown.
  async function readDoc(path, kind) {
    const info = await statOf(path);
    if (info && (!info.exists || info.is_dir)) throw new Error('ファイルが見つかりません: ' + path);
    const doc = {
      uid: 'pane-b', path, kind, content: '', readonly: true,
      mtime: info ? info.modified || 0 : 0, size: info ? info.size : null,
    };
    if (kind === 'md') {
      doc.content = await call('read_md', { path });
    } else if (root.TovraTypes.isTextKind(kind)) {
      const read = await call('read_text_file', { path, maxBytes: TEXT_READ_LIMIT });
      doc.content = read.text;
      doc.readonly = Boolean(read.truncated);
    }
    return doc;
  }

  // Shows the file in the pane; answers false when it could not (the pane keeps what it showed).
  async function show(path, { keepScroll = false } = {}) {
    const kind = root.TovraTypes.kindOf(path);
    if (kind === 'other') {
      toast('この形式は比較ペインで表示できません', 'warn');
      return false;
    }
    if (!isOpen()) {
      openPane();
      drawPane();
    }
    opens += 1;
    const mine = opens;
    let doc;
    try {
      doc = await readDoc(path, kind);
    } catch (error) {
      if (mine === opens) toast('比較ペインで開けませんでした: ' + root.errorMessage(error), 'warn');
      return false;
    }
    if (mine !== opens || !isOpen()) return false;
    const body = byId('viewer-b');
    const place = { top: body.scrollTop, left: body.scrollLeft };
    // Redrawing empties the pane and its own place is put back: neither may be mirrored onto the
    // main side, whose reader has not moved. The scroll events come before the next frame's callbacks.
    if (keepScroll) mirroring = true;
    try {
      paneDoc = doc;
      drawDoc(doc);
      if (keepScroll) {
        body.scrollTop = place.top;
        body.scrollLeft = place.left;
      }
    } finally {
      if (keepScroll) releaseOnNextFrame();
    }
    bands.b.load(doc.path);
    scheduleSave();
    return true;
  }

  function openPath(path) {
    return show(path);
  }

  function otherTabPath() {
    const active = root.activeTab();
    const other = root.state.tabs.find((tab) => tab !== active);
    return other ? other.path : null;
  }

  async function toggle() {
    if (isOpen()) {
      close();
      return;
    }
    openPane();
    drawPane();
    const other = otherTabPath();
    if (other) await show(other);
  }

  function sendActiveToB() {
    const path = activePath();
    if (!path) {
      toast('先にファイルを開いてください', 'warn');
      return Promise.resolve(false);
    }
    return show(path);
  }

  async function swap() {
    const tab = root.activeTab();
    if (!tab || !paneDoc) {
      toast('入れ替える対象がありません', 'warn');
      return;
    }
    const fromTab = tab.path;
    const fromPane = paneDoc.path;
    await root.loadFile(fromPane, { newTab: true });
    // The pane's file could not be opened in a tab: nothing is swapped.
    if (activePath() !== fromPane) return;
    await show(fromTab);
  }

  // ---- synchronised scrolling and zoom

  function imageViewIn(host) {
    if (host.classList.contains('hidden')) return null;
    const wraps = Array.from(host.querySelectorAll('.media-wrap')).filter((w) => w.style.display !== 'none');
    const wrap = wraps.find((w) => w.tovraImageView);
    return wrap ? wrap.tovraImageView : null;
  }

  function imageViewOf(side) {
    return imageViewIn(byId(side === 'a' ? 'mediaview' : 'mediaview-b'));
  }

  function scrollerOf(side) {
    const image = imageViewOf(side);
    if (image) return image.scroller;
    const body = byId(side === 'a' ? 'viewer' : 'viewer-b');
    return body.classList.contains('hidden') ? null : body;
  }

  function sideOf(element) {
    return byId('pane-b').contains(element) ? 'b' : 'a';
  }

  function geometry(el) {
    return {
      top: el.scrollTop, left: el.scrollLeft, height: el.scrollHeight, width: el.scrollWidth,
      clientHeight: el.clientHeight, clientWidth: el.clientWidth,
    };
  }

  function releaseOnNextFrame() {
    root.requestAnimationFrame(() => { mirroring = false; });
  }

  // Where a mirror put each side, until that side's scroll event for it comes. The event can come
  // after the next frame's callbacks (a position set from inside a scroll event is told a frame
  // later), and a side mirrored back would move the first by the pixel it was rounded to, again
  // and again.
  const mirroredTo = new Map();

  function mirrorScroll(from, to) {
    if (!from || !to || from === to) return;
    watchPlaceKept(to);
    const next = Layout().mirroredScroll(geometry(from), geometry(to));
    const before = { top: to.scrollTop, left: to.scrollLeft };
    if (next.top !== null) to.scrollTop = next.top;
    if (next.left !== null) to.scrollLeft = next.left;
    if (to.scrollTop !== before.top || to.scrollLeft !== before.left) mirroredTo.set(to, { top: to.scrollTop, left: to.scrollLeft });
  }

  function isMirrorEcho(from) {
    const mirrored = mirroredTo.get(from);
    mirroredTo.delete(from);
    return Boolean(mirrored) && mirrored.top === from.scrollTop && mirrored.left === from.scrollLeft;
  }

  // A long main body drawn in parts moves its own scroll position when what lies above its view
  // changes height; the reader's place there is the same.
  let placeKeptAt = null;
  function notePlaceKept() {
    placeKeptAt = byId('viewer').scrollTop;
  }

  // Heard from before the body is first mirrored to: a move made before its scroll event came
  // would else read as the reader's, and be mirrored onto the pane.
  function watchPlaceKept(scroller) {
    const windowed = root.TovraDocBody ? root.TovraDocBody.of(scroller) : null;
    if (windowed) windowed.onMoved(notePlaceKept);
    return windowed;
  }

  function keepingPlace(from) {
    if (!watchPlaceKept(from)) return false;
    const kept = placeKeptAt !== null && from.scrollTop === placeKeptAt;
    placeKeptAt = null;
    return kept;
  }

  // The side the reader scrolled last.
  let leader = null;

  function onScroll(event) {
    const from = event.currentTarget;
    const echo = isMirrorEcho(from);
    const kept = keepingPlace(from);
    if (echo || !syncOn || mirroring || !isOpen()) return;
    const side = sideOf(from);
    if (scrollerOf(side) !== from) return;
    const other = scrollerOf(side === 'a' ? 'b' : 'a');
    mirroring = true;
    // The body keeping its place moves the pane when the body leads; when the pane leads, the
    // body, measured anew, is put where the pane's place says again.
    if (kept && leader === 'b') mirrorScroll(other, from);
    else mirrorScroll(from, other);
    if (!kept) leader = side;
    releaseOnNextFrame();
  }

  function onZoom(side, zoom, rotation) {
    if (!syncOn || mirroring || !isOpen()) return;
    const other = imageViewOf(side === 'a' ? 'b' : 'a');
    if (!other) return;
    // The guard covers only the other viewer's own zoom callback: a picture's load calls back
    // while the view may paint no frames (a window not shown yet), which must not leave it set.
    mirroring = true;
    try {
      other.setView(zoom, rotation);
    } finally {
      mirroring = false;
    }
    // The other picture takes its new size first, then the position.
    root.requestAnimationFrame(() => {
      if (mirroring) return;
      mirroring = true;
      mirrorScroll(scrollerOf(side), other.scroller);
      releaseOnNextFrame();
    });
  }

  function wireSync() {
    for (const side of ['a', 'b']) {
      const scroller = scrollerOf(side);
      if (scroller && scroller.dataset.syncWired !== '1') {
        scroller.dataset.syncWired = '1';
        scroller.addEventListener('scroll', onScroll, { passive: true });
      }
      const image = imageViewOf(side);
      if (image) image.onZoom = (zoom, rotation) => onZoom(side, zoom, rotation);
    }
  }

  function setSync(on) {
    syncOn = on;
    byId('pane-sync').classList.toggle('active-toggle', on);
    if (!on) return;
    wireSync();
    mirrorScroll(scrollerOf('a'), scrollerOf('b'));
  }

  // ---- blink comparison

  function setBlink(on) {
    blinkOn = Boolean(on) && isOpen();
    const wrap = byId('panewrap');
    wrap.classList.toggle('blink', blinkOn);
    wrap.classList.remove('show-a');
    byId('pane-blink').classList.toggle('active-toggle', blinkOn);
  }

  function toggleBlink() {
    setBlink(!blinkOn);
    if (blinkOn) toast('重ね比較: B キーでA/B切替、スペース長押しでB表示');
  }

  function blinkKeysApply(event) {
    if (!blinkOn || event.ctrlKey || event.metaKey || event.altKey) return false;
    if (root.isTextField(root.document.activeElement) || root.isUiBlocked()) return false;
    return true;
  }

  function onKeyDown(event) {
    if ((event.ctrlKey || event.metaKey) && Layout().isBackslashKey(event)) {
      if (root.isUiBlocked()) return;
      event.preventDefault();
      if (event.shiftKey) sendActiveToB();
      else toggle();
      return;
    }
    if (!blinkKeysApply(event)) return;
    const wrap = byId('panewrap');
    if (event.key === 'b' || event.key === 'B') {
      event.preventDefault();
      wrap.classList.toggle('show-a');
    } else if (event.key === ' ') {
      // Space shows the pane; it never scrolls the page or presses a focused button.
      event.preventDefault();
      wrap.classList.remove('show-a');
    }
  }

  function onKeyUp(event) {
    if (event.key !== ' ' || !blinkKeysApply(event)) return;
    event.preventDefault();
    byId('panewrap').classList.add('show-a');
  }

  // ---- layout

  function setColumn(on) {
    byId('panewrap').classList.toggle('split-col', on);
  }

  function isColumn() {
    return byId('panewrap').classList.contains('split-col');
  }

  function toggleDirection() {
    setColumn(!isColumn());
    toast(isColumn() ? '上下分割' : '左右分割');
    scheduleSave();
  }

  function bindResizer() {
    const grip = byId('pane-resizer');
    grip.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const column = isColumn();
      root.document.body.classList.add('split-resizing');
      root.trackMouseDrag(column ? 'row-resize' : 'col-resize', (e) => {
        const box = byId('panewrap').getBoundingClientRect();
        const share = column
          ? Layout().paneShare(e.clientY, box.top, box.height)
          : Layout().paneShare(e.clientX, box.left, box.width);
        byId('pane-b').style.flexBasis = (share * 100).toFixed(2) + '%';
      }, () => {
        root.document.body.classList.remove('split-resizing');
        scheduleSave();
      });
    });
    grip.addEventListener('dblclick', () => {
      byId('pane-b').style.flexBasis = DEFAULT_BASIS;
      scheduleSave();
    });
  }

  // ---- where a dragged tab would land

  function inside(box, x, y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
  }

  // x and y are the pointer's position in the window (client coordinates).
  function dropZoneAt(x, y) {
    if (isOpen()) return inside(byId('pane-b').getBoundingClientRect(), x, y) ? 'b' : null;
    const box = byId('panewrap').getBoundingClientRect();
    if (!inside(box, x, y)) return null;
    const far = isColumn() ? y >= box.top + box.height / 2 : x >= box.left + box.width / 2;
    return far ? 'b' : null;
  }

  function showDropHint(x, y) {
    byId('panewrap').classList.toggle('drop-hint-b', dropZoneAt(x, y) === 'b');
  }

  function clearDropHint() {
    byId('panewrap').classList.remove('drop-hint-b');
  }

  // ---- outside changes, the main side, the session

  // Any change of time or size counts: a file restored from a backup may carry an older time.
  async function checkOnFocus() {
    if (!isOpen()) return;
    bands.a.load(activePath());
    if (!paneDoc) {
      bands.b.hide();
      return;
    }
    bands.b.load(paneDoc.path);
    const doc = paneDoc;
    const info = await statOf(doc.path);
    if (!info || !info.exists || doc !== paneDoc) return;
    if (info.modified === doc.mtime && info.size === doc.size) return;
    if (await show(doc.path, { keepScroll: true })) toast('比較ペインを最新の内容に更新しました');
  }

  function onMainRendered() {
    if (!isOpen()) return;
    wireSync();
    bands.a.load(activePath());
  }

  function reloadNotesIfSource(path) {
    return Promise.all([bands.a.reloadIfSource(path), bands.b.reloadIfSource(path)]);
  }

  function currentPath() {
    return paneDoc ? paneDoc.path : null;
  }

  function snapshot() {
    return {
      open: isOpen(),
      path: currentPath(),
      col: isColumn(),
      basis: byId('pane-b').style.flexBasis || '',
      sync: syncOn,
    };
  }

  async function restore(snap) {
    if (!snap || snap.open !== true || typeof snap.path !== 'string' || !snap.path) return;
    setColumn(snap.col === true);
    if (typeof snap.basis === 'string' && snap.basis) byId('pane-b').style.flexBasis = snap.basis;
    setSync(snap.sync !== false);
    await show(snap.path);
  }

  // The main side's reserved height follows its band, so the band never covers the document.
  function layoutMainNotes() {
    root.requestAnimationFrame(() => {
      const band = byId('main-notes');
      const height = band.classList.contains('hidden') ? 0 : band.offsetHeight;
      byId('container').style.setProperty('--notes-h', height + 'px');
    });
  }

  function init() {
    bands.a = root.TovraNotesBand.create('main-notes', { host: byId('container'), onLayout: layoutMainNotes });
    bands.b = root.TovraNotesBand.create('pane-notes', { host: byId('pane-b') });
    root.onClick('btn-split', toggle);
    root.onClick('pane-close', close);
    root.onClick('pane-sync', () => {
      setSync(!syncOn);
      scheduleSave();
    });
    root.onClick('pane-blink', toggleBlink);
    root.onClick('pane-swap', swap);
    root.onClick('pane-dir', toggleDirection);
    bindResizer();
    root.TovraSplitRender.bindLinks(byId('viewer-b'), () => (paneDoc ? root.TovraPaths.parentDir(paneDoc.path) : ''));
    root.addEventListener('focus', () => { checkOnFocus().catch(() => {}); });
    root.addEventListener('resize', layoutMainNotes);
    root.document.addEventListener('keydown', onKeyDown);
    root.document.addEventListener('keyup', onKeyUp);
  }

  const TovraSplit = {
    init,
    toggle,
    close,
    isOpen,
    openPath,
    sendActiveToB,
    currentPath,
    onMainRendered,
    dropZoneAt,
    showDropHint,
    clearDropHint,
    snapshot,
    restore,
    reloadNotesIfSource,
  };

  root.TovraSplit = TovraSplit;
})(window);

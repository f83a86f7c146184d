// TovraFigResize: a grip at the lower right corner of a body image or diagram resizes it. Sizes are
// kept per document and figure in local storage, never in the document, and every window of the
// program shares them.
/* global TovraDocBody, activeTab, resolveAssetPath */
(function (root) {
  'use strict';

  const STORE_KEY = 'tovra2.figSize.v1';
  const MAX_ENTRIES = 2000;
  const MIN_SIDE = 48;
  const GRIP = 14;
  const MIN_GRIP_FIGURE = 32;
  const MIN_VISIBLE = 14;
  const GRIP_TITLE = 'ドラッグで図の大きさを変更(Shift で縦横比を保つ)\nダブルクリック、または図の右クリック →「図の大きさを元に戻す」で元に戻す\n大きさはこのパソコンにだけ覚え、md ファイルは変えません';

  function parseStore(text) {
    try {
      const value = JSON.parse(text);
      return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
    } catch (_) {
      return {};
    }
  }

  function readStore() {
    try {
      return parseStore(root.localStorage.getItem(STORE_KEY));
    } catch (_) {
      return {};
    }
  }

  // A bare number is an older entry: the width, the height following the aspect ratio.
  function sizeOf(entry) {
    if (typeof entry === 'number' && entry > 0) return { w: entry, h: null };
    if (!entry || typeof entry !== 'object' || !(Number(entry.w) > 0)) return null;
    return { w: Number(entry.w), h: Number(entry.h) > 0 ? Number(entry.h) : null };
  }

  // The newest entry goes last; past the limit the oldest (first) are dropped.
  function withEntry(store, key, size) {
    const next = {};
    for (const [k, v] of Object.entries(store)) if (k !== key) next[k] = v;
    if (size) next[key] = size.h ? { w: size.w, h: size.h } : { w: size.w };
    const keys = Object.keys(next);
    for (let i = 0; i < keys.length - MAX_ENTRIES; i++) delete next[keys[i]];
    return next;
  }

  function writeEntry(key, size) {
    try {
      root.localStorage.setItem(STORE_KEY, JSON.stringify(withEntry(readStore(), key, size)));
    } catch (_) {
      // A full or refused storage only forgets the size.
    }
  }

  const viewerEl = () => document.getElementById('viewer');

  function contentZoom() {
    const z = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--content-zoom'));
    return z > 0 ? z : 1;
  }

  function documentPath() {
    const tab = activeTab();
    return tab && tab.path ? tab.path : '';
  }

  // Local images are known by their resolved path: the address the page shows them under changes
  // at every start.
  function sourceOf(img) {
    const written = img.getAttribute('data-md-src');
    if (written !== null) {
      const local = resolveAssetPath(written);
      if (local) return local;
    }
    return img.getAttribute('src') || '';
  }

  // `selector` among `node` and what it holds.
  function within(node, selector) {
    if (node.nodeType !== 1) return [];
    const inside = Array.from(node.querySelectorAll(selector));
    return node.matches(selector) ? [node].concat(inside) : inside;
  }

  function diagramsOf(node) {
    return within(node, '.mermaid > svg');
  }

  function resizableImages(node) {
    return within(node, 'img').filter((i) => !i.closest('a[href]'));
  }

  // What a part of a long body out of the body holds, from its markup, once: its images outside
  // links by source, and its diagrams (fences not drawn yet).
  const MAY_HOLD = /!\[|<img\b|mermaid/i;
  const partCounts = new WeakMap();
  function countsOf(windowed, part) {
    let counts = partCounts.get(part);
    if (counts) return counts;
    counts = { sources: [], diagrams: 0 };
    if (MAY_HOLD.test(windowed.sourceOf(part.index))) {
      for (const node of windowed.nodesOf(part.index)) {
        for (const img of resizableImages(node)) {
          const written = img.getAttribute('src') || '';
          counts.sources.push(img.hasAttribute('data-md-src') ? sourceOf(img) : resolveAssetPath(written) || written);
        }
        counts.diagrams += within(node, 'pre > code.language-mermaid').length + diagramsOf(node).length;
      }
    }
    partCounts.set(part, counts);
    return counts;
  }

  // Every figure of the body with its key: an image is counted among the images of its own source,
  // a diagram among all diagrams, through the whole document (a long body's parts out of the body
  // too). One walk for all of them, so a long body with many pictures is not walked again per
  // picture.
  function figureKeys(body, path) {
    const keys = new Map();
    const seen = new Map();
    let diagrams = 0;
    const next = (source) => {
      const index = seen.get(source) || 0;
      seen.set(source, index + 1);
      return index;
    };
    const windowed = TovraDocBody.of(body);
    for (const part of windowed ? windowed.parts : [null]) {
      if (part && !windowed.isShown(part.index)) {
        const counts = countsOf(windowed, part);
        for (const source of counts.sources) next(source);
        diagrams += counts.diagrams;
        continue;
      }
      for (const node of part ? windowed.nodesOf(part.index) : [body]) {
        for (const img of resizableImages(node)) keys.set(img, path + '|img|' + sourceOf(img) + '|' + next(sourceOf(img)));
        for (const svg of diagramsOf(node)) keys.set(svg, path + '|mermaid|' + diagrams++);
      }
    }
    return keys;
  }

  function keyOf(el) {
    const body = viewerEl();
    const path = documentPath();
    if (!body || !path || !body.contains(el)) return null;
    return figureKeys(body, path).get(el) || null;
  }

  function figureOf(target) {
    const body = viewerEl();
    if (!(target instanceof Element) || !body || !body.contains(target)) return null;
    const frame = target.closest('.mdimg-frame');
    const img = target.tagName === 'IMG' ? target : frame ? frame.querySelector('img') : null;
    if (img && body.contains(img)) return img.closest('a[href]') ? null : img;
    const svg = target.closest('svg');
    let top = svg;
    while (top && top.parentElement && top.parentElement.closest('svg')) top = top.parentElement.closest('svg');
    return top && top.parentElement && top.parentElement.classList.contains('mermaid') ? top : null;
  }

  function frameOf(el) {
    const parent = el.parentElement;
    return parent && parent.classList.contains('mdimg-frame') ? parent : null;
  }

  function applySize(el, size) {
    el.style.width = size.w + 'px';
    el.style.maxWidth = 'none';
    el.style.height = size.h ? size.h + 'px' : 'auto';
    if (el.tagName !== 'IMG') el.setAttribute('preserveAspectRatio', size.h ? 'none' : 'xMidYMid meet');
    const frame = frameOf(el);
    if (frame) {
      frame.style.width = size.w + 'px';
      frame.style.maxWidth = 'none';
    }
  }

  function clearSize(el) {
    el.style.removeProperty('width');
    el.style.removeProperty('max-width');
    el.style.removeProperty('height');
    if (el.tagName !== 'IMG') el.removeAttribute('preserveAspectRatio');
    if (!el.getAttribute('style')) el.removeAttribute('style');
    const frame = frameOf(el);
    if (frame) {
      frame.style.removeProperty('width');
      frame.style.removeProperty('max-width');
    }
  }

  function isResized(el) {
    const key = el ? keyOf(el) : null;
    return Boolean(key) && Boolean(sizeOf(readStore()[key]));
  }

  function storesSizesFor(store, path) {
    const prefix = path + '|';
    for (const key in store) if (key.startsWith(prefix)) return true;
    return false;
  }

  // Sizes stored for this document go onto its figures; with `clearOthers` a figure whose size was
  // forgotten elsewhere returns to its own. It runs after every change to the body (each slice of a
  // long document, each highlighted block), so a document with no stored size costs no walk at all.
  function applyStored(clearOthers) {
    const body = viewerEl();
    const path = documentPath();
    const store = readStore();
    if (!body || !path || (!clearOthers && !storesSizesFor(store, path))) {
      placeGrip();
      return;
    }
    for (const [el, key] of figureKeys(body, path)) {
      const size = sizeOf(store[key]);
      if (size) {
        const w = size.w + 'px';
        const h = size.h ? size.h + 'px' : 'auto';
        if (el.style.width !== w || el.style.height !== h) applySize(el, size);
      } else if (clearOthers && el.style.maxWidth === 'none') {
        clearSize(el);
      }
    }
    placeGrip();
  }

  // ---- the grip -------------------------------------------------------------------------------

  let grip = null;
  let target = null;
  let drag = null;

  function hideGrip() {
    if (grip) grip.style.display = 'none';
    if (!drag) target = null;
  }

  function scrollbarWidth(body) {
    return (body.offsetWidth - body.clientWidth - body.clientLeft * 2) * contentZoom();
  }

  function placeGrip() {
    if (!grip || !target) return;
    const body = viewerEl();
    const container = document.getElementById('container');
    if (!target.isConnected || !body || !container) {
      hideGrip();
      return;
    }
    const r = target.getBoundingClientRect();
    if (r.width < MIN_GRIP_FIGURE || r.height < MIN_GRIP_FIGURE) {
      hideGrip();
      return;
    }
    const b = body.getBoundingClientRect();
    const right = Math.min(r.right, b.right - Math.max(0, scrollbarWidth(body)) - 2);
    const bottom = Math.min(r.bottom, b.bottom - 2);
    if (right - Math.max(r.left, b.left) < MIN_VISIBLE || bottom - Math.max(r.top, b.top) < MIN_VISIBLE) {
      hideGrip();
      return;
    }
    const c = container.getBoundingClientRect();
    grip.style.display = 'block';
    grip.style.left = (right - c.left - GRIP) + 'px';
    grip.style.top = (bottom - c.top - GRIP) + 'px';
  }

  function nearGrip(event) {
    if (!grip || grip.style.display === 'none') return false;
    const g = grip.getBoundingClientRect();
    return event.clientX >= g.left - 24 && event.clientX <= g.right + 8 && event.clientY >= g.top - 24 && event.clientY <= g.bottom + 8;
  }

  function onBodyMouseMove(event) {
    if (drag) return;
    const fig = figureOf(event.target);
    if (fig && keyOf(fig)) {
      target = fig;
      placeGrip();
    } else if (!nearGrip(event)) {
      hideGrip();
    }
  }

  function bodyInnerWidth(body) {
    const style = getComputedStyle(body);
    return Math.max(MIN_SIDE, body.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0'));
  }

  function startDrag(event) {
    if (event.button !== 0 || !target) return;
    event.preventDefault();
    const zoom = contentZoom();
    const r = target.getBoundingClientRect();
    drag = {
      el: target, zoom, x: event.clientX, y: event.clientY, w: r.width / zoom, h: r.height / zoom,
      maxW: bodyInnerWidth(viewerEl()), size: null, pointerId: event.pointerId,
    };
    document.body.classList.add('fig-resizing');
    try {
      grip.setPointerCapture(event.pointerId);
    } catch (_) {
      // The drag still follows the pointer over the grip.
    }
  }

  function moveDrag(event) {
    if (!drag) return;
    const w = Math.round(Math.min(drag.maxW, Math.max(MIN_SIDE, drag.w + (event.clientX - drag.x) / drag.zoom)));
    const h = event.shiftKey
      ? Math.round(Math.max(MIN_SIDE, w * (drag.h / drag.w)))
      : Math.round(Math.max(MIN_SIDE, drag.h + (event.clientY - drag.y) / drag.zoom));
    drag.size = { w, h };
    applySize(drag.el, drag.size);
    placeGrip();
  }

  function endDrag() {
    if (!drag) return;
    const { el, size } = drag;
    drag = null;
    document.body.classList.remove('fig-resizing');
    const key = size ? keyOf(el) : null;
    if (key) writeEntry(key, size);
  }

  function reset(el) {
    const key = el ? keyOf(el) : null;
    if (!el) return;
    clearSize(el);
    if (key) writeEntry(key, null);
    placeGrip();
  }

  let pendingFrame = 0;
  function scheduleApply() {
    if (pendingFrame) return;
    pendingFrame = requestAnimationFrame(() => {
      pendingFrame = 0;
      applyStored(false);
    });
  }

  function start() {
    const container = document.getElementById('container');
    const body = viewerEl();
    if (!container || !body || grip) return;
    grip = document.createElement('div');
    grip.id = 'fig-resize-grip';
    grip.title = GRIP_TITLE;
    grip.style.display = 'none';
    container.appendChild(grip);
    grip.addEventListener('pointerdown', startDrag);
    grip.addEventListener('pointermove', moveDrag);
    grip.addEventListener('pointerup', endDrag);
    grip.addEventListener('pointercancel', endDrag);
    grip.addEventListener('lostpointercapture', endDrag);
    grip.addEventListener('dblclick', (event) => {
      event.preventDefault();
      if (target) reset(target);
    });
    body.addEventListener('mousemove', onBodyMouseMove);
    body.addEventListener('mouseleave', (event) => {
      if (!drag && event.relatedTarget !== grip) hideGrip();
    });
    body.addEventListener('scroll', () => {
      if (!drag) hideGrip();
    }, { passive: true });
    new MutationObserver(scheduleApply).observe(body, { childList: true, subtree: true });
    body.addEventListener('load', scheduleApply, true);
    root.addEventListener('storage', (event) => {
      if (event.key === STORE_KEY || event.key === null) applyStored(true);
    });
  }

  const TovraFigResize = { figureOf, isResized, reset, keyOf, withEntry, applyStored };
  root.TovraFigResize = TovraFigResize;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(window);

// TovraViewWidth: a grip at the body's right edge narrows the text to a centred column. The width
// is one value for every document and window of the program.
(function (root) {
  'use strict';

  const STORE_KEY = 'tovra2.viewerWidth.v1';
  const MIN_WIDTH = 360;
  const AUTO_MARGIN = 24;
  const FREE_RIGHT = 10;
  const GRIP_TITLE = 'ドラッグで本文の幅を変更\nダブルクリックで自動(ウィンドウの幅に合わせる)';

  // Anything but a number of at least the smallest width means automatic.
  function parseWidth(text) {
    if (text === null || text === undefined || String(text).trim() === '') return null;
    const n = Number(text);
    return Number.isFinite(n) && n >= MIN_WIDTH ? Math.round(n) : null;
  }

  function storedWidth() {
    try {
      return parseWidth(root.localStorage.getItem(STORE_KEY));
    } catch (_) {
      return null;
    }
  }

  function storeWidth(width) {
    try {
      if (width === null) root.localStorage.removeItem(STORE_KEY);
      else root.localStorage.setItem(STORE_KEY, String(Math.round(width)));
    } catch (_) {
      // A refused storage keeps the width for this page only.
    }
  }

  function contentZoom() {
    const z = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--content-zoom'));
    return z > 0 ? z : 1;
  }

  let handle = null;
  let width = null;
  let drag = null;

  const body = () => document.getElementById('viewer');
  const container = () => document.getElementById('container');

  function apply() {
    const el = body();
    if (!el) return;
    if (width === null) {
      el.style.removeProperty('max-width');
      el.style.removeProperty('margin-left');
      el.style.removeProperty('margin-right');
    } else {
      el.style.maxWidth = (width / contentZoom()) + 'px';
      el.style.marginLeft = 'auto';
      el.style.marginRight = 'auto';
    }
    if (handle) handle.classList.toggle('auto', width === null);
    place();
  }

  function place() {
    const el = body();
    const box = container();
    if (!handle || !el || !box) return;
    if (el.classList.contains('hidden') || getComputedStyle(el).display === 'none') {
      handle.style.display = 'none';
      return;
    }
    const b = el.getBoundingClientRect();
    const c = box.getBoundingClientRect();
    handle.style.display = 'block';
    handle.style.top = (b.top - c.top) + 'px';
    handle.style.height = b.height + 'px';
    const free = c.right - b.right;
    if (width !== null && free >= FREE_RIGHT) {
      handle.style.left = (b.right - c.left + 1) + 'px';
    } else {
      const scrollbar = (el.offsetWidth - el.clientWidth) * contentZoom();
      handle.style.left = (b.right - c.left - scrollbar - FREE_RIGHT - handle.offsetWidth) + 'px';
    }
  }

  // Both sides move with the pointer, so the column stays centred.
  function widthAfter(startWidth, dx, containerWidth) {
    const next = Math.max(MIN_WIDTH, startWidth + 2 * dx);
    return next >= containerWidth - AUTO_MARGIN ? null : Math.round(next);
  }

  function startDrag(event) {
    if (event.button !== 0) return;
    event.preventDefault();
    drag = { x: event.clientX, w: body().getBoundingClientRect().width };
    document.body.classList.add('viewer-width-dragging');
    try {
      handle.setPointerCapture(event.pointerId);
    } catch (_) {
      // The drag follows the pointer while it stays over the grip.
    }
  }

  function moveDrag(event) {
    if (!drag) return;
    width = widthAfter(drag.w, event.clientX - drag.x, container().getBoundingClientRect().width);
    apply();
  }

  function endDrag() {
    if (!drag) return;
    drag = null;
    document.body.classList.remove('viewer-width-dragging');
    storeWidth(width);
  }

  function start() {
    const el = body();
    const box = container();
    if (!el || !box || handle) return;
    handle = document.createElement('div');
    handle.id = 'viewer-width-handle';
    handle.title = GRIP_TITLE;
    box.appendChild(handle);
    handle.addEventListener('pointerdown', startDrag);
    handle.addEventListener('pointermove', moveDrag);
    handle.addEventListener('pointerup', endDrag);
    handle.addEventListener('pointercancel', endDrag);
    handle.addEventListener('lostpointercapture', endDrag);
    handle.addEventListener('dblclick', () => {
      width = null;
      storeWidth(null);
      apply();
    });
    if (typeof ResizeObserver === 'function') {
      const watch = new ResizeObserver(place);
      watch.observe(box);
      watch.observe(el);
    }
    new MutationObserver(place).observe(el, { attributes: true, attributeFilter: ['class'] });
    new MutationObserver(apply).observe(document.documentElement, { attributes: true, attributeFilter: ['style'] });
    root.addEventListener('storage', (event) => {
      if (event.key !== STORE_KEY && event.key !== null) return;
      width = storedWidth();
      apply();
    });
    width = storedWidth();
    apply();
  }

  const TovraViewWidth = { parseWidth, widthAfter, current: () => width };
  root.TovraViewWidth = TovraViewWidth;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(window);

// TovraImgZoom: zooms and pans an image of a rendered body inside a frame of the image's own size,
// so the page around it never moves (Ctrl+wheel, drag, double click, Ctrl+0).
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MIN_SIDE = 64;
  const HINT_W = 240;
  const HINT_H = 90;
  const WHEEL_RATE = 0.0015;
  const FINE_RATE = 0.01;
  const FINE_DELTA = 50;
  const LINE_PX = 16;
  const PAGE_PX = 400;
  const SNAP_BELOW = 1.01;
  const DRAG_THRESHOLD = 4;
  const TOLERANCE = 0.5;

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

  function clampView(view) {
    const s = Math.max(1, Number(view.s) || 1);
    const room = 1 - 1 / s;
    return { s, x: clamp(Number(view.x) || 0, 0, room), y: clamp(Number(view.y) || 0, 0, room) };
  }

  function zoomAt(view, fx, fy, t, maxS) {
    const target = clamp(t, 1, maxS);
    return clampView({ s: target, x: view.x + fx / view.s - fx / target, y: view.y + fy / view.s - fy / target });
  }

  function panBy(view, dx, dy, w, h) {
    if (!(w > 0) || !(h > 0)) return clampView(view);
    return clampView({ s: view.s, x: view.x - dx / (view.s * w), y: view.y - dy / (view.s * h) });
  }

  // Small deltas come from pinches and fine wheels, which send many of them.
  function wheelFactor(delta, mode) {
    const px = delta * (mode === 1 ? LINE_PX : mode === 2 ? PAGE_PX : 1);
    return Math.exp(-px * (Math.abs(px) < FINE_DELTA ? FINE_RATE : WHEEL_RATE));
  }

  // Zooming out lands on fit rather than stopping a hair above it.
  function wheelZoom(view, fx, fy, factor, maxS) {
    const next = zoomAt(view, fx, fy, view.s * factor, Math.max(maxS, view.s));
    if (factor < 1 && next.s < SNAP_BELOW) return { s: 1, x: 0, y: 0 };
    return next;
  }

  function ratioOf(naturalW, shownW) {
    return shownW > 0 ? (2 * naturalW) / shownW : 1;
  }

  function maxScale(naturalW, shownW) {
    return clamp(ratioOf(naturalW, shownW), 8, 32);
  }

  function dblTarget(naturalW, shownW) {
    return clamp(shownW > 0 ? naturalW / shownW : 1, 2, 4);
  }

  const round4 = (v) => Math.round(v * 10000) / 10000;

  function transformOf(view) {
    if (view.s === 1) return '';
    return 'translate(' + round4(-view.x * view.s * 100) + '%, ' + round4(-view.y * view.s * 100) + '%) scale(' + round4(view.s) + ')';
  }

  const math = Object.freeze({ clampView, zoomAt, panBy, wheelFactor, wheelZoom, maxScale, dblTarget, transformOf });

  // ---- frames ---------------------------------------------------------------------------------

  function isFrame(el) {
    return Boolean(el) && el.nodeType === 1 && el.classList.contains('mdimg-frame');
  }

  function viewOf(frame) {
    return clampView({ s: Number(frame.dataset.z) || 1, x: Number(frame.dataset.zx) || 0, y: Number(frame.dataset.zy) || 0 });
  }

  function isZoomed(frame) {
    return isFrame(frame) && frame.classList.contains('is-zoomed');
  }

  function setView(frame, view) {
    const img = frame.firstElementChild;
    const transform = transformOf(view);
    const zoomed = view.s > 1;
    frame.dataset.z = String(view.s);
    frame.dataset.zx = String(view.x);
    frame.dataset.zy = String(view.y);
    frame.dataset.zoomLabel = Math.round(view.s * 100) + '%';
    frame.classList.toggle('is-zoomed', zoomed);
    if (img) img.style.transform = transform;
    for (const layer of frame.children) {
      if (layer.classList.contains('mdimg-regions')) layer.style.transform = transform;
    }
    if (zoomed) frame.style.setProperty('--mdimg-s', String(view.s));
    else frame.style.removeProperty('--mdimg-s');
    if (!zoomed && img && !img.getAttribute('style')) img.removeAttribute('style');
  }

  function rectOf(el) {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }

  function sameRect(a, b) {
    return Math.abs(a.left - b.left) <= TOLERANCE && Math.abs(a.top - b.top) <= TOLERANCE
      && Math.abs(a.width - b.width) <= TOLERANCE && Math.abs(a.height - b.height) <= TOLERANCE;
  }

  function eligible(img) {
    if (!img.complete || !(img.naturalWidth > 0)) return false;
    if (img.getAttribute('data-mdimg-off') === '1' || img.hasAttribute('align')) return false;
    if (img.closest('.mermaid, picture, g-emoji')) return false;
    const style = getComputedStyle(img);
    if (style.float !== 'none' && style.float !== '') return false;
    if (style.position === 'absolute' || style.position === 'fixed') return false;
    const r = img.getBoundingClientRect();
    return r.width >= MIN_SIDE && r.height >= MIN_SIDE;
  }

  function percentWidthOf(img) {
    const inline = img.style.width;
    if (inline && inline.trim().endsWith('%')) return inline.trim();
    const attr = img.getAttribute('width');
    return attr && attr.trim().endsWith('%') ? attr.trim() : null;
  }

  const BLOCK_ATTRS = ['data-md-start', 'data-md-end', 'data-md-type', 'data-md-editable'];

  // Wraps the image only when the frame takes exactly its place; anything else is undone and the
  // image is left to the body zoom for good.
  function wrap(img, bodyRoot) {
    const parent = img.parentElement;
    if (!parent) return null;
    const before = rectOf(img);
    const parentBefore = rectOf(parent);
    const scrollBefore = parent.scrollHeight;
    const savedStyle = img.getAttribute('style');
    const align = getComputedStyle(img).verticalAlign;
    const percent = percentWidthOf(img);
    const frame = document.createElement('span');
    frame.className = 'mdimg-frame';
    if (align && align !== 'baseline') frame.style.verticalAlign = align;
    if (percent) {
      frame.style.width = percent;
      img.style.width = '100%';
    }
    img.replaceWith(frame);
    frame.appendChild(img);
    const kept = () => sameRect(rectOf(img), before) && sameRect(rectOf(frame), before)
      && sameRect(rectOf(parent), parentBefore) && Math.abs(parent.scrollHeight - scrollBefore) <= 1;
    let ok = kept();
    if (!ok && !percent) {
      frame.style.width = '100%';
      ok = kept();
    }
    if (!ok) {
      frame.replaceWith(img);
      if (savedStyle === null) img.removeAttribute('style');
      else img.setAttribute('style', savedStyle);
      img.setAttribute('data-mdimg-off', '1');
      return null;
    }
    const link = img.closest('a[href]');
    if (link && bodyRoot.contains(link)) frame.classList.add('in-link');
    if (parent === bodyRoot) {
      for (const name of BLOCK_ATTRS) {
        if (!img.hasAttribute(name)) continue;
        frame.setAttribute(name, img.getAttribute(name));
        img.removeAttribute(name);
      }
    }
    return frame;
  }

  function usable(frame) {
    if (isZoomed(frame)) return true;
    const img = frame.firstElementChild;
    if (!img || !img.complete || !(img.naturalWidth > 0)) return false;
    const r = frame.getBoundingClientRect();
    return r.width >= MIN_SIDE && r.height >= MIN_SIDE;
  }

  function ensureFrame(img, bodyRoot) {
    if (!img || img.tagName !== 'IMG' || !bodyRoot || !bodyRoot.contains(img)) return null;
    const parent = img.parentElement;
    if (isFrame(parent) && parent.firstElementChild === img) return usable(parent) ? parent : null;
    if (!eligible(img)) return null;
    return wrap(img, bodyRoot);
  }

  // The frame an event over `target` concerns: the one around it, or a new one for a body image.
  function frameAt(target, bodyRoot) {
    if (!(target instanceof Element) || !bodyRoot.contains(target)) return null;
    const frame = target.closest('.mdimg-frame');
    if (frame && bodyRoot.contains(frame)) return usable(frame) ? frame : null;
    return target.tagName === 'IMG' ? ensureFrame(target, bodyRoot) : null;
  }

  function largestScale(frame, r = frame.getBoundingClientRect()) {
    const img = frame.firstElementChild;
    return maxScale(img.naturalWidth, r.width);
  }

  function pointerFraction(frame, event, r = frame.getBoundingClientRect()) {
    return {
      fx: r.width > 0 ? clamp((event.clientX - r.left) / r.width, 0, 1) : 0,
      fy: r.height > 0 ? clamp((event.clientY - r.top) / r.height, 0, 1) : 0,
    };
  }

  function fit(frame) {
    setView(frame, { s: 1, x: 0, y: 0 });
  }

  // ---- events ---------------------------------------------------------------------------------

  const attached = new WeakSet();
  let pan = null;
  let swallowClick = false;

  function endPan() {
    if (!pan) return;
    const { frame, pointerId, travelled } = pan;
    pan = null;
    frame.classList.remove('panning');
    try {
      if (frame.hasPointerCapture && frame.hasPointerCapture(pointerId)) frame.releasePointerCapture(pointerId);
    } catch (_) {
      // The capture ended with the frame.
    }
    if (travelled > DRAG_THRESHOLD) swallowClick = true;
  }

  function onWheel(bodyRoot, event) {
    if (!event.ctrlKey) return;
    const frame = frameAt(event.target, bodyRoot);
    if (!frame) return;
    event.preventDefault();
    event.stopPropagation();
    const r = frame.getBoundingClientRect();
    const { fx, fy } = pointerFraction(frame, event, r);
    setView(frame, wheelZoom(viewOf(frame), fx, fy, wheelFactor(event.deltaY, event.deltaMode), largestScale(frame, r)));
  }

  function onPointerDown(bodyRoot, event) {
    swallowClick = false;
    if (event.button !== 0 && event.button !== 1) return;
    if (!(event.target instanceof Element) || event.target.closest('.mdimg-region-badge')) return;
    const frame = event.target.closest('.mdimg-frame');
    if (!frame || !bodyRoot.contains(frame) || !isZoomed(frame)) return;
    if (event.button === 1) event.preventDefault();
    pan = { frame, pointerId: event.pointerId, lastX: event.clientX, lastY: event.clientY, travelled: 0 };
    frame.classList.add('panning');
    try {
      frame.setPointerCapture(event.pointerId);
    } catch (_) {
      // Panning goes on without capture while the pointer stays over the frame.
    }
  }

  function onPointerMove(event) {
    if (!pan || event.pointerId !== pan.pointerId) return;
    if (!pan.frame.isConnected || event.buttons === 0) {
      endPan();
      return;
    }
    const dx = event.clientX - pan.lastX;
    const dy = event.clientY - pan.lastY;
    pan.lastX = event.clientX;
    pan.lastY = event.clientY;
    pan.travelled += Math.hypot(dx, dy);
    const r = pan.frame.getBoundingClientRect();
    setView(pan.frame, panBy(viewOf(pan.frame), dx, dy, r.width, r.height));
  }

  function mayDoubleClickZoom(frame) {
    return !(frame.classList.contains('in-link') || document.body.classList.contains('block-editing'));
  }

  function onMouseDown(bodyRoot, event) {
    if (!(event.target instanceof Element)) return;
    const frame = event.target.closest('.mdimg-frame');
    if (!frame || !bodyRoot.contains(frame)) return;
    if (isZoomed(frame) || (event.detail === 2 && mayDoubleClickZoom(frame))) event.preventDefault();
  }

  function onClick(bodyRoot, event) {
    if (event.target instanceof Element && event.target.closest('.mdimg-region-badge')) {
      swallowClick = false;
      return;
    }
    const frame = event.target instanceof Element ? event.target.closest('.mdimg-frame') : null;
    const onZoomed = frame && bodyRoot.contains(frame) && isZoomed(frame);
    if (onZoomed || swallowClick) {
      swallowClick = false;
      event.preventDefault();
      event.stopPropagation();
    }
  }

  function onAuxClick(bodyRoot, event) {
    const frame = event.target instanceof Element ? event.target.closest('.mdimg-frame') : null;
    if (event.button === 1 && frame && bodyRoot.contains(frame) && isZoomed(frame)) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  function onDoubleClick(bodyRoot, event) {
    const frame = frameAt(event.target, bodyRoot);
    if (!frame) return;
    if (!isZoomed(frame) && !mayDoubleClickZoom(frame)) return;
    event.preventDefault();
    event.stopPropagation();
    if (isZoomed(frame)) {
      fit(frame);
      return;
    }
    const img = frame.firstElementChild;
    const { fx, fy } = pointerFraction(frame, event);
    const shown = frame.getBoundingClientRect().width;
    setView(frame, zoomAt(viewOf(frame), fx, fy, dblTarget(img.naturalWidth, shown), largestScale(frame)));
  }

  function onPointerOver(bodyRoot, event) {
    if (pan) return;
    const frame = frameAt(event.target, bodyRoot);
    if (!frame) return;
    const r = frame.getBoundingClientRect();
    frame.classList.toggle('hint', r.width >= HINT_W && r.height >= HINT_H);
  }

  let keysBound = false;
  function bindResetKey() {
    if (keysBound) return;
    keysBound = true;
    window.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.key !== '0') return;
      for (const frame of document.querySelectorAll('.mdimg-frame.is-zoomed')) fit(frame);
    }, true);
    document.addEventListener('tovra:rerender', endPan);
  }

  function attach(bodyRoot) {
    if (!bodyRoot || attached.has(bodyRoot)) return;
    attached.add(bodyRoot);
    bodyRoot.addEventListener('pointerover', (e) => onPointerOver(bodyRoot, e));
    bodyRoot.addEventListener('wheel', (e) => onWheel(bodyRoot, e), { capture: true, passive: false });
    bodyRoot.addEventListener('pointerdown', (e) => onPointerDown(bodyRoot, e), true);
    bodyRoot.addEventListener('pointermove', onPointerMove);
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) bodyRoot.addEventListener(type, endPan);
    bodyRoot.addEventListener('mousedown', (e) => onMouseDown(bodyRoot, e), true);
    bodyRoot.addEventListener('click', (e) => onClick(bodyRoot, e), true);
    bodyRoot.addEventListener('auxclick', (e) => onAuxClick(bodyRoot, e), true);
    bodyRoot.addEventListener('dblclick', (e) => onDoubleClick(bodyRoot, e), true);
    bindResetKey();
  }

  const TovraImgZoom = Object.freeze({ attach, ensureFrame, math });
  root.TovraImgZoom = TovraImgZoom;
  if (typeof module === 'object' && module.exports) module.exports = TovraImgZoom;
})(typeof window !== 'undefined' ? window : globalThis);

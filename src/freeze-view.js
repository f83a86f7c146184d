// TovraFreeze: pins the top of the body, down to a chosen block, as a still copy above the rest,
// which scrolls on beneath it (the head of a long table stays in sight).
/* global TovraDocBody, showContextMenu */
/* exported TovraFreeze */
'use strict';

const TovraFreeze = (() => {
  const BOUNDARY = 'tr, li, p, h1, h2, h3, h4, h5, h6, pre, img, blockquote, summary';
  const KEEP_BELOW = 32;
  const LINE_PX = 16;

  let pane = null;
  let sizeWatch = null;
  let scrollGuard = null;
  let guardedBody = null;
  // The scroll position the band was frozen at: the body cannot be scrolled above it.
  let floor = 0;

  // A long body drawn in parts moves its scroll position when what lies above the view changes
  // height; the place frozen moves with it.
  function followPlace(px) {
    if (guardedBody) floor += px;
  }

  function clear() {
    if (sizeWatch) sizeWatch.disconnect();
    sizeWatch = null;
    if (scrollGuard && guardedBody) guardedBody.removeEventListener('scroll', scrollGuard);
    scrollGuard = null;
    guardedBody = null;
    if (pane) pane.remove();
    pane = null;
  }

  function active() {
    return Boolean(pane);
  }

  // The height of the band to freeze, in screen pixels from the body's top.
  function bandHeight(body, element, clientY) {
    const b = body.getBoundingClientRect();
    const limit = b.height - KEEP_BELOW;
    const block = element instanceof Element ? element.closest(BOUNDARY) : null;
    let height = clientY - b.top;
    if (block && body.contains(block) && block !== body) {
      const byBlock = block.getBoundingClientRect().bottom - b.top;
      if (byBlock <= limit) height = byBlock;
    }
    return Math.min(height, limit);
  }

  // Copies of the page's style sheets, so the still copy looks like the body.
  function copySheets(shadow) {
    for (const sheet of document.styleSheets) {
      if (sheet.disabled) continue;
      try {
        const style = document.createElement('style');
        style.textContent = Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
        shadow.appendChild(style);
      } catch (_) {
        // A sheet whose rules cannot be read is left out.
      }
    }
  }

  // A copy of `el` down to the band's bottom: what lies wholly below it is never seen, so a long
  // list is not copied whole. Only plain block flow is cut, where nothing below moves anything
  // above; a table's rows all shape its columns and it is copied whole.
  function copyDownTo(el, bandBottom) {
    if (el.nodeType !== 1 || el.getBoundingClientRect().bottom <= bandBottom) return el.cloneNode(true);
    const display = getComputedStyle(el).display;
    if (display !== 'block' && display !== 'list-item') return el.cloneNode(true);
    const copy = el.cloneNode(false);
    for (const child of el.childNodes) {
      if (child.nodeType === 1 && child.getBoundingClientRect().top >= bandBottom) break;
      copy.appendChild(copyDownTo(child, bandBottom));
    }
    return copy;
  }

  function cssVar(name, fallback) {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value || fallback;
  }

  function pin(body, element, clientY) {
    clear();
    if (!body || !body.parentElement) return;
    const b = body.getBoundingClientRect();
    const zoom = body.offsetWidth > 0 ? b.width / body.offsetWidth : 1;
    const height = bandHeight(body, element, clientY);
    if (!(height > 0)) return;

    const parentBox = body.parentElement.getBoundingClientRect();
    const host = document.createElement('div');
    host.className = 'tvr-frozen-pane';
    host.setAttribute('aria-hidden', 'true');
    Object.assign(host.style, {
      position: 'absolute',
      left: b.left - parentBox.left + 'px',
      top: b.top - parentBox.top + 'px',
      width: body.clientWidth * zoom + 'px',
      height: height + 'px',
      overflow: 'hidden',
      zIndex: '4',
      background: cssVar('--bg', '#fff'),
      borderBottom: '1px solid ' + cssVar('--border', '#aaa'),
    });
    const shadow = host.attachShadow({ mode: 'open' });
    copySheets(shadow);
    const copy = body.cloneNode(false);
    copy.inert = true;
    Object.assign(copy.style, {
      position: 'relative',
      width: body.clientWidth + 'px',
      height: height / zoom + 'px',
      overflow: 'hidden',
      margin: '0',
      zoom: String(zoom),
      maxWidth: 'none',
    });
    const bandBottom = b.top + height;
    for (const child of body.children) {
      const r = child.getBoundingClientRect();
      if (r.height <= 0 || r.bottom <= b.top || r.top >= bandBottom) continue;
      const clone = copyDownTo(child, bandBottom);
      Object.assign(clone.style, {
        position: 'absolute',
        left: (r.left - b.left) / zoom + 'px',
        top: (r.top - b.top) / zoom + 'px',
        width: r.width / zoom + 'px',
        margin: '0',
        boxSizing: 'border-box',
        contentVisibility: 'visible',
      });
      copy.appendChild(clone);
      if (child.scrollLeft) clone.dataset.scrollLeft = String(child.scrollLeft);
    }
    shadow.appendChild(copy);
    body.parentElement.appendChild(host);
    for (const clone of copy.querySelectorAll('[data-scroll-left]')) clone.scrollLeft = Number(clone.dataset.scrollLeft);
    pane = host;

    floor = body.scrollTop;
    guardedBody = body;
    const windowed = TovraDocBody.of(body);
    if (windowed) windowed.onMoved(followPlace);
    scrollGuard = () => {
      if (body.scrollTop < floor) body.scrollTop = floor;
    };
    body.addEventListener('scroll', scrollGuard);
    host.addEventListener('wheel', (event) => {
      if (event.ctrlKey) return;
      event.preventDefault();
      const unit = event.deltaMode === 1 ? LINE_PX : event.deltaMode === 2 ? body.clientHeight : 1;
      body.scrollTop += event.deltaY * unit;
    }, { passive: false });
    host.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      showContextMenu([{ label: '固定表示を解除する', onClick: clear }], event.clientX, event.clientY);
    });
    if (typeof ResizeObserver === 'function') {
      // Layout settles the body's box by fractions of a pixel now and then (while a long body's
      // parts come in and go out): only a change of a pixel or more moves what the band covers.
      const size = { w: b.width, h: b.height };
      sizeWatch = new ResizeObserver(() => {
        const now = body.getBoundingClientRect();
        if (Math.abs(now.width - size.w) < 1 && Math.abs(now.height - size.h) < 1) return;
        clear();
      });
      sizeWatch.observe(body);
    }
  }

  document.addEventListener('tovra:rerender', clear);
  return Object.freeze({ pin, clear, active, bandHeight });
})();

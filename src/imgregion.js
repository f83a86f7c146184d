// TovraImgRegion: comments on a rectangle of an image or of a figure written in HTML. The comment
// keeps the element's identity (its source or its tag and class, and which of the same it is) and
// the rectangle as fractions of its size; here are the geometry, finding the element again, the
// numbered frames drawn over it, and picking the rectangle with the mouse.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MIN_DRAG = 4;
  const FLASH_MS = 1600;
  const CROP_MAX_W = 220;
  const CROP_MAX_H = 120;
  const TEXTS_MAX = 12;
  const TITLE_MAX = 40;
  const FIGURE_TAGS = new Set(['div', 'figure', 'svg']);
  // Diagrams, the frames and layers drawn here, and the blanks standing for a long body's parts out
  // of the body.
  const PAGE_MADE = ['mermaid', 'mdimg-frame', 'mdimg-regions', 'doc-gap'];
  const PICK_TIP = 'コメントする範囲をドラッグで囲んでください（Esc で取り消し）';

  // ---- geometry -------------------------------------------------------------------------------

  const round4 = (v) => Math.round(v * 10000) / 10000;
  const clamp01 = (v) => Math.min(1, Math.max(0, v));

  function intersect(a, b) {
    const left = Math.max(a.left, b.left);
    const top = Math.max(a.top, b.top);
    const right = Math.min(a.left + a.width, b.left + b.width);
    const bottom = Math.min(a.top + a.height, b.top + b.height);
    if (!(right > left) || !(bottom > top)) return null;
    return { left, top, width: right - left, height: bottom - top };
  }

  // The rectangle between two corners, in either order.
  function normRect(x1, y1, x2, y2) {
    return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
  }

  function toRegion(sel, img) {
    if (!img || !(img.width > 0) || !(img.height > 0)) return null;
    const x1 = clamp01((sel.left - img.left) / img.width);
    const y1 = clamp01((sel.top - img.top) / img.height);
    const x2 = clamp01((sel.left + sel.width - img.left) / img.width);
    const y2 = clamp01((sel.top + sel.height - img.top) / img.height);
    const r = { x: round4(x1), y: round4(y1), w: round4(x2 - x1), h: round4(y2 - y1) };
    return r.w > 0 && r.h > 0 ? r : null;
  }

  const percent = (v) => round4(v * 100) + '%';

  function regionStyle(r) {
    return { left: percent(r.x), top: percent(r.y), width: percent(r.w), height: percent(r.h) };
  }

  const round2 = (v) => Math.round(v * 100) / 100;

  function cropStyle(r, naturalW, naturalH, maxW, maxH) {
    const rw = r.w * naturalW;
    const rh = r.h * naturalH;
    if (!(rw > 0) || !(rh > 0)) return null;
    const scale = Math.min(maxW / rw, maxH / rh);
    return {
      width: Math.round(rw * scale) + 'px',
      height: Math.round(rh * scale) + 'px',
      backgroundSize: round2(naturalW * scale) + 'px ' + round2(naturalH * scale) + 'px',
      backgroundPosition: round2(-r.x * naturalW * scale) + 'px ' + round2(-r.y * naturalH * scale) + 'px',
    };
  }

  const whole = (v) => Math.round(v * 100) + '%';

  function describe(r) {
    if (!r) return '';
    return '左から' + whole(r.x) + '・上から' + whole(r.y) + '、幅' + whole(r.w) + '・高さ' + whole(r.h);
  }

  function sortRegions(list) {
    return list.slice().sort((a, b) => a.region.y - b.region.y || a.region.x - b.region.x);
  }

  const math = Object.freeze({ intersect, normRect, toRegion, regionStyle, cropStyle, describe, sortRegions });

  // ---- identity -------------------------------------------------------------------------------

  function decodeSrc(raw) {
    const text = raw == null ? '' : String(raw);
    try {
      return decodeURI(text);
    } catch (_) {
      return text;
    }
  }

  function classesOf(el) {
    return el.classList ? Array.from(el.classList) : [];
  }

  function isPageMade(el) {
    return classesOf(el).some((c) => PAGE_MADE.includes(c));
  }

  function isFigure(el, rootEl) {
    return Boolean(el) && el.nodeType === 1 && el.parentElement === rootEl &&
      FIGURE_TAGS.has(el.tagName.toLowerCase()) && !isPageMade(el);
  }

  function keyOf(el) {
    if (!el || el.nodeType !== 1) return '';
    if (el.tagName === 'IMG') {
      const written = el.hasAttribute('data-md-src') ? el.getAttribute('data-md-src') : el.getAttribute('src');
      return written ? decodeSrc(written) : '';
    }
    const tag = el.tagName.toLowerCase();
    if (!FIGURE_TAGS.has(tag)) return '';
    const first = classesOf(el)[0];
    return 'html:' + tag + (first ? '.' + first : '');
  }

  function isHtmlKey(src) {
    return typeof src === 'string' && src.startsWith('html:');
  }

  function defaultRoot() {
    return typeof document !== 'undefined' ? document.getElementById('viewer') : null;
  }

  function htmlFigureOf(node, rootEl = defaultRoot()) {
    if (!node || !rootEl) return null;
    let el = node.nodeType === 1 ? node : node.parentElement;
    while (el && el.parentElement !== rootEl) el = el.parentElement;
    return isFigure(el, rootEl) ? el : null;
  }

  // What numbering and matching go by, among `nodes` (the top-level nodes of a body, or of one part
  // of a long body drawn in parts), in body order: { el, cid } for a highlight, { el, key, figure }
  // for an image outside overlays or an HTML figure.
  function placesIn(nodes) {
    const out = [];
    for (const node of nodes) {
      if (node.nodeType !== 1) continue;
      if (FIGURE_TAGS.has(node.tagName.toLowerCase()) && !isPageMade(node)) out.push({ el: node, key: keyOf(node), figure: true });
      const inner = Array.from(node.querySelectorAll('img, mark.tovra-comment'));
      for (const el of node.matches('img, mark.tovra-comment') ? [node].concat(inner) : inner) {
        if (el.tagName === 'MARK') out.push({ el, cid: el.getAttribute('data-cid') });
        else if (!el.closest('.mdimg-regions')) out.push({ el, key: keyOf(el), figure: false });
      }
    }
    return out;
  }

  // `pieces`, when given, are the places of a whole document in parts, in order (placesIn of each);
  // a place whose `el` is null is in a part not in the body. Otherwise the body is all of it.
  function piecesOf(rootEl, pieces) {
    return pieces || [placesIn(rootEl.childNodes)];
  }

  // The candidates of each key: every image in document order, then the HTML figures in document
  // order.
  function indexPlaces(pieces) {
    const byKey = new Map();
    for (const figure of [false, true]) {
      for (const list of pieces) {
        for (const place of list) {
          if (!place.key || place.figure !== figure) continue;
          if (!byKey.has(place.key)) byKey.set(place.key, []);
          byKey.get(place.key).push(place);
        }
      }
    }
    return byKey;
  }

  function occurrenceOf(rootEl, el, pieces) {
    const key = keyOf(el);
    if (!rootEl || !key) return null;
    const n = (indexPlaces(piecesOf(rootEl, pieces)).get(key) || []).findIndex((place) => place.el === el);
    return n >= 0 ? n : null;
  }

  // One pass of the candidates serves every region of a redraw.
  function indexCandidates(rootEl, pieces) {
    const byKey = new Map();
    for (const [key, places] of indexPlaces(piecesOf(rootEl, pieces))) byKey.set(key, places.map((place) => place.el));
    return byKey;
  }

  // The place of the element a region was made on, or null when the document has none.
  function placeOf(rootEl, region, pieces) {
    if (!rootEl || !region) return null;
    return (indexPlaces(piecesOf(rootEl, pieces)).get(region.src) || [])[region.n] || null;
  }

  function findImage(rootEl, region, pieces) {
    const place = placeOf(rootEl, region, pieces);
    return place ? place.el : null;
  }

  // ---- drawing --------------------------------------------------------------------------------

  function isImage(el) {
    return el.tagName === 'IMG';
  }

  function frameOf(el) {
    if (!isImage(el)) return el;
    const parent = el.parentElement;
    return parent && parent.classList.contains('mdimg-frame') && parent.firstElementChild === el ? parent : null;
  }

  function removeLayers(host) {
    for (const layer of Array.from(host.children)) {
      if (layer.classList.contains('mdimg-regions')) layer.remove();
    }
  }

  function badgeOf(doc, comment, num, interactive) {
    const badge = doc.createElement(interactive ? 'button' : 'span');
    if (interactive) badge.type = 'button';
    badge.className = 'tovra-comment-badge mdimg-region-badge';
    badge.setAttribute('data-cid', String(comment.id));
    badge.setAttribute('data-num', String(num));
    const label = 'コメント ' + num + (interactive ? ' を開く' : '');
    badge.setAttribute('aria-label', label);
    const text = comment.body == null ? '' : String(comment.body);
    badge.title = text ? label + ': ' + text.slice(0, 60) : label;
    return badge;
  }

  function drawLayer(el, entries, numbers, opts) {
    let host = frameOf(el);
    if (!host && isImage(el) && root.TovraImgZoom) host = root.TovraImgZoom.ensureFrame(el, opts.root);
    if (!host) return;
    if (!isImage(el)) el.classList.add('mdfig-host');
    removeLayers(host);
    const doc = el.ownerDocument;
    const layer = doc.createElement('span');
    layer.className = 'mdimg-regions';
    if (isImage(el) && el.style.transform) layer.style.transform = el.style.transform;
    for (const { comment, region } of entries) {
      const frame = doc.createElement('span');
      frame.className = 'mdimg-region';
      if (comment.status === 'resolved') frame.classList.add('resolved');
      if (opts.isHidden && opts.isHidden(comment.id)) frame.classList.add('is-hidden');
      frame.setAttribute('data-cid', String(comment.id));
      Object.assign(frame.style, regionStyle(region));
      frame.appendChild(badgeOf(doc, comment, numbers.get(comment.id), opts.interactive !== false));
      layer.appendChild(frame);
    }
    host.appendChild(layer);
  }

  function sameIds(el, ids) {
    return el.getAttribute('data-region-cids') === ids;
  }

  function relabel(badge, num) {
    if (badge.getAttribute('data-num') === String(num)) return;
    badge.setAttribute('data-num', String(num));
    for (const attr of ['aria-label', 'title']) {
      const value = badge.getAttribute(attr);
      if (value) badge.setAttribute(attr, value.replace(/^コメント \d+/, 'コメント ' + num));
    }
  }

  // One counter through highlights and region elements in body order; a comment keeps its first,
  // and every piece of its highlight shows it. `regionIds` gives the ids drawn on a place, in order.
  function renumber(pieces, regionIds) {
    const numbers = new Map();
    let next = 0;
    for (const list of pieces) {
      for (const place of list) {
        if (place.cid !== undefined) {
          const cid = place.cid;
          if (!numbers.has(cid)) numbers.set(cid, ++next);
          if (!place.el) continue;
          const num = numbers.get(cid);
          place.el.setAttribute('data-num', String(num));
          const badge = Array.from(place.el.children).find((c) => c.classList.contains('tovra-comment-badge'));
          if (badge) relabel(badge, num);
          continue;
        }
        for (const cid of regionIds.get(place) || []) {
          const num = ++next;
          if (!numbers.has(cid)) numbers.set(cid, num);
        }
      }
    }
    return numbers;
  }

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // opts.places: the places of a long body drawn in parts (see piecesOf); only the parts in the
  // body get frames, but every comment is numbered.
  function install(rootEl, comments, opts = {}) {
    if (!rootEl) return new Map();
    for (const layer of Array.from(rootEl.querySelectorAll('.mdimg-regions'))) layer.remove();
    for (const el of Array.from(rootEl.querySelectorAll('[data-region-cids]'))) el.removeAttribute('data-region-cids');
    const pieces = piecesOf(rootEl, opts.places);
    const index = indexPlaces(pieces);
    const perPlace = new Map();
    for (const comment of Array.isArray(comments) ? comments : []) {
      if (!isRecord(comment) || !isRecord(comment.region)) continue;
      const place = (index.get(comment.region.src) || [])[comment.region.n];
      if (!place) continue;
      if (!perPlace.has(place)) perPlace.set(place, []);
      perPlace.get(place).push({ comment, region: comment.region });
    }
    const drawn = [];
    const regionIds = new Map();
    for (const [place, entries] of perPlace) {
      const sorted = sortRegions(entries);
      regionIds.set(place, sorted.map((e) => String(e.comment.id)));
      if (!place.el) continue;
      const ids = regionIds.get(place).join(' ');
      place.el.setAttribute('data-region-cids', ids);
      drawn.push({ el: place.el, sorted, ids });
    }
    const numbers = renumber(pieces, regionIds);
    const drawOpts = Object.assign({}, opts, { root: rootEl });
    for (const { el, sorted, ids } of drawn) {
      if (!isImage(el) || (el.complete && el.naturalWidth > 0)) {
        drawLayer(el, sorted, numbers, drawOpts);
        continue;
      }
      el.addEventListener('load', () => {
        if (el.isConnected && sameIds(el, ids)) drawLayer(el, sorted, numbers, drawOpts);
      }, { once: true });
    }
    return numbers;
  }

  function frameFor(rootEl, cid) {
    for (const frame of rootEl.querySelectorAll('.mdimg-region')) {
      if (frame.dataset.cid === String(cid)) return frame;
    }
    return null;
  }

  // A long body drawn in parts (`pieces` given) is crossed at once: the parts that come in on the
  // way of a smooth scroll move the view and cut the scroll short.
  function flash(rootEl, cid, region, pieces) {
    const el = findImage(rootEl, region, pieces);
    if (!el) return false;
    const frame = frameFor(rootEl, cid);
    const shown = frame && !frame.classList.contains('is-hidden') ? frame : null;
    const target = shown || el;
    if (typeof target.scrollIntoView === 'function') target.scrollIntoView({ behavior: pieces ? 'auto' : 'smooth', block: 'center' });
    if (shown) {
      shown.classList.add('active');
      setTimeout(() => shown.classList.remove('active'), FLASH_MS);
    }
    return true;
  }

  // For a url() inside a style: an address holding a quote, a backslash or a line break would end
  // the string or the declaration early.
  function cssUrl(address) {
    return 'url("' + String(address).replace(/["\\\n\r\f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ') + '")';
  }

  // A place out of the body may offer `picture()`: a copy of its image, not in the page.
  function cropElement(rootEl, region, pieces) {
    const place = placeOf(rootEl, region, pieces);
    const img = place && (place.el || (place.picture ? place.picture() : null));
    if (!img || !isImage(img)) return null;
    const box = img.ownerDocument.createElement('div');
    box.className = 'cc-region-crop hidden';
    box.setAttribute('role', 'img');
    box.setAttribute('aria-label', 'コメント対象の範囲(' + describe(region) + ')');
    const show = () => {
      const style = cropStyle(region, img.naturalWidth, img.naturalHeight, CROP_MAX_W, CROP_MAX_H);
      if (!style) return;
      Object.assign(box.style, style);
      box.style.backgroundImage = cssUrl(img.currentSrc || img.src);
      box.classList.remove('hidden');
    };
    if (img.complete && img.naturalWidth > 0) show();
    else img.addEventListener('load', show, { once: true });
    return box;
  }

  // ---- texts and titles of figures ------------------------------------------------------------

  function collapse(text) {
    return String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
  }

  function inOverlay(node) {
    const el = node.nodeType === 1 ? node : node.parentElement;
    return Boolean(el && el.closest('.mdimg-regions'));
  }

  function textBox(node) {
    const range = node.ownerDocument.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    return r && (r.width > 0 || r.height > 0) ? r : null;
  }

  function textsIn(el, region, max = TEXTS_MAX, extra = null) {
    const rect = el.getBoundingClientRect();
    const area = {
      left: rect.left + region.x * rect.width, top: rect.top + region.y * rect.height,
      right: rect.left + (region.x + region.w) * rect.width, bottom: rect.top + (region.y + region.h) * rect.height,
    };
    const taken = [];
    for (const source of [extra, el]) {
      if (!source) continue;
      const walker = source.ownerDocument.createTreeWalker(source, 4);
      for (let node = walker.nextNode(); node && taken.length < max; node = walker.nextNode()) {
        const text = collapse(node.nodeValue);
        if (!text || taken.includes(text) || inOverlay(node)) continue;
        const box = textBox(node);
        if (!box) continue;
        const cx = box.left + box.width / 2;
        const cy = box.top + box.height / 2;
        if (cx >= area.left && cx <= area.right && cy >= area.top && cy <= area.bottom) taken.push(text);
      }
    }
    return taken;
  }

  function figureTitle(el) {
    if (!el || isImage(el)) return '';
    const found = el.querySelector('figcaption, h1, h2, h3, h4, h5, h6, title, [class*="title"]');
    const text = found ? collapse(found.textContent) : '';
    return text.length > TITLE_MAX ? text.slice(0, TITLE_MAX) + '…' : text;
  }

  // ---- the popup of a figure, copied at the right click ---------------------------------------

  function floats(el) {
    const style = getComputedStyle(el);
    if (style.position !== 'absolute' && style.position !== 'fixed') return false;
    if (style.display === 'none' || style.visibility === 'hidden') return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && collapse(el.textContent) !== '' && !el.closest('.mdimg-regions');
  }

  function floatingIn(el) {
    if (floats(el)) return el;
    for (const child of el.querySelectorAll('*')) if (floats(child)) return child;
    return null;
  }

  function copyWithStyles(el) {
    const copy = el.cloneNode(false);
    if (copy.nodeType === 1) {
      for (const name of ['id', 'class', 'tabindex', 'title']) copy.removeAttribute(name);
      const style = getComputedStyle(el);
      for (let i = 0; i < style.length; i++) copy.style.setProperty(style[i], style.getPropertyValue(style[i]));
    }
    for (const child of el.childNodes) copy.appendChild(child.nodeType === 1 ? copyWithStyles(child) : child.cloneNode(false));
    return copy;
  }

  function snapshotPopup(fig, target) {
    if (!fig) return null;
    let holder = null;
    for (let el = target && target.nodeType === 1 ? target : null; el && el !== fig; el = el.parentElement) {
      const floating = floatingIn(el);
      if (floating) {
        holder = floating;
        break;
      }
    }
    if (!holder) return null;
    const rect = holder.getBoundingClientRect();
    const copy = copyWithStyles(holder);
    Object.assign(copy.style, {
      position: 'fixed', left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px', height: rect.height + 'px',
      margin: '0', zIndex: '2147483646', pointerEvents: 'none', overflow: 'visible',
    });
    copy.classList.add('mdfig-pinned');
    copy.setAttribute('aria-hidden', 'true');
    return {
      show() {
        if (!copy.isConnected) fig.ownerDocument.body.appendChild(copy);
        return copy;
      },
      remove() {
        copy.remove();
      },
    };
  }

  // ---- picking --------------------------------------------------------------------------------

  let cancelPick = null;

  function visiblePart(el, rootEl) {
    let rect = el.getBoundingClientRect();
    const frame = isImage(el) ? frameOf(el) : null;
    const windowRect = { left: 0, top: 0, width: root.innerWidth, height: root.innerHeight };
    for (const other of [frame, rootEl].filter(Boolean)) {
      rect = rect && intersect(rect, other.getBoundingClientRect());
    }
    return rect && intersect(rect, windowRect);
  }

  function placeBox(box, r) {
    Object.assign(box.style, { left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px' });
  }

  function pick(el, rootEl = defaultRoot()) {
    if (cancelPick) cancelPick();
    return new Promise((resolve) => {
      const visible = el ? visiblePart(el, rootEl) : null;
      if (!visible) {
        resolve(null);
        return;
      }
      const doc = el.ownerDocument;
      const overlay = doc.createElement('div');
      overlay.className = 'mdimg-pick';
      const target = doc.createElement('div');
      target.className = 'mdimg-pick-target';
      placeBox(target, visible);
      const sel = doc.createElement('div');
      sel.className = 'mdimg-pick-sel hidden';
      const tip = doc.createElement('div');
      tip.className = 'mdimg-pick-tip';
      tip.textContent = PICK_TIP;
      tip.style.left = Math.max(8, visible.left) + 'px';
      tip.style.top = (visible.top > 40 ? visible.top - 34 : visible.top + 8) + 'px';
      overlay.append(target, sel, tip);
      doc.body.appendChild(overlay);

      let drag = null;
      const clampX = (x) => Math.min(visible.left + visible.width, Math.max(visible.left, x));
      const clampY = (y) => Math.min(visible.top + visible.height, Math.max(visible.top, y));
      const inside = (e) => e.clientX >= visible.left && e.clientX <= visible.left + visible.width &&
        e.clientY >= visible.top && e.clientY <= visible.top + visible.height;

      const finish = (result) => {
        overlay.remove();
        for (const [type, handler, capture] of windowHandlers) root.removeEventListener(type, handler, capture);
        if (cancelPick === cancel) cancelPick = null;
        resolve(result);
      };
      const cancel = () => finish(null);

      overlay.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        if (e.button !== 0 || !inside(e)) {
          cancel();
          return;
        }
        drag = { id: e.pointerId, x: e.clientX, y: e.clientY };
        try {
          overlay.setPointerCapture(e.pointerId);
        } catch (_) {
          // The drag goes on while the pointer stays over the overlay.
        }
      });
      overlay.addEventListener('pointermove', (e) => {
        if (!drag || e.pointerId !== drag.id) return;
        placeBox(sel, normRect(drag.x, drag.y, clampX(e.clientX), clampY(e.clientY)));
        sel.classList.remove('hidden');
      });
      overlay.addEventListener('pointerup', (e) => {
        if (!drag || e.pointerId !== drag.id) return;
        const r = normRect(drag.x, drag.y, clampX(e.clientX), clampY(e.clientY));
        drag = null;
        if (r.width < MIN_DRAG || r.height < MIN_DRAG) {
          sel.classList.add('hidden');
          return;
        }
        const now = el.getBoundingClientRect();
        finish(toRegion(r, { left: now.left, top: now.top, width: now.width, height: now.height }));
      });
      overlay.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        cancel();
      });
      // Keys that scroll would move the body under the selection.
      const onKey = (e) => {
        e.preventDefault();
        e.stopPropagation();
        if (e.key === 'Escape') cancel();
      };
      const onWheel = (e) => e.preventDefault();
      const windowHandlers = [
        ['keydown', onKey, true], ['wheel', onWheel, { capture: true, passive: false }], ['resize', cancel, false],
        ['blur', cancel, false], ['scroll', cancel, true],
      ];
      for (const [type, handler, capture] of windowHandlers) root.addEventListener(type, handler, capture);
      cancelPick = cancel;
    });
  }

  const TovraImgRegion = Object.freeze({
    MIN_DRAG, pick, install, flash, cropElement, keyOf, isHtmlKey, htmlFigureOf, textsIn, figureTitle, snapshotPopup,
    decodeSrc, occurrenceOf, findImage, indexCandidates, placesIn, placeOf, describe, math,
  });
  root.TovraImgRegion = TovraImgRegion;
  if (typeof module === 'object' && module.exports) module.exports = TovraImgRegion;
})(typeof window !== 'undefined' ? window : globalThis);

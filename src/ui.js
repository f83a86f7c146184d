// TovraUI: the short notices above the status bar, the active file's facts in the status bar, and
// the floating feedback button with its note panel.
/* global invoke */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MAX_TOASTS = 3;
  const TOAST_MS = 2600;
  const TOAST_FADE_MS = 250;
  const FAB_POS_KEY = 'tovra2.feedbackFabPos';
  const EDGE = 4;           // the button keeps this far from every window edge
  const PANEL_GAP = 8;      // the panel keeps this far from the button and from the edges
  const DRAG_THRESHOLD = 4; // smaller movements of a press are still a click
  const FAB_FALLBACK = 36;
  const PANEL_FALLBACK = { width: 300, height: 200 };

  function el(id) {
    return root.document.getElementById(id);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  // ---- formatting

  const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

  function fmtSize(bytes) {
    const n = typeof bytes === 'number' && !Number.isNaN(bytes) ? bytes : 0;
    if (n < 1024) return n + ' B';
    let value = n / 1024;
    let unit = 0;
    while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return (value < 10 ? value.toFixed(1) : value.toFixed(0)) + ' ' + SIZE_UNITS[unit];
  }

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function fmtDateTime(ms) {
    if (typeof ms !== 'number' || Number.isNaN(ms) || ms === 0) return '';
    const d = new Date(ms);
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' +
      pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  }

  // ---- toasts

  function toast(message, options) {
    const container = el('toasts');
    if (!container) return;
    const opts = options || {};
    while (container.querySelectorAll('.toast').length >= MAX_TOASTS) {
      container.querySelector('.toast').remove();
    }
    const notice = root.document.createElement('div');
    notice.className = opts.type === 'warn' ? 'toast warn' : 'toast';
    notice.textContent = String(message);
    container.appendChild(notice);
    // One frame in the start state, so the fade and slide in are seen.
    root.requestAnimationFrame(() => notice.classList.add('show'));
    const duration = opts.duration || TOAST_MS;
    root.setTimeout(() => {
      notice.classList.remove('show');
      root.setTimeout(() => notice.remove(), TOAST_FADE_MS);
    }, duration);
  }

  // ---- file facts

  let metaRequest = 0;
  const grouped = new Intl.NumberFormat('en-US');

  function immediateFacts(tab) {
    const types = root.TovraTypes;
    const parts = [types.iconFor(tab.kind) + ' ' + tab.kind];
    if (types.isTextKind(tab.kind)) {
      const text = typeof tab.content === 'string' ? tab.content : '';
      const lines = text.split('\n').length;
      parts.push(grouped.format(text.length) + '文字 / ' + grouped.format(lines) + '行');
    }
    return parts;
  }

  async function updateFileMeta(tab) {
    const field = el('status-meta');
    if (!field) return;
    const request = ++metaRequest;
    if (!tab) {
      field.textContent = '';
      return;
    }
    const parts = immediateFacts(tab);
    field.textContent = parts.join(' · ');
    let stat;
    try {
      stat = await invoke('stat_path', { path: tab.path });
    } catch (e) {
      return; // the facts stay without size and time
    }
    if (request !== metaRequest || !stat || !stat.exists) return;
    const more = [fmtSize(stat.size)];
    const when = fmtDateTime(stat.modified);
    if (when) more.push(when);
    field.textContent = parts.concat(more).join(' · ');
  }

  // ---- feedback button and panel

  function clamp(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)));
  }

  // Where the button may sit in a window of the given size (a window too small pins it at the edge).
  function clampFabPosition(pos, fabSize, windowSize) {
    const w = fabSize.width || FAB_FALLBACK;
    const h = fabSize.height || FAB_FALLBACK;
    return {
      x: clamp(pos.x, EDGE, windowSize.width - w - EDGE),
      y: clamp(pos.y, EDGE, windowSize.height - h - EDGE),
    };
  }

  // The panel opens right-aligned above the button, and moves beside or below it when there is no room.
  function panelPlacement(fabRect, panelSize, windowSize) {
    const pw = panelSize.width || PANEL_FALLBACK.width;
    const ph = panelSize.height || PANEL_FALLBACK.height;
    let left = fabRect.right - pw;
    let top = fabRect.top - PANEL_GAP - ph;
    if (left < PANEL_GAP) left = Math.min(fabRect.left, windowSize.width - pw - PANEL_GAP);
    if (top < PANEL_GAP) top = Math.min(fabRect.bottom + PANEL_GAP, windowSize.height - ph - PANEL_GAP);
    return { left: Math.max(PANEL_GAP, left), top: Math.max(PANEL_GAP, top) };
  }

  function readFabPosition() {
    try {
      const pos = JSON.parse(root.localStorage.getItem(FAB_POS_KEY));
      if (pos && Number.isFinite(pos.x) && Number.isFinite(pos.y)) return { x: pos.x, y: pos.y };
    } catch (e) {
      // unreadable: the style sheet's place
    }
    return null;
  }

  function saveFabPosition(pos) {
    try {
      root.localStorage.setItem(FAB_POS_KEY, JSON.stringify({ x: pos.x, y: pos.y }));
    } catch (e) {
      // the position is a convenience; a refused write changes nothing else
    }
  }

  function windowSize() {
    return { width: root.innerWidth, height: root.innerHeight };
  }

  function bindFeedback() {
    const fab = el('feedback-fab');
    const panel = el('feedback-panel');
    const text = el('feedback-text');
    if (!fab || !panel || !text) return;
    let placed = null; // the button's position once the user or storage placed it
    let drag = null;
    let swallowClick = false;

    function placeFab(pos) {
      const rect = fab.getBoundingClientRect();
      placed = clampFabPosition(pos, { width: rect.width, height: rect.height }, windowSize());
      fab.style.left = placed.x + 'px';
      fab.style.top = placed.y + 'px';
      fab.style.right = 'auto';
      fab.style.bottom = 'auto';
      // The viewers keep the default corner clear only while the button stands there.
      root.document.body.classList.add('fab-placed');
    }

    function placePanel() {
      const rect = panel.getBoundingClientRect();
      const at = panelPlacement(fab.getBoundingClientRect(), { width: rect.width, height: rect.height }, windowSize());
      panel.style.left = at.left + 'px';
      panel.style.top = at.top + 'px';
      panel.style.right = 'auto';
      panel.style.bottom = 'auto';
    }

    function panelShown() {
      return !panel.classList.contains('hidden');
    }

    const stored = readFabPosition();
    if (stored) placeFab(stored);

    root.addEventListener('resize', () => {
      if (placed) placeFab(placed);
      if (panelShown()) placePanel();
    });

    fab.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      const rect = fab.getBoundingClientRect();
      drag = { id: event.pointerId, startX: event.clientX, startY: event.clientY, dx: event.clientX - rect.left, dy: event.clientY - rect.top, moving: false };
      if (fab.setPointerCapture) {
        try { fab.setPointerCapture(event.pointerId); } catch (e) { /* capture is a nicety */ }
      }
    });
    fab.addEventListener('pointermove', (event) => {
      if (!drag || event.pointerId !== drag.id) return;
      if (!drag.moving && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < DRAG_THRESHOLD) return;
      drag.moving = true;
      fab.classList.add('dragging');
      placeFab({ x: event.clientX - drag.dx, y: event.clientY - drag.dy });
      if (panelShown()) placePanel();
    });
    function endDrag(event) {
      if (!drag || event.pointerId !== drag.id) return;
      if (drag.moving) {
        fab.classList.remove('dragging');
        saveFabPosition(placed);
        swallowClick = true;
      }
      drag = null;
    }
    fab.addEventListener('pointerup', endDrag);
    fab.addEventListener('pointercancel', endDrag);

    fab.addEventListener('click', () => {
      if (swallowClick) {
        swallowClick = false;
        return;
      }
      if (panelShown()) {
        panel.classList.add('hidden');
        return;
      }
      panel.classList.remove('hidden');
      placePanel();
      text.focus();
    });

    el('feedback-cancel').addEventListener('click', () => panel.classList.add('hidden'));
    el('feedback-send').addEventListener('click', async () => {
      const remark = text.value.trim();
      if (!remark) return;
      try {
        await invoke('append_feedback', { text: remark });
      } catch (error) {
        toast('記録に失敗しました: ' + messageOf(error), { type: 'warn' });
        return;
      }
      text.value = '';
      panel.classList.add('hidden');
      toast('フィードバックを記録しました');
    });
  }

  let started = false;

  function init() {
    if (started) return;
    started = true;
    bindFeedback();
  }

  const TovraUI = {
    toast,
    updateFileMeta,
    fmtSize,
    fmtDateTime,
    clampFabPosition,
    panelPlacement,
    init,
  };

  root.TovraUI = TovraUI;
  if (typeof module === 'object' && module.exports) module.exports = TovraUI;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraFind: find in page. In the rendered body every hit is wrapped in a mark; while a document is
// being edited the hits are offsets into the source text, selected one at a time. Case is ignored.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MAX_HITS = 500;
  const RUN_DELAY_MS = 160;
  const PREFILL_MAX = 79;
  const SKIPPED_PARENTS = new Set(['SCRIPT', 'STYLE']);
  const SVG_NS = 'http://www.w3.org/2000/svg';

  // Start offsets of `query` in `text`, left to right without overlap, at most `max`. Offsets are
  // into the original text even where lower-casing changes a character's length ("İ").
  function matchOffsets(text, query, max = MAX_HITS) {
    const out = [];
    if (!query) return out;
    const needle = query.toLowerCase();
    const hay = text.toLowerCase();
    if (hay.length === text.length) {
      for (let at = hay.indexOf(needle); at >= 0 && out.length < max; at = hay.indexOf(needle, at + query.length)) {
        out.push(at);
      }
      return out;
    }
    for (let at = 0; at + query.length <= text.length && out.length < max;) {
      if (text.slice(at, at + query.length).toLowerCase() === needle) {
        out.push(at);
        at += query.length;
      } else {
        at += 1;
      }
    }
    return out;
  }

  function wrapIndex(i, count) {
    return ((i % count) + count) % count;
  }

  // "3/120", with "+" once the hits were cut at the limit; "0件" for a query found nowhere.
  function counterText(index, count, query) {
    if (!query) return '';
    if (count === 0) return '0件';
    return index + 1 + '/' + count + (count >= MAX_HITS ? '+' : '');
  }

  const find = { hits: [], index: -1, mode: 'viewer', query: '', timer: 0, source: null };

  function el(id) {
    return root.document.getElementById(id);
  }

  function isOpen() {
    const bar = el('findbar');
    return Boolean(bar && !bar.classList.contains('hidden'));
  }

  function updateCount() {
    el('find-count').textContent = counterText(find.index, find.hits.length, find.query);
  }

  // A code or CSV body draws only the lines near the view: it finds in its whole text itself and
  // draws, marks and scrolls to a hit when asked.
  function windowedSource(viewer) {
    const viewers = root.TovraViewers;
    return viewer && viewers && typeof viewers.windowedView === 'function' ? viewers.windowedView(viewer) : null;
  }

  function clearMarks() {
    const viewer = el('viewer');
    if (!viewer) return;
    const source = windowedSource(viewer);
    if (source) source.find.clear();
    for (const label of viewer.querySelectorAll('.find-hit-label')) label.classList.remove('find-hit-label', 'now');
    const parents = new Set();
    for (const mark of viewer.querySelectorAll('mark.find-hit')) {
      const parent = mark.parentNode;
      parent.replaceChild(root.document.createTextNode(mark.textContent), mark);
      parents.add(parent);
    }
    for (const parent of parents) parent.normalize();
  }

  function textNodesHolding(viewer, query) {
    const doc = root.document;
    const needle = query.toLowerCase();
    const walker = doc.createTreeWalker(viewer, root.NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentNode && SKIPPED_PARENTS.has(node.parentNode.nodeName)) continue;
      const lower = node.data.toLowerCase();
      // Where lower-casing changes lengths, only matchOffsets can tell.
      if (lower.includes(needle) || lower.length !== node.data.length) nodes.push(node);
    }
    return nodes;
  }

  // A diagram's drawn text cannot hold a mark (it would vanish), so its label stands for each of
  // its hits: counted, scrolled to and tinted, its text left whole.
  function markDrawnLabel(node, offsets) {
    const label = node.parentNode;
    label.classList.add('find-hit-label');
    for (let i = 0; i < offsets.length; i++) find.hits.push(label);
  }

  // The nodes are collected before any is split, so the walk never meets its own marks.
  function markViewer(query) {
    const viewer = el('viewer');
    if (!viewer) return;
    const source = windowedSource(viewer);
    if (source) {
      find.source = source;
      find.hits = source.find.set(query, matchOffsets, MAX_HITS).slice();
      return;
    }
    const doc = root.document;
    for (const node of textNodesHolding(viewer, query)) {
      if (find.hits.length >= MAX_HITS) break;
      const offsets = matchOffsets(node.data, query, MAX_HITS - find.hits.length);
      if (node.parentNode.namespaceURI === SVG_NS) {
        if (offsets.length > 0) markDrawnLabel(node, offsets);
        continue;
      }
      let rest = node;
      let consumed = 0;
      for (const at of offsets) {
        const hit = rest.splitText(at - consumed);
        rest = hit.splitText(query.length);
        consumed = at + query.length;
        const mark = doc.createElement('mark');
        mark.className = 'find-hit';
        hit.parentNode.replaceChild(mark, hit);
        mark.appendChild(hit);
        find.hits.push(mark);
      }
    }
  }

  function jump(i) {
    const count = find.hits.length;
    if (count === 0) return;
    const previous = find.hits[find.index];
    find.index = wrapIndex(i, count);
    if (find.mode === 'viewer' && find.source) {
      find.source.find.show(find.index);
    } else if (find.mode === 'viewer') {
      if (previous && previous.classList) previous.classList.remove('now');
      const mark = find.hits[find.index];
      mark.classList.add('now');
      mark.scrollIntoView({ block: 'center' });
    } else {
      const editor = el('editor');
      const start = find.hits[find.index];
      editor.focus();
      editor.setSelectionRange(start, start + find.query.length);
      // Typing goes on in the find input.
      el('find-input').focus();
    }
    updateCount();
  }

  function run() {
    clearTimeout(find.timer);
    find.timer = 0;
    clearMarks();
    find.hits = [];
    find.index = -1;
    find.source = null;
    find.query = el('find-input').value;
    if (!find.query) {
      updateCount();
      return;
    }
    const editor = el('editor');
    find.mode = !editor || editor.classList.contains('hidden') ? 'viewer' : 'editor';
    if (find.mode === 'viewer') markViewer(find.query);
    else find.hits = matchOffsets(editor.value, find.query);
    if (find.hits.length > 0) jump(0);
    else updateCount();
  }

  function scheduleRun() {
    clearTimeout(find.timer);
    find.timer = setTimeout(run, RUN_DELAY_MS);
  }

  function open(prefill) {
    el('findbar').classList.remove('hidden');
    const input = el('find-input');
    if (typeof prefill === 'string') input.value = prefill;
    input.focus();
    input.select();
    run();
  }

  function close() {
    clearTimeout(find.timer);
    find.timer = 0;
    el('findbar').classList.add('hidden');
    clearMarks();
    const wasEditor = find.mode === 'editor';
    find.source = null;
    find.hits = [];
    find.index = -1;
    find.query = '';
    updateCount();
    const editor = el('editor');
    if (wasEditor && editor && !editor.classList.contains('hidden')) editor.focus();
    // The engine moves the focus off a hidden field only at its next layout: a key pressed at once
    // after Escape would still count as typed into the bar.
    else if (root.document.activeElement === el('find-input')) el('find-input').blur();
  }

  function onContentRerendered() {
    if (isOpen()) run();
  }

  function selectionPrefill() {
    const selection = root.getSelection ? root.getSelection() : null;
    const text = selection ? String(selection).trim() : '';
    return text.length >= 1 && text.length <= PREFILL_MAX ? text : undefined;
  }

  function onWindowKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
    if (String(event.key || '').toLowerCase() !== 'f') return;
    if (root.isUiBlocked()) return;
    event.preventDefault();
    open(selectionPrefill());
  }

  function onInputKey(event) {
    // Enter and Escape while a Japanese conversion is open belong to the input method.
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      // Enter right after typing steps through the hits of what was typed, not of the text before.
      if (find.timer) run();
      else jump(find.index + (event.shiftKey ? -1 : 1));
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  }

  function init() {
    const input = el('find-input');
    input.spellcheck = false;
    input.addEventListener('input', scheduleRun);
    input.addEventListener('keydown', onInputKey);
    el('find-prev').addEventListener('click', () => jump(find.index - 1));
    el('find-next').addEventListener('click', () => jump(find.index + 1));
    el('find-close').addEventListener('click', close);
    root.addEventListener('keydown', onWindowKey);
  }

  const TovraFind = { init, open, close, isOpen, onContentRerendered, matchOffsets, counterText, wrapIndex, MAX_HITS };

  root.TovraFind = TovraFind;
  if (typeof module === 'object' && module.exports) module.exports = TovraFind;
})(typeof window !== 'undefined' ? window : globalThis);

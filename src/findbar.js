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
  // A long body is counted in tasks of about this long, so the page keeps answering meanwhile.
  const COUNT_TASK_MS = 12;
  // How often a count that has read every part cut so far looks again while the body is still cut.
  const PASS_WAIT_MS = 20;

  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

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

  // "3/120", with "+" once the hits were cut at the limit; "0件" for a query found nowhere; "…"
  // after what was counted so far while the rest of a long body is still being counted.
  function counterText(index, count, query, counting = false) {
    if (!query) return '';
    if (counting) return count === 0 ? '…' : Math.max(index, 0) + 1 + '/' + count + '…';
    if (count === 0) return '0件';
    return index + 1 + '/' + count + (count >= MAX_HITS ? '+' : '');
  }

  // In a long body that holds only the parts near the view, `parts[i]` is the part of hit i, and
  // the hits of a part not in the body are counted from its text, as null, until it comes in; such
  // a body is counted a part after another in short tasks (`counting`, while that runs).
  // A code file or a table draws and finds its own lines (`source`).
  const find = { hits: [], parts: null, index: -1, mode: 'viewer', query: '', timer: 0, source: null, counting: null };

  function windowedBody() {
    const viewer = el('viewer');
    return viewer && root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
  }

  function el(id) {
    return root.document.getElementById(id);
  }

  function isOpen() {
    const bar = el('findbar');
    return Boolean(bar && !bar.classList.contains('hidden'));
  }

  function updateCount() {
    el('find-count').textContent = counterText(find.index, find.hits.length, find.query, Boolean(find.counting));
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
    const windowed = windowedBody();
    if (windowed) {
      // Parts out of the body may still hold marks.
      for (const part of windowed.parts) if (part.nodes && !part.shown) part.nodes.forEach(clearMarksIn);
    }
    clearMarksIn(viewer);
  }

  function clearMarksIn(within) {
    if (within.nodeType !== 1) return;
    for (const label of within.querySelectorAll('.find-hit-label')) label.classList.remove('find-hit-label', 'now');
    const parents = new Set();
    for (const mark of within.querySelectorAll('mark.find-hit')) {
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
  function markDrawnLabel(node, offsets, hits) {
    const label = node.parentNode;
    label.classList.add('find-hit-label');
    for (let i = 0; i < offsets.length; i++) hits.push(label);
  }

  // Answers true when a long body is being counted, which jumps to its first hit itself.
  function markViewer(query) {
    const viewer = el('viewer');
    if (!viewer) return false;
    const source = windowedSource(viewer);
    if (source) {
      find.source = source;
      find.hits = source.find.set(query, matchOffsets, MAX_HITS).slice();
      return false;
    }
    const windowed = windowedBody();
    if (!windowed) {
      markWithin(viewer, query, find.hits);
      return false;
    }
    countParts(windowed, query);
    return true;
  }

  function nextTask() {
    return new Promise((resolve) => {
      if (typeof root.MessageChannel !== 'function') {
        setTimeout(resolve, 0);
        return;
      }
      // Without the few milliseconds a timer started from a timer waits.
      const channel = new root.MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // Counts the parts in order, the page given back between tasks, and also the parts the pass over
  // the text cuts meanwhile. The first hit is jumped to once it is found; a jump asked for past the
  // hits counted so far waits for them (`pending`), one back from the first waits for the last.
  async function countParts(windowed, query) {
    const job = { pending: null, finished: null };
    job.done = new Promise((resolve) => { job.finished = resolve; });
    find.counting = job;
    find.parts = [];
    let next = 0;
    for (;;) {
      const started = now();
      // At least one part a task, however long one takes.
      for (let first = true; next < windowed.parts.length && find.hits.length < MAX_HITS && (first || now() - started < COUNT_TASK_MS); first = false) {
        const part = windowed.parts[next++];
        const before = find.hits.length;
        if (part.shown) markPart(part, query, find.hits);
        else countTexts(windowed.foundTexts(part, query), query);
        for (let i = before; i < find.hits.length; i++) find.parts.push(part.index);
      }
      if (find.hits.length >= MAX_HITS || (next >= windowed.parts.length && windowed.complete)) break;
      const wanted = job.pending === null ? 0 : job.pending;
      if (wanted >= 0 && wanted < find.hits.length && (job.pending !== null || find.index < 0)) {
        job.pending = null;
        jump(wanted);
      }
      updateCount();
      if (next >= windowed.parts.length) await new Promise((resolve) => setTimeout(resolve, PASS_WAIT_MS));
      else await nextTask();
      if (find.counting !== job) return job.finished();
      if (windowedBody() !== windowed) {
        // Another body took the viewer: its own search follows once it is drawn.
        find.counting = null;
        updateCount();
        return job.finished();
      }
    }
    find.counting = null;
    if (find.hits.length > 0 && (find.index < 0 || job.pending !== null)) jump(job.pending === null ? 0 : job.pending);
    else updateCount();
    return job.finished();
  }

  // Resolves once the hits of the whole document are counted.
  function whenCounted() {
    return find.counting ? find.counting.done : Promise.resolve();
  }

  function markPart(part, query, hits) {
    for (const node of part.nodes) if (node.nodeType === 1) markWithin(node, query, hits);
  }

  function countTexts(texts, query) {
    for (const text of texts) {
      if (find.hits.length >= MAX_HITS) return;
      for (let n = matchOffsets(text, query, MAX_HITS - find.hits.length).length; n > 0; n--) find.hits.push(null);
    }
  }

  // The hits of a part that came into the body take the place of those counted from its text.
  function markCameIn(windowed, index) {
    const first = find.parts.indexOf(index);
    if (first < 0) return;
    let end = first;
    while (end < find.parts.length && find.parts[end] === index) end += 1;
    const hits = [];
    markPart(windowed.parts[index], find.query, hits);
    find.hits.splice(first, end - first, ...hits);
    find.parts.splice(first, end - first, ...hits.map(() => index));
    if (find.index >= end) find.index += hits.length - (end - first);
    else if (find.index >= first) find.index = Math.min(find.index, first + hits.length - 1);
  }

  function needsMarks(windowed, i) {
    const hit = find.hits[i];
    return hit === null || (!hit.isConnected && windowed.parts[find.parts[i]].shown);
  }

  // After parts came into the body: their hits are marked.
  function onBodyChanged() {
    const windowed = windowedBody();
    if (!windowed || !find.parts || find.mode !== 'viewer' || !find.query || !isOpen()) return;
    const seen = new Set();
    for (let i = 0; i < find.hits.length; i++) {
      const index = find.parts[i];
      if (seen.has(index) || !windowed.parts[index].shown || !needsMarks(windowed, i)) continue;
      seen.add(index);
      markCameIn(windowed, index);
    }
    updateCount();
  }

  // The nodes are collected before any is split, so the walk never meets its own marks.
  function markWithin(within, query, hits) {
    const doc = root.document;
    for (const node of textNodesHolding(within, query)) {
      if (hits.length >= MAX_HITS) break;
      const offsets = matchOffsets(node.data, query, MAX_HITS - hits.length);
      if (node.parentNode.namespaceURI === SVG_NS) {
        if (offsets.length > 0) markDrawnLabel(node, offsets, hits);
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
        hits.push(mark);
      }
    }
  }

  function jump(i) {
    const count = find.hits.length;
    if (find.counting && (i < 0 || i >= count)) {
      find.counting.pending = i;
      return;
    }
    if (count === 0) return;
    const previous = find.hits[find.index];
    find.index = wrapIndex(i, count);
    if (find.mode === 'viewer' && find.source) {
      find.source.find.show(find.index);
    } else if (find.mode === 'viewer') {
      if (previous && previous.classList) previous.classList.remove('now');
      const windowed = windowedBody();
      if (windowed && find.parts) {
        // Its part is brought in, and held while it is the current hit.
        const index = find.parts[find.index];
        windowed.bring(index, true);
        if (needsMarks(windowed, find.index)) markCameIn(windowed, index);
      }
      const mark = find.hits[find.index];
      if (!mark) {
        updateCount();
        return;
      }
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

  // The next or previous hit; before any is current (a long body's first hit not found yet), the
  // first or the last.
  function step(by) {
    jump(find.index < 0 ? (by > 0 ? 0 : -1) : find.index + by);
  }

  function run() {
    clearTimeout(find.timer);
    find.timer = 0;
    clearMarks();
    find.hits = [];
    find.parts = null;
    find.index = -1;
    find.source = null;
    find.counting = null;
    find.query = el('find-input').value;
    if (!find.query) {
      updateCount();
      return;
    }
    const editor = el('editor');
    find.mode = !editor || editor.classList.contains('hidden') ? 'viewer' : 'editor';
    if (find.mode === 'viewer') {
      if (markViewer(find.query)) return;
    } else {
      find.hits = matchOffsets(editor.value, find.query);
    }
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
    find.counting = null;
    find.hits = [];
    find.parts = null;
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
    const windowed = windowedBody();
    if (windowed) windowed.onChange(onBodyChanged);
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
      else step(event.shiftKey ? -1 : 1);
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
    el('find-prev').addEventListener('click', () => step(-1));
    el('find-next').addEventListener('click', () => step(1));
    el('find-close').addEventListener('click', close);
    root.addEventListener('keydown', onWindowKey);
  }

  const TovraFind = { init, open, close, isOpen, onContentRerendered, whenCounted, matchOffsets, counterText, wrapIndex, MAX_HITS };

  root.TovraFind = TovraFind;
  if (typeof module === 'object' && module.exports) module.exports = TovraFind;
})(typeof window !== 'undefined' ? window : globalThis);

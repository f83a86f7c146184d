// TovraCodeView: a code file drawn a screenful at a time. Only the lines near the view are in the
// page, each at its own offset in a block as tall as the whole file, so a file of the read limit
// shows at once and scrolls without building its other lines. Highlighting follows what comes into
// view: the text is highlighted from the top in pieces, each ending where the language is back at
// its top level, so every piece starts as a whole-file highlight would be at that line and the
// colours come out the same; a piece that ends inside a comment or a string is highlighted again
// with more lines until it does not.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // 13 px text with the line height 1.6; every line is held to it so that offsets are exact.
  const LINE_PX = 20.8;
  const OVERSCAN_LINES = 20;
  // A piece of at least this many characters is highlighted in one call (a few milliseconds).
  const PIECE_CHARS = 1024;
  // A piece that ends inside a comment or a string takes one more line this many times, then
  // twice its length, until it ends at the top level.
  const LINE_TRIES = 6;
  // Highlighting beyond the first screen runs in slices of about this long, between frames.
  const SLICE_MS = 12;

  // ---- pure steps

  // Where each line starts; a line break is "\n" (a "\r" before it stays out of the shown line).
  function lineStarts(text) {
    const starts = [0];
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
    return starts;
  }

  function lineAt(text, starts, i) {
    const end = i + 1 < starts.length ? starts[i + 1] - 1 : text.length;
    const line = text.slice(starts[i], end);
    return line.endsWith('\r') ? line.slice(0, -1) : line;
  }

  // The line of an offset into the text.
  function lineOfOffset(starts, offset) {
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (starts[mid] <= offset) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  // The highlighter's markup, one entry per line: the spans open at a line's end are closed there
  // and opened again at the start of the next line, so each line stands alone.
  function htmlLines(html) {
    const lines = [];
    const open = [];
    let line = '';
    let i = 0;
    while (i < html.length) {
      const c = html[i];
      if (c === '\n') {
        lines.push(line + '</span>'.repeat(open.length));
        line = open.join('');
        i += 1;
      } else if (c === '<') {
        const end = html.indexOf('>', i);
        const tag = html.slice(i, end + 1);
        if (tag.startsWith('</')) open.pop();
        else open.push(tag);
        line += tag;
        i = end + 1;
      } else {
        let next = i + 1;
        while (next < html.length && html[next] !== '<' && html[next] !== '\n') next += 1;
        line += html.slice(i, next);
        i = next;
      }
    }
    lines.push(line + '</span>'.repeat(open.length));
    return lines;
  }

  // Highlights the text's lines in order, piece by piece; `lineHtml(i)` is a line's markup once its
  // piece is done (undefined before, null when highlighting gave up there).
  function createHighlighter(hljs, language, text, starts) {
    const count = starts.length;
    const html = new Array(count);
    let done = 0;
    let failed = false;
    let topMode;
    try {
      topMode = hljs.highlight('', { language, ignoreIllegals: true })._top;
    } catch (_) {
      failed = true;
    }

    function pieceText(from, to) {
      const end = to < count ? starts[to] - 1 : text.length;
      return text.slice(starts[from], end).replace(/\r(?=\n|$)/g, '');
    }

    function lineAfterChars(from, chars) {
      const goal = starts[from] + chars;
      let to = lineOfOffset(starts, goal) + 1;
      if (to <= from) to = from + 1;
      return Math.min(count, to);
    }

    // One piece, grown until the language is back at its top level after it (or the text ends).
    function step() {
      if (failed || done >= count) return false;
      let to = lineAfterChars(done, PIECE_CHARS);
      for (let tries = 1; ; tries += 1) {
        let result;
        try {
          result = hljs.highlight(pieceText(done, to), { language, ignoreIllegals: true });
        } catch (_) {
          failed = true;
          return false;
        }
        if (to >= count || (topMode !== undefined && result._top === topMode)) {
          const lines = htmlLines(result.value);
          for (let i = done; i < to; i += 1) html[i] = lines[i - done];
          done = to;
          return true;
        }
        to = tries % LINE_TRIES === 0 ? lineAfterChars(done, 2 * (starts[to] - starts[done])) : to + 1;
      }
    }

    return {
      get done() { return failed ? count : done; },
      step,
      lineHtml: (i) => (failed && html[i] === undefined ? null : html[i]),
    };
  }

  // Columns of the widest line, a wide character counted as two, for a scroll width that does
  // not change while lines come and go.
  function widestColumns(text, starts) {
    let widest = 0;
    for (let i = 0; i < starts.length; i += 1) {
      const end = i + 1 < starts.length ? starts[i + 1] : text.length;
      if (end - starts[i] <= widest / 2) continue;
      let columns = 0;
      for (let at = starts[i]; at < end; at += 1) columns += text.charCodeAt(at) >= 0x1100 ? 2 : 1;
      widest = Math.max(widest, columns);
    }
    return widest;
  }

  // ---- the view

  // Scrolls the element whose scroll moves the body: the body itself, or the first ancestor that
  // scrolls.
  function scrollerOf(body) {
    const view = body.ownerDocument.defaultView;
    for (let node = body; node && node.nodeType === 1; node = node.parentElement) {
      const overflow = view.getComputedStyle(node).overflowY;
      if (overflow === 'auto' || overflow === 'scroll') return node;
    }
    return body;
  }

  // Where the element starts in the scroller's content, in the scroller's own units: the client
  // rectangles are zoomed with the content, the scroll position is not. A scroller not laid out
  // (hidden, or a page without layout) holds its content at the top.
  function originIn(scroller, element) {
    const box = scroller.getBoundingClientRect();
    if (!(box.height > 0)) return 0;
    const zoom = scroller.offsetHeight > 0 ? box.height / scroller.offsetHeight : 1;
    return (element.getBoundingClientRect().top - box.top) / zoom - scroller.clientTop + scroller.scrollTop;
  }

  // Wraps [start, end) ranges of an element's text (offsets into its textContent, in order, not
  // overlapping) in marks of the range's class; a range across elements gets a mark in each.
  function markRanges(element, ranges) {
    const marks = [];
    if (ranges.length === 0) return marks;
    const doc = element.ownerDocument;
    const walker = doc.createTreeWalker(element, 4);
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
    let base = 0;
    let r = 0;
    for (const node of nodes) {
      const nodeEnd = base + node.data.length;
      let rest = node;
      let restStart = base;
      while (rest && r < ranges.length && ranges[r].start < nodeEnd) {
        const range = ranges[r];
        const from = Math.max(range.start, restStart);
        const to = Math.min(range.end, nodeEnd);
        if (to > from) {
          const hit = from > restStart ? rest.splitText(from - restStart) : rest;
          rest = to < nodeEnd ? hit.splitText(to - from) : null;
          restStart = to;
          const mark = doc.createElement('mark');
          mark.className = range.className;
          hit.parentNode.replaceChild(mark, hit);
          mark.appendChild(hit);
          marks.push({ range, mark });
        }
        if (range.end > nodeEnd) break;
        r += 1;
      }
      base = nodeEnd;
    }
    return marks;
  }

  function create(tab, body, { hljs = root.hljs, language = null, highlightMax = Infinity } = {}) {
    const doc = body.ownerDocument;
    const near = root.TovraRowsNearView;
    const text = tab.content || '';
    const starts = lineStarts(text);
    const count = starts.length;
    const pre = doc.createElement('pre');
    pre.className = 'code-view';
    const code = doc.createElement('code');
    if (language) code.className = 'language-' + language;
    const lit = Boolean(hljs && language && text.length < highlightMax && hljs.getLanguage(language));
    const highlighter = lit ? createHighlighter(hljs, language, text, starts) : null;
    if (lit) code.classList.add('hljs');
    const sizer = doc.createElement('div');
    sizer.className = 'code-lines';
    sizer.style.height = count * LINE_PX + 'px';
    sizer.style.minWidth = widestColumns(text, starts) + 'ch';
    code.append(sizer);
    pre.append(code);

    let scroller = null;
    let unwatch = null;
    let drawn = new Map();
    let wantedLine = 0;
    let timer = 0;
    // Find in page: the hits as offsets into the text, and the one shown now.
    let find = { query: '', hits: [], byLine: new Map(), now: -1 };

    function alive() {
      return body.contains(pre);
    }

    function fillLine(row, i) {
      const markup = highlighter ? highlighter.lineHtml(i) : null;
      if (markup) row.innerHTML = markup;
      else row.textContent = lineAt(text, starts, i);
      const ranges = (find.byLine.get(i) || []).map((h) => ({
        start: find.hits[h] - starts[i], end: find.hits[h] - starts[i] + find.query.length,
        className: h === find.now ? 'find-hit now' : 'find-hit', hit: h,
      }));
      row.tovraMarks = markRanges(row, ranges);
    }

    function lineRow(i) {
      const row = doc.createElement('div');
      row.className = 'code-line';
      row.style.top = i * LINE_PX + 'px';
      fillLine(row, i);
      return row;
    }

    function viewRange() {
      if (!scroller) return [0, Math.min(count, Math.ceil(near.FALLBACK_VIEW_PX / LINE_PX) + OVERSCAN_LINES)];
      return near.range({
        scrollTop: scroller.scrollTop, viewHeight: scroller.clientHeight, origin: originIn(scroller, sizer),
        count, rowHeight: LINE_PX, overscan: OVERSCAN_LINES,
      });
    }

    // Lines that stay in range keep their elements, so a selection or a hovered line is not swapped
    // away; the lines stay in text order in the page.
    function draw() {
      if (scroller && !alive()) {
        destroy();
        return;
      }
      const [first, last] = viewRange();
      const next = new Map();
      for (const [i, row] of drawn) {
        if (i >= first && i < last) next.set(i, row);
        else row.remove();
      }
      let before = null;
      for (let i = first; i < last; i += 1) {
        let row = next.get(i);
        if (!row) {
          row = lineRow(i);
          next.set(i, row);
          sizer.insertBefore(row, before ? before.nextSibling : sizer.firstChild);
        }
        before = row;
      }
      drawn = next;
      wantedLine = last;
      if (highlighter && highlighter.done < wantedLine) scheduleHighlight();
    }

    function refill(from, to) {
      for (const [i, row] of drawn) {
        if (i >= from && i < to) fillLine(row, i);
      }
    }

    function highlightSlice() {
      timer = 0;
      if (!highlighter || (scroller && !alive())) return;
      const from = highlighter.done;
      const started = Date.now();
      while (highlighter.done < wantedLine && Date.now() - started < SLICE_MS) {
        if (!highlighter.step()) break;
      }
      refill(from, highlighter.done);
      if (highlighter.done < wantedLine) scheduleHighlight();
    }

    function scheduleHighlight() {
      if (!timer) timer = setTimeout(highlightSlice, 0);
    }

    // The lines in view are highlighted before they are first shown; those drawn beyond the view
    // get their colours a moment later.
    function mount() {
      body.append(pre);
      scroller = scrollerOf(body);
      const visible = Math.min(count, Math.ceil((scroller.clientHeight || near.FALLBACK_VIEW_PX) / LINE_PX) + 1);
      while (highlighter && highlighter.done < visible && highlighter.step()) { /* the first screen */ }
      draw();
      unwatch = near.watch(scroller, draw);
    }

    function destroy() {
      if (unwatch) unwatch();
      unwatch = null;
      if (timer) clearTimeout(timer);
      timer = 0;
    }

    // ---- find in page, over the whole text

    // `match(text, query, max)` answers the offsets of the hits; so do these.
    function setFind(query, match, max) {
      const offsets = query ? match(text, query, max) : [];
      const byLine = new Map();
      offsets.forEach((offset, h) => {
        const line = lineOfOffset(starts, offset);
        if (!byLine.has(line)) byLine.set(line, []);
        byLine.get(line).push(h);
      });
      find = { query, hits: offsets, byLine, now: -1 };
      refill(0, count);
      return offsets;
    }

    // Scrolls the hit to the middle of the view and answers its mark.
    function showHit(h) {
      const previous = find.now;
      find.now = h;
      for (const line of [lineOfOffset(starts, find.hits[previous] || 0), lineOfOffset(starts, find.hits[h])]) {
        const row = drawn.get(line);
        if (row) fillLine(row, line);
      }
      const line = lineOfOffset(starts, find.hits[h]);
      if (scroller) {
        const height = scroller.clientHeight || near.FALLBACK_VIEW_PX;
        scroller.scrollTop = Math.max(0, originIn(scroller, sizer) + line * LINE_PX - (height - LINE_PX) / 2);
      }
      draw();
      const row = drawn.get(line);
      const found = row && (row.tovraMarks || []).find((m) => m.range.hit === h);
      return found ? found.mark : null;
    }

    // Scrolls line `line` (from 0) into view with `above` lines of context over it.
    function revealLine(line, above = 0) {
      const index = Math.max(0, Math.min(count - 1, line));
      if (scroller) {
        scroller.scrollTop = Math.max(0, originIn(scroller, sizer) + (index - above) * LINE_PX);
      }
      draw();
    }

    // Every line, for printing; the view goes back to its screenful at the next scroll.
    function drawAll() {
      wantedLine = count;
      const next = new Map();
      const rows = [];
      for (let i = 0; i < count; i += 1) {
        const row = drawn.get(i) || lineRow(i);
        next.set(i, row);
        rows.push(row);
      }
      sizer.replaceChildren(...rows);
      drawn = next;
    }

    return {
      element: pre, mount, destroy, draw, drawAll, revealLine,
      text: () => text, lineCount: () => count,
      find: { set: setFind, show: showHit, clear: () => setFind('', null, 0) },
    };
  }

  const TovraCodeView = { create, scrollerOf, originIn, lineStarts, lineAt, lineOfOffset, htmlLines, createHighlighter, markRanges, LINE_PX };

  root.TovraCodeView = TovraCodeView;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraCodeView;
})(typeof window !== 'undefined' ? window : globalThis);

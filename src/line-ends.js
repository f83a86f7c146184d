// TovraLineEnds: a document keeps its own line ends. A text field shows every line end as "\n", so
// text taken back from the source editor is given the document's line ends again: every line keeps
// the end it had, and a new line takes its neighbour's.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const LINE_END = /\r\n|\r|\n/g;

  // What a text field shows of `text` (it reads "\r\n" and a lone "\r" as "\n").
  function forEditor(text) {
    return text.indexOf('\r') === -1 ? text : text.replace(/\r\n?/g, '\n');
  }

  // Lines and the end after each; the last line's end is ''.
  function splitLines(text, pattern) {
    const lines = [];
    const ends = [];
    let start = 0;
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
      lines.push(text.slice(start, m.index));
      ends.push(m[0]);
      start = m.index + m[0].length;
    }
    lines.push(text.slice(start));
    ends.push('');
    return { lines, ends };
  }

  // The most common end, the earliest one on a tie; "\n" for a single line.
  function dominantEnd(ends) {
    const counts = new Map();
    for (const end of ends) if (end) counts.set(end, (counts.get(end) || 0) + 1);
    let best = '\n';
    let bestCount = 0;
    for (const [end, count] of counts) {
      if (count > bestCount) {
        best = end;
        bestCount = count;
      }
    }
    return best;
  }

  // Beyond this many changed lines the lines between the first and the last change are paired by
  // their order instead (a rewrite of the whole text, where there is little to keep).
  const MAX_CHANGED_LINES = 2000;

  // The lines of `a` and `b` that stay, as pairs [i, j] in order (a shortest edit script, Myers'
  // way), or null when more than MAX_CHANGED_LINES lines differ.
  function keptLines(a, b) {
    const n = a.length;
    const m = b.length;
    const max = Math.min(n + m, MAX_CHANGED_LINES);
    const offset = max + 1;
    const v = new Int32Array(2 * max + 3);
    const trace = [];
    for (let d = 0; d <= max; d += 1) {
      trace.push(v.slice());
      for (let k = -d; k <= d; k += 2) {
        let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
        let y = x - k;
        while (x < n && y < m && a[x] === b[y]) {
          x += 1;
          y += 1;
        }
        v[offset + k] = x;
        if (x >= n && y >= m) return backtrack(trace, offset, n, m);
      }
    }
    return null;
  }

  function backtrack(trace, offset, n, m) {
    const pairs = [];
    let x = n;
    let y = m;
    for (let d = trace.length - 1; d >= 0 && (x > 0 || y > 0); d -= 1) {
      const v = trace[d];
      const k = x - y;
      const prevK = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? k + 1 : k - 1;
      const prevX = d === 0 ? 0 : v[offset + prevK];
      const prevY = d === 0 ? 0 : prevX - prevK;
      while (x > prevX && y > prevY) {
        x -= 1;
        y -= 1;
        pairs.push([x, y]);
      }
      x = prevX;
      y = prevY;
    }
    return pairs.reverse();
  }

  // For each edited line, the original line it stands for: the same line where it stayed; where
  // lines were changed, the changed ones in their order; none for a line that is new.
  function originsOf(before, after) {
    const origin = new Array(after.length).fill(-1);
    const kept = keptLines(before, after) || [];
    let i = 0;
    let j = 0;
    for (const [ki, kj] of kept.concat([[before.length, after.length]])) {
      for (let t = 0; j + t < kj && i + t < ki; t += 1) origin[j + t] = i + t;
      if (kj < after.length) origin[kj] = ki;
      i = ki + 1;
      j = kj + 1;
    }
    return origin;
  }

  // `edited` is what the text field holds after showing `original`: the answer is `original` itself
  // when nothing changed, else `edited` with the document's line ends. A line keeps the end it had,
  // changed or not; a new line takes the end of the line above it (below, at the top).
  function restore(original, edited) {
    if (original.indexOf('\r') === -1) return edited;
    if (forEditor(original) === edited) return original;
    const before = splitLines(original, LINE_END);
    const after = splitLines(edited, /\n/g);
    const origin = originsOf(before.lines, after.lines);
    const ends = after.lines.map((_, j) => (origin[j] >= 0 ? before.ends[origin[j]] : ''));
    const fill = dominantEnd(before.ends);
    let out = '';
    for (let j = 0; j < after.lines.length; j += 1) {
      let end = '';
      if (after.ends[j]) {
        end = ends[j] || (j > 0 && ends[j - 1]) || ends.slice(j + 1).find(Boolean) || fill;
        ends[j] = end;
      }
      out += after.lines[j] + end;
    }
    return out;
  }

  // The lines of `text` without their ends, and the ends, for every kind of line end.
  function linesWithEnds(text) {
    return splitLines(text, LINE_END);
  }

  const TovraLineEnds = { forEditor, restore, linesWithEnds };

  root.TovraLineEnds = TovraLineEnds;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraLineEnds;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraLineEnds: a document keeps its own line ends. A text field shows every line end as "\n", so
// text taken back from the source editor is given the document's line ends again: unchanged lines
// keep the ends they had, changed and new lines take the document's most common one.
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

  // `edited` is what the text field holds after showing `original`: the answer is `original` itself
  // when nothing changed, else `edited` with the document's line ends.
  function restore(original, edited) {
    if (original.indexOf('\r') === -1) return edited;
    if (forEditor(original) === edited) return original;
    const before = splitLines(original, LINE_END);
    const after = splitLines(edited, /\n/g);
    const same = (i, j) => before.lines[i] === after.lines[j] && Boolean(before.ends[i]) === Boolean(after.ends[j]);
    const lastBefore = before.lines.length - 1;
    const lastAfter = after.lines.length - 1;
    let head = 0;
    while (head <= lastBefore && head <= lastAfter && same(head, head)) head += 1;
    let tail = 0;
    while (tail <= lastBefore - head && tail <= lastAfter - head && same(lastBefore - tail, lastAfter - tail)) tail += 1;
    const fill = dominantEnd(before.ends);
    let out = '';
    for (let j = 0; j <= lastAfter; j += 1) {
      let end;
      if (j < head) end = before.ends[j];
      else if (j > lastAfter - tail) end = before.ends[lastBefore - (lastAfter - j)];
      else end = after.ends[j] ? fill : '';
      out += after.lines[j] + end;
    }
    return out;
  }

  const TovraLineEnds = { forEditor, restore };

  root.TovraLineEnds = TovraLineEnds;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraLineEnds;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraAskPaint: drawing an answer of the assistant panel, and painting one while it streams in.
// Re-rendering a long answer on every frame costs far more than a frame, so while it streams only
// the tail after the last block that can no longer change is rendered again. A block is settled
// at a blank line outside a code fence once the next complete line cannot continue it (not
// indented, no list item that could make the list loose, no quote). A block that may hold a
// reference link or raw HTML is never settled: a later definition or closing tag could change it.
/* global TovraAskLinks, TovraSanitize */
(function (root) {
  'use strict';

  function renderAnswer(el, text) {
    TovraAskLinks.render(el, text);
  }

  // A backtick run followed by another backtick on its line is inline code, not a fence.
  const FENCE = /^ {0,3}(`{3,}(?!.*`)|~{3,})/;
  const FENCE_ONLY = /^ {0,3}(`{3,}|~{3,})\s*$/;
  const CONTINUES_BLOCK = /^(\s|[-+*>](\s|$)|\d{1,9}[.)](\s|$))/;
  const MAY_DEPEND_ON_LATER = /\](?!\()|<[A-Za-z/!?]/;

  function closesFence(row, fence) {
    const close = FENCE_ONLY.exec(row);
    return Boolean(close) && close[1][0] === fence[0] && close[1].length >= fence.length;
  }

  // The scan for the settled end goes on where the last paint left it, so a paint reads only the
  // lines that arrived since. `end` is where the settled part ends; once a line may depend on
  // later text, nothing after it settles (`stopped`).
  function newScan() {
    return { pos: 0, end: 0, fence: '', afterBlank: false, stopped: false };
  }

  // Only complete lines count: a half-received line may still become anything.
  function scanSettled(scan, text) {
    if (scan.stopped) return scan.end;
    for (let newline; (newline = text.indexOf('\n', scan.pos)) >= 0; scan.pos = newline + 1) {
      const pos = scan.pos;
      const row = text.slice(pos, newline);
      if (scan.fence) {
        if (closesFence(row, scan.fence)) scan.fence = '';
        continue;
      }
      if (row.trim() === '') {
        scan.afterBlank = true;
        continue;
      }
      if (scan.afterBlank && !CONTINUES_BLOCK.test(row)) scan.end = pos;
      scan.afterBlank = false;
      if (MAY_DEPEND_ON_LATER.test(row)) {
        scan.stopped = true;
        break;
      }
      const open = FENCE.exec(row);
      if (open) scan.fence = open[1];
    }
    return scan.end;
  }

  function markdownNodes(text) {
    const template = document.createElement('template');
    template.innerHTML = TovraSanitize.cleanStrict(marked.parse(TovraAskLinks.prepare(text)));
    return template.content;
  }

  // An open tail longer than this (one long paragraph, say) is not parsed on every paint, which
  // would cost its whole length each time and the square of it over the answer: it is shown as
  // plain text, the new characters appended into pieces of a bounded size, so a paint costs about
  // what arrived since the last. The finished answer is drawn whole as usual.
  const TAIL_PARSED_MAX = 32 * 1024;
  const PLAIN_PIECE_CHARS = 16 * 1024;

  function appendPlainTail(plain, text) {
    for (let at = plain.upTo; at < text.length;) {
      let piece = plain.el.lastChild;
      if (!piece || piece.firstChild.length >= PLAIN_PIECE_CHARS) {
        piece = document.createElement('div');
        piece.append(document.createTextNode(''));
        plain.el.append(piece);
      }
      const part = text.slice(at, at + PLAIN_PIECE_CHARS - piece.firstChild.length);
      piece.firstChild.appendData(part);
      at += part.length;
    }
    plain.upTo = text.length;
  }

  // The body holds the settled blocks (`bubble.settled`, drawn once, `bubble.settledNodes` nodes)
  // followed by the tail, drawn again on every paint while it is short, else appended to as plain
  // text. New nodes go in with one insertion, so a paint is one change of the body. Line references
  // become anchors piece by piece (they never span a block); the finished answer is drawn whole.
  function paintStreamText(bubble, text) {
    const body = bubble.body;
    if (!text.startsWith(bubble.settled)) forgetSettled(bubble);
    const end = scanSettled(bubble.scan, text);
    const plain = bubble.plainTail;
    if (plain && plain.from === end && text.length - end > TAIL_PARSED_MAX) {
      appendPlainTail(plain, text);
      return;
    }
    while (body.childNodes.length > bubble.settledNodes) body.lastChild.remove();
    bubble.plainTail = null;
    const newlySettled = markdownNodes(text.slice(bubble.settled.length, end));
    bubble.settled = text.slice(0, end);
    bubble.settledNodes += newlySettled.childNodes.length;
    if (text.length - end <= TAIL_PARSED_MAX) {
      body.append(newlySettled, markdownNodes(text.slice(end)));
      return;
    }
    const el = document.createElement('div');
    el.className = 'ask-plain-tail';
    bubble.plainTail = { from: end, upTo: end, el };
    appendPlainTail(bubble.plainTail, text);
    body.append(newlySettled, el);
  }

  function forgetSettled(bubble) {
    bubble.settled = '';
    bubble.settledNodes = 0;
    bubble.scan = newScan();
    bubble.plainTail = null;
  }

  const TovraAskPaint = Object.freeze({ renderAnswer, paintStreamText, forgetSettled });

  root.TovraAskPaint = TovraAskPaint;
})(window);

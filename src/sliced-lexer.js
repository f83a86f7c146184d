// TovraSlicedLexer: lexes a long Markdown text a window at a time, so the page can show the first
// blocks before the rest is read, with the same tokens the library's lexer gives for the whole
// text. A window is lexed whole, and only its blocks up to a blank line that has more blocks after
// it are kept: after a blank line no block rule looks back, and the blocks before it never read as
// far as the window's end. The rest is lexed again with the next window.
// A pass that only needs to know where the blocks are may also have a long list or table cut at an
// item or row: its first items come in one slice and the rest in the next ones, so that the first
// screen of a long list is read from its first few KB, and no task lexes more than a window of it.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Each window becomes one task of the page (lexing, parsing, sanitising, inserting); the
  // sanitiser alone takes tens of milliseconds for a few thousand characters in this engine, so
  // a window stays small enough for that task to fit between two frames of a busy machine.
  const FIRST_WINDOW_CHARS = 8 * 1024;
  const WINDOW_CHARS = 8 * 1024;
  // Blocks after the kept blank line; the last blocks of a window may still grow with more text.
  const UNSURE_BLOCKS = 2;
  const LINE_BREAKS = /\r\n|\r/g;
  // Line breaks are made "\n" this far ahead of the window first, then this much a step.
  const READ_AHEAD_CHARS = 256 * 1024;
  const BLANK_LINE = /\n[ \t]*\n/g;
  // The last items or rows of a list or table that reaches a window's end may read differently
  // with the lines after it: the next slice lexes them again.
  const UNSURE_ITEMS = 2;
  // What the library counts as a blank line ending an item, and as a blank line between an item's
  // blocks: either spaces a list's items.
  const ENDS_BLANK = /\n[ \t]*\n[ \t]*$/;
  const TWO_LINES = /\n.*\n/;

  // The inline-token lists that `tokens` and the blocks inside them hold.
  function inlineListsOf(tokens, found = new Set()) {
    const pending = [tokens];
    while (pending.length) {
      const list = pending.pop();
      if (!Array.isArray(list)) continue;
      for (const token of list) {
        if (Array.isArray(token)) {
          pending.push(token);
          continue;
        }
        if (!token || typeof token !== 'object') continue;
        if (Array.isArray(token.tokens)) {
          found.add(token.tokens);
          pending.push(token.tokens);
        }
        pending.push(token.items, token.header, token.rows);
      }
    }
    return found;
  }

  // The position just past the first blank line at or after `from`, or the text's end. With
  // `limit`, one found no later than it, else the end of the line `from` is on: a long list or table
  // has no blank line for its whole length, and is read a window at a time all the same.
  function windowEnd(text, from, limit = Infinity) {
    if (from >= text.length) return text.length;
    if (limit < text.length) {
      BLANK_LINE.lastIndex = 0;
      const blank = BLANK_LINE.exec(text.slice(from, limit));
      if (blank) return from + blank.index + blank[0].length;
      const line = text.indexOf('\n', from);
      return line < 0 ? text.length : line + 1;
    }
    BLANK_LINE.lastIndex = from;
    const blank = BLANK_LINE.exec(text);
    return blank ? blank.index + blank[0].length : text.length;
  }

  // Whether block tokens hold raw HTML, inside lists and quotes too.
  function holdsHtml(tokens) {
    return tokens.some((token) => token.type === 'html'
      || (Array.isArray(token.tokens) && holdsHtml(token.tokens))
      || (Array.isArray(token.items) && holdsHtml(token.items)));
  }

  // `written` with every "\r\n" and lone "\r" made "\n", read a step ahead of its use: a long
  // text from another system is not copied whole before its first blocks are read. `text` holds
  // what is read so far, a prefix of the whole so made; `whole` says whether it is all of it. Each
  // step reads `step` characters; the text read grows by doubling, for joining copies it whole.
  function lineFeeds(written, step) {
    // Most texts have no carriage return, and looking for one is far quicker than replacing none.
    if (!written.includes('\r')) return { text: written, whole: true, ahead: () => false, more() {} };
    const lines = { text: '', whole: false, ahead, more };
    let readTo = 0;
    let pending = [];
    let pendingChars = 0;
    function read() {
      let end = Math.min(written.length, readTo + step);
      // A "\r\n" read in two steps would be two line breaks.
      while (end < written.length && written[end - 1] === '\r') end += 1;
      const piece = written.slice(readTo, end).replace(LINE_BREAKS, '\n');
      pending.push(piece);
      pendingChars += piece.length;
      readTo = end;
    }
    function join() {
      lines.text += pending.join('');
      pending = [];
      pendingChars = 0;
      lines.whole = readTo === written.length;
    }
    // One step; answers whether the text read grew.
    function ahead() {
      if (lines.whole) return false;
      read();
      if (readTo < written.length && pendingChars < lines.text.length) return false;
      join();
      return true;
    }
    // At once, until the text read grows.
    function more() {
      while (!ahead() && !lines.whole);
    }
    read();
    join();
    return lines;
  }

  // Whether a list's `items` space it, as the library decides it for each item followed by another.
  function spaced(items) {
    return items.some((item) => ENDS_BLANK.test(item.raw)
      || item.tokens.some((token) => token.type === 'space' && TWO_LINES.test(token.raw)));
  }

  // `lib` is the Markdown library; `text` the document body as given to its lexer. `sizes` can set
  // the windows' lengths ({ first, window }); with `blocksOnly` the slices' inline tokens are left
  // unread, for a pass that only needs to know where the blocks are.
  function createSlicer(lib, text, options = lib.defaults, sizes = {}) {
    const lines = lineFeeds(String(text), sizes.readAhead || READ_AHEAD_CHARS);
    const links = Object.create(null);
    // Labels in the order they were defined (the definitions' object lists number-like ones first).
    const labels = [];
    const labelSeen = new Set();
    const firstWindow = sizes.first || FIRST_WINDOW_CHARS;
    const laterWindow = sizes.window || WINDOW_CHARS;
    let at = 0;
    let size = firstWindow;

    function blockLexer() {
      const lexer = new lib.Lexer(options);
      lexer.tokens.links = links;
      return lexer;
    }

    // Inline tokens for the kept blocks, in the order the library's lexer fills them.
    function lexInline(lexer, kept) {
      const lists = inlineListsOf(kept);
      for (const next of lexer.inlineQueue) {
        if (!lists.has(next.tokens)) continue;
        lexer.state.inRawBlock = false;
        lexer.inlineTokens(next.src, next.tokens);
      }
      lexer.inlineQueue = [];
    }

    function keptCount(tokens, windowIsLast) {
      if (windowIsLast) return tokens.length;
      for (let i = tokens.length - 1 - UNSURE_BLOCKS; i >= 0; i -= 1) {
        if (tokens[i].type === 'space') return i + 1;
      }
      return 0;
    }

    // A long list or table cut at an item or row, still open: its kind, and for a table the header
    // and delimiter lines that its later rows are lexed after.
    let open = null;

    // The blocks of the window `tokens` (lexed from `at`) up to a long list or table that reaches
    // its end, that block cut before its last items: { tokens, chars }, or null when it has none
    // such. Blocks before the long one that hold raw HTML come alone: the long one may be inside
    // an element they open, and is then cut only if what reads the slices says it may.
    function cutAtItem(tokens, windowIsLast, mayCut) {
      if (windowIsLast || !sizes.cutLong || !sizes.blocksOnly) return null;
      let last = tokens.length - 1;
      while (last >= 0 && tokens[last].type === 'space') last -= 1;
      const block = tokens[last];
      if (!block || (block.type !== 'list' && block.type !== 'table')) return null;
      const before = tokens.slice(0, last);
      const chars = before.reduce((sum, token) => sum + token.raw.length, 0);
      const alone = { tokens: before, chars };
      if (last > 0 && (open || !mayCut || holdsHtml(before))) return alone;
      if (!mayCut && !open) return null;
      const items = block.type === 'list' ? block.items : block.rows;
      const count = items.length - UNSURE_ITEMS;
      // The first slice holds enough of a table to settle its columns from.
      if (count < (open ? 1 : sizes.cutLong)) return last > 0 ? alone : null;
      let cut;
      if (block.type === 'list') {
        const kept = items.slice(0, count);
        const raw = kept.map((item) => item.raw).join('');
        cut = Object.assign({}, block, { raw, items: kept, loose: spaced(kept) });
      } else {
        const lines = block.raw.split('\n');
        while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
        if (lines.length !== items.length + (open ? 0 : 2)) return null;
        const head = open ? '' : lines[0] + '\n' + lines[1] + '\n';
        const rows = lines.slice(open ? 0 : 2, (open ? 0 : 2) + count).join('\n') + '\n';
        cut = Object.assign({}, block, { raw: head + rows, rows: items.slice(0, count) });
        if (!open) open = { kind: 'table', head };
      }
      if (!open) open = { kind: 'list' };
      cut.continues = true;
      return { tokens: before.concat([cut]), chars: chars + cut.raw.length };
    }

    // The next slice: { tokens, start, end, linksKnown }, or null once the text is read. A long
    // list or table cut short has `continues` on its token, and the slices that go on with it have
    // `continued` on their first; a table's later rows come without its header (`raw` holds only
    // the rows' lines). Cutting starts only while `mayCut` (a block inside raw HTML stays whole).
    function next(mayCut = true) {
      for (;;) {
        const source = lines.text;
        if (at >= source.length && lines.whole) break;
        const cutting = sizes.cutLong && sizes.blocksOnly;
        // The window, and the blank line that ends it, must lie in the text read.
        if (!lines.whole && at + 2 * size >= source.length) {
          lines.more();
          continue;
        }
        const end = windowEnd(source, Math.min(source.length, at + size), cutting ? at + 2 * size : Infinity);
        if (!lines.whole && end === source.length) {
          lines.more();
          continue;
        }
        const lexer = blockLexer();
        const head = open && open.kind === 'table' ? open.head : '';
        const tokens = lexer.blockTokens(head + source.slice(at, end), []);
        const goesOn = open;
        if (goesOn) {
          const first = tokens[0];
          if (!first || first.type !== goesOn.kind) throw new Error('a long block cut short did not go on where it was cut');
          if (head) first.raw = first.raw.slice(head.length);
        }
        const windowIsLast = end === source.length;
        const count = keptCount(tokens, windowIsLast);
        let kept;
        let chars;
        const cut = count === 0 ? cutAtItem(tokens, windowIsLast, mayCut) : null;
        if (cut) {
          kept = cut.tokens;
          chars = cut.chars;
        } else if (count === 0) {
          // No safe place to stop yet: a block longer than the window. Doubling keeps the
          // lexing linear however long it is.
          size *= 2;
          continue;
        } else {
          kept = tokens.slice(0, count);
          chars = 0;
          for (const token of kept) chars += token.raw.length;
        }
        if (goesOn) {
          kept[0].continued = true;
          if (!kept[0].continues) open = null;
        }
        for (const label of Object.keys(links)) {
          if (!labelSeen.has(label)) labels.push(label);
          labelSeen.add(label);
        }
        if (!sizes.blocksOnly) lexInline(lexer, kept);
        const start = at;
        at += chars;
        // Blocks alone before a long one leave the window as it was: the long one is read next.
        if (!(cut && !cut.tokens[cut.tokens.length - 1].continues)) size = laterWindow;
        return { tokens: kept, start, end: at, linksKnown: labels.length };
      }
      return null;
    }

    // The whole tokens of `piece`, a run of blocks of the text, with the link definitions found so far.
    function lexPiece(piece) {
      const lexer = blockLexer();
      const tokens = lexer.blockTokens(String(piece).replace(LINE_BREAKS, '\n'), []);
      lexInline(lexer, tokens);
      return tokens;
    }

    // The blocks of `piece` that `keep(token)` answers true for, lexed whole, each as
    // { token, at } with where it starts in the piece; the others are never lexed inline.
    function lexBlocks(piece, keep) {
      const lexer = blockLexer();
      const kept = [];
      let at = 0;
      for (const token of lexer.blockTokens(String(piece).replace(LINE_BREAKS, '\n'), [])) {
        if (keep(token)) kept.push({ token, at });
        at += token.raw.length;
      }
      lexInline(lexer, kept.map(({ token }) => token));
      return kept;
    }

    // The tokens of an earlier slice lexed again, now that every link definition is known.
    function relex(slice) {
      return lexPiece(lines.text.slice(slice.start, slice.end));
    }

    // Whether a slice may read differently with the definitions found after it: it names one of
    // their labels in brackets (compared as the library compares labels, ignoring case and runs
    // of white space).
    function staleLinks(slice) {
      const later = labels.slice(slice.linksKnown);
      if (later.length === 0) return false;
      const text = lines.text.slice(slice.start, slice.end);
      if (!text.includes('[')) return false;
      const folded = text.toLowerCase().replace(/\s+/g, ' ');
      return later.some((label) => folded.includes(label.toLowerCase().replace(/\s+/g, ' ')));
    }

    return {
      next, relex, lexPiece, lexBlocks, staleLinks, links, labels,
      // One step of reading the text ahead, for a caller that has time for it.
      readAhead: lines.ahead,
      // The text as lexed (line breaks made "\n"), read as far as the slices so far need.
      get source() { return lines.text; },
      get whole() { return lines.whole; },
    };
  }

  // The whole text's tokens through the slicer, as the library's lexer would give them.
  function lexAll(lib, text, options, sizes) {
    const slicer = createSlicer(lib, text, options, sizes);
    const slices = [];
    for (let slice = slicer.next(); slice; slice = slicer.next()) slices.push(slice);
    const tokens = [];
    for (const slice of slices) tokens.push(...(slicer.staleLinks(slice) ? slicer.relex(slice) : slice.tokens));
    tokens.links = slicer.links;
    return tokens;
  }

  const TovraSlicedLexer = { createSlicer, lexAll, inlineListsOf, FIRST_WINDOW_CHARS, WINDOW_CHARS };
  root.TovraSlicedLexer = TovraSlicedLexer;
  if (typeof module === 'object' && module.exports) module.exports = TovraSlicedLexer;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraSlicedLexer: lexes a long Markdown text a window at a time, so the page can show the first
// blocks before the rest is read, with the same tokens the library's lexer gives for the whole
// text. A window is lexed whole, and only its blocks up to a blank line that has more blocks after
// it are kept: after a blank line no block rule looks back, and the blocks before it never read as
// far as the window's end. The rest is lexed again with the next window.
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
  const BLANK_LINE = /\n[ \t]*\n/g;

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

  // The position just past the first blank line at or after `from`, or the text's end.
  function windowEnd(text, from) {
    if (from >= text.length) return text.length;
    BLANK_LINE.lastIndex = from;
    const blank = BLANK_LINE.exec(text);
    return blank ? blank.index + blank[0].length : text.length;
  }

  // `lib` is the Markdown library; `text` the document body as given to its lexer. `sizes` can set
  // the windows' lengths ({ first, window }); with `blocksOnly` the slices' inline tokens are left
  // unread, for a pass that only needs to know where the blocks are.
  function createSlicer(lib, text, options = lib.defaults, sizes = {}) {
    const source = String(text).replace(LINE_BREAKS, '\n');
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

    // The next slice: { tokens, start, end, linksKnown }, or null once the text is read.
    function next() {
      while (at < source.length) {
        const end = windowEnd(source, Math.min(source.length, at + size));
        const lexer = blockLexer();
        const tokens = lexer.blockTokens(source.slice(at, end), []);
        const count = keptCount(tokens, end === source.length);
        if (count === 0) {
          // No safe place to stop yet: a block longer than the window. Doubling keeps the
          // lexing linear however long it is.
          size *= 2;
          continue;
        }
        for (const label of Object.keys(links)) {
          if (!labelSeen.has(label)) labels.push(label);
          labelSeen.add(label);
        }
        const kept = tokens.slice(0, count);
        if (!sizes.blocksOnly) lexInline(lexer, kept);
        const start = at;
        for (const token of kept) at += token.raw.length;
        size = laterWindow;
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
      return lexPiece(source.slice(slice.start, slice.end));
    }

    // Whether a slice may read differently with the definitions found after it: it names one of
    // their labels in brackets (compared as the library compares labels, ignoring case and runs
    // of white space).
    function staleLinks(slice) {
      const later = labels.slice(slice.linksKnown);
      if (later.length === 0) return false;
      const text = source.slice(slice.start, slice.end);
      if (!text.includes('[')) return false;
      const folded = text.toLowerCase().replace(/\s+/g, ' ');
      return later.some((label) => folded.includes(label.toLowerCase().replace(/\s+/g, ' ')));
    }

    return { next, relex, lexPiece, lexBlocks, staleLinks, links, labels, source };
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

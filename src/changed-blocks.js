// TovraChangedBlocks: the Markdown library's reading of a text, rendered one top-level block at a
// time and only where asked. The library renders a text as the sum of its top-level blocks and
// carries just two things from one block to the next: the link definitions of the whole text, and
// whether a raw "<a ...>" has left a link open (no bare address becomes a link inside one). So after
// a small edit, the blocks two texts share at their start and at their end render the same in both,
// and only the blocks between need rendering. Cutting a text into blocks is the lexer's block pass
// alone, which stays fast on any text; the inline pass and the rendering, which some shapes of text
// make slow, run only on the blocks asked for.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const LINE_BREAKS = /\r\n|\r/g;

  function slicedLexer() {
    return root.TovraSlicedLexer || (typeof require === 'function' ? require('./sliced-lexer.js') : null);
  }

  // `lib` is the Markdown library, `options` its options as its parse takes them. Answers
  // { blocks, links, render, holdsHtmlBlock }, or null when the library's tokens are not of the shape this knows
  // (or the lexer module that knows them is not loaded).
  function readBlocks(lib, options, text) {
    // The lexer and the parser each put a helper of their own into the options they are given, as
    // the library's parse does with a copy of its defaults.
    const sliced = slicedLexer();
    if (!sliced) return null;
    const opts = Object.assign({}, options);
    const lexer = new lib.Lexer(opts);
    const blocks = lexer.blockTokens(String(text).replace(LINE_BREAKS, '\n'), lexer.tokens);
    const owner = new Map();
    blocks.forEach((block, k) => {
      for (const list of sliced.inlineListsOf([block])) owner.set(list, k);
    });
    // The inline content waiting to be read, by the block it belongs to.
    const inline = blocks.map(() => []);
    for (const item of lexer.inlineQueue) {
      const k = owner.get(item.tokens);
      if (k === undefined) return null;
      inline[k].push(item);
    }
    lexer.inlineQueue = [];
    const parser = new lib.Parser(opts);
    const rendered = new Map();

    // Block k's HTML as the library renders it when a raw link is open before it (`inLink`) or not,
    // and whether one is open after it. A block's inline content is read once, so a block asked for
    // again in another state gets null.
    function render(k, inLink) {
      let done = rendered.get(k);
      if (!done) {
        lexer.state.inLink = inLink;
        for (const item of inline[k]) {
          lexer.state.inRawBlock = false;
          lexer.inlineTokens(item.src, item.tokens);
        }
        done = { html: parser.parse([blocks[k]]), before: inLink, inLink: lexer.state.inLink };
        rendered.set(k, done);
      }
      return done.before === inLink ? done : null;
    }

    // Whether block k holds an HTML block, which the library passes on as it stands, whole or not
    // (inline HTML it passes only as whole comments and tags).
    function holdsHtmlBlock(k) {
      const pending = [blocks[k]];
      while (pending.length) {
        const token = pending.pop();
        if (token.type === 'html' && token.block) return true;
        if (Array.isArray(token.tokens)) pending.push(...token.tokens);
        if (Array.isArray(token.items)) pending.push(...token.items);
      }
      return false;
    }

    return { blocks, links: lexer.tokens.links, render, holdsHtmlBlock };
  }

  // How many blocks two readings share at the start (`head`), and after those at the end (`tail`).
  function sharedEnds(a, b) {
    const same = (x, y) => x.type === y.type && x.raw === y.raw;
    const shorter = Math.min(a.blocks.length, b.blocks.length);
    let head = 0;
    while (head < shorter && same(a.blocks[head], b.blocks[head])) head += 1;
    let tail = 0;
    while (tail < shorter - head && same(a.blocks[a.blocks.length - 1 - tail], b.blocks[b.blocks.length - 1 - tail])) tail += 1;
    return { head, tail };
  }

  function sameLinks(a, b) {
    const keys = Object.keys(a.links);
    if (keys.length !== Object.keys(b.links).length) return false;
    return keys.every((key) => {
      const other = b.links[key];
      return other !== undefined && other.href === a.links[key].href && other.title === a.links[key].title;
    });
  }

  const TovraChangedBlocks = { readBlocks, sharedEnds, sameLinks };
  root.TovraChangedBlocks = TovraChangedBlocks;
  if (typeof module === 'object' && module.exports) module.exports = TovraChangedBlocks;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraBlockMap: ties the rendered top-level blocks of a Markdown body to their character ranges in
// the source, so that a block can be edited as the text it was written as. Whenever the mapping is
// in doubt a block simply gets no range: a block that cannot be edited is harmless, a block that
// edits the wrong bytes is not.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const EDITABLE = new Set(['heading', 'paragraph', 'list', 'blockquote']);

  const TAGS_OF_TYPE = {
    heading: ['H1', 'H2', 'H3', 'H4', 'H5', 'H6'],
    paragraph: ['P'],
    list: ['UL', 'OL'],
    blockquote: ['BLOCKQUOTE'],
    code: ['PRE'],
    table: ['TABLE'],
    hr: ['HR'],
  };

  const RANGE_ATTRS = ['data-md-start', 'data-md-end', 'data-md-type', 'data-md-editable'];
  const RANGE_SELECTOR = RANGE_ATTRS.map((a) => '[' + a + ']').join(',');

  // Inline HTML of these kinds stays inside the element its block renders as. Any other tag can
  // close that element early or swallow the blocks after it (a "<div>" or "</p>" inside a
  // paragraph, an unclosed "<textarea>"), and the elements no longer line up with the blocks.
  const INLINE_TAGS = new Set(['a', 'abbr', 'b', 'bdi', 'bdo', 'br', 'cite', 'code', 'data', 'del', 'dfn',
    'em', 'i', 'img', 'input', 'ins', 'kbd', 'mark', 'picture', 'q', 'rp', 'rt', 'ruby', 's', 'samp',
    'small', 'source', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'u', 'var', 'wbr']);
  const HTML_COMMENT = /<!--[\s\S]*?(?:-->|$)/g;
  const TAG_NAME = /<\/?([A-Za-z][A-Za-z0-9-]*)/g;

  const LINE_BREAKS = /\r\n?/g;
  const INTEGER = /^\d+$/;

  function comments() {
    if (root.TovraComments) return root.TovraComments;
    return typeof require === 'function' ? require('./comments.js') : null;
  }

  function markedLib() {
    if (root.marked && typeof root.marked.lexer === 'function') return root.marked;
    return typeof require === 'function' ? require('marked') : null;
  }

  function asText(value) {
    return value == null ? '' : String(value);
  }

  // ---- lexing the body ----------------------------------------------------------------------------

  // The renderer turns comment markers into <mark> tags before parsing. As HTML comments the lexer
  // would read a paragraph that starts with one as an HTML block, so the markers are lexed in the
  // form they are rendered in: a tag of the same length, which keeps every position in place.
  function markersAsTags(text) {
    const format = comments();
    // Without the comment module the markers stay comments: the blocks they start lose their range.
    if (!format || !text.includes('mc:')) return text;
    return text.replace(format.MARKER_RE, (marker) => {
      const head = marker[4] === '/' ? '</mark' : '<mark';
      return head + ' '.repeat(marker.length - head.length - 1) + '>';
    });
  }

  // The lexer reads "\r\n" and a lone "\r" as "\n". Answers a function from positions in that
  // normalised text back to positions in `text`.
  function positionsInSource(text) {
    const collapsedAt = [];
    let removed = 0;
    for (const m of text.matchAll(LINE_BREAKS)) {
      if (m[0].length === 2) {
        collapsedAt.push(m.index - removed);
        removed += 1;
      }
    }
    if (collapsedAt.length === 0) return (p) => p;
    let next = 0;
    // Blocks come in order, so one forward pass over the collapsed line breaks suffices.
    return (p) => {
      while (next < collapsedAt.length && collapsedAt[next] < p) next += 1;
      return p + next;
    };
  }

  function htmlReshapesBlock(html) {
    const tags = asText(html).replace(HTML_COMMENT, '');
    for (const m of tags.matchAll(TAG_NAME)) {
      if (!INLINE_TAGS.has(m[1].toLowerCase())) return true;
    }
    return false;
  }

  // Whether the block renders as exactly one element of its own tag, whatever HTML it holds.
  function shapeIsCertain(token) {
    const pending = [token.tokens, token.items, token.header, token.rows];
    while (pending.length) {
      const list = pending.pop();
      if (!Array.isArray(list)) continue;
      for (const item of list) {
        if (Array.isArray(item)) {
          pending.push(item);
          continue;
        }
        if (!item || typeof item !== 'object') continue;
        if (item.type === 'html' && htmlReshapesBlock(item.raw)) return false;
        pending.push(item.tokens, item.items, item.header, item.rows);
      }
    }
    return true;
  }

  function lexTopLevel(text) {
    const lib = markedLib();
    if (!lib) return null;
    try {
      return lib.lexer(text);
    } catch (_) {
      return null;
    }
  }

  // Reads the blocks of `lexed` (the lexer's text of `source`) from its top-level tokens, given in
  // order and in as many parts as the caller lexed them in. `add` answers false, and the cursor
  // stays failed, as soon as a raw text does not spell out the source at its place.
  function blockCursor(lexed, source) {
    const toSource = positionsInSource(source);
    const blocks = [];
    let at = 0;
    let failed = false;
    return {
      add(tokens) {
        if (failed || !Array.isArray(tokens)) return !(failed = true);
        for (const token of tokens) {
          const raw = token && token.raw;
          // Each raw text must be the source at its place, not merely of the right length.
          if (typeof raw !== 'string' || !lexed.startsWith(raw, at)) return !(failed = true);
          const start = at;
          at += raw.length;
          if (token.type === 'space') continue;
          blocks.push({
            type: String(token.type),
            start: toSource(start),
            end: toSource(at),
            editable: EDITABLE.has(token.type),
            certain: shapeIsCertain(token),
          });
        }
        return true;
      },
      // The blocks, or null unless the tokens spelled out the whole text.
      finish() {
        return !failed && at === lexed.length ? blocks : null;
      },
    };
  }

  // The blocks of `tokens` as lexed from `lexed`, or null when their raw texts do not spell it out.
  function blocksOfTokens(tokens, lexed, source) {
    const cursor = blockCursor(lexed, source);
    return cursor.add(tokens) ? cursor.finish() : null;
  }

  // For a caller that lexes `body` itself, in parts: a cursor over the text the lexer reads (line
  // breaks normalised), or null when the body holds comment markers, which are lexed here in
  // another form (see computeBlocks).
  function lexedBlockCursor(body) {
    const source = asText(body);
    const normalized = source.replace(LINE_BREAKS, '\n');
    return markersAsTags(normalized) === normalized ? blockCursor(normalized, source) : null;
  }

  // `lexedBody`, when given, is the lexer's top-level tokens of `body` itself, so a caller that has
  // just lexed the body to render it spares a second pass over a long document. They stand in for
  // lexing here only when the body has no comment markers (lexed here as tags, a different text);
  // tokens that do not spell out the body are not trusted, and the body is lexed here after all.
  function computeBlocks(body, lexedBody) {
    const source = asText(body);
    const normalized = source.replace(LINE_BREAKS, '\n');
    const lexed = markersAsTags(normalized);
    if (lexedBody !== undefined && lexed === normalized) {
      const shared = blocksOfTokens(lexedBody, lexed, source);
      if (shared) return shared;
    }
    return blocksOfTokens(lexTopLevel(lexed), lexed, source) || [];
  }

  // ---- ranges on elements -------------------------------------------------------------------------

  function isRange(block) {
    return Boolean(block) && Number.isInteger(block.start) && Number.isInteger(block.end)
      && block.start >= 0 && block.end >= block.start;
  }

  function pairableTags(block) {
    const known = block && Object.prototype.hasOwnProperty.call(TAGS_OF_TYPE, block.type);
    return known && isRange(block) && block.certain !== false ? TAGS_OF_TYPE[block.type] : null;
  }

  // Pairs elements and blocks in order up to the first block that has no certain element (an HTML
  // block, a link definition). Up to there every block renders exactly one element, so a missing
  // or a surplus element means the rendering did not follow the blocks and nothing can be trusted.
  function pairs(elements, blocks) {
    const out = [];
    for (let i = 0; i < blocks.length; i += 1) {
      const tags = pairableTags(blocks[i]);
      if (!tags) return out;
      const el = elements[i];
      if (!el) return [];
      if (!tags.includes(String(el.tagName).toUpperCase())) return out;
      out.push([el, blocks[i]]);
    }
    return elements.length === blocks.length ? out : [];
  }

  function attach(rootEl, blocks) {
    if (!rootEl) return 0;
    // A document may write these attributes itself; only ranges set here may ever count, also
    // when no block gets one.
    for (const el of rootEl.querySelectorAll(RANGE_SELECTOR)) {
      for (const name of RANGE_ATTRS) el.removeAttribute(name);
    }
    if (!Array.isArray(blocks) || blocks.length === 0) return 0;
    const matched = pairs(Array.from(rootEl.children), blocks);
    for (const [el, block] of matched) {
      el.setAttribute('data-md-start', String(block.start));
      el.setAttribute('data-md-end', String(block.end));
      el.setAttribute('data-md-type', block.type);
      if (EDITABLE.has(block.type)) el.setAttribute('data-md-editable', '1');
    }
    return matched.length;
  }

  // The top-level element of `rootEl` around `node`, when it carries a range.
  function blockElementOf(node, rootEl) {
    if (!node || !rootEl) return null;
    let el = node.nodeType === 1 ? node : node.parentElement;
    while (el && el.parentElement !== rootEl) el = el.parentElement;
    return el && el.hasAttribute('data-md-start') ? el : null;
  }

  function rangeOf(el) {
    if (!el || typeof el.getAttribute !== 'function') return null;
    const startText = el.getAttribute('data-md-start');
    const endText = el.getAttribute('data-md-end');
    if (!INTEGER.test(asText(startText)) || !INTEGER.test(asText(endText))) return null;
    const start = Number(startText);
    const end = Number(endText);
    if (!Number.isSafeInteger(start) || !Number.isSafeInteger(end) || end < start) return null;
    return {
      start,
      end,
      type: el.getAttribute('data-md-type') || '',
      editable: el.getAttribute('data-md-editable') === '1',
    };
  }

  // ---- editing the body ---------------------------------------------------------------------------

  // A position between the halves of a surrogate pair or of "\r\n" would leave a broken character
  // or a stray "\r" in the file.
  function isCleanCut(text, at) {
    if (at <= 0 || at >= text.length) return true;
    const before = text.charCodeAt(at - 1);
    const after = text.charCodeAt(at);
    if (before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff) return false;
    return !(before === 13 && after === 10);
  }

  function isPosition(text, at) {
    return Number.isInteger(at) && at >= 0 && at <= text.length && isCleanCut(text, at);
  }

  function trimmedRange(body, range) {
    if (!range) return null;
    const text = asText(body);
    const { start, end } = range;
    if (!isPosition(text, start) || !isPosition(text, end) || end < start) return null;
    const trimmed = text.slice(start, end).trimEnd();
    return { start, end: start + trimmed.length, text: trimmed };
  }

  function replaceRange(body, start, end, text) {
    const source = asText(body);
    if (!isPosition(source, start) || !isPosition(source, end) || end < start) return null;
    return source.slice(0, start) + asText(text) + source.slice(end);
  }

  const LINE_END = '(?:\\r\\n|\\n|\\r(?!\\n))';
  const BLANK = '[^\\S\\r\\n]*';
  const ENDS_WITH_BLANK_LINE = new RegExp(LINE_END + BLANK + LINE_END + '$');
  const ENDS_WITH_LINE_END = new RegExp(LINE_END + '$');
  const STARTS_WITH_BLANK_LINE = new RegExp('^' + LINE_END + BLANK + LINE_END);
  const STARTS_WITH_LINE_END = new RegExp('^' + LINE_END);

  function lineEndingOf(text) {
    const lf = text.indexOf('\n');
    return lf > 0 && text[lf - 1] === '\r' ? '\r\n' : '\n';
  }

  function insertParagraphAt(body, at, text) {
    const source = asText(body);
    if (!isPosition(source, at)) return null;
    const paragraph = asText(text).trim();
    if (!paragraph) return source;
    const eol = lineEndingOf(source);
    const before = source.slice(0, at);
    const after = source.slice(at);
    let lead = eol + eol;
    if (before === '' || ENDS_WITH_BLANK_LINE.test(before)) lead = '';
    else if (ENDS_WITH_LINE_END.test(before)) lead = eol;
    let trail = eol + eol;
    if (after === '') trail = eol;
    else if (STARTS_WITH_BLANK_LINE.test(after)) trail = '';
    else if (STARTS_WITH_LINE_END.test(after)) trail = eol;
    return before + lead + paragraph + trail + after;
  }

  const TovraBlockMap = {
    EDITABLE,
    computeBlocks,
    lexedBlockCursor,
    attach,
    blockElementOf,
    rangeOf,
    trimmedRange,
    replaceRange,
    insertParagraphAt,
  };

  root.TovraBlockMap = TovraBlockMap;
  if (typeof module === 'object' && module.exports) module.exports = TovraBlockMap;
})(typeof window !== 'undefined' ? window : globalThis);

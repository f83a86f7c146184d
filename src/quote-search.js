// TovraQuoteSearch: finding a passage the reader selected in the text it was selected from. A
// selection is what the reader sees: a hard-wrapped line break reads as a blank, "&amp;" as "&".
// So a run of white space in a quote matches any run of white space (line breaks included), and
// the source is searched in a form where character references stand as the characters they show.
// Pure: the same answer under node as in the page.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Stand for characters the reader does not see in a search text, and are never part of a quote:
  // markup, comments and link syntax, across which nothing matches; and the syntax at a line's
  // start (quote marks, bullets), which a run of white space may pass over, as it does in the
  // reader's eyes ("> one\n> two" reads "one two").
  const HIDDEN_CHAR = '\0';
  const LINE_SYNTAX_CHAR = '\x01';
  const SPACE_RUN = '[\\s\\x01]*\\s[\\s\\x01]*';
  const SPECIAL_RE = /[.*+?^${}()|[\]\\]/g;

  // The named references met in documents; others stay as written and match only as written.
  const NAMED = {
    amp: '&', lt: '<', gt: '>', quot: '"', apos: '\'', nbsp: '\u00a0', ensp: '\u2002', emsp: '\u2003',
    thinsp: '\u2009', shy: '\u00ad', zwnj: '\u200c', zwj: '\u200d', copy: '©', reg: '®', trade: '™',
    hellip: '…', mdash: '—', ndash: '–', lsquo: '‘', rsquo: '’', ldquo: '“', rdquo: '”', laquo: '«',
    raquo: '»', middot: '·', bull: '•', deg: '°', plusmn: '±', times: '×', divide: '÷', micro: 'µ',
    para: '¶', sect: '§', euro: '€', yen: '¥', pound: '£', cent: '¢', larr: '←', rarr: '→', uarr: '↑',
    darr: '↓', harr: '↔', rArr: '⇒', lArr: '⇐', hArr: '⇔', le: '≤', ge: '≥', ne: '≠', asymp: '≈',
    infin: '∞', minus: '−', prime: '′', Prime: '″', dagger: '†', Dagger: '‡', permil: '‰', frac12: '½',
    frac14: '¼', frac34: '¾', sup2: '²', sup3: '³', iexcl: '¡', iquest: '¿', star: '☆', check: '✓',
  };

  // The characters a character reference shows, or null when it is not one this module knows.
  function decodeReference(ref) {
    const m = /^&(?:#([0-9]{1,7})|#[xX]([0-9A-Fa-f]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));$/.exec(ref);
    if (!m) return null;
    if (m[3]) return Object.prototype.hasOwnProperty.call(NAMED, m[3]) ? NAMED[m[3]] : null;
    const code = m[1] ? parseInt(m[1], 10) : parseInt(m[2], 16);
    // What a browser shows for zero, surrogates and numbers beyond Unicode.
    if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\ufffd';
    return String.fromCodePoint(code);
  }

  // A search for `quote`, or null when it holds nothing but white space. White space at its ends
  // is left out: the passage is what stands between them.
  function patternOf(quote) {
    const words = String(quote == null ? '' : quote).split(/\s+/).filter(Boolean);
    if (!words.length || words.some((w) => /[\0\x01]/.test(w))) return null;
    return new RegExp(words.map((w) => w.replace(SPECIAL_RE, '\\$&')).join(SPACE_RUN), 'g');
  }

  // Start and end of the n-th (0-based) occurrence of quote in text, or null; occurrences may
  // overlap, each search starts one past the previous hit.
  function findNth(text, quote, n) {
    const re = patternOf(quote);
    if (!re) return null;
    const haystack = String(text == null ? '' : text);
    let hit = null;
    for (let i = 0, from = 0; i <= n; i += 1) {
      re.lastIndex = from;
      const m = re.exec(haystack);
      if (!m) return null;
      hit = { start: m.index, end: m.index + m[0].length };
      from = m.index + 1;
    }
    return hit;
  }

  // How often quote stands in text, occurrences not overlapping (a reader's count before a place).
  function count(text, quote) {
    const re = patternOf(quote);
    if (!re) return 0;
    return (String(text == null ? '' : text).match(re) || []).length;
  }

  // The source as the reader sees it, for searching: `ranges` (in source order, not overlapping)
  // say what is hidden ({kind: 'hidden'}, and diagrams, whose source the reader sees drawn, not as
  // text: {diagram: true}) and which character references to show as their characters
  // ({type: 'entity'}). Hidden characters, line breaks in a tag or a comment among them, become
  // HIDDEN_CHAR. Answers the text and the mapping of its positions back to the source.
  function readerText(source, ranges) {
    const text = String(source == null ? '' : source);
    const parts = [];
    const swaps = [];
    let at = 0;
    let length = 0;
    const push = (piece) => {
      parts.push(piece);
      length += piece.length;
    };
    for (const r of ranges || []) {
      const hidden = r.kind === 'hidden' || r.diagram === true;
      const shown = !hidden && r.type === 'entity' ? decodeReference(text.slice(r.start, r.end)) : null;
      if (!hidden && shown === null) continue;
      const from = Math.max(r.start, at);
      if (r.end <= from || (!hidden && from > r.start)) continue;
      push(text.slice(at, from));
      if (hidden) {
        push((r.type === 'block-syntax' ? LINE_SYNTAX_CHAR : HIDDEN_CHAR).repeat(r.end - from));
      } else {
        swaps.push({ at: length, shownLength: shown.length, start: r.start, end: r.end });
        push(shown);
      }
      at = r.end;
    }
    push(text.slice(at));
    return { text: parts.join(''), toSource: positionMapper(swaps) };
  }

  // Maps a position of the search text to the source; `asEnd` for the end of a passage, so that a
  // reference's characters map to its whole source.
  function positionMapper(swaps) {
    return (pos, asEnd) => {
      // The last reference that shows a character at or before the one in question.
      const q = asEnd ? pos - 1 : pos;
      let lo = 0;
      let hi = swaps.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (swaps[mid].at <= q) lo = mid + 1;
        else hi = mid;
      }
      if (lo === 0) return pos;
      const swap = swaps[lo - 1];
      const shownEnd = swap.at + swap.shownLength;
      if (q < shownEnd) return asEnd ? swap.end : swap.start;
      return swap.end + (pos - shownEnd);
    };
  }

  const TovraQuoteSearch = Object.freeze({ HIDDEN_CHAR, decodeReference, patternOf, findNth, count, readerText });

  root.TovraQuoteSearch = TovraQuoteSearch;
  if (typeof module === 'object' && module.exports) module.exports = TovraQuoteSearch;
})(typeof window !== 'undefined' ? window : globalThis);

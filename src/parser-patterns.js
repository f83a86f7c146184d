// TovraParserPatterns: faster forms of the Markdown parser's patterns that this web engine runs
// slowly. The engine cannot compile some of them to machine code and runs them in its
// interpreter, tens of microseconds a character, so a long document takes seconds. Every form
// here answers exactly what the library's own pattern answers; a pattern whose text is not the
// shape expected (another library version) is left as it is.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Each of these patterns is anchored at the start of the text, and the engine would otherwise
  // try it from every position of the rest of the document, once per block: parsing grows with
  // the square of the document's length. Trying the first position alone (sticky, from 0) finds
  // exactly the same matches.
  class StartAnchoredRegExp extends RegExp {
    exec(text) {
      this.lastIndex = 0;
      return super.exec(text);
    }
  }

  // A "|" outside any group would let the alternative after it match anywhere, not just at 0,
  // unless that alternative is anchored too ("^a|^b", as the web-address pattern is written).
  function anchorsWholePattern(source) {
    return topLevelAlternatives(source).every((alternative) => alternative.startsWith('^'));
  }

  // The pattern's alternatives outside any group ("a|b|c" gives three).
  function topLevelAlternatives(source) {
    const parts = [];
    let depth = 0;
    let inClass = false;
    let from = 0;
    for (let i = 0; i < source.length; i++) {
      const c = source[i];
      if (c === '\\') i += 1;
      else if (inClass) inClass = c !== ']';
      else if (c === '[') inClass = true;
      else if (c === '(') depth += 1;
      else if (c === ')') depth -= 1;
      else if (c === '|' && depth === 0) {
        parts.push(source.slice(from, i));
        from = i + 1;
      }
    }
    parts.push(source.slice(from));
    return parts;
  }

  // The index just past the group that opens at `open` (a "(" of `source`), or -1.
  function groupEnd(source, open) {
    let depth = 0;
    let inClass = false;
    for (let i = open; i < source.length; i++) {
      const c = source[i];
      if (c === '\\') i += 1;
      else if (inClass) inClass = c !== ']';
      else if (c === '[') inClass = true;
      else if (c === '(') depth += 1;
      else if (c === ')' && --depth === 0) return i + 1;
    }
    return -1;
  }

  // The setext heading: a paragraph's lines, then a line of "=" or "-". As one pattern the engine
  // retries the underline after every character and the line-start checks after every line break,
  // in its interpreter. Walked here line by line with the same pieces: `opening` must not match at
  // the start, `interrupts` must not match after a line break inside the text, and the first line
  // break where `underline` matches ends the heading (the pattern's lazy repetition).
  const SETEXT_HEAD = '^(?!';
  const SETEXT_BODY = '((?:.|\\n(?!';
  const SETEXT_TAIL = '))+?)\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)';

  function setextParts(pattern) {
    const source = pattern.source;
    if (!source.startsWith(SETEXT_HEAD) || !source.endsWith(SETEXT_TAIL) || /[gmsuyv]/.test(pattern.flags)) return null;
    const openingEnd = groupEnd(source, 1);
    if (openingEnd < 0 || !source.startsWith(SETEXT_BODY, openingEnd)) return null;
    const interruptsStart = openingEnd + SETEXT_BODY.length;
    // The tail begins with the ")" that closes the interrupting lookahead.
    const interruptsEnd = groupEnd(source, interruptsStart - 3) - 1;
    if (interruptsEnd < 0 || source.slice(interruptsEnd) !== SETEXT_TAIL) return null;
    return {
      opening: source.slice(SETEXT_HEAD.length, openingEnd - 1),
      interrupts: source.slice(interruptsStart, interruptsEnd),
    };
  }

  // How many capture groups a pattern has: a matching array is that long plus one.
  function groupCount(pattern) {
    return new RegExp('(?:' + pattern.source + ')|', pattern.flags.replace(/[gy]/g, '')).exec('').length - 1;
  }

  // A pattern matched by code that walks the text: `exec` answers what the pattern's own match
  // would, as an array of the same length.
  class WalkedRegExp extends RegExp {
    constructor(pattern) {
      super(pattern.source, pattern.flags);
      this.groupTotal = groupCount(pattern);
    }

    // `values` is a new array of the match and its first groups; it becomes the answer.
    matchOf(src, values) {
      const match = values;
      while (match.length <= this.groupTotal) match.push(undefined);
      match.index = 0;
      match.input = src;
      match.groups = undefined;
      return match;
    }

    test(text) {
      return this.exec(text) !== null;
    }
  }

  class SetextHeadingRegExp extends WalkedRegExp {
    constructor(pattern, parts) {
      super(pattern);
      const flags = pattern.flags + 'y';
      this.opening = new RegExp('(?!' + parts.opening + ')', flags);
      this.interrupts = new RegExp(parts.interrupts, flags);
      this.underline = new RegExp('\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)', flags);
      // What "." takes: anything but a line terminator.
      this.lineText = /[^\n\r\u2028\u2029]*/y;
    }

    exec(text) {
      const src = String(text);
      this.lastIndex = 0;
      this.opening.lastIndex = 0;
      if (!this.opening.test(src)) return null;
      let at = 0;
      for (;;) {
        // One more piece of heading text: a run of line characters, or a line break that does not
        // start another block.
        if (at >= src.length) return null;
        if (src.charCodeAt(at) === 10) {
          this.interrupts.lastIndex = at + 1;
          if (this.interrupts.test(src)) return null;
          at += 1;
        } else {
          this.lineText.lastIndex = at;
          this.lineText.test(src);
          if (this.lineText.lastIndex === at) return null;
          at = this.lineText.lastIndex;
        }
        if (src.charCodeAt(at) !== 10) continue;
        this.underline.lastIndex = at;
        const under = this.underline.exec(src);
        if (under) return this.matchOf(src, [src.slice(0, at + under[0].length), src.slice(0, at), under[1]]);
      }
    }
  }

  // A table: a header line and a delimiter line, then rows up to the first line that starts
  // another block. As one pattern the engine checks every row against all the block starts in its
  // interpreter, about a tenth of a millisecond a row; here the header is one small pattern and
  // each row one check of `rowStop` where the row begins.
  const TABLE_ROWS = '(?:\\n((?:(?!';
  const TABLE_TAIL = ').*(?:\\n|$))*)\\n*|$)';

  function tableParts(pattern) {
    const source = pattern.source;
    const rows = source.indexOf(TABLE_ROWS);
    if (!source.startsWith('^') || rows < 0 || !source.endsWith(TABLE_TAIL) || /[gmsuyv]/.test(pattern.flags)) return null;
    const stopOpen = rows + TABLE_ROWS.length - 3;
    if (groupEnd(source, stopOpen) !== source.length - TABLE_TAIL.length + 1) return null;
    return { head: source.slice(0, rows), rowStop: source.slice(stopOpen + 3, source.length - TABLE_TAIL.length) };
  }

  class TableRegExp extends WalkedRegExp {
    constructor(pattern, parts) {
      super(pattern);
      const flags = pattern.flags + 'y';
      this.head = new RegExp(parts.head + '(?=\\n|$)', flags);
      this.rowStop = new RegExp(parts.rowStop, flags);
      this.lineText = /[^\n\r\u2028\u2029]*/y;
    }

    exec(text) {
      const src = String(text);
      this.lastIndex = 0;
      this.head.lastIndex = 0;
      const head = this.head.exec(src);
      if (!head) return null;
      let at = head[0].length;
      let rows;
      if (at < src.length) {
        at += 1;
        const rowsStart = at;
        // Each row: not the start of another block, then the rest of its line. A row that would
        // take no characters (the end of the text) ends the repetition, as in the pattern.
        while (at < src.length) {
          this.rowStop.lastIndex = at;
          if (this.rowStop.test(src)) break;
          this.lineText.lastIndex = at;
          this.lineText.test(src);
          const end = this.lineText.lastIndex;
          if (end < src.length && src.charCodeAt(end) !== 10) break;
          at = end < src.length ? end + 1 : end;
        }
        rows = src.slice(rowsStart, at);
        while (src.charCodeAt(at) === 10) at += 1;
      }
      return this.matchOf(src, [src.slice(0, at), head[1], head[2], rows]);
    }
  }

  function replaceTables(rules) {
    const pattern = rules.table;
    if (!(pattern instanceof RegExp) || pattern instanceof TableRegExp) return;
    const parts = tableParts(pattern);
    if (parts) rules.table = new TableRegExp(pattern, parts);
  }

  function replaceSetextHeadings(rules) {
    for (const name of ['lheading', 'lheadingAfterDef']) {
      const pattern = rules[name];
      if (!(pattern instanceof RegExp) || pattern instanceof WalkedRegExp) continue;
      const parts = setextParts(pattern);
      if (parts) rules[name] = new SetextHeadingRegExp(pattern, parts);
    }
  }

  function anchorPatterns(rules) {
    for (const [name, pattern] of Object.entries(rules)) {
      if (!(pattern instanceof RegExp) || pattern instanceof WalkedRegExp) continue;
      if (/[gmy]/.test(pattern.flags) || !anchorsWholePattern(pattern.source)) continue;
      const mayMatch = preCheckOf(pattern.source);
      if (pattern.source === PLAIN_TEXT.source && pattern.flags === PLAIN_TEXT.flags) rules[name] = new PlainTextRegExp(pattern);
      else if (pattern.source === LINK_SOURCE && mayMatch) rules[name] = new LinkRegExp(pattern, mayMatch);
      else if (mayMatch) rules[name] = new PreCheckedRegExp(pattern.source, pattern.flags + 'y', mayMatch);
      else rules[name] = new StartAnchoredRegExp(pattern.source, pattern.flags + 'y');
    }
  }

  // Patterns that the engine runs in its interpreter pay microseconds for every try, even one that
  // fails at the first character, and the inline lexer tries each of them at every token. Each
  // here gets an exact pre-check of how its match must begin: a text that fails it cannot match.
  // A check applies when every alternative of the pattern begins with one of its `starts` (each of
  // which fixes the first characters), or, for `source`, to that pattern text alone; another
  // library version's patterns are left alone.
  const ADDRESS_START = /^(?:mailto:|xmpp:|[hH][tT][tT][pP][sS]?:\/\/|[fF][tT][pP]:\/\/|www\.|[A-Za-z0-9._+-]+@)/;
  const RULE_START = /^ {0,3}[-_*]/;
  const ADDRESS_SOURCE = '^(?:mailto:[A-Za-z0-9._+-]+@[a-zA-Z0-9-_]+(?:\\.[a-zA-Z0-9-_]*[a-zA-Z0-9])+(?![\\w-])|'
    + 'xmpp:[A-Za-z0-9._+-]+@[a-zA-Z0-9-_]+(?:\\.[a-zA-Z0-9-_]*[a-zA-Z0-9])+(?![\\w-])(?:\\/[A-Za-z0-9@.]+)?)|'
    + '^((?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\\/\\/|www\\.)(?:[a-zA-Z0-9\\-]+\\.?)+[^\\s<]*|'
    + '^[A-Za-z0-9._+-]+(@)[a-zA-Z0-9-_]+(?:\\.[a-zA-Z0-9-_]*[a-zA-Z0-9])+(?![\\w-])';
  const PRE_CHECKS = [
    // A link or an image: "[" or "![".
    { starts: ['^!?\\['], mayMatch: (t) => t[0] === '[' || (t[0] === '!' && t[1] === '[') },
    // A run of "*" or "_" that may open emphasis.
    { starts: ['^(?:\\*+', '^_+'], mayMatch: (t) => t[0] === '*' || t[0] === '_' },
    // A thematic break: "-", "_" or "*" after at most three spaces.
    { starts: ['^ {0,3}((?:-[\\t ]*){3,}|(?:_[ \\t]*){3,}|(?:\\*[ \\t]*){3,})'], mayMatch: (t) => RULE_START.test(t) },
    // A web or mail address: a scheme, "www." or the name before an "@".
    { source: ADDRESS_SOURCE, mayMatch: (t) => ADDRESS_START.test(t) },
  ];

  // Whether `alternative` begins with `start`. A start that opens a group ("^(?:\\*+") fixes the
  // first character only when that group has no alternatives of its own.
  function beginsWith(alternative, start) {
    if (!alternative.startsWith(start)) return false;
    if (!start.startsWith('^(?:')) return true;
    const end = groupEnd(alternative, 1);
    return end > 0 && topLevelAlternatives(alternative.slice(4, end - 1)).length === 1;
  }

  function preCheckOf(source) {
    const alternatives = topLevelAlternatives(source);
    for (const check of PRE_CHECKS) {
      const fits = check.source ? source === check.source
        : alternatives.every((a) => check.starts.some((start) => beginsWith(a, start)));
      if (fits) return check.mayMatch;
    }
    return null;
  }

  class PreCheckedRegExp extends StartAnchoredRegExp {
    constructor(source, flags, mayMatch) {
      super(source, flags);
      this.mayMatch = mayMatch;
    }

    exec(text) {
      const src = String(text);
      if (!this.mayMatch(src)) {
        this.lastIndex = 0;
        return null;
      }
      return super.exec(src);
    }
  }

  // The inline link, "[text](target "title")". Even a plain "[text](file.md)" takes the engine a
  // tenth of a millisecond or more in its interpreter. A link whose text holds no "[", "]", "\" or
  // "`" and whose target is a plain run without "<", "\", "(" or ")", followed by no title, is read
  // by a small pattern instead: for such a link the library's pattern can only give the same match
  // (its text stops at the first "]", its target at the run's end, and no title can start where
  // only white space and ")" follow). Anything else goes to the library's pattern.
  const LINK_SOURCE = '^!?\\[((?:\\[(?:\\[(?:\\\\[\\s\\S]|[^\\[\\]\\\\])*\\]|\\\\[\\s\\S]|[^\\[\\]\\\\])*\\]|\\\\[\\s\\S]|`+(?!`)[^`]*?`+(?!`)|``+(?=\\])|[^\\[\\]\\\\`])*?'
    + ')\\]\\([ \\t\\n]*(<(?:\\\\.|[^\\n<>\\\\])*>|(?!<)(?:\\\\[^ \\t\\n\\x00-\\x1f]|\\\\(?=[ \\t\\n])|[^ \\t\\n\\x00-\\x1f\\\\()]|\\((?:\\\\[^ \\t\\n\\x00-\\x1f]|\\\\(?=[ \\t\\n])|[^ \\t\\n\\x00-\\x1f\\\\()]|\\((?:\\\\[^ \\t\\n\\x00-\\x1f]|\\\\(?=[ \\t\\n])|[^ \\t\\n\\x00-\\x1f\\\\()]|\\((?:\\\\[^ \\t\\n\\x00-\\x1f]|\\\\(?=[ \\t\\n])|[^ \\t\\n\\x00-\\x1f\\\\()])*\\))*\\))*\\))+|(?=\\)))'
    + '(?:(?:[ \\t]+(?:\\n[ \\t]*)?|\\n[ \\t]*)("(?:\\\\[\\s\\S]|[^"\\\\])*"|\'(?:\\\\[\\s\\S]|[^\'\\\\])*\'|\\((?:\\\\[\\s\\S]|[^()\\\\])*\\)))?[ \\t\\n]*\\)';
  const PLAIN_LINK = /^!?\[([^\[\]\\`]*)\]\([ \t\n]*([^ \t\n\x00-\x1f\\()<][^ \t\n\x00-\x1f\\()]*)[ \t\n]*\)/y;

  class LinkRegExp extends WalkedRegExp {
    constructor(pattern, mayMatch) {
      super(pattern);
      this.full = new PreCheckedRegExp(pattern.source, pattern.flags + 'y', mayMatch);
    }

    exec(text) {
      const src = String(text);
      this.lastIndex = 0;
      PLAIN_LINK.lastIndex = 0;
      const plain = PLAIN_LINK.exec(src);
      return plain ? this.matchOf(src, Array.from(plain)) : this.full.exec(src);
    }
  }

  // The inline lexer's plain text: the run up to the next character where another inline rule might
  // begin (a web or mail address, a line break, emphasis, code, a link). The engine runs this
  // pattern in its interpreter because of its look-behinds, and it is tried once for every run of
  // text, so most of a document's characters pass through it. Walked here with a table of
  // character kinds, alternative by alternative in the pattern's order; the comments name the
  // pattern's pieces.
  const PLAIN_TEXT = /^(?:[A-Za-z0-9.+-]+(?=@)|[^a-zA-Z0-9](?=(?:mailto|xmpp):)|(`+|~+|[^`~])(?:(?=[`~])|(?= {2,}\n)|(?=[a-zA-Z0-9.!#$%&'*+\/=?_`{\|}~-]+@)|[\s\S]*?(?:(?=[\\<!\[`*~_]|\b_|(?<![a-zA-Z])(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\/|(?<![^\s*_~(])www\.|$)|[^ ](?= {2,}\n)|[^a-zA-Z0-9](?=(?:mailto|xmpp):)|[^a-zA-Z0-9.!#$%&'*+\/=?_`{\|}~-](?=[a-zA-Z0-9.!#$%&'*+\/=?_`{\|}~-]+@))))/;
  const ALPHA = 1;
  const ALNUM = 2;
  // [A-Za-z0-9.+-]: the name before an "@" that the text stops at.
  const NAME = 4;
  // [a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]: the characters of a mail address before its "@".
  const MAIL = 8;
  // [\\<!\[`*~_]: where an escape, a tag, a link, code, emphasis or a strike may begin.
  const INLINE_START = 16;
  // [\s*_~(]: what may stand before a "www." that starts an address (besides the text's start).
  const BEFORE_WWW = 32;
  const CHAR_KINDS = (() => {
    const kinds = new Uint8Array(128);
    const mark = (chars, kind) => { for (const c of chars) kinds[c.charCodeAt(0)] |= kind; };
    const letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
    mark(letters, ALPHA | ALNUM | NAME | MAIL);
    mark('0123456789', ALNUM | NAME | MAIL);
    mark('.+-', NAME);
    mark(".!#$%&'*+/=?_`{|}~-", MAIL);
    mark('\\<![`*~_', INLINE_START);
    mark(' \t\n\v\f\r*_~(', BEFORE_WWW);
    return kinds;
  })();
  const kindOf = (code) => (code < 128 ? CHAR_KINDS[code] : 0);
  // \s beyond ASCII (the engine's white space without a u flag).
  const OTHER_SPACE = /[\s]/;

  // The end of a run of characters of `kind` from `at`.
  function runEnd(src, at, kind) {
    let end = at;
    while (end < src.length && kindOf(src.charCodeAt(end)) & kind) end += 1;
    return end;
  }

  // (?= {2,}\n) at `at`.
  function spacesBeforeBreak(src, at) {
    let end = at;
    while (src.charCodeAt(end) === 32) end += 1;
    return end - at >= 2 && src.charCodeAt(end) === 10;
  }

  // (?=(?:mailto|xmpp):) at `at`.
  function mailSchemeAt(src, at) {
    return src.startsWith('mailto:', at) || src.startsWith('xmpp:', at);
  }

  // (?=[a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]+@) at `at`.
  function mailNameAt(src, at) {
    const end = runEnd(src, at, MAIL);
    return end > at && src.charCodeAt(end) === 64;
  }

  // (?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\/ at `at` (a letter with bit 32 set is lower case).
  function webSchemeAt(src, at) {
    const lower = (i) => src.charCodeAt(i) | 32;
    let end;
    if (lower(at) === 104 && lower(at + 1) === 116 && lower(at + 2) === 116 && lower(at + 3) === 112) {
      end = lower(at + 4) === 115 ? at + 5 : at + 4;
    } else if (lower(at) === 102 && lower(at + 1) === 116 && lower(at + 2) === 112) {
      end = at + 3;
    } else {
      return false;
    }
    return src.startsWith('://', end);
  }

  function beforeWww(code) {
    return (kindOf(code) & BEFORE_WWW) !== 0 || (code >= 128 && OTHER_SPACE.test(String.fromCharCode(code)));
  }

  // Where the lazy run [\s\S]*? that begins at `from` (at least 1) stops: the first position at
  // which one of the alternatives after it holds, and the end of the match there.
  function plainRunEnd(src, from) {
    const n = src.length;
    for (let q = from; q < n; q += 1) {
      const code = src.charCodeAt(q);
      const kind = kindOf(code);
      // (?=[\\<!\[`*~_]|\b_|...): "\b_" is already in the class.
      if (kind & INLINE_START) return q;
      // (?<![a-zA-Z])(?:https?|ftp):\/\/ in either case, and (?<![^\s*_~(])www\.
      const lowerCode = code | 32;
      if ((lowerCode === 104 || lowerCode === 102) && !(kindOf(src.charCodeAt(q - 1)) & ALPHA) && webSchemeAt(src, q)) return q;
      if (code === 119 && beforeWww(src.charCodeAt(q - 1)) && src.startsWith('www.', q)) return q;
      const next = src.charCodeAt(q + 1);
      // [^ ](?= {2,}\n)
      if (next === 32 && code !== 32 && spacesBeforeBreak(src, q + 1)) return q + 1;
      // [^a-zA-Z0-9](?=(?:mailto|xmpp):)
      if ((next === 109 || next === 120) && !(kind & ALNUM) && mailSchemeAt(src, q + 1)) return q + 1;
      // [^a-zA-Z0-9.!#$%&'*+/=?_`{|}~-](?=[a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]+@)
      if (!(kind & MAIL) && kindOf(next) & MAIL && mailNameAt(src, q + 1)) return q + 1;
    }
    return n;
  }

  class PlainTextRegExp extends WalkedRegExp {
    exec(text) {
      const src = String(text);
      this.lastIndex = 0;
      if (src.length === 0) return null;
      const first = src.charCodeAt(0);
      // [A-Za-z0-9.+-]+(?=@)
      const name = runEnd(src, 0, NAME);
      if (name > 0 && src.charCodeAt(name) === 64) return this.matchOf(src, [src.slice(0, name)]);
      // [^a-zA-Z0-9](?=(?:mailto|xmpp):)
      if (!(kindOf(first) & ALNUM) && mailSchemeAt(src, 1)) return this.matchOf(src, [src[0]]);
      // (`+|~+|[^`~]): whatever follows can match after the longest run, so it is never shortened.
      let opening = 1;
      if (first === 96 || first === 126) while (src.charCodeAt(opening) === first) opening += 1;
      const head = src.slice(0, opening);
      const next = src.charCodeAt(opening);
      // (?=[`~]), (?= {2,}\n), (?=[a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]+@)
      if (next === 96 || next === 126 || spacesBeforeBreak(src, opening) || mailNameAt(src, opening)) {
        return this.matchOf(src, [head, head]);
      }
      return this.matchOf(src, [src.slice(0, plainRunEnd(src, opening)), head]);
    }
  }

  const installed = new WeakSet();

  // Changes the library's shared rule tables in place, once; every lexer made afterwards uses them.
  function install(lib) {
    const tables = lib && lib.Lexer && lib.Lexer.rules;
    if (!tables || installed.has(tables.block)) return false;
    const { block, inline } = tables;
    for (const rules of Object.values(block)) {
      replaceSetextHeadings(rules);
      replaceTables(rules);
    }
    for (const rules of [...Object.values(block), ...Object.values(inline)]) anchorPatterns(rules);
    installed.add(block);
    return true;
  }

  const TovraParserPatterns = { install };
  root.TovraParserPatterns = TovraParserPatterns;
  if (typeof module === 'object' && module.exports) module.exports = TovraParserPatterns;
})(typeof window !== 'undefined' ? window : globalThis);

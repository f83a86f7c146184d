// Comments live inside the Markdown document they belong to: invisible markers around the commented
// text and one trailing HTML comment holding their definitions as JSON. This module is the only code
// that reads or writes that format; it works on whole document texts and never touches the DOM,
// files or the clock, so every caller gets the same answer for the same text.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const MARKER_RE = /<!--\/?mc:[A-Za-z0-9_]+-->/g;
  const OPEN_MARKER_RE = /<!--mc:([A-Za-z0-9_]+)-->/g;
  const MARKER_AT_RE = /<!--(\/?)mc:([A-Za-z0-9_]+)-->/y;
  const BLOCK_OPENING = '<!-- tovra-comments:v1';
  const BLOCK_OPENING_RE = /<!--\s*tovra-comments:v1\s*\n/g;
  const STARTS_WITH_OPENING_RE = new RegExp('^' + BLOCK_OPENING_RE.source);
  const BLOCK_TAIL_RE = /^([\s\S]*?)\n-->\s*$/;
  const MAX_IMAGES = 20;
  const BROKEN_BLOCK_MESSAGE = 'コメント情報が壊れているか、正しく読み取れません。元のデータを確認してください。';
  const BAD_REGION_MESSAGE = '画像の範囲を読み取れないため、コメントを追加できません。';
  const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
    'param', 'source', 'track', 'wbr']);
  // Their content is text the browser never shows as such (or shows without parsing markup).
  const RAW_TEXT_ELEMENTS = new Set(['script', 'style', 'textarea', 'title']);
  // Kinds of source ranges: a reader never sees "hidden" ones; "code" is seen but a marker put there
  // would show as literal text or break the construct (a link's address, an autolink).
  const HIDDEN = 'hidden';
  const CODE = 'code';

  function asText(value) {
    return value == null ? '' : String(value);
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function lineEndingOf(text) {
    const lf = text.indexOf('\n');
    return lf > 0 && text[lf - 1] === '\r' ? '\r\n' : '\n';
  }

  // ---- the trailing block -------------------------------------------------------------------------

  // The block is always the last thing in the file, so the last opening is the one to read; an
  // earlier one is the format shown as an example, or an old block that could not be read.
  function findBlock(text) {
    // Quick to rule out: most texts hold no HTML comment at all.
    if (!text.includes('<!--')) return null;
    let opening = null;
    for (const m of text.matchAll(BLOCK_OPENING_RE)) opening = m;
    if (!opening) return null;
    const tail = BLOCK_TAIL_RE.exec(text.slice(opening.index + opening[0].length));
    if (!tail) return null;
    let value;
    try {
      value = JSON.parse(tail[1]);
    } catch (_) {
      return null;
    }
    if (!isRecord(value) || !Array.isArray(value.comments)) return null;
    return { index: opening.index, object: value };
  }

  function readDocument(input) {
    const text = asText(input);
    const eol = lineEndingOf(text);
    const block = findBlock(text);
    if (!block) return { body: text, comments: [], blockObject: null, eol };
    return { body: text.slice(0, block.index).trimEnd(), comments: block.object.comments, blockObject: block.object, eol };
  }

  // An opening left in the body (outside code, where it is only an example) is a block this module
  // could not read. Writing would stack a second block after it, so writers refuse instead.
  function holdsUnreadBlock(body) {
    if (!body.includes('tovra-comments:v1')) return false;
    return htmlRanges(body).some((r) => r.kind === HIDDEN && r.type === 'comment'
      && STARTS_WITH_OPENING_RE.test(body.slice(r.start, r.end)));
  }

  function readForWriting(input) {
    const doc = readDocument(input);
    if (holdsUnreadBlock(doc.body)) throw new Error(BROKEN_BLOCK_MESSAGE);
    return doc;
  }

  // "-->" (and "--!>", which browsers also take as an end) inside a comment's text would end the HTML
  // comment early in every other viewer and show the rest of the JSON. Outside strings the JSON text
  // never holds ">", so every occurrence is inside a string, where "\u003e" reads back as ">".
  function blockJson(object, eol) {
    return JSON.stringify(object, null, 2)
      .replace(/--(!?)>/g, '--$1\\u003e')
      .replace(/\n/g, eol);
  }

  function composeDocument(body, comments, blockObject, eol) {
    const head = asText(body).trimEnd();
    const list = Array.isArray(comments) ? comments : [];
    const otherKeys = isRecord(blockObject) && Object.keys(blockObject).some((k) => k !== 'comments');
    // Keys that other programs keep beside the comments are theirs: the block stays for them.
    if (list.length === 0 && !otherKeys) return head + eol;
    const object = otherKeys ? Object.assign({}, blockObject, { comments: list }) : { comments: list };
    return head + eol + eol + BLOCK_OPENING + eol + blockJson(object, eol) + eol + '-->' + eol;
  }

  function parseDocument(text) {
    const doc = readDocument(text);
    return { body: doc.body, comments: doc.comments };
  }

  function serializeDocument(body, comments) {
    const text = asText(body);
    return composeDocument(text, comments, null, lineEndingOf(text));
  }

  function writeDocument(doc) {
    return composeDocument(doc.body, doc.comments, doc.blockObject, doc.eol);
  }

  // ---- markers ------------------------------------------------------------------------------------

  function stripMarkers(body) {
    return asText(body).replace(MARKER_RE, '');
  }

  function markerAt(text, index) {
    MARKER_AT_RE.lastIndex = index;
    return MARKER_AT_RE.exec(text);
  }

  // Markers are looked for only where a "<!--" stands, not at every character.
  function cleanPosToRealPos(body, cleanPos) {
    if (!(cleanPos >= 0)) return -1;
    let count = 0;
    let real = 0;
    while (real <= body.length) {
      const marker = markerAt(body, real);
      if (marker) {
        real += marker[0].length;
        continue;
      }
      if (count === cleanPos) return real;
      if (real === body.length) break;
      const next = body.indexOf('<!--', real + 1);
      const step = Math.min(next < 0 ? body.length : next, real + (cleanPos - count));
      count += step - real;
      real = step;
    }
    return -1;
  }

  // ---- where a reader sees text -------------------------------------------------------------------

  // What the scan looks for next; group order decides nothing (the leftmost match wins).
  const NEXT_THING_RE = new RegExp([
    '(`+)',
    '(~{3,})',
    '(<!--)',
    '(<\\?|<!\\[CDATA\\[|<![A-Za-z])',
    '(<[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>]*>|<[A-Za-z0-9.!#$%&\'*+/=?^_`{|}~\\-]+@[A-Za-z0-9][A-Za-z0-9.\\-]*>)',
    '(<\\/?[A-Za-z][A-Za-z0-9:\\-]*(?=\\s|\\/?>))',
    '(!\\[)',
    '(\\]\\(|\\]\\[)',
    '(^ {0,3}\\[[^\\]\\n]+\\]:[^\\n]*)',
    '((?:https?:\\/\\/|www\\.)[^\\s<]+)',
  ].join('|'), 'gm');

  // The text between the start of the line and index when it holds only what may stand before a
  // block (blanks, quote marks, a list bullet or number), else null. It walks back no further than
  // the first other character, so asking for every position of a long line stays cheap.
  function containerPrefix(text, index) {
    let i = index;
    while (i > 0 && isContainerChar(text.charCodeAt(i - 1))) i -= 1;
    return i === 0 || text[i - 1] === '\n' ? text.slice(i, index) : null;
  }

  function startsBlock(text, index) {
    const prefix = containerPrefix(text, index);
    return prefix !== null && FENCE_PREFIX_RE.test(prefix);
  }

  // Blanks, tabs, quote marks, bullets and the digits, dot and parenthesis of a numbered item.
  function isContainerChar(code) {
    return code === 32 || code === 9 || code === 62 || code === 45 || code === 43 || code === 42
      || (code >= 48 && code <= 57) || code === 46 || code === 41;
  }
  const BLANK_LINE_RE = /\n[ \t]*(?:\r?\n|\r?$)/g;

  function nextMatch(re, text, at) {
    re.lastIndex = at;
    const m = re.exec(text);
    return m ? m.index : -1;
  }

  // Finds the next run of exactly `length` backticks starting at or after `from`, or -1; the runs
  // are listed once per text, by length.
  function backtickRuns(text) {
    let byLength = null;
    return (length, from) => {
      if (!byLength) {
        byLength = new Map();
        for (let at = text.indexOf('`'); at >= 0;) {
          let end = at + 1;
          while (text.charCodeAt(end) === 96) end += 1;
          const list = byLength.get(end - at);
          if (list) list.push(at);
          else byLength.set(end - at, [at]);
          at = text.indexOf('`', end);
        }
      }
      const starts = byLength.get(length) || [];
      const k = firstAtOrAfter(starts, from);
      return k < starts.length ? starts[k] : -1;
    };
  }

  // The place in an ascending list of positions of the first at or after `at`.
  function firstAtOrAfter(sorted, at) {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] < at) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  function lineEndAfter(text, index) {
    const lf = text.indexOf('\n', index);
    return lf < 0 ? text.length : lf + 1;
  }

  // What may stand before a fence on its line: quote marks and a list bullet put it in a container.
  const FENCE_PREFIX_RE = /^((?:[ \t]*>[ \t]?)*)((?:[ \t]*(?:[-+*]|\d{1,9}[.)])[ \t]+)?)[ \t]{0,3}$/;

  // The end of a fence opened after `prefix`: its closing line, or the first line that leaves the
  // quote or list the fence stands in.
  function fenceEnd(text, afterOpeningLine, char, length, prefix = '') {
    const [, quotes = '', bullet = ''] = FENCE_PREFIX_RE.exec(prefix) || [];
    const depth = (quotes.match(/>/g) || []).length;
    const inQuote = new RegExp('^(?:[ \\t]*>[ \\t]?){' + depth + '}');
    const indent = bullet ? bullet.replace(/\t/g, '    ').length : 0;
    const closing = new RegExp('^ {0,3}' + (char === '`' ? '`' : '~') + '{' + length + ',}[ \\t]*\\r?$');
    for (let start = afterOpeningLine; start < text.length;) {
      const newline = text.indexOf('\n', start);
      const end = newline < 0 ? text.length : newline + 1;
      let line = text.slice(start, end).replace(/\r?\n$/, '');
      if (depth) {
        const quoted = inQuote.exec(line);
        if (!quoted) return start;
        line = line.slice(quoted[0].length);
      }
      if (indent && line.trim()) {
        const lead = /^[ ]*/.exec(line)[0].length;
        if (lead < indent) return start;
        line = line.slice(indent);
      }
      if (closing.test(line)) return end;
      start = end;
    }
    return text.length;
  }

  // Where every "<" of a text stands, and what tagEnd learnt at each, by the quote around it (none,
  // double, single): the tag's end plus two, 0 while not known.
  function tagMemo(text) {
    const opens = [];
    for (let at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) opens.push(at);
    const known = new Int32Array(opens.length * 3);
    // The place in `opens` of the first "<" at or after `at`. Most questions come just after the
    // last answer; the others are searched for.
    let last = 0;
    const firstFrom = (at) => {
      for (let steps = 0; steps < 4 && last < opens.length && opens[last] < at; steps += 1) last += 1;
      if ((last < opens.length && opens[last] < at) || (last > 0 && opens[last - 1] >= at)) last = firstAtOrAfter(opens, at);
      return last;
    };
    return { known, firstFrom };
  }

  // End of an HTML tag (just past its ">"), or -1 when it never ends. The scan from a "<" depends
  // only on where it stands and whether it is inside quotes, so what one scan learnt at each "<" it
  // passed is kept in `memo`: a run of tags that never close costs one walk, not one walk per tag.
  function tagEnd(text, from, memo, commentClose) {
    let quote = '';
    const passed = [];
    let result = -1;
    // The "<" next met is number `next` of the text's.
    let next = memo.firstFrom(from);
    for (let i = from; i < text.length; i += 1) {
      const ch = text[i];
      if (ch === '<') {
        const slot = next * 3 + (quote === '' ? 0 : quote === '"' ? 1 : 2);
        next += 1;
        if (memo.known[slot]) { result = memo.known[slot] - 2; break; }
        passed.push(slot);
        if (text.startsWith('<!--', i)) {
          const close = commentClose(i + 4);
          if (close < 0) break;
          i = close + 2;
          next = memo.firstFrom(i + 1);
          continue;
        }
      }
      if (quote) {
        if (ch === quote) quote = '';
      } else if (ch === '"' || ch === '\'') {
        quote = ch;
      } else if (ch === '>') {
        result = i + 1;
        break;
      }
    }
    for (const slot of passed) memo.known[slot] = result + 2;
    return result;
  }

  // indexOf for a scan that only moves forward: a search that found nothing up to its hit need not
  // be repeated for a later start before that hit.
  function forwardSearch(find) {
    let from = -1;
    let hit = -1;
    return (at) => {
      if (from < 0 || at < from || (hit >= 0 && at > hit)) {
        from = at;
        hit = find(at);
      }
      return hit;
    };
  }

  // Where the block holding `at` ends at the latest: a blank line, or a line that opens a block of
  // its own (a fence, a list item, a heading, a quote), as those interrupt a paragraph. A code span
  // never reaches past it.
  const BLOCK_BREAK_RE = /\n[ \t]*(?:\r?\n|\r?$)|\n[ \t]*(?:`{3,}|~{3,}|(?:[-+*]|\d{1,9}[.)])[ \t]|#{1,6}[ \t]|>)/g;

  function paragraphEnd(text, at) {
    BLOCK_BREAK_RE.lastIndex = at;
    const m = BLOCK_BREAK_RE.exec(text);
    return m ? m.index : text.length;
  }

  function isBlankLineAt(text, index) {
    return /^\n[ \t]*\r?\n/.test(text.slice(index, index + 64));
  }

  // Brackets and parentheses nested deeper than this make no link (a limit other Markdown parsers
  // set too). It also bounds the work of walks from single openings: walks that overlap stand at
  // different depths, so no stretch of text is walked more than this many times.
  const MAX_NESTING = 32;

  // Index just past the ")" that ends a link's address and title starting at the "(" at open, or -1.
  function destinationEnd(text, open) {
    let depth = 0;
    let quote = '';
    for (let i = open; i < text.length; i += 1) {
      const ch = text[i];
      if (ch === '\\') { i += 1; continue; }
      if (ch === '\n' && isBlankLineAt(text, i)) return -1;
      if (quote) {
        if (ch === quote) quote = '';
      } else if ((ch === '"' || ch === '\'') && /\s/.test(text[i - 1])) {
        quote = ch;
      } else if (ch === '(') {
        if (++depth > MAX_NESTING) return -1;
      } else if (ch === ')' && --depth === 0) {
        return i + 1;
      }
    }
    return -1;
  }

  // For every opening bracket of the text, from one walk of it: `end`, the index just past the
  // bracket that closes it (brackets nest), or -1 when a blank line or the text's end comes first
  // or the brackets inside nest deeper than MAX_NESTING; and `reach`, how far a walk from that
  // opening reads (to its closing, the blank line or the text's end). A text full of openings that
  // never close would otherwise be walked once per opening.
  function nestingEnds(text, opener, closer) {
    const end = new Int32Array(text.length);
    const reach = new Int32Array(text.length);
    // The openings not yet closed, and the deepest nesting seen inside each (its own depth is its
    // place on the stack plus one).
    const open = new Int32Array(text.length);
    const deepest = new Int32Array(text.length);
    let depth = 0;
    const settle = (frame, at, closed) => {
      end[open[frame]] = closed && deepest[frame] - frame <= MAX_NESTING ? at + 1 : -1;
      reach[open[frame]] = at;
    };
    for (let i = 0; i < text.length; i += 1) {
      const ch = text[i];
      if (ch === '\\') { i += 1; continue; }
      if (ch === '\n' && isBlankLineAt(text, i)) {
        for (let frame = 0; frame < depth; frame += 1) settle(frame, i, false);
        depth = 0;
      } else if (ch === opener) {
        open[depth] = i;
        deepest[depth] = depth + 1;
        depth += 1;
      } else if (ch === closer && depth > 0) {
        depth -= 1;
        settle(depth, i, true);
        if (depth > 0 && deepest[depth] > deepest[depth - 1]) deepest[depth - 1] = deepest[depth];
      }
    }
    for (let frame = 0; frame < depth; frame += 1) settle(frame, text.length, false);
    return { end, reach };
  }

  // Where a "[" ends (`bracketEnd`) and where a link's address and title from a "(" end
  // (`destinationEnd`), for one text, answered from a walk of the whole text once first asked. Only
  // openings after a "!" or a "]" are asked for, never one a backslash escapes, so the walk from an
  // opening reads the text as the whole walk does.
  function nestingScans(text) {
    let brackets = null;
    let parens = null;
    const doubleQuote = forwardSearch((at) => text.indexOf('"', at));
    const singleQuote = forwardSearch((at) => text.indexOf('\'', at));
    const quoteWithin = (from, to) => {
      const double = doubleQuote(from);
      const single = singleQuote(from);
      return (double >= 0 && double <= to) || (single >= 0 && single <= to);
    };
    return {
      bracketEnd(open) {
        if (!brackets) brackets = nestingEnds(text, '[', ']');
        return brackets.end[open];
      },
      // A title in quotes hides the parentheses inside it: such a walk is made on its own.
      destinationEnd(open) {
        if (!parens) parens = nestingEnds(text, '(', ')');
        return quoteWithin(open, parens.reach[open]) ? destinationEnd(text, open) : parens.end[open];
      },
    };
  }

  // Bare addresses become links; trailing punctuation and an unbalanced ")" stay outside, as the
  // renderer treats them.
  function bareUrlLength(url) {
    const trailing = /[?!.,:*_~'"]+$/;
    let s = url.replace(trailing, '');
    while (s.endsWith(')') && s.split(')').length > s.split('(').length) s = s.slice(0, -1).replace(trailing, '');
    return s.length;
  }

  function leadingColumns(line) {
    let columns = 0;
    for (const ch of line) {
      if (ch === ' ') columns += 1;
      else if (ch === '\t') columns += 4 - (columns % 4);
      else break;
    }
    return columns;
  }

  // Lines of indented code blocks: indented by four columns or more after a blank line (or more such
  // lines), outside fences and lists. Inside lists such indentation is usually the item's own text,
  // so lists are left to the other rules.
  // Whether a run of three or more fence characters opens a fence: a backtick fence's info string
  // holds no backtick ("```a```" is a code span).
  function opensFence(run, restOfLine) {
    return run.length >= 3 && !(run[0] === '`' && restOfLine.includes('`'));
  }

  function indentedCodeLines(text) {
    const lines = [];
    let start = 0;
    let fence = null;
    let previousBlank = true;
    let previousCode = false;
    let inList = false;
    while (start < text.length) {
      const end = lineEndAfter(text, start);
      const line = text.slice(start, end).replace(/\r?\n$/, '');
      const blank = /^[ \t]*\r?$/.test(line);
      if (fence) {
        if (fence.test(line)) fence = null;
      } else if (!blank) {
        const columns = leadingColumns(line);
        const code = columns >= 4 && (previousBlank || previousCode) && !inList;
        if (code) {
          lines.push({ start, end });
        } else {
          const opening = /^ {0,3}(`{3,}|~{3,})(.*)/.exec(line);
          if (opening && opensFence(opening[1], opening[2])) fence = new RegExp('^ {0,3}' + (opening[1][0] === '`' ? '`' : '~') + '{' + opening[1].length + ',}[ \\t]*\\r?$');
          if (/^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|\r?$)/.test(line)) inList = true;
          else if (columns === 0 && previousBlank) inList = false;
        }
        previousCode = code;
      }
      previousBlank = blank && !fence;
      start = end;
    }
    return lines;
  }

  // The source ranges a reader does not see as plain inline text, in source order. HTML comments and
  // tags (with their lower-cased name and whether they close or close themselves) are hidden, and so
  // are link addresses, reference labels and definitions and whole images; code (fenced, indented,
  // spans), autolinks, bare addresses and the content of script-like elements are seen but cannot
  // hold a marker.
  function htmlRanges(input) {
    const text = asText(input);
    const ranges = [];
    const brackets = [];
    const labels = definedLabels(text);
    const indented = indentedCodeLines(text);
    // Each of these answers a forward search once for a whole stretch of the scan.
    const searchFor = (needle) => forwardSearch((at) => text.indexOf(needle, at));
    const commentClose = searchFor('-->');
    const commentBang = searchFor('--!>');
    const closers = { '<?': searchFor('?>'), '<![CDATA[': searchFor(']]>'), '>': searchFor('>') };
    const blankLine = forwardSearch((at) => nextMatch(BLANK_LINE_RE, text, at));
    const paragraphEndFrom = forwardSearch((at) => paragraphEnd(text, at));
    let tagsSeen = null;
    const runs = backtickRuns(text);
    const nesting = nestingScans(text);
    let nextIndented = 0;
    let i = 0;
    const add = (start, end, kind, type, extra) => {
      const range = { start, end, kind, type };
      ranges.push(extra ? Object.assign(range, extra) : range);
    };
    // Inline markup ends within its paragraph or is text; at the start of a block it runs on to its
    // end, or to the end of the document when it has none (as an HTML block does).
    const endsInline = (from, close) => close >= 0 && (blankLine(from) < 0 || close < blankLine(from));
    while (i < text.length) {
      while (nextIndented < indented.length && indented[nextIndented].start < i) nextIndented += 1;
      NEXT_THING_RE.lastIndex = i;
      const m = NEXT_THING_RE.exec(text);
      const block = indented[nextIndented];
      if (block && (!m || block.start <= m.index)) {
        add(block.start, block.end, CODE, 'indented');
        i = block.end;
        continue;
      }
      if (!m) break;
      const at = m.index;
      const whole = m[0];
      const ticks = m[1];
      const tildes = m[2];
      const comment = m[3];
      const markup = m[4];
      const autolink = m[5];
      const tag = m[6];
      const image = m[7];
      const linkTail = m[8];
      const definition = m[9];
      const url = m[10];
      if (ticks || tildes) {
        const run = ticks || tildes;
        const prefix = containerPrefix(text, at);
        const fenceable = prefix !== null && FENCE_PREFIX_RE.test(prefix)
          && opensFence(run, text.slice(at + run.length, lineEndAfter(text, at)));
        if (fenceable) {
          const end = fenceEnd(text, lineEndAfter(text, at), run[0], run.length, prefix);
          const info = text.slice(at + run.length, lineEndAfter(text, at)).trim().split(/\s/)[0];
          add(at, end, CODE, 'fence', info === 'mermaid' ? { diagram: true } : undefined);
          i = end;
        } else if (ticks) {
          const close = runs(ticks.length, at + ticks.length);
          if (close >= 0 && close < paragraphEndFrom(at)) {
            add(at, close + ticks.length, CODE, 'span');
            i = close + ticks.length;
          } else {
            i = at + ticks.length;
          }
        } else {
          i = at + tildes.length;
        }
      } else if (comment) {
        // "<!-->" and "<!--->" are whole comments; a browser also ends one at "--!>".
        const short = text.startsWith('<!-->', at) ? 5 : text.startsWith('<!--->', at) ? 6 : 0;
        let close = short ? at : commentClose(at + 4);
        let end = short ? at + short : close < 0 ? text.length : close + 3;
        const bang = short ? -1 : commentBang(at + 4);
        if (bang >= 0 && (close < 0 || bang < close)) {
          close = bang;
          end = bang + 4;
        }
        if (short || startsBlock(text, at) || endsInline(at, close)) {
          add(at, end, HIDDEN, 'comment');
          i = end;
        } else {
          i = at + 4;
        }
      } else if (markup) {
        // Processing instructions, declarations and CDATA: a browser drops everything up to the
        // next ">" as a comment.
        const close = (closers[markup] || closers['>'])(at + markup.length);
        const gt = closers['>'](at + 2);
        if (startsBlock(text, at) || endsInline(at, close)) {
          const end = gt < 0 ? text.length : gt + 1;
          add(at, end, HIDDEN, 'comment');
          i = end;
        } else {
          i = at + 2;
        }
      } else if (autolink) {
        add(at, at + autolink.length, CODE, 'autolink');
        i = at + autolink.length;
      } else if (tag) {
        if (!tagsSeen) tagsSeen = tagMemo(text);
        const end = tagEnd(text, at + tag.length, tagsSeen, commentClose);
        // A "<" that never closes is text, not the start of a tag: the rest keeps its structure.
        if (end < 0) { i = at + 1; continue; }
        const name = tag.replace(/^<\/?/, '').toLowerCase();
        const closing = tag[1] === '/';
        const selfClosing = /\/\s*>$/.test(text.slice(at, end));
        add(at, end, HIDDEN, 'tag', { name, closing, selfClosing });
        i = end;
        if (!closing && !selfClosing && RAW_TEXT_ELEMENTS.has(name)) {
          const closeAt = text.slice(end).search(new RegExp('</' + name + '(?=[\\s/>])', 'i'));
          const contentEnd = closeAt < 0 ? text.length : end + closeAt;
          if (contentEnd > end) add(end, contentEnd, CODE, 'raw-text');
          i = contentEnd;
        }
      } else if (image) {
        const altEnd = nesting.bracketEnd(at + 1);
        let end = -1;
        if (altEnd > 0 && text[altEnd] === '(') end = nesting.destinationEnd(altEnd);
        else if (altEnd > 0 && text[altEnd] === '[') end = nesting.bracketEnd(altEnd);
        if (end > 0) {
          add(at, end, HIDDEN, 'image');
          i = end;
        } else {
          i = at + 2;
        }
      } else if (linkTail) {
        const open = at + 1;
        const end = text[open] === '(' ? nesting.destinationEnd(open) : nesting.bracketEnd(open);
        // "[text][label]" is a link only when the label is defined; otherwise all of it shows.
        const label = end > 0 && text[open] === '[' ? text.slice(open + 1, end - 1) : null;
        if (end > 0 && (label === null || referenceDefined(text, at, label, labels))) {
          // The brackets around the link's text are syntax too.
          const first = bracketStart(text, at, ranges.length ? ranges[ranges.length - 1].end : 0);
          if (first >= 0) brackets.push({ start: first, end: first + 1, kind: HIDDEN, type: 'link-bracket' });
          add(at, end, HIDDEN, 'link-target');
          i = end;
        } else {
          i = open;
        }
      } else if (definition) {
        add(at, at + definition.length, HIDDEN, 'definition');
        i = at + definition.length;
      } else if (url) {
        // Only at the start of a word (a lookbehind in the pattern would keep this engine from
        // compiling it).
        if (/[A-Za-z0-9]/.test(text[at - 1] || '')) { i = at + 1; continue; }
        const length = bareUrlLength(url);
        if (length > 0) add(at, at + length, CODE, 'url');
        i = at + Math.max(length, 1);
      } else {
        i = at + Math.max(whole.length, 1);
      }
    }
    return withBlockSyntax(text, brackets.length ? ranges.concat(brackets).sort(bySource) : ranges);
  }

  const bySource = (a, b) => a.start - b.start || a.end - b.end;
  const DEFINITION_LABEL_RE = /^ {0,3}\[([^\]\n]+)\]:/gm;
  const labelKey = (label) => label.trim().replace(/\s+/g, ' ').toLowerCase();

  function definedLabels(text) {
    return new Set([...text.matchAll(DEFINITION_LABEL_RE)].map((m) => labelKey(m[1])));
  }

  // Whether "[text][label]" (the "]" after text at `close`) names a definition; "[text][]" uses text.
  function referenceDefined(text, close, label, labels) {
    if (!labels.size) return false;
    if (label) return labels.has(labelKey(label));
    const open = bracketStart(text, close, 0);
    return open >= 0 && labels.has(labelKey(text.slice(open + 1, close)));
  }

  // Index of the "[" that the "]" at `close` closes, searching no further back than `floor`, or -1.
  function bracketStart(text, close, floor) {
    let depth = 0;
    for (let i = close; i >= floor; i -= 1) {
      const ch = text[i];
      if (text[i - 1] === '\\') continue;
      if (ch === '\n' && isBlankLineAt(text, i)) return -1;
      if (ch === ']') {
        if (++depth > MAX_NESTING) return -1;
      } else if (ch === '[' && --depth === 0) {
        return i;
      }
    }
    return -1;
  }

  // The start of a line that only shapes blocks: quote marks, a list bullet or number (with a task
  // box), a heading's hashes; or a whole line that is a rule or a heading's underline. None of it
  // is text on the page, and a marker there would end the list or heading.
  const BLOCK_PREFIX_RE = /^(?:[ \t]*>[ \t]?)*(?:[ \t]*(?:[-+*]|\d{1,9}[.)])(?:[ \t]+\[[ xX]\])?(?=[ \t]|$)[ \t]*)?(?:[ \t]{0,3}#{1,6}(?=[ \t]|$)[ \t]*)?/;
  const RULE_LINE_RE = /^[ \t]{0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,}|=+[ \t]*)$/;
  // A backslash before punctuation, and character references: a marker inside either breaks it.
  const ESCAPE_OR_ENTITY_RE = /\\[!-\/:-@[-`{-~]|&(?:#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/g;

  function withBlockSyntax(text, ranges) {
    const extra = [];
    let r = 0;
    const covered = (at) => {
      while (r < ranges.length && ranges[r].end <= at) r += 1;
      return r < ranges.length && ranges[r].start <= at;
    };
    for (let start = 0; start < text.length;) {
      const newline = text.indexOf('\n', start);
      const end = newline < 0 ? text.length : newline;
      const line = text.slice(start, end).replace(/\r$/, '');
      if (!covered(start)) {
        const rule = RULE_LINE_RE.test(line) && line.trim();
        const prefix = rule ? line.length : BLOCK_PREFIX_RE.exec(line)[0].length;
        if (prefix > 0) extra.push({ start, end: start + prefix, kind: HIDDEN, type: 'block-syntax' });
      }
      start = end + 1;
    }
    r = 0;
    for (ESCAPE_OR_ENTITY_RE.lastIndex = 0; ;) {
      const m = ESCAPE_OR_ENTITY_RE.exec(text);
      if (!m) break;
      if (covered(m.index)) continue;
      if (m[0][0] === '\\') extra.push({ start: m.index, end: m.index + 1, kind: HIDDEN, type: 'escape' });
      else extra.push({ start: m.index, end: m.index + m[0].length, kind: CODE, type: 'entity' });
    }
    if (!extra.length) return ranges;
    return ranges.concat(extra).sort(bySource);
  }

  function findNth(haystack, needle, n) {
    const h = asText(haystack);
    const s = asText(needle);
    if (!s) return -1;
    let pos = -1;
    for (let i = 0; i <= n; i += 1) {
      pos = h.indexOf(s, pos + 1);
      if (pos < 0) return -1;
    }
    return pos;
  }

  function lineOf(text, pos) {
    if (pos < 0) return 1;
    const t = asText(text);
    const end = Math.min(pos, t.length);
    let line = 1;
    for (let i = t.indexOf('\n'); i >= 0 && i < end; i = t.indexOf('\n', i + 1)) line += 1;
    return line;
  }

  function quoteSearch() {
    if (root.TovraQuoteSearch) return root.TovraQuoteSearch;
    return typeof require === 'function' ? require('./quote-search.js') : null;
  }

  // Occurrences are counted in the text a reader sees (code included, as the page counts them;
  // diagrams left out, as the page draws them), so the k-th one here is the k-th one on screen.
  // Answers the passage's start and end in the source, or null.
  function visibleQuoteRange(source, quote, k, ranges) {
    const S = quoteSearch();
    const seen = S.readerText(source, ranges || htmlRanges(source));
    const hit = S.findNth(seen.text, quote, k);
    return hit ? { start: seen.toSource(hit.start, false), end: seen.toSource(hit.end, true) } : null;
  }

  // A marker between "\r" and "\n" would split the line break in two; one inside code would show
  // as text. A character reference inside the passage keeps its markers outside it.
  function canHoldMarkers(source, ranges, start, end) {
    const splitsLineBreak = (at) => source[at - 1] === '\r' && source[at] === '\n';
    if (splitsLineBreak(start) || splitsLineBreak(end)) return false;
    return !ranges.some((r) => r.kind === CODE && r.start < end && start < r.end
      && !(r.type === 'entity' && start <= r.start && r.end <= end));
  }

  // ---- where markers can go ----------------------------------------------------------------------

  // A marker is an HTML comment, so the characters on either side of it read as punctuation: beside
  // a run of "*", "_" or "~" it can change whether the run opens or closes emphasis ("これは**重要**"
  // loses its bold when a marker follows the "**"). Each place the markers could take is tried on
  // the block around them with the Markdown parser, and the first that leaves the block as it was
  // wins; stepping over a run beside the commented text puts the emphasis inside the highlight.
  const DELIMITER_RE = /[*_~]/;
  const WHOLE_CHECK_LIMIT = 100000;
  const TOP_BLOCK_RE = /\n[ \t]*\r?\n(?=[^ \t\r\n])/g;
  const HIGHLIGHT_TAG_RE = /<mark class="tovra-comment"[^>]*>|<\/mark>/g;
  let blockParser;

  // A parser of its own, untouched by what the page adds to the shared one; null where there is none.
  function parserForChecks() {
    if (blockParser === undefined) {
      const lib = (root && root.marked) || (typeof require === 'function' ? require('marked') : null);
      blockParser = lib && typeof lib.Marked === 'function' ? new lib.Marked({ gfm: true }) : null;
    }
    return blockParser;
  }

  function runStart(text, end) {
    let i = end;
    while (i > 0 && text[i - 1] === text[end - 1] && DELIMITER_RE.test(text[i - 1])) i -= 1;
    return i;
  }

  function runEnd(text, start) {
    let i = start;
    while (i < text.length && text[i] === text[start] && DELIMITER_RE.test(text[i])) i += 1;
    return i;
  }

  // What a browser makes of `html`: the text it shows (markup and the content of script-like
  // elements left out, so a marker that splits a tag or ends a comment changes it), how many
  // highlights of comment `id` open and how many highlights of any comment close as elements, and
  // whether everything it opens ends within it (`closed`), so that what follows reads on its own.
  // The parser's output is read because what it passes through as raw HTML is taken apart by the
  // browser, not by Markdown rules.
  function readerView(html, id) {
    const open = '<mark class="tovra-comment" data-cid="' + id + '"';
    const commentEnd = forwardSearch((at) => html.indexOf('-->', at));
    const bangEnd = forwardSearch((at) => html.indexOf('--!>', at));
    const text = [];
    let opens = 0;
    let closes = 0;
    let shown = 0;
    let i = html.indexOf('<');
    for (; i >= 0 && i < html.length; i = html.indexOf('<', i)) {
      const next = html[i + 1] || '';
      let end;
      let raw = '';
      if (html.startsWith('<!--', i)) {
        const short = /^<!---?>/.exec(html.slice(i, i + 6));
        const ends = short ? [] : [commentEnd(i + 4), bangEnd(i + 4)].filter((at) => at >= 0);
        end = short ? i + short[0].length : !ends.length ? -1
          : Math.min(...ends) + (html[Math.min(...ends) + 2] === '!' ? 4 : 3);
      } else if (next === '!' || next === '?' || (next === '/' && !/[A-Za-z]/.test(html[i + 2] || ''))) {
        const gt = html.indexOf('>', i + 2);
        end = gt < 0 ? -1 : gt + 1;
      } else if (/[A-Za-z/]/.test(next)) {
        end = markupTagEnd(html, i);
        if (html.startsWith(open, i)) opens += 1;
        else if (html.startsWith('</mark>', i)) closes += 1;
        if (next !== '/') {
          TAG_NAME_RE.lastIndex = i + 1;
          raw = TAG_NAME_RE.exec(html)[0].toLowerCase();
        }
      } else {
        i += 1;
        continue;
      }
      text.push(html.slice(shown, i));
      if (end < 0) return { opens, closes, text: text.join(''), closed: false };
      i = end;
      if (RAW_TEXT_ELEMENTS.has(raw) || BROWSER_RAW_TEXT.has(raw)) {
        const after = html.slice(end).search(new RegExp('</' + raw + '(?=[\\s/>])', 'i'));
        if (after < 0) return { opens, closes, text: text.join(''), closed: false };
        i = end + after;
      }
      shown = i;
    }
    text.push(html.slice(shown));
    return { opens, closes, text: text.join(''), closed: true };
  }

  const TAG_NAME_RE = /[A-Za-z][^\s/>]*/y;
  const BROWSER_RAW_TEXT = new Set(['xmp', 'iframe', 'noembed', 'noframes', 'noscript', 'plaintext']);

  // Just past the ">" of the tag at `start` as a browser reads it (quotes count only around an
  // attribute's value), or -1.
  function markupTagEnd(html, start) {
    for (let i = start + 1; i < html.length; i += 1) {
      const ch = html[i];
      if (ch === '>') return i + 1;
      if (ch !== '=') continue;
      let v = i + 1;
      while (/\s/.test(html[v] || '')) v += 1;
      if (html[v] === '"' || html[v] === '\'') {
        const close = html.indexOf(html[v], v + 1);
        if (close < 0) return -1;
        i = close;
      } else {
        i = v - 1;
      }
    }
    return -1;
  }

  // Whether the text around body[start, end) renders the same with the markers around it, and the
  // new highlight is an element of the page: all of it when it is small (asked of the blocks the
  // markers change where those can tell), else from the top-level block before to the one after (a
  // blank line, then a line that starts at the margin), which may cut a fence holding blank lines
  // and then refuse. `seen` keeps what is learnt of the unmarked text for the next place tried.
  function readsTheSame(body, start, end, id, seen) {
    const parser = parserForChecks();
    if (!parser) return true;
    let from = 0;
    let to = body.length;
    if (body.length > WHOLE_CHECK_LIMIT) {
      for (TOP_BLOCK_RE.lastIndex = 0; ;) {
        const m = TOP_BLOCK_RE.exec(body);
        if (!m || m.index + m[0].length > start) break;
        from = m.index + m[0].length;
      }
      TOP_BLOCK_RE.lastIndex = end;
      const next = TOP_BLOCK_RE.exec(body);
      if (next) to = next.index;
    }
    const open = '<!--mc:' + id + '-->';
    const close = '<!--/mc:' + id + '-->';
    const marked = body.slice(from, start) + open + body.slice(start, end) + close + body.slice(end, to);
    // Each marker must still read as a comment of its own: one that ends an unclosed comment or tag
    // before it would join the two.
    const ranges = htmlRanges(marked);
    const alone = (at, length) => ranges.every((r) => r.end <= at || r.start >= at + length
      || (r.start === at && r.end === at + length && r.type === 'comment'));
    if (!alone(start - from, open.length) || !alone(end - from + open.length, close.length)) return false;
    const markedSource = markersToMarks(marked, ranges);
    const verdict = from === 0 && to === body.length ? changedBlocksReadTheSame(parser, body, markedSource, id, seen) : null;
    if (verdict !== null) return verdict;
    const key = from + ':' + to;
    if (!seen.has(key)) {
      const html = parser.parse(markersToMarks(body.slice(from, to)));
      seen.set(key, { bare: html.replace(HIGHLIGHT_TAG_RE, ''), view: readerView(html, id) });
    }
    const before = seen.get(key);
    const after = parser.parse(markedSource);
    if (after.replace(HIGHLIGHT_TAG_RE, '') !== before.bare) return false;
    const view = readerView(after, id);
    return view.text === before.view.text && view.opens === before.view.opens + 1 && view.closes === before.view.closes + 1;
  }

  function changedBlocks() {
    if (root.TovraChangedBlocks) return root.TovraChangedBlocks;
    return typeof require === 'function' ? require('./changed-blocks.js') : null;
  }

  // Highlights as markersToMarks writes them hold no markup a browser could leave open.
  const OWN_HIGHLIGHT_RE = /<mark class="tovra-comment" data-cid="[A-Za-z0-9_]+" data-num="[0-9]+">|<\/mark>/g;
  // Tags after which the library reads on differently (a raw link, code-like elements whose text it
  // passes unescaped) or the browser takes what follows as raw text.
  const READS_ON_TAG_RE = /<\/?(?:a|pre|code|kbd|script|style|textarea|title|xmp|iframe|noembed|noframes|noscript|plaintext)(?![A-Za-z0-9-])/i;

  // Whether block k may leave the browser inside a comment, a tag or a raw-text element, or a raw
  // link open. Inline HTML reaches the page only as whole comments and tags, so it takes an HTML
  // block of markup beyond our highlights, or one of the tags above.
  function mayLeaveOpen(reading, k) {
    const raw = reading.blocks[k].raw;
    if (!raw.includes('<')) return false;
    if (READS_ON_TAG_RE.test(raw)) return true;
    return reading.holdsHtmlBlock(k) && raw.replace(OWN_HIGHLIGHT_RE, '').includes('<');
  }

  // Whether a raw link is open where block `head` of the unmarked text starts; null when a block
  // before it leaves the browser inside a comment, a tag or a raw-text element, so that what
  // follows does not read on its own. The blocks that may are rendered to see, once for all the
  // places tried.
  function linkStateBefore(unmarked, head) {
    const states = unmarked.states;
    while (states.length <= head) {
      const k = states.length - 1;
      let state = states[k];
      if (state !== null && mayLeaveOpen(unmarked.reading, k)) {
        const block = unmarked.reading.render(k, state);
        state = block && readerView(block.html, '').closed ? block.inLink : null;
      }
      states.push(state);
    }
    return states[head];
  }

  // readsTheSame's question asked of the top-level blocks that the markers changed, rendered alone
  // (the blocks before and after them read the same either way). null when those blocks cannot
  // tell on their own: the link definitions changed, a raw link is open differently after them, or
  // they or a block before them leave something open that what follows would read as part of.
  function changedBlocksReadTheSame(parser, body, markedSource, id, seen) {
    const B = changedBlocks();
    if (!B || typeof parser.Lexer !== 'function' || typeof parser.Parser !== 'function') return null;
    if (!seen.has('blocks')) seen.set('blocks', { reading: B.readBlocks(parser, parser.defaults, markersToMarks(body)), states: [false] });
    const unmarked = seen.get('blocks');
    const marked = B.readBlocks(parser, parser.defaults, markedSource);
    if (!unmarked.reading || !marked || !B.sameLinks(unmarked.reading, marked)) return null;
    const { head, tail } = B.sharedEnds(unmarked.reading, marked);
    const inLink = linkStateBefore(unmarked, head);
    if (inLink === null) return null;
    const changed = (reading) => {
      const parts = [];
      let state = inLink;
      for (let k = head; k < reading.blocks.length - tail; k += 1) {
        const block = reading.render(k, state);
        if (!block) return null;
        parts.push(block.html);
        state = block.inLink;
      }
      return { html: parts.join(''), inLink: state };
    };
    const before = changed(unmarked.reading);
    const after = changed(marked);
    if (!before || !after || before.inLink !== after.inLink) return null;
    const was = readerView(before.html, id);
    const now = readerView(after.html, id);
    if (!was.closed || !now.closed) return null;
    if (after.html.replace(HIGHLIGHT_TAG_RE, '') !== before.html.replace(HIGHLIGHT_TAG_RE, '')) return false;
    return now.text === was.text && now.opens === was.opens + 1 && now.closes === was.closes + 1;
  }

  // Where the two markers of comment `id` go around body[start, end), or null when no place keeps
  // the text as it was.
  function markerPlaces(body, start, end, id) {
    // A marker at the start of a line would stand before that line's list bullet or quote mark and
    // undo it: a quote that ends with a line break (a triple click) ends before the break instead.
    if (end - 1 > start && body[end - 1] === '\n') end -= body[end - 2] === '\r' && end - 2 > start ? 2 : 1;
    // After an escaping backslash the marker goes before it: "\\" must stay next to what it escapes.
    if (start > 0 && body[start - 1] === '\\' && /[!-\/:-@[-`{-~]/.test(body[start] || '')) start -= 1;
    const starts = [start];
    if (start > 0 && DELIMITER_RE.test(body[start - 1])) starts.push(runStart(body, start));
    const ends = [end];
    if (DELIMITER_RE.test(body[end] || '')) ends.push(runEnd(body, end));
    const seen = new Map();
    for (const s of starts) {
      for (const e of ends) if (readsTheSame(body, s, e, id, seen)) return { start: s, end: e };
    }
    return null;
  }

  // ---- markers to highlights ----------------------------------------------------------------------

  function elementEnd(ranges, index) {
    const tag = ranges[index];
    if (tag.closing || tag.selfClosing || VOID_ELEMENTS.has(tag.name)) return tag.end;
    let depth = 1;
    for (let j = index + 1; j < ranges.length; j += 1) {
      const other = ranges[j];
      if (other.type !== 'tag' || other.name !== tag.name || other.selfClosing) continue;
      depth += other.closing ? -1 : 1;
      if (depth === 0) return other.end;
    }
    return -1;
  }

  // Older versions could leave markers inside attribute values (an image's alt text, say). Such a
  // highlight is moved out to wrap the whole element, so the attribute shows its own text.
  function liftAttributeMarkers(body, known) {
    if (!body.includes('mc:')) return body;
    const ranges = (known || htmlRanges(body)).filter((r) => r.type === 'tag');
    const edits = [];
    ranges.forEach((tag, index) => {
      const source = body.slice(tag.start, tag.end);
      const markers = source.match(MARKER_RE);
      if (!markers) return;
      const openers = markers.filter((m) => m[4] !== '/').join('');
      const closers = markers.filter((m) => m[4] === '/').reverse().join('');
      const bare = source.replace(MARKER_RE, '');
      const end = elementEnd(ranges, index);
      if (end < 0) {
        edits.push({ start: tag.start, end: tag.end, text: openers + closers + bare });
        return;
      }
      edits.push({ start: tag.start, end: tag.end, text: openers + bare });
      if (closers) edits.push({ start: end, end, text: closers });
    });
    if (!edits.length) return body;
    // Edits never overlap; an insertion goes before an edit that starts where it stands.
    edits.sort((a, b) => a.start - b.start || a.end - b.end);
    const parts = [];
    let at = 0;
    for (const e of edits) {
      parts.push(body.slice(at, e.start), e.text);
      at = e.end;
    }
    parts.push(body.slice(at));
    return parts.join('');
  }

  const MARKER_TAG_RE = /<!--(\/?)mc:([A-Za-z0-9_]+)-->/g;

  function highlightTag(id, number, more) {
    return '<mark class="tovra-comment" data-cid="' + id + '" data-num="' + number + '"'
      + (more ? ' data-part="more"' : '') + '>';
  }

  // Each marker as one tag, as they stand: what the checks of a new comment's place parse.
  function markersToMarks(input, ranges) {
    let number = 0;
    return liftAttributeMarkers(asText(input), ranges).replace(MARKER_TAG_RE, (_, slash, id) => {
      if (slash) return '</mark>';
      number += 1;
      return highlightTag(id, number, false);
    });
  }

  // Highlights as the markers say. Where two passages overlap without one holding the other, a
  // closing tag would end the innermost highlight, not its own: the highlights opened after the
  // one that ends are closed and opened again around its end. A piece that goes on after such a
  // break carries data-part "more" (its badge comes at the comment's end); a comment keeps one
  // number for all its pieces, in the order the comments open. A closing marker with nothing of
  // its own open says nothing. `ranges`, when given, are those of the input (htmlRanges).
  function markersToHtml(input, ranges) {
    const body = liftAttributeMarkers(asText(input), ranges);
    const pieces = [];
    const open = [];
    const numbers = new Map();
    let at = 0;
    const start = (id) => {
      open.push({ id, piece: pieces.length });
      pieces.push(highlightTag(id, numbers.get(id), false));
    };
    for (const m of body.matchAll(MARKER_TAG_RE)) {
      pieces.push(body.slice(at, m.index));
      at = m.index + m[0].length;
      const id = m[2];
      if (!m[1]) {
        if (!numbers.has(id)) numbers.set(id, numbers.size + 1);
        start(id);
        continue;
      }
      let own = open.length - 1;
      while (own >= 0 && open[own].id !== id) own -= 1;
      if (own < 0) continue;
      const above = open.splice(own);
      for (let j = above.length - 1; j >= 1; j -= 1) {
        pieces[above[j].piece] = highlightTag(above[j].id, numbers.get(above[j].id), true);
        pieces.push('</mark>');
      }
      pieces.push('</mark>');
      for (let j = 1; j < above.length; j += 1) start(above[j].id);
    }
    pieces.push(body.slice(at));
    return pieces.join('');
  }

  // ---- values -------------------------------------------------------------------------------------

  function nextCommentId(comments) {
    let largest = 0n;
    for (const c of Array.isArray(comments) ? comments : []) {
      const m = isRecord(c) && typeof c.id === 'string' ? /^c(\d+)$/.exec(c.id) : null;
      if (m && BigInt(m[1]) > largest) largest = BigInt(m[1]);
    }
    return 'c' + (largest + 1n).toString();
  }

  function normalizeImages(list) {
    if (!Array.isArray(list)) return [];
    const out = [];
    for (const entry of list) {
      if (typeof entry !== 'string') continue;
      const path = entry.trim();
      if (path && !out.includes(path)) out.push(path);
      if (out.length === MAX_IMAGES) break;
    }
    return out;
  }

  function round4(v) {
    return Math.round(v * 10000) / 10000;
  }

  function clamp01(v) {
    return Math.min(1, Math.max(0, v));
  }

  function normalizeRegion(region) {
    if (!isRecord(region) || typeof region.src !== 'string' || !region.src.trim()) return null;
    const n = Number(region.n);
    if (!(n >= 0)) return null;
    const [x0, y0, w0, h0] = ['x', 'y', 'w', 'h'].map((k) => Number(region[k]));
    if (![x0, y0, w0, h0].every(Number.isFinite)) return null;
    const x = round4(clamp01(x0));
    const y = round4(clamp01(y0));
    const w = round4(Math.min(clamp01(w0), 1 - x));
    const h = round4(Math.min(clamp01(h0), 1 - y));
    if (!(w > 0) || !(h > 0)) return null;
    return { src: region.src.trim(), n: Math.floor(n), x, y, w, h };
  }

  function normalizeReply(reply) {
    const r = isRecord(reply) ? reply : {};
    const out = {
      role: r.role === 'claude' || r.role === 'codex' ? r.role : 'user',
      body: asText(r.body).trim(),
      created: asText(r.created),
      source: asText(r.source),
      sessionId: asText(r.sessionId),
      model: asText(r.model),
      effort: asText(r.effort),
    };
    const images = normalizeImages(r.images);
    if (images.length) out.images = images;
    return out;
  }

  function withImages(record, images) {
    const list = normalizeImages(images);
    if (list.length) record.images = list;
    return record;
  }

  // ---- writers ------------------------------------------------------------------------------------

  function addComment(text, opts) {
    const o = isRecord(opts) ? opts : {};
    const quote = asText(o.quote);
    const k = Math.max(0, Math.floor(Number(o.occurrenceIndex) || 0));
    const doc = readForWriting(text);
    const id = nextCommentId(doc.comments);
    const clean = stripMarkers(doc.body);
    const ranges = htmlRanges(clean);
    const found = visibleQuoteRange(clean, quote, k, ranges);
    const p = found ? found.start : -1;
    let matched = false;
    // Text inside code or an autolink is seen but cannot carry a marker: the comment keeps its quote
    // and line and goes without a highlight rather than onto a different occurrence.
    if (found && canHoldMarkers(clean, ranges, found.start, found.end)) {
      const open = '<!--mc:' + id + '-->';
      const close = '<!--/mc:' + id + '-->';
      const start = cleanPosToRealPos(doc.body, found.start);
      const end = cleanPosToRealPos(doc.body, found.end);
      const places = start >= 0 && end >= 0 ? markerPlaces(doc.body, start, end, id) : null;
      if (places) {
        doc.body = doc.body.slice(0, places.start) + open + doc.body.slice(places.start, places.end)
          + close + doc.body.slice(places.end);
        matched = true;
      }
    }
    const comment = { id, quote, line: p >= 0 ? lineOf(clean, p) : 1, body: asText(o.comment), status: 'open', created: asText(o.created) };
    doc.comments = doc.comments.concat([withImages(comment, o.images)]);
    return { text: writeDocument(doc), id, matched };
  }

  function addRegionComment(text, opts) {
    const o = isRecord(opts) ? opts : {};
    const region = normalizeRegion(o.region);
    if (!region) throw new Error(BAD_REGION_MESSAGE);
    const doc = readForWriting(text);
    const id = nextCommentId(doc.comments);
    const line = typeof o.line === 'number' && o.line >= 1 ? Math.floor(o.line) : 1;
    const comment = { id, quote: asText(o.quote), line, body: asText(o.comment), status: 'open', created: asText(o.created), region };
    doc.comments = doc.comments.concat([withImages(comment, o.images)]);
    return { text: writeDocument(doc), id, matched: true };
  }

  // Applies change to every comment with this id (a copy); answers whether any was changed.
  function changeComments(doc, id, change) {
    let changed = false;
    doc.comments = doc.comments.map((c) => {
      if (!isRecord(c) || c.id !== id) return c;
      const next = change(Object.assign({}, c));
      if (next) changed = true;
      return next || c;
    });
    return changed;
  }

  function updateComment(text, id, patch) {
    const doc = readForWriting(text);
    changeComments(doc, asText(id), (c) => {
      Object.assign(c, isRecord(patch) ? patch : {});
      if (isRecord(patch) && Object.prototype.hasOwnProperty.call(patch, 'images')) {
        const images = normalizeImages(patch.images);
        if (images.length) c.images = images;
        else delete c.images;
      }
      return c;
    });
    return writeDocument(doc);
  }

  function removeComment(text, id) {
    const key = asText(id);
    const doc = readForWriting(text);
    doc.comments = doc.comments.filter((c) => !(isRecord(c) && c.id === key));
    doc.body = doc.body.split('<!--mc:' + key + '-->').join('').split('<!--/mc:' + key + '-->').join('');
    return writeDocument(doc);
  }

  function appendReply(c, reply) {
    c.replies = (Array.isArray(c.replies) ? c.replies : []).concat([reply]);
    return c;
  }

  function addReply(text, id, reply) {
    const doc = readForWriting(text);
    const r = normalizeReply(reply);
    if (!r.body && !r.images) return asText(text);
    changeComments(doc, asText(id), (c) => appendReply(c, r));
    return writeDocument(doc);
  }

  function addReplyToMany(text, ids, reply, patch) {
    const doc = readForWriting(text);
    const r = normalizeReply(reply);
    const wanted = new Set((Array.isArray(ids) ? ids : []).map(asText));
    for (const id of wanted) {
      changeComments(doc, id, (c) => Object.assign(r.body ? appendReply(c, r) : c, isRecord(patch) ? patch : {}));
    }
    return writeDocument(doc);
  }

  function updateReply(text, id, index, patch) {
    const doc = readForWriting(text);
    const i = Number(index);
    const changed = changeComments(doc, asText(id), (c) => {
      if (!Array.isArray(c.replies) || !Number.isInteger(i) || i < 0 || i >= c.replies.length) return null;
      const merged = Object.assign({}, isRecord(c.replies[i]) ? c.replies[i] : {}, isRecord(patch) ? patch : {});
      const next = normalizeReply(merged);
      if (asText(merged.edited)) next.edited = asText(merged.edited);
      c.replies = c.replies.slice();
      c.replies[i] = next;
      return c;
    });
    return changed ? writeDocument(doc) : asText(text);
  }

  const TovraComments = {
    MARKER_RE,
    OPEN_MARKER_RE,
    MAX_IMAGES,
    BROKEN_BLOCK_MESSAGE,
    parseDocument,
    readDocument,
    holdsUnreadBlock,
    writeDocument,
    serializeDocument,
    stripMarkers,
    markersToHtml,
    nextCommentId,
    findNth,
    lineOf,
    addComment,
    addRegionComment,
    normalizeRegion,
    normalizeImages,
    updateComment,
    removeComment,
    addReply,
    addReplyToMany,
    updateReply,
  };

  root.TovraComments = TovraComments;
  if (typeof module === 'object' && module.exports) module.exports = TovraComments;
})(typeof window !== 'undefined' ? window : globalThis);

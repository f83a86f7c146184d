// TovraDocBody: a long Markdown body that holds, as elements, only the parts near the view. The
// text is cut into parts of whole blocks by a pass that reads where the blocks are and nothing
// more; a part far from the view is a blank of its remembered (or, until it was shown, estimated)
// height, so the scroll bar has the document's length. A part is parsed, sanitised, highlighted and
// put in as it nears the view, and taken out again, its height remembered, once it is far; what
// changes height above the view moves the scroll position by as much, so the reader's place stays.
// Whatever works on the whole document (find, the table of contents, anchors, comments, copying,
// printing) asks this module for the parts it needs and brings them in.
/* global TovraBlockMap, TovraSlicedLexer, TovraSlicedRender */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Below this a body is drawn whole: a few screens cost less than keeping track of them.
  const WINDOWED_MIN_CHARS = 64 * 1024;
  // Parts are put in while within this many view heights of the view, and taken out beyond KEEP.
  const NEAR_SCREENS = 1.5;
  const KEEP_SCREENS = 4;
  // Parts taken out keep their elements (highlighting, folds, drawn diagrams) up to this many; the
  // ones left longest are let go and drawn again from the text when they come back.
  const KEPT_OUT_PARTS = 48;
  // A task of putting parts in gives the page back after this long.
  const TASK_BUDGET_MS = 30;
  // While the page is idle, this many parts on each side of those in the body are drawn ahead, a
  // step at a time (see beginDraw), in tasks given back after this long: one that comes near is
  // then only put in, which leaves a frame time to spare.
  const AHEAD_PARTS = 3;
  const AHEAD_TASK_MS = 8;
  // An update waits for a frame at most this long.
  const UPDATE_WAIT_MAX_MS = 50;
  // The pass over the text reads this much per task.
  const PASS_TASK_MS = 12;
  // Until parts have been measured: the height of one line of text and of a blank line between
  // blocks, and how many characters a line holds before it wraps.
  const LINE_PX = 24;
  const GAP_PX = 12;
  const WRAP_CHARS = 100;
  // The text the whole body's height is estimated from is read this much at a time.
  const ESTIMATE_STEP_CHARS = 256 * 1024;
  // A list or table longer than this many items or rows, or characters, comes in as runs of them,
  // each under its own list or table element, so that only the runs near the view are drawn.
  const RUN_ITEMS = 100;
  const RUN_CHARS = 8 * 1024;
  // A shorter body is windowed too when it has this many lines: one long list or table is dear.
  const WINDOWED_MIN_LINES = 2000;
  // The first part is read from this much of the text: enough for a screen, and drawn in the time
  // a short document takes.
  const FIRST_PART_CHARS = 4 * 1024;
  // A table drawn in runs has its columns' widths settled from this many of its first rows.
  const WIDTH_ROWS = 50;
  // The engine lays nothing out taller than 2^25 px, and works some lengths out in single
  // precision, exact to a fraction of a pixel only below 2^23: a longer body grows out of its box
  // and moves the rest of the window. The blanks of the parts out of the body are shrunk by one
  // factor so that the body stays under this many CSS pixels, below 2^23 at the largest zoom too.
  const MAX_BODY_PX = 3000000;
  // A blank this tall or taller tells the content zoom (see zoom()).
  const ZOOM_FROM_BLANK_PX = 1000;
  // A kept place that moved less than this did not move: what remains is the layout's rounding.
  const PLACE_UNMOVED_PX = 0.01;
  const HEADINGS = /^h[1-6]$/;
  const HEADING_SELECTOR = 'h1, h2, h3, h4, h5, h6';

  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  let current = null;
  // The heights the last body gave its parts, by the text of each, and its whole height: the same
  // document drawn again (after an edit, a reload, the source editor) takes them over, so its
  // length and the reader's place are the same from its first part on.
  let remembered = { heights: new Map(), total: 0 };
  // Where the reader was in the last body stopped, for the body that replaces it (see place()).
  let lastPlace = null;

  // A part's text is found among the heights remembered by its length and its ends, then compared
  // whole: a key of the whole text would have every part read through, tens of milliseconds for a
  // long body, in the task that takes that body away for the next one.
  function heightKey(text) {
    return text.length + ':' + text.slice(0, 32) + '\u0000' + text.slice(-32);
  }

  function rememberedHeight(text) {
    const known = remembered.heights.get(heightKey(text));
    const same = known && known.find((entry) => entry.text === text);
    return same ? same.height : undefined;
  }

  // The body's own changes are what drawing it would have done: a body kept for its tab stays kept.
  function quietly(change) {
    const cache = root.TovraBodyCache;
    return cache && typeof cache.quietly === 'function' ? cache.quietly(change) : change();
  }

  function suits(body) {
    const text = String(body);
    if (text.length >= WINDOWED_MIN_CHARS) return true;
    let lines = 0;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
      lines += 1;
      if (lines >= WINDOWED_MIN_LINES) return true;
    }
    return false;
  }

  // Widths in percent for a table's columns, from the length of the text in its header and first
  // rows: every run of the table gets the same, whichever is drawn first.
  function columnWidths(table) {
    const longest = table.header.map((cell) => cell.text.length);
    for (const row of table.rows.slice(0, WIDTH_ROWS)) {
      row.forEach((cell, i) => { if (i < longest.length) longest[i] = Math.max(longest[i], cell.text.length); });
    }
    const weights = longest.map((n) => Math.min(40, Math.max(3, n)));
    const sum = weights.reduce((a, b) => a + b, 0);
    return weights.map((w) => (100 * w / sum).toFixed(2) + '%');
  }

  // The pieces of a run of block tokens starting at `start`: each long list or table cut into runs
  // of items or rows ({ start, end, tokens, run }), what lies between them kept together. A list or
  // table the pass cut short goes on in the tokens of later calls: `state.open` holds it meanwhile,
  // and `state.loosened` gets each list found spaced only after runs of it were made.
  function cutLongBlocks(tokens, start, state = { open: null, loosened: [] }) {
    const pieces = [];
    let at = start;
    let plain = null;
    const flush = () => {
      if (plain) pieces.push(plain);
      plain = null;
    };
    // A long block inside raw HTML that opens before it would be taken out of its element.
    const cuttable = !tokens.some((token) => token.type === 'html');
    for (const token of tokens) {
      const runs = cuttable || token.continued || token.continues ? runsOf(token, at, state) : null;
      const last = pieces[pieces.length - 1];
      if (runs) {
        // Blank lines alone go with the block's first run, as they would with any other block.
        if (plain && plain.tokens.every((before) => before.type === 'space')) {
          if (runs.length > 0) runs[0].start = plain.start;
          else state.open.carry.start = plain.start;
          plain = null;
        }
        flush();
        pieces.push(...runs);
      } else if (!plain && last && last.run && token.type === 'space') {
        // The blank lines after the block end its last run, which then ends at a line's start.
        last.end += token.raw.length;
      } else {
        if (!plain) plain = { start: at, end: at, tokens: [], run: null };
        plain.tokens.push(token);
        plain.end = at + token.raw.length;
      }
      at += token.raw.length;
    }
    flush();
    return pieces;
  }

  // A tight list's tokens made as the library makes a loose list's: paragraphs in its items, and a
  // task's box inside the first of them.
  function loosen(list) {
    list.loose = true;
    for (const item of list.items) {
      item.loose = true;
      for (const token of item.tokens) if (token.type === 'text') token.type = 'paragraph';
      const [box, first] = item.tokens;
      if (box && box.type === 'checkbox' && first && first.type === 'paragraph' && first.tokens) {
        item.tokens.shift();
        first.raw = box.raw + first.raw;
        first.text = box.raw + first.text;
        first.tokens.unshift(box);
      }
    }
  }

  // Runs of a long list's items or a long table's rows, or null for any other block. Every run of
  // one block has its `block`: what they share, the same object for them all. A block cut short
  // keeps its last run open for the items that follow, so that its runs are those of the block
  // read whole.
  function runsOf(token, start, state) {
    let lengths;
    let prefix = '';
    const goesOn = token.continued ? state.open : null;
    let shared = goesOn ? goesOn.shared : null;
    const long = (count) => count > RUN_ITEMS || token.continued || token.continues;
    if (token.type === 'list' && long(token.items.length)) {
      lengths = token.items.map((item) => item.raw.length);
      if (!shared) shared = { kind: 'list', ordered: token.ordered, first: token.start === '' ? 1 : Number(token.start), loose: token.loose };
      else if (token.loose && !shared.loose) {
        shared.loose = true;
        state.loosened.push(shared);
      }
    } else if (token.type === 'table' && long(token.rows.length)) {
      const head = goesOn ? 0 : 2;
      const lines = token.raw.split('\n');
      let trailing = 0;
      while (lines.length > token.rows.length + head && lines[lines.length - 1] === '') {
        lines.pop();
        trailing += 1;
      }
      if (lines.length !== token.rows.length + head) return null;
      if (!goesOn) prefix = lines[0] + '\n' + lines[1] + '\n';
      lengths = lines.slice(head).map((line, i, all) => line.length + (i < all.length - 1 ? 1 : 0));
      lengths[0] += prefix.length;
      lengths[lengths.length - 1] += trailing;
      if (!shared) shared = { kind: 'table', widths: columnWidths(token), prefix };
    } else {
      return null;
    }
    // The library leaves the line end after a list that ends the text in the list's own text.
    const sum = lengths.reduce((a, b) => a + b, 0);
    if (sum > token.raw.length || token.raw.slice(sum).trim() !== '') return null;
    lengths[lengths.length - 1] += token.raw.length - sum;
    const runs = [];
    let at = start;
    // The block's items before these, and those of them still in an open run.
    let before = goesOn ? goesOn.items : 0;
    const carry = goesOn && goesOn.carry;
    if (carry) {
      at = carry.from;
      before -= carry.lengths.length;
      lengths = carry.lengths.concat(lengths);
    }
    // Where the last run starts: its first item, and the place in the text of that item.
    let runFrom = 0;
    let runAt = at;
    for (let i = 0; i < lengths.length;) {
      const from = i;
      let chars = 0;
      while (i < lengths.length && i - from < RUN_ITEMS && (chars === 0 || chars + lengths[i] <= RUN_CHARS)) chars += lengths[i++];
      const run = Object.assign({ item: before + from, next: before + from > 0, more: false, block: shared }, shared);
      runs.push({ start: at, end: at + chars, tokens: [], run });
      runFrom = from;
      runAt = at;
      at += chars;
    }
    if (carry && runs.length > 0) runs[0].start = carry.start;
    for (const piece of token.continues ? runs : runs.slice(0, -1)) piece.run.more = true;
    state.open = null;
    if (token.continues) {
      state.open = { shared, items: before + lengths.length, carry: null };
      // A last run short of its items goes on with the next ones.
      if (lengths.length - runFrom < RUN_ITEMS) {
        const last = runs.pop();
        state.open.carry = { start: last.start, from: runAt, lengths: lengths.slice(runFrom) };
      }
    }
    return runs;
  }

  // The estimated height of `text` laid out, in CSS pixels.
  function estimateHeight(text) {
    return Math.max(LINE_PX, linesHeight(text, 0, text.length));
  }

  // The estimated height of the lines of `text` from `from` to `to`, a line's start and end.
  function linesHeight(text, from, to) {
    let px = 0;
    for (let at = from; at < to;) {
      let end = text.indexOf('\n', at);
      if (end < 0 || end > to) end = to;
      const length = end - at;
      px += length === 0 ? GAP_PX : LINE_PX * Math.ceil(length / WRAP_CHARS);
      at = end + 1;
    }
    return px;
  }

  // Positions of line starts, found forwards only: the pass meets the parts in order.
  function lineStarts(text) {
    let line = 0;
    let at = 0;
    // The first "\r" from `at` on, -1 once there is none: looked for again only when passed, so a
    // text without one is not read to its end at every line.
    let cr = -2;
    return (wanted) => {
      while (line < wanted) {
        let next = text.indexOf('\n', at);
        if (cr !== -1 && cr < at) cr = text.indexOf('\r', at);
        if (cr >= 0 && (next < 0 || cr < next)) next = text[cr + 1] === '\n' ? cr + 1 : cr;
        if (next < 0) return text.length;
        at = next + 1;
        line += 1;
      }
      return at;
    };
  }

  function newlinesIn(text, from, to) {
    let n = 0;
    for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) n += 1;
    return n;
  }

  // The headings of a part's tokens: { level, part, n, text }, the n-th heading of part `part`.
  // Their text as drawn is read from the source only when asked for: a table of contents of a
  // document of many thousand headings draws only the rows in its view.
  function headingsOf(doc, tokens, part) {
    const out = [];
    for (const token of tokens) {
      if (!token || token.type !== 'heading') continue;
      const source = token.text;
      let text = null;
      out.push({
        level: token.depth, part, n: out.length,
        get text() {
          if (text === null) text = textNodesOfMarkup(doc, marked.parseInline(source)).join('');
          return text;
        },
      });
    }
    return out;
  }

  // Elements whose text is not read, and the text nodes of markup read in an inert template.
  // Elements that take Home and End for themselves.
  const EDITABLE = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
  const UNREAD = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'TITLE', 'TEXTAREA']);
  function textNodesOfMarkup(doc, html) {
    const template = doc.createElement('template');
    template.innerHTML = html;
    return textNodesUnder(doc, template.content);
  }

  function textNodesUnder(doc, node) {
    const out = [];
    const walker = doc.createTreeWalker(node, root.NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      let hidden = false;
      for (let up = text.parentNode; up && up !== node; up = up.parentNode) {
        if (UNREAD.has(up.nodeName)) {
          hidden = true;
          break;
        }
      }
      if (!hidden) out.push(text.data);
    }
    return out;
  }

  // What a drawn text may hold otherwise than as the text has it: ASCII punctuation (markup and
  // its escapes), white space and control characters (lines joined or stripped, what the HTML
  // parser drops or replaces). Outside raw HTML and character references nothing else is taken out
  // or put in, so a run of any other characters that is drawn stands in the text as written.
  const BREAKS = /[\s!-/:-@[-`{-~\u0000-\u001f\u007f\ufffd]+/;
  // Lower case that does not depend on the characters around: a final sigma reads as any other.
  const fold = (text) => text.toLowerCase().replace(/\u03c2/g, '\u03c3');

  // The runs `query` holds between breaks, as mayHold() looks for them.
  function queryRuns(query) {
    return fold(query).split(BREAKS).filter(Boolean);
  }

  // Whether the drawn text of `source`, a piece of the parsed text, may hold a text whose runs
  // are `runs`, ignoring case; false only where it cannot. A character reference may stand for
  // any character, so a piece holding one is always read. Raw HTML that the sanitiser takes out
  // joins the texts around it: a run may then begin before a "<" and go on after the markup, so its
  // first characters stand before a "<" in the text.
  function mayHold(source, runs) {
    if (runs.length === 0 || source.includes('&')) return true;
    const text = fold(source);
    const markup = text.includes('<');
    return runs.every((run) => text.includes(run) || (markup && beginsBeforeMarkup(text, run)));
  }

  function beginsBeforeMarkup(text, run) {
    for (let n = 1; n < run.length; n++) if (text.includes(run.slice(0, n) + '<')) return true;
    return false;
  }

  // `viewer` shows the body; `source` holds the texts: `body` (the document without its comment
  // block and byte-order mark), `markedInput` (the body as parsed: comment markers made marks) and
  // `offset` (where the body starts in the document). `steps`:
  //   isCurrent()            whether the viewer still shows this body
  //   parse(tokens, start, text)  the HTML of tokens that start at `start` of the parsed text,
  //                          `text` as far as it is read (line breaks made "\n")
  //   clean(html)            the same sanitised
  //   keepsTexts(holder)     whether clean() of the markup parsed as holder's children keeps its texts
  //   highlight(code)        highlights one code element (a pre's): each of a part's, once prepared
  //   prepare(holder, blocks, part)  readies freshly drawn elements before they go in; may answer a
  //                          function to run once they are in the page (diagrams are drawn there)
  //   inserted(element)      after a part's elements went in, for each of them
  function open(viewer, source, steps) {
    if (current) current.stop();
    // Where the reader was in the body this one replaces: a scroll position alone would not find
    // the same place again once blanks are laid at another factor.
    let carried = lastPlace && lastPlace.viewer === viewer ? lastPlace.place : null;
    lastPlace = null;
    const doc = viewer.ownerDocument;
    const { body, markedInput, offset } = source;
    const slicer = TovraSlicedLexer.createSlicer(marked, markedInput, marked.defaults, {
      blocksOnly: true, first: FIRST_PART_CHARS, cutLong: WIDTH_ROWS,
    });
    // The text a part is parsed from (line breaks made "\n"), read as far as the pass has.
    const textOf = (part) => slicer.source.slice(part.start, part.end);
    const bodyLineAt = lineStarts(body);
    const parts = [];
    const keptOut = [];
    const arrived = []; // parts put in since their elements were last set up
    const gaps = new Map(); // first part of a run of absent parts -> its blank
    // While the pass has not read the whole text, the length the parts not yet read will take
    // stands at the end: as the same document measured before, or as estimated from the text, so
    // that the scroll bar's end, and End, are the document's end from the first screen on.
    const tail = doc.createElement('div');
    tail.className = 'doc-gap';
    tail.setAttribute('aria-hidden', 'true');
    let inherited = null;
    let holdingLength = false;
    let passDone = false;
    let holdingAll = false;
    let stopped = false;
    let frameQueued = false;
    // The estimated height of the text up to `at`, read a step at a time as the pass goes, so that
    // no task reads the whole of a long text.
    const ahead = { at: 0, px: 0 };
    let partsEstimate = 0; // the estimated heights of the parts cut so far
    let measuredRatio = 1; // measured height per estimated height, learned from the parts shown
    let measuredSum = 0;
    let estimatedSum = 0;
    const listeners = new Set();
    const movedListeners = new Set();
    const hasLayout = typeof root.IntersectionObserver === 'function';
    // How far down the view reached over the body this one replaces, read before anything changes:
    // a read of the layout between taking that body out and putting the tail in would pull the
    // view up to the first part's end.
    const viewHeight = hasLayout ? viewer.clientHeight : 0;
    const keptBottom = hasLayout ? viewer.scrollTop + viewHeight : 0;
    let carriedFrom = null; // the scroll position the carried place is taken from
    let resolveReady;
    const ready = new Promise((resolve) => { resolveReady = resolve; });

    function live() {
      return !stopped && steps.isCurrent();
    }

    // ---- geometry (CSS pixels of the body's content, from its top)

    // The content zoom. A blank is as tall as its style says times the zoom, and the tallest gives
    // it most exactly: the viewer's own height is rounded to whole pixels, which is off by enough
    // to move what lies a million pixels down by tens of them, and by another amount at every
    // scroll position (a place corrected for it would be corrected again, for ever).
    function zoom() {
      let tallest = null;
      let px = 0;
      for (const blank of [...gaps.values(), tail]) {
        const height = parseFloat(blank.style.height) || 0;
        if (height > px && blank.parentNode === viewer) {
          px = height;
          tallest = blank;
        }
      }
      const laid = tallest && px >= ZOOM_FROM_BLANK_PX ? tallest.getBoundingClientRect().height : 0;
      if (laid > 0) return laid / px;
      const height = viewer.offsetHeight;
      const rect = viewer.getBoundingClientRect().height;
      return height > 0 && rect > 0 ? rect / height : 1;
    }

    function heightOf(part) {
      return part.height !== null ? part.height : part.estimate * measuredRatio;
    }

    // The factor the blanks of absent parts and the tail are laid out at, set by syncGaps().
    let blankScale = 1;

    // The height a part takes in the body as it stands: its own when shown, its blank's share else.
    function laidHeight(part) {
      return part.shown ? heightOf(part) : heightOf(part) * blankScale;
    }

    // An element laid out in the body: one hidden while a block editor stands for it has no box,
    // and its rectangle would put its part at the top of the view.
    function laidOut(node) {
      return node.nodeType === 1 && node.getClientRects().length > 0;
    }

    function nodesTop(nodes, z, viewerTop) {
      const first = nodes.find(laidOut);
      return first ? (first.getBoundingClientRect().top - viewerTop) / z + viewer.scrollTop : null;
    }

    // Each part's top and height as laid out now.
    function layout() {
      const z = zoom();
      const viewerTop = viewer.getBoundingClientRect().top;
      const out = new Array(parts.length);
      let y = 0;
      for (let i = 0; i < parts.length; i++) {
        const part = parts[i];
        if (part.shown) {
          const top = nodesTop(part.nodes, z, viewerTop);
          if (top !== null) y = top;
        } else if (gaps.has(i)) {
          y = (gaps.get(i).getBoundingClientRect().top - viewerTop) / z + viewer.scrollTop;
        }
        out[i] = { top: y, height: laidHeight(part) };
        y += laidHeight(part);
      }
      // A shown part's height is what lies between its top and the next part's.
      for (let i = 0; i < parts.length; i++) {
        if (!parts[i].shown) continue;
        const next = i + 1 < parts.length ? out[i + 1].top : null;
        const end = next !== null && (parts[i + 1].shown || gaps.has(i + 1)) ? next : lastBottom(parts[i], z, viewerTop);
        if (end !== null) out[i].height = Math.max(0, end - out[i].top);
      }
      return out;
    }

    function lastBottom(part, z, viewerTop) {
      const last = part.nodes.slice().reverse().find(laidOut);
      return last ? (last.getBoundingClientRect().bottom - viewerTop) / z + viewer.scrollTop : null;
    }

    function remember(part, height) {
      if (!(height > 0)) return;
      if (part.height === null) {
        measuredSum += height;
        estimatedSum += part.estimate;
        if (estimatedSum > 0) measuredRatio = measuredSum / estimatedSum;
      }
      part.height = height;
    }

    // ---- the elements of the body

    function firstNodeAfter(index) {
      for (let i = index + 1; i < parts.length; i++) {
        if (parts[i].shown) return parts[i].nodes[0] || null;
        if (gaps.has(i)) return gaps.get(i);
      }
      return null;
    }

    // One blank per run of absent parts, as tall as the run.
    function syncGaps() {
      const rest = tailHeight();
      let shownPx = 0;
      let absentPx = 0;
      for (const part of parts) {
        if (part.shown) shownPx += heightOf(part);
        else absentPx += heightOf(part);
      }
      // One factor for every blank keeps the order of scroll positions and parts as it is.
      const outside = absentPx + rest;
      blankScale = shownPx + outside > MAX_BODY_PX && outside > 0 ? Math.max(0, MAX_BODY_PX - shownPx) / outside : 1;
      const wanted = new Map();
      for (let i = 0; i < parts.length;) {
        if (parts[i].shown) {
          i += 1;
          continue;
        }
        let j = i;
        let height = 0;
        while (j < parts.length && !parts[j].shown) height += laidHeight(parts[j++]);
        wanted.set(i, { height, end: j });
        i = j;
      }
      for (const [start, gap] of gaps) {
        if (!wanted.has(start)) {
          gap.remove();
          gaps.delete(start);
        }
      }
      for (const [start, run] of wanted) {
        let gap = gaps.get(start);
        if (!gap) {
          gap = doc.createElement('div');
          gap.className = 'doc-gap';
          gap.setAttribute('aria-hidden', 'true');
          gaps.set(start, gap);
        }
        const px = run.height.toFixed(2) + 'px';
        if (gap.style.height !== px) gap.style.height = px;
        const before = run.end < parts.length ? parts[run.end].nodes[0] : tailOrNull();
        if (gap.parentNode !== viewer || gap.nextSibling !== before) viewer.insertBefore(gap, before);
      }
      syncTail(rest);
    }

    function tailOrNull() {
      return tail.parentNode === viewer ? tail : null;
    }

    // The height of the text not read yet, before it is scaled as the blanks are.
    function tailHeight() {
      if (passDone) return 0;
      if (inherited) {
        let known = 0;
        for (const part of parts) known += heightOf(part);
        return Math.max(0, inherited.total - known);
      }
      if (ahead.at === 0) estimateAhead();
      // Until the whole text is read, the rest stands at the height per character of what was.
      const whole = ahead.at >= markedInput.length ? ahead.px : ahead.px * (markedInput.length / ahead.at);
      return Math.max(0, whole - partsEstimate) * measuredRatio;
    }

    // Read from the text as given, whose line breaks may still be "\r\n": what they add to the
    // lines' lengths does not change an estimate.
    function estimateAhead() {
      if (ahead.at >= markedInput.length) return;
      const line = markedInput.indexOf('\n', Math.min(markedInput.length, ahead.at + ESTIMATE_STEP_CHARS));
      const end = line < 0 ? markedInput.length : line + 1;
      ahead.px += linesHeight(markedInput, ahead.at, end);
      ahead.at = end;
    }

    function syncTail(unscaled) {
      let rest = unscaled * blankScale;
      // Until the parts at the place kept have come in, the body is never shorter than the view
      // reaches: an estimate short of the height a changed part had would pull the view up.
      if (holdingLength) {
        let known = 0;
        for (const part of parts) known += laidHeight(part);
        rest = Math.max(rest, keptBottom - known);
      }
      rest = Math.round(rest);
      if (rest <= 0) {
        tail.remove();
        return;
      }
      const px = rest + 'px';
      if (tail.style.height !== px) tail.style.height = px;
      if (tail.parentNode !== viewer || tail.nextSibling) viewer.appendChild(tail);
    }

    function rememberHeights() {
      if (parts.length === 0) return;
      const heights = new Map();
      let total = 0;
      // Estimates too: the same text drawn again is then laid out exactly as this one was.
      for (const part of parts) {
        const text = textOf(part);
        const key = heightKey(text);
        if (!heights.has(key)) heights.set(key, []);
        heights.get(key).push({ text, height: heightOf(part) });
        total += heightOf(part);
      }
      remembered = { heights, total: passDone ? total : Math.max(total, inherited ? inherited.total : 0) };
    }

    // The HTML of a part as the whole body would hold it. A run of a long list or table is lexed
    // as a list or table of its own: with the whole list's numbering and spacing, a table's later
    // runs with its header, which shapeRun() then takes out again.
    function partHtml(part) {
      const run = part.run;
      const prefix = run && run.kind === 'table' && run.next ? run.prefix : '';
      const tokens = slicer.lexPiece(prefix + textOf(part));
      const list = run && run.kind === 'list' ? tokens.find((token) => token.type === 'list') : null;
      if (list) {
        // A blank line anywhere in the list spaces all its items; a run without one reads tight.
        if (run.block.loose && !list.loose) loosen(list);
        if (run.ordered) list.start = run.first + run.item;
      }
      return steps.parse(tokens, part.start - prefix.length, slicer.source);
    }

    // The texts of a part's text nodes as drawing it would make them, for find, without drawing
    // it: sanitised only where it holds raw HTML that the sanitiser would change more than the
    // attributes of (nothing else of marked's own markup changes), its code highlighted only where
    // a hit may lie in it (highlighting splits texts), read in an inert document of its own, so no
    // picture loads.
    let inert = null;
    function drawnTexts(part, query, runs) {
      const prefix = part.run && part.run.kind === 'table' && part.run.next ? part.run.prefix : '';
      const html = part.run ? partHtml(part) : mayHoldHtml(part, runs);
      if (!inert) inert = doc.implementation.createHTMLDocument('');
      const holder = inert.createElement(viewer.localName);
      holder.innerHTML = html;
      if ((prefix + textOf(part)).includes('<')) {
        // Drawing parses the sanitiser's markup again, which joins texts that came out side by side.
        if (typeof steps.keepsTexts === 'function' && steps.keepsTexts(holder)) holder.normalize();
        else holder.innerHTML = steps.clean(html);
      }
      shapeRun(holder, part);
      if (typeof steps.highlight === 'function') {
        const needle = query.toLowerCase();
        for (const code of holder.querySelectorAll('pre > code')) {
          const lower = code.textContent.toLowerCase();
          if (lower.includes(needle) || lower.length !== code.textContent.length) steps.highlight(code);
        }
      }
      return textNodesUnder(inert, holder);
    }

    // A part's HTML as partHtml() gives it, but of its blocks that may hold `runs` alone: without
    // raw HTML each block's texts are its own, so the others need no parsing.
    function mayHoldHtml(part, runs) {
      const text = textOf(part);
      if (text.includes('<') || text.includes('&')) return partHtml(part);
      return slicer.lexBlocks(text, (token) => mayHold(token.raw, runs))
        .map(({ token, at }) => steps.parse([token], part.start + at, slicer.source)).join('');
    }

    function shapeRun(container, part) {
      const run = part.run;
      if (!run) return;
      const element = container.querySelector(run.kind === 'list' ? 'ul, ol' : 'table');
      if (!element) return;
      element.classList.add('doc-run');
      if (run.next) element.classList.add('doc-run-next');
      if (run.more) element.classList.add('doc-run-more');
      if (run.kind !== 'table') return;
      if (run.next) {
        const head = element.querySelector('thead');
        if (head) head.remove();
      }
      const columns = doc.createElement('colgroup');
      for (const width of run.widths) {
        const column = doc.createElement('col');
        column.style.width = width;
        columns.appendChild(column);
      }
      element.insertBefore(columns, element.firstChild);
    }

    // A part is drawn in steps: its elements made and readied (beginDraw), then each of its code
    // blocks highlighted, then its nodes taken (finishDraw). In a frame that needs it they follow
    // one another at once (drawPart); parts a little beyond the body are drawn ahead a step per task.
    function beginDraw(part) {
      const html = steps.clean(partHtml(part));
      const holder = doc.createElement(viewer.localName);
      holder.innerHTML = html;
      shapeRun(holder, part);
      const bodyText = body.slice(part.bodyStart, part.bodyEnd);
      const shift = part.bodyStart + offset;
      // A table's later runs are rows without their header, which read alone as a paragraph.
      const rows = part.run && part.run.kind === 'table' && part.run.next;
      const blocks = TovraBlockMap.computeBlocks(bodyText).map((block) => Object.assign({}, block, {
        start: block.start + shift, end: block.end + shift,
      }, rows ? { type: 'table', editable: false } : {}));
      const after = steps.prepare(holder, blocks, part);
      const codes = typeof steps.highlight === 'function' ? Array.from(holder.querySelectorAll('pre > code')) : [];
      return { holder, codes, after: typeof after === 'function' ? after : null };
    }

    function finishDraw(part, drawing) {
      for (const code of drawing.codes.splice(0)) steps.highlight(code);
      part.nodes = Array.from(drawing.holder.childNodes);
      part.linksKnown = slicer.labels.length;
      part.drawing = null;
      return drawing.after;
    }

    function drawPart(part) {
      return finishDraw(part, part.drawing || beginDraw(part));
    }

    // The first part put in, the first of all, replaces the body before this one; every later
    // part, the first again too once all were taken out, goes among the blanks.
    let replacedBefore = false;
    function putIn(part) {
      let after = null;
      if (!part.nodes) after = drawPart(part);
      else {
        const kept = keptOut.indexOf(part);
        if (kept >= 0) keptOut.splice(kept, 1);
        // Drawn ahead: what runs once its elements are in the page runs now.
        after = part.after;
        part.after = null;
      }
      const fragment = doc.createDocumentFragment();
      for (const node of part.nodes) fragment.appendChild(node);
      if (!replacedBefore) {
        // The body it replaces goes in the same step, so the scroll position has somewhere to stay.
        replacedBefore = true;
        viewer.replaceChildren(fragment);
      } else {
        viewer.insertBefore(fragment, firstNodeAfter(part.index) || tailOrNull());
      }
      part.shown = true;
      arrived.push(part);
      return after;
    }

    function takeOut(part) {
      for (const node of part.nodes) if (node.parentNode) node.parentNode.removeChild(node);
      part.shown = false;
      keep(part);
    }

    function keep(part) {
      keptOut.push(part);
      while (keptOut.length > KEPT_OUT_PARTS) forget(keptOut.shift());
    }

    function forget(part) {
      part.nodes = null;
      part.after = null;
    }

    // The engine keeps the scroll position in whole pixels: the place this module last set, to the
    // fraction, while the reader has not scrolled since, so that corrections do not add up.
    let intended = null;
    function scrollPosition() {
      const top = viewer.scrollTop;
      return intended && intended.set === top ? intended.wanted : top;
    }

    // Changes the body through `change()` with the reader's place kept: the part at the top of the
    // view, and how far into it the view begins, are the same afterwards.
    function keepingPlace(change) {
      return quietly(() => placeKept(change));
    }

    // A reader at the end of the body (End, Ctrl+End, the scroll bar dragged down) stays there
    // while the parts read and measured later take the estimate's place.
    function atEnd() {
      return hasLayout && viewer.scrollTop > 0 && viewer.scrollTop + viewer.clientHeight >= viewer.scrollHeight - 1;
    }

    function placeKept(change) {
      const wasAtEnd = atEnd();
      const before = hasLayout ? layout() : null;
      let anchor = null;
      if (before) {
        const top = scrollPosition();
        const bottom = top + viewer.clientHeight;
        // A shown part in the view holds its place best: the estimate of a part not shown changes
        // as other parts are measured, and would move what lies below it.
        for (let i = 0; i < parts.length; i++) {
          if (before[i].top + before[i].height <= top) continue;
          if (before[i].top >= bottom && anchor) break;
          // Into a blank, the way is kept as the text's own length, whatever factor it is laid at.
          const into = top - before[i].top;
          const laid = parts[i].shown || !(blankScale > 0) || into <= 0 ? 1 : blankScale;
          if (!anchor || parts[i].shown) anchor = { index: i, into: into / laid, from: top };
          if (parts[i].shown) break;
        }
      }
      const result = change(before);
      syncGaps();
      if (hasLayout) {
        const after = layout();
        for (let i = 0; i < parts.length; i++) if (parts[i].shown) remember(parts[i], after[i].height);
        syncGaps();
        if (wasAtEnd) {
          viewer.scrollTop = viewer.scrollHeight;
          intended = null;
        } else if (anchor) {
          const settled = layout()[anchor.index];
          const laid = parts[anchor.index].shown || anchor.into <= 0 ? 1 : blankScale;
          const wanted = settled.top + Math.min(anchor.into * laid, settled.height);
          const moved = wanted - anchor.from;
          // Nothing above moved: the view is left alone, for a write would end the engine's own
          // animated scroll (Page Up, the wheel) on its first step.
          if (Math.abs(moved) > PLACE_UNMOVED_PX && Math.abs(viewer.scrollTop - wanted) >= 0.5) viewer.scrollTop = wanted;
          intended = { wanted, set: viewer.scrollTop };
          if (Math.abs(moved) >= 0.5) for (const listener of movedListeners) listener(moved);
        }
      }
      return result;
    }

    // ---- following the view

    // The next update runs before the next frame, or soon in any case: a page that is not being
    // drawn (nothing on it changed) may hold its frames back.
    function queueUpdate() {
      if (frameQueued || stopped) return;
      frameQueued = true;
      let fallback = 0;
      const run = () => {
        if (!frameQueued) return;
        frameQueued = false;
        clearTimeout(fallback);
        update();
      };
      fallback = setTimeout(run, UPDATE_WAIT_MAX_MS);
      if (typeof root.requestAnimationFrame === 'function') root.requestAnimationFrame(run);
    }

    // Puts in the absent parts near the view, nearest first, as many as a task's time allows, and
    // takes out the shown parts far from it. A body out of sight (no height) is left as it is.
    function update() {
      if (!live() || !hasLayout) return;
      const started = now();
      const afters = [];
      let more = false;
      keepingPlace((positions) => {
        const view = viewer.clientHeight;
        const top = viewer.scrollTop;
        const wanted = [];
        for (let i = 0; i < parts.length; i++) {
          const part = parts[i];
          const within = (screens) => view > 0 && positions[i].top < top + view * (1 + screens)
            && positions[i].top + positions[i].height > top - view * screens;
          const near = within(NEAR_SCREENS);
          const kept = view === 0 || within(KEEP_SCREENS);
          if (!part.shown && near) wanted.push({ part, distance: Math.abs(positions[i].top - top) });
          else if (part.shown && !kept && !part.pinned && !part.held && !holdingAll) takeOut(part);
        }
        wanted.sort((a, b) => a.distance - b.distance);
        for (const { part } of wanted) {
          if (now() - started >= TASK_BUDGET_MS) {
            more = true;
            break;
          }
          const after = putIn(part);
          if (after) afters.push(after);
        }
        if (!more && passDone) holdingLength = false;
      });
      runAfters(afters);
      if (more) queueUpdate();
      else drawAheadSoon();
    }

    // ---- drawing ahead

    let aheadTimer = 0;
    let drawingAhead = null; // the part drawn ahead last: one drawing left half done at most
    function drawAheadSoon() {
      if (aheadTimer || !passDone || !live()) return;
      aheadTimer = setTimeout(drawAhead, 0);
    }

    // The nearest part beside those in the body that has no elements yet, below before above.
    function nextAhead() {
      let first = -1;
      let last = -1;
      for (let i = 0; i < parts.length; i++) {
        if (!parts[i].shown) continue;
        if (first < 0) first = i;
        last = i;
      }
      if (first < 0) return null;
      for (let distance = 1; distance <= AHEAD_PARTS; distance++) {
        for (const index of [last + distance, first - distance]) {
          const part = parts[index];
          if (part && !part.shown && !part.nodes) return part;
        }
      }
      return null;
    }

    // An update due comes first: it asks again once it is done.
    function drawAhead() {
      aheadTimer = 0;
      if (!live() || frameQueued) return;
      const part = nextAhead();
      if (!part) return;
      const started = now();
      if (drawingAhead && drawingAhead !== part) drawingAhead.drawing = null;
      drawingAhead = part;
      if (!part.drawing) part.drawing = beginDraw(part);
      const { codes } = part.drawing;
      while (codes.length > 0 && now() - started < AHEAD_TASK_MS) steps.highlight(codes.shift());
      if (codes.length === 0) {
        part.after = finishDraw(part, part.drawing);
        keep(part);
      }
      drawAheadSoon();
    }

    // After parts went in: what runs once their elements are in the page.
    function runAfters(afters) {
      const came = arrived.splice(0);
      for (const after of afters) {
        const outcome = after();
        // A diagram drawn later changes its part's height: measured again with the place kept.
        if (outcome && typeof outcome.then === 'function') outcome.then(() => { if (live()) keepingPlace(() => {}); });
      }
      quietly(() => {
        for (const part of came) for (const node of part.nodes) if (node.nodeType === 1) steps.inserted(node);
      });
      for (const listener of listeners) listener();
    }

    const onScroll = () => queueUpdate();
    let resizer = null;

    // Home and End (with Ctrl or not) go to the body's top or end at once: the engine's animated
    // key scroll would be cut short by the place kept as parts come in on its way.
    function onKey(event) {
      if (event.defaultPrevented || event.altKey || event.shiftKey || event.metaKey) return;
      if (event.key !== 'Home' && event.key !== 'End') return;
      const target = event.target;
      const reading = target === viewer || target === doc.body
        || (viewer.contains(target) && !target.isContentEditable && !EDITABLE.has(target.nodeName));
      if (!reading || !live()) return;
      event.preventDefault();
      intended = null;
      viewer.scrollTop = event.key === 'Home' ? 0 : viewer.scrollHeight;
    }

    function attach() {
      viewer.addEventListener('scroll', onScroll, { passive: true });
      doc.addEventListener('keydown', onKey);
      if (typeof root.ResizeObserver === 'function') {
        resizer = new root.ResizeObserver(() => queueUpdate());
        resizer.observe(viewer);
      }
    }

    function detach() {
      viewer.removeEventListener('scroll', onScroll);
      doc.removeEventListener('keydown', onKey);
      if (resizer) resizer.disconnect();
      resizer = null;
    }

    // Without layout nothing tells what is near: every part is drawn, a task's worth at a time, and
    // all go in at once, after the first.
    async function drawEverything() {
      const afters = [];
      let since = now();
      for (const part of parts) {
        if (part.shown || part.nodes) continue;
        const after = drawPart(part);
        if (after) afters.push(after);
        if (now() - since >= TASK_BUDGET_MS) {
          await TovraSlicedRender.yieldToPage();
          if (!live()) return;
          since = now();
        }
      }
      quietly(() => {
        let fragment = doc.createDocumentFragment();
        for (const part of parts.concat([null])) {
          if (part && !part.shown) {
            for (const node of part.nodes) fragment.appendChild(node);
            part.shown = true;
            arrived.push(part);
          } else if (fragment.firstChild) {
            viewer.insertBefore(fragment, part ? part.nodes[0] || null : null);
            fragment = doc.createDocumentFragment();
          }
        }
        syncGaps();
      });
      runAfters(afters);
    }

    // ---- the pass over the text

    async function pass() {
      const html = TovraSlicedRender.openElements();
      let waiting = [];
      let line = 0;
      let lineAt = 0;
      let since = now();
      const cutting = { open: null, loosened: [] };
      // What of the first screen the parts put in so far fill, estimated, and the text they hold.
      let firstPx = 0;
      let firstChars = 0;
      // Set once the first screen is in: the page is given back at once, so that it is drawn
      // before the rest of the text is read.
      let firstIn = false;
      let firstDone = false;
      for (;;) {
        if (!live()) return false;
        const slice = slicer.next(html.closed);
        estimateAhead();
        // Once the first screen is in, the text is read ahead of the windows a step at a time.
        if (firstDone) slicer.readAhead();
        if (slice) {
          html.take(slice.tokens);
          waiting.push(slice);
        }
        // Blank lines alone would make a part without elements: they wait for the next block.
        const blank = waiting.every((waited) => waited.tokens.every((token) => token.type === 'space'));
        if (waiting.length > 0 && ((html.closed && !blank) || !slice)) {
          const pieces = cutLongBlocks(waiting.flatMap((s) => s.tokens), waiting[0].start, cutting);
          waiting = [];
          for (const piece of pieces) addPart(piece);
          for (const block of cutting.loosened.splice(0)) respace(block);
        }
        if (!slice) break;
        // Until the first screen is in, the page is not given back with part of it.
        if (firstIn || ((firstDone || parts.length === 0) && now() - since >= PASS_TASK_MS)) {
          firstIn = false;
          keepingPlace(() => {});
          queueUpdate();
          await TovraSlicedRender.yieldToPage();
          since = now();
        }
      }
      if (!live()) return false;
      passDone = true;
      finishLinks();
      keepingPlace(() => {});
      if (!hasLayout) await drawEverything();
      else update();
      return true;

      function addPart({ start, end, tokens, run }) {
        const parsed = slicer.source;
        const text = parsed.slice(start, end);
        line += newlinesIn(parsed, lineAt, start);
        const endLine = line + newlinesIn(parsed, start, end);
        lineAt = end;
        const part = {
          index: parts.length, start, end, run,
          bodyStart: bodyLineAt(line), bodyEnd: slicer.whole && end === parsed.length ? body.length : bodyLineAt(endLine),
          headings: headingsOf(doc, tokens, parts.length),
          estimate: estimateHeight(text),
          height: null, nodes: null, drawing: null, after: null, shown: false, pinned: false, linksKnown: 0, texts: null,
        };
        partsEstimate += part.estimate;
        line = endLine;
        const known = rememberedHeight(text);
        if (known !== undefined) part.height = known;
        // The same document as the body before: its measured length stands for the rest.
        if (part.index === 0 && known !== undefined) {
          inherited = remembered;
          holdingLength = true;
        }
        parts.push(part);
        if (carried && part.index === carried.index) goToCarried(part);
        if (!firstDone) {
          // The first screen goes in before the page is given back at all: the first part, and
          // the next ones while they are estimated shorter than the view (a heading, then the first
          // run of a long list). The first replaces the body before it in one step; the scroll
          // position is left where it was, which the same document drawn again fills at once.
          const after = quietly(() => {
            const drawn = putIn(part);
            syncGaps();
            return drawn;
          });
          runAfters(after ? [after] : []);
          if (carried && hasLayout) carriedFrom = viewer.scrollTop;
          firstPx += part.estimate;
          firstChars += end - start;
          if (firstPx >= viewHeight || firstChars >= FIRST_PART_CHARS) {
            firstDone = true;
            firstIn = true;
          }
        }
      }
    }

    // The reader's place in the body this one replaced, once its part is cut again: the same text,
    // or (the same document, its first part unchanged) the part of that number starting about
    // where it started, as an edit inside it or a little way above it leaves it (the cuts after an
    // edit move with the text by the edit's length). Not if the reader has moved since.
    function goToCarried(part) {
      const wanted = carried;
      carried = null;
      const same = textOf(part) === wanted.text
        || (inherited && Math.abs(part.start - wanted.start) < wanted.text.length / 4);
      if (!same || !hasLayout || viewer.scrollTop !== carriedFrom) return;
      syncGaps();
      const positions = layout();
      const target = positions[part.index].top + wanted.into * (part.shown ? 1 : blankScale);
      if (Math.abs(viewer.scrollTop - target) >= 0.5) viewer.scrollTop = target;
      intended = { wanted: target, set: viewer.scrollTop };
      carriedFrom = null;
      queueUpdate();
    }

    // The parts of a list drawn before a blank line further down was read, which spaces every
    // item of the list, drawn again spaced.
    function respace(block) {
      for (const part of parts) if (part.run && part.run.block === block) drawAgain(part);
    }

    // Parts drawn before a link definition later in the text are drawn again with it.
    function finishLinks() {
      for (const part of parts) {
        if (!part.nodes || part.linksKnown === slicer.labels.length) continue;
        if (!slicer.staleLinks({ start: part.start, end: part.end, linksKnown: part.linksKnown })) continue;
        drawAgain(part);
      }
    }

    // A part's elements made anew from its text: in the body at once when it is shown. A drawing
    // begun ahead from the old text is dropped.
    function drawAgain(part) {
      part.texts = null;
      part.drawing = null;
      if (!part.nodes) return;
      if (part.shown) {
        const after = keepingPlace(() => {
          takeOut(part);
          keptOut.splice(keptOut.indexOf(part), 1);
          forget(part);
          return putIn(part);
        });
        runAfters(after ? [after] : []);
      } else {
        keptOut.splice(keptOut.indexOf(part), 1);
        forget(part);
      }
    }

    // ---- what the rest of the page asks

    // Brings part `index` in at once, and keeps it while `pinned`.
    function bring(index, pinned = false) {
      const part = parts[index];
      if (!part) return [];
      if (pinned) {
        for (const other of parts) other.pinned = false;
        part.pinned = true;
      }
      if (!part.shown) {
        const afters = [];
        keepingPlace(() => {
          const after = putIn(part);
          if (after) afters.push(after);
        });
        runAfters(afters);
      }
      queueUpdate();
      return part.nodes;
    }

    function partOfBodyOffset(at) {
      const inBody = at - offset;
      let lo = 0;
      let hi = parts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (parts[mid].bodyStart <= inBody) lo = mid;
        else hi = mid - 1;
      }
      return parts.length > 0 ? lo : -1;
    }

    // The texts of a part's text nodes, in order, as they are or would be in the body.
    function textsOf(part) {
      if (part.nodes) {
        const out = [];
        for (const node of part.nodes) {
          if (node.nodeType === 3) out.push(node.data);
          else if (node.nodeType === 1 && !UNREAD.has(node.nodeName)) out.push(...textNodesUnder(doc, node));
        }
        return out;
      }
      if (!part.texts) part.texts = textNodesUnder(doc, markupOf(part));
      return part.texts;
    }

    // A part's markup read into an inert template: no image loads, no script runs, and nothing is
    // sanitised, which is the dear part of drawing.
    function markupOf(part) {
      const template = doc.createElement('template');
      template.innerHTML = partHtml(part);
      shapeRun(template.content, part);
      return template.content;
    }

    // The texts of a part's text nodes that may hold `query`, as they are or would be in the body:
    // none for a part whose text cannot hold it.
    let runsFor = { query: null, runs: [] };
    function foundTexts(part, query) {
      if (part.nodes) return textsOf(part);
      if (runsFor.query !== query) runsFor = { query, runs: queryRuns(query) };
      if (!mayHold(textOf(part), runsFor.runs)) return [];
      return drawnTexts(part, query, runsFor.runs);
    }

    // The texts of a part as textsOf() gives them, or null for a part out of the body that no
    // passage of `quote` can reach into. Parts meet at a break between blocks: a passage that
    // begins in a part holds the quote's first word there, one that ends in it its last word, and
    // one that goes on through it is longer than the part's text (and so, but for a part of little
    // else than markup, than its source).
    let endsFor = { quote: null, first: [], last: [] };
    function textsMeeting(part, quote) {
      if (part.nodes) return textsOf(part);
      if (endsFor.quote !== quote) {
        const words = quote.trim().split(/\s+/);
        endsFor = { quote, first: queryRuns(words[0]), last: queryRuns(words[words.length - 1]) };
      }
      const text = textOf(part);
      const meets = text.length <= 2 * quote.length || mayHold(text, endsFor.first) || mayHold(text, endsFor.last);
      return meets ? textsOf(part) : null;
    }

    // Reads, a task's worth at a time, the texts of the parts out of the body above the part that
    // `node` lies in that a passage of `quote` may reach into; that part stays in the body meanwhile.
    async function readMeetingBefore(node, quote) {
      const part = parts.find((p) => p.shown && p.nodes.some((n) => n === node || n.contains(node)));
      if (!part) return;
      const held = part.held;
      part.held = true;
      try {
        let since = now();
        for (let i = 0; i < part.index && live(); i++) {
          if (!parts[i].shown) textsMeeting(parts[i], quote);
          if (now() - since >= TASK_BUDGET_MS) {
            await TovraSlicedRender.yieldToPage();
            since = now();
          }
        }
      } finally {
        part.held = held;
      }
    }

    function stop() {
      if (!stopped) {
        rememberHeights();
        lastPlace = { viewer, place: instance.place() };
      }
      stopped = true;
      detach();
      if (current === instance) current = null;
    }

    const instance = {
      viewer,
      ready,
      live,
      get parts() {
        return parts;
      },
      get complete() {
        return passDone;
      },
      // Read whole, with the parts near the view in and nothing more to do until the view moves.
      get idle() {
        return passDone && !frameQueued;
      },
      // Every heading of the document (see headingsOf), the same objects every time.
      headings() {
        return parts.flatMap((part) => part.headings);
      },
      // The element of a heading that headings() gave, its part brought in.
      headingElement(heading) {
        const nodes = bring(heading.part, true);
        const found = [];
        for (const node of nodes) {
          if (node.nodeType !== 1) continue;
          if (HEADINGS.test(node.localName)) found.push(node);
          found.push(...node.querySelectorAll(HEADING_SELECTOR));
        }
        return found[heading.n] || found[found.length - 1] || null;
      },
      // The element `find(viewer)` finds once the part that may hold it is in: parts whose text
      // holds `key` are brought in, in order, until it is found.
      reach(key, find) {
        const found = find(viewer);
        if (found) return found;
        for (const part of parts) {
          if (part.shown || !textOf(part).includes(key)) continue;
          bring(part.index, true);
          const there = find(viewer);
          if (there) return there;
        }
        return null;
      },
      bring,
      // `node` goes into the body just before `element`, a top-level element of a part in the
      // body, and `change()` is made once it is there, the reader's place kept. It is one of the
      // part's nodes from then on, and the part stays in the body until withdraw(node): a block
      // editor must neither be left behind when its part goes out nor go out while it is open.
      addBefore(element, node, change = () => {}) {
        const part = parts.find((p) => p.shown && p.nodes.includes(element));
        if (!part) return false;
        keepingPlace(() => {
          element.before(node);
          part.nodes.splice(part.nodes.indexOf(element), 0, node);
          change();
        });
        part.held = true;
        return true;
      },
      // `node` out of the body again, with `change()`; its part may go out once far from the view.
      withdraw(node, change = () => {}) {
        const part = parts.find((p) => p.nodes && p.nodes.includes(node));
        if (!part) {
          change();
          node.remove();
          return;
        }
        keepingPlace(() => {
          change();
          node.remove();
          part.nodes.splice(part.nodes.indexOf(node), 1);
        });
        part.held = false;
        queueUpdate();
      },
      partOfBodyOffset,
      textsOf,
      textsMeeting,
      readMeetingBefore,
      // The text part `index` is parsed from, comment highlights made marks.
      sourceOf: (index) => textOf(parts[index]),
      // A part's top-level nodes: its elements when it has them, in the body or not, else those of
      // its markup, read anew each time.
      nodesOf(index) {
        const part = parts[index];
        return part.nodes || Array.from(markupOf(part).childNodes);
      },
      foundTexts,
      isShown: (index) => Boolean(parts[index] && parts[index].shown),
      // Every part in the body, and kept there until release(), for what needs all of it at once
      // (printing, reading aloud).
      holdAll() {
        holdingAll = true;
        const afters = [];
        keepingPlace(() => {
          for (const part of parts) {
            if (part.shown) continue;
            const after = putIn(part);
            if (after) afters.push(after);
          }
        });
        runAfters(afters);
      },
      release() {
        holdingAll = false;
        queueUpdate();
      },
      // Where the view begins: in which part (its index, start and text) and how far into it, in
      // the part's own pixels; null unless it begins in a part in the body, the reader not at the end.
      place() {
        if (!hasLayout || stopped || parts.length === 0 || atEnd()) return null;
        const top = scrollPosition();
        const positions = layout();
        for (let i = 0; i < parts.length; i++) {
          if (positions[i].top + positions[i].height <= top) continue;
          const part = parts[i];
          if (!part.shown || !part.nodes.some((node) => node.parentNode === viewer)) return null;
          return { index: i, start: part.start, text: textOf(part), into: top - positions[i].top };
        }
        return null;
      },
      // The whole body's text as a copy of it drawn whole gives it.
      copiedText() {
        const copy = root.TovraCopiedText.writer();
        parts.forEach((part) => copy.add(instance.nodesOf(part.index)));
        return copy.text();
      },
      // `listener()` runs after parts came in; once however often it is given.
      onChange(listener) {
        listeners.add(listener);
      },
      // `listener(px)` runs after the view was moved by px to keep the reader's place, as what
      // lies above it changed height; once however often it is given.
      onMoved(listener) {
        movedListeners.add(listener);
      },
      // Out of the page while another body is shown, and back.
      suspend() {
        rememberHeights();
        lastPlace = { viewer, place: instance.place() };
        detach();
        if (current === instance) current = null;
      },
      resume(isCurrent) {
        if (stopped) return;
        if (isCurrent) steps.isCurrent = isCurrent;
        if (current && current !== instance) current.stop();
        current = instance;
        attach();
        queueUpdate();
      },
      stop,
    };

    current = instance;
    attach();
    pass().then((finished) => resolveReady(finished && live()), () => resolveReady(false));
    return instance;
  }

  // The windowed body shown in `viewer`, or null when it is drawn whole (or something else, a
  // picture, a code file, took the viewer over since).
  function of(viewer) {
    return current && current.viewer === viewer && current.live() ? current : null;
  }


  function stopAll() {
    if (current) current.stop();
  }

  // Ctrl+A and Ctrl+C copy the whole document's text, parts out of the body included.
  function onCopy(event) {
    const windowed = current;
    if (!windowed || !event.clipboardData) return;
    const selection = root.getSelection ? root.getSelection() : null;
    if (!selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    const body = windowed.viewer;
    if (!range.isPointInRange(body, 0) || !range.isPointInRange(body, body.childNodes.length)) return;
    event.clipboardData.setData('text/plain', windowed.copiedText());
    event.preventDefault();
  }

  if (root.document && typeof root.document.addEventListener === 'function') root.document.addEventListener('copy', onCopy);

  const TovraDocBody = { suits, open, of, stopAll, estimateHeight, WINDOWED_MIN_CHARS };
  root.TovraDocBody = TovraDocBody;
  if (typeof module === 'object' && module.exports) module.exports = TovraDocBody;
})(typeof window !== 'undefined' ? window : globalThis);

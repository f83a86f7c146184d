// TovraReadText: what reading aloud reads. The body's readable text as one string with a map back
// to its text nodes, its sentences, and the paragraph groups that "previous" and "next" step by.
// Pure: the DOM is only walked, never changed, so highlights leave the document and its render
// cache as they were.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const SOFT_LENGTH = 160;
  const HARD_LENGTH = 320;
  const CHUNK_LENGTH = 600;
  const BLOCKS = new Set(['P', 'DIV', 'LI', 'TD', 'TH', 'DT', 'DD', 'PRE', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5',
    'H6', 'FIGCAPTION', 'CAPTION', 'SECTION', 'ARTICLE', 'TR', 'HR']);
  const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  const UNREAD_TAGS = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEXTAREA']);
  // Class names are separated by ASCII white space, as in classList.
  const UNREAD_CLASS = /(?:^|[\t\n\f\r ])(?:hidden|mermaid|no-read)(?=[\t\n\f\r ]|$)/;
  const SHOW_TEXT = 0x4; // NodeFilter.SHOW_TEXT
  const WORD_CHAR = /^[\p{L}\p{N}]$/u;
  const MARK = /\p{M}/u;

  // What each UTF-16 code unit is to the sentence split, looked up by its code: a long document
  // is split without making a string of every character.
  const LINE_FEED = 1;
  const TERMINATOR = 2;
  const CLOSER = 4; // a closing mark right after a terminator belongs to the sentence it closes
  const SOFT_BREAK = 8;
  const SPACE = 16; // what /\s/ matches
  const KIND = new Uint8Array(0x10000);
  const mark = (chars, kind) => {
    for (const c of chars) KIND[c.charCodeAt(0)] |= kind;
  };
  mark('。．.！？!?', TERMINATOR);
  mark('」』）)＞〉】｝］”’"\'', CLOSER);
  mark('、，,;；', SOFT_BREAK);
  mark('\t\n\v\f\r \u00a0\u1680\u2028\u2029\u202f\u205f\u3000\ufeff', SPACE);
  for (let c = 0x2000; c <= 0x200a; c++) KIND[c] |= SPACE;
  KIND[0x0a] |= LINE_FEED;

  // A break after index i must not part a surrogate pair or a letter from its combining marks.
  function breaksCleanly(text, i) {
    const next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return false;
    return !(i + 1 < text.length && MARK.test(text[i + 1]));
  }

  function pushTrimmed(bounds, text, from, to) {
    while (from < to && KIND[text.charCodeAt(from)] & SPACE) from++;
    while (to > from && KIND[text.charCodeAt(to - 1)] & SPACE) to--;
    if (to > from) bounds.push(from, to);
  }

  // The sentences as pairs of offsets, start and end, one after the other: the plan makes its own
  // records from them and cuts out the text of only the sentences it keeps.
  function sentenceBounds(text) {
    const bounds = [];
    const n = text.length;
    let start = 0;
    for (let i = 0; i < n; i++) {
      const code = text.charCodeAt(i);
      const kind = KIND[code];
      if (kind & LINE_FEED) {
        pushTrimmed(bounds, text, start, i);
        start = i + 1;
        continue;
      }
      if (kind & TERMINATOR) {
        // "3.14" and "a.md" go on; such a dot is also passed over by the length rules.
        if (code === 0x2e && i + 1 < n && !(KIND[text.charCodeAt(i + 1)] & SPACE)) continue;
        let end = i + 1;
        while (end < n && KIND[text.charCodeAt(end)] & CLOSER) end++;
        pushTrimmed(bounds, text, start, end);
        start = end;
        i = end - 1;
        continue;
      }
      const length = i - start;
      if (length >= SOFT_LENGTH && kind & (SOFT_BREAK | SPACE)) {
        pushTrimmed(bounds, text, start, i + 1);
        start = i + 1;
      } else if (length + 1 >= HARD_LENGTH && breaksCleanly(text, i)) {
        pushTrimmed(bounds, text, start, i + 1);
        start = i + 1;
      }
    }
    pushTrimmed(bounds, text, start, n);
    return bounds;
  }

  function splitSentences(text) {
    const bounds = sentenceBounds(text);
    const sentences = [];
    for (let i = 0; i < bounds.length; i += 2) {
      sentences.push({ start: bounds[i], end: bounds[i + 1], text: text.slice(bounds[i], bounds[i + 1]) });
    }
    return sentences;
  }

  // Every element isUnread refuses matches this, so the engine finds the few candidates natively
  // and isUnread decides on each. Only an element outside HTML with a tag name in capitals would
  // slip through, and the HTML parser makes none.
  const UNREAD_SELECTOR = 'script, style, noscript, textarea, [hidden], .hidden, .mermaid, .no-read';

  function isUnread(el, includePre) {
    const tag = el.tagName;
    if (UNREAD_TAGS.has(tag) || (!includePre && tag === 'PRE')) return true;
    // Most elements of a rendered document carry no attributes at all.
    if (!el.hasAttributes()) return false;
    if (el.hasAttribute('hidden')) return true;
    const names = el.getAttribute('class');
    return names !== null && UNREAD_CLASS.test(names);
  }

  // The outermost unread elements that hold text, in document order, with the first text node of
  // each: the walk over the body knows it has entered one when it meets that node.
  function unreadSubtrees(rootEl, includePre) {
    const doc = rootEl.ownerDocument;
    const elements = [];
    const firstTexts = [];
    let outer = null;
    for (const el of rootEl.querySelectorAll(includePre ? UNREAD_SELECTOR : `${UNREAD_SELECTOR}, pre`)) {
      if ((outer && outer.contains(el)) || !isUnread(el, includePre)) continue;
      outer = el;
      const first = doc.createTreeWalker(el, SHOW_TEXT).nextNode();
      if (first) {
        elements.push(el);
        firstTexts.push(first);
      }
    }
    return { elements, firstTexts };
  }

  // Anything but white space, as /\S/ finds, without a search for every text node.
  function hasText(data) {
    for (let i = 0; i < data.length; i++) if (!(KIND[data.charCodeAt(i)] & SPACE)) return true;
    return false;
  }

  // The nearest block element around a node, or the root.
  function blockOf(node, rootEl) {
    let el = node;
    while (el !== rootEl && !BLOCKS.has(el.tagName)) el = el.parentNode;
    return el;
  }

  // The text nodes in document order, walked natively; an unread element's text is stepped over
  // as a whole from its first text node. Text nodes that share a parent share its block, which is
  // looked up once for each run of them.
  function collect(rootEl, options = {}) {
    const includePre = Boolean(options.includePre);
    const { elements: unread, firstTexts } = unreadSubtrees(rootEl, includePre);
    const walker = rootEl.ownerDocument.createTreeWalker(rootEl, SHOW_TEXT);
    const parts = [];
    const map = [];
    let length = 0;
    let lastBlock = null;
    let parent = null;
    let block = rootEl;
    let skipped = 0;
    let skipAt = firstTexts.length > 0 ? firstTexts[0] : null;
    let node = walker.nextNode();
    while (node) {
      if (node === skipAt) {
        walker.currentNode = unread[skipped++];
        skipAt = skipped < firstTexts.length ? firstTexts[skipped] : null;
        node = walker.nextSibling();
        continue;
      }
      const data = node.data;
      if (hasText(data)) {
        const at = node.parentNode;
        if (at !== parent) {
          parent = at;
          block = blockOf(at, rootEl);
        }
        if (lastBlock && block !== lastBlock) {
          parts.push('\n');
          length += 1;
        }
        lastBlock = block;
        map.push({ start: length, end: length + data.length, node, block });
        parts.push(data);
        length += data.length;
      }
      node = walker.nextNode();
    }
    return { text: parts.join(''), map };
  }

  // The entry whose range holds the offset, or -1.
  function entryAt(map, offset) {
    let lo = 0;
    let hi = map.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (map[mid].end <= offset) lo = mid + 1;
      else if (map[mid].start > offset) hi = mid - 1;
      else return mid;
    }
    return -1;
  }

  function rangeOf(map, start, end) {
    const first = map[entryAt(map, start)];
    const last = map[entryAt(map, end - 1)];
    if (!first || !last) return null;
    try {
      const range = first.node.ownerDocument.createRange();
      range.setStart(first.node, start - first.start);
      range.setEnd(last.node, Math.min(end - last.start, last.node.length));
      return range;
    } catch (e) {
      return null;
    }
  }

  function headingBetween(a, b) {
    return a.block !== b.block && (HEADINGS.has(a.block && a.block.tagName) || HEADINGS.has(b.block && b.block.tagName));
  }

  function groupChunks(text, sentences, chunkMax) {
    const chunks = [];
    let chunk = null;
    for (let i = 0; i < sentences.length; i++) {
      const s = sentences[i];
      if (chunk && s.end - chunk.start <= chunkMax && !headingBetween(sentences[i - 1], s)) {
        chunk.to = i;
        chunk.end = s.end;
      } else {
        chunk = { from: i, to: i, start: s.start, end: s.end, text: '' };
        chunks.push(chunk);
      }
    }
    for (const c of chunks) c.text = text.slice(c.start, c.end);
    return chunks;
  }

  // One record type for every plan's sentences: the range is made only when asked for, from the
  // plan's map, which each sentence holds out of sight of its listed fields.
  class Sentence {
    #map;

    constructor(map, start, end, text, block) {
      this.start = start;
      this.end = end;
      this.text = text;
      this.block = block;
      this.#map = map;
    }

    range() {
      return rangeOf(this.#map, this.start, this.end);
    }
  }

  // Whether each code unit is a letter or digit, learnt the first time it is met: 1 yes, 2 no.
  // A sentence is read when it holds one; most sentences answer at their first character.
  const WORD_UNIT = new Uint8Array(0x10000);

  function holdsWord(text, start, end) {
    for (let i = start; i < end; i++) {
      const code = text.charCodeAt(i);
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < end) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low <= 0xdfff) {
          if (WORD_CHAR.test(text.slice(i, i + 2))) return true;
          i++;
          continue;
        }
      }
      let known = WORD_UNIT[code];
      if (known === 0) {
        // A surrogate left on its own is no letter.
        known = code >= 0xd800 && code <= 0xdfff ? 2 : WORD_CHAR.test(String.fromCharCode(code)) ? 1 : 2;
        WORD_UNIT[code] = known;
      }
      if (known === 1) return true;
    }
    return false;
  }

  function buildPlan(rootEl, options = {}) {
    const chunkMax = options.chunkMax > 0 ? options.chunkMax : CHUNK_LENGTH;
    const { text, map } = collect(rootEl, options);
    const bounds = sentenceBounds(text);
    const sentences = [];
    // Sentences come in text order, so the entry holding each one's start is found by moving on.
    let at = 0;
    for (let i = 0; i < bounds.length; i += 2) {
      const start = bounds[i];
      const end = bounds[i + 1];
      if (!holdsWord(text, start, end)) continue;
      while (at < map.length && map[at].end <= start) at++;
      const entry = at < map.length && map[at].start <= start ? map[at] : null;
      sentences.push(new Sentence(map, start, end, text.slice(start, end), entry ? entry.block : rootEl));
    }
    return { text, map, sentences, chunks: groupChunks(text, sentences, chunkMax) };
  }

  // The offset in the plan's text of a DOM position, or -1 when it is not in the readable text.
  function offsetOf(plan, node, offset) {
    let target = node;
    let at = offset;
    if (target && target.nodeType === 1) {
      const doc = target.ownerDocument;
      const walker = doc.createTreeWalker(target, (doc.defaultView || root).NodeFilter.SHOW_TEXT);
      const child = target.childNodes[offset];
      walker.currentNode = child || target;
      target = child && child.nodeType === 3 ? child : walker.nextNode();
      at = 0;
    }
    if (!target) return -1;
    const entry = plan.map.find((e) => e.node === target);
    return entry ? entry.start + Math.min(at, entry.end - entry.start) : -1;
  }

  // The index of the first sentence that ends after the offset, or -1.
  function sentenceAt(plan, offset) {
    if (offset < 0) return -1;
    return plan.sentences.findIndex((s) => s.end > offset);
  }

  const TovraReadText = { buildPlan, splitSentences, collect, rangeOf, offsetOf, sentenceAt };

  root.TovraReadText = TovraReadText;
  if (typeof module === 'object' && module.exports) module.exports = TovraReadText;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraReadText: what reading aloud reads. The body's readable text as one string with a map back
// to its text nodes, its sentences, and the paragraph groups that "previous" and "next" step by.
// Pure: the DOM is only walked, never changed, so highlights leave the document and its render
// cache as they were.
(function (root) {
  'use strict';

  const TERMINATORS = new Set(['。', '．', '.', '！', '？', '!', '?']);
  // Closing marks right after a terminator belong to the sentence they close.
  const CLOSERS = new Set(['」', '』', '）', ')', '＞', '〉', '】', '｝', '］', '”', '’', '"', "'"]);
  const SOFT_BREAKS = new Set(['、', '，', ',', ';', '；']);
  const SOFT_LENGTH = 160;
  const HARD_LENGTH = 320;
  const CHUNK_LENGTH = 600;
  const BLOCKS = new Set(['P', 'DIV', 'LI', 'TD', 'TH', 'DT', 'DD', 'PRE', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5',
    'H6', 'FIGCAPTION', 'CAPTION', 'SECTION', 'ARTICLE', 'TR', 'HR']);
  const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  const UNREAD_TAGS = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEXTAREA']);
  const SPACE = /\s/;
  const WORD_CHAR = /[\p{L}\p{N}]/u;
  const MARK = /\p{M}/u;

  function isSpace(c) {
    return SPACE.test(c);
  }

  // A break after index i must not part a surrogate pair or a letter from its combining marks.
  function breaksCleanly(text, i) {
    const next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return false;
    return !(i + 1 < text.length && MARK.test(text[i + 1]));
  }

  function splitSentences(text) {
    const sentences = [];
    const push = (from, to) => {
      while (from < to && isSpace(text[from])) from++;
      while (to > from && isSpace(text[to - 1])) to--;
      if (to > from) sentences.push({ start: from, end: to, text: text.slice(from, to) });
    };
    let start = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c === '\n') {
        push(start, i);
        start = i + 1;
        continue;
      }
      if (TERMINATORS.has(c)) {
        // "3.14" and "a.md" go on; such a dot is also passed over by the length rules.
        if (c === '.' && i + 1 < text.length && !isSpace(text[i + 1])) continue;
        let end = i + 1;
        while (end < text.length && CLOSERS.has(text[end])) end++;
        push(start, end);
        start = end;
        i = end - 1;
        continue;
      }
      const length = i - start;
      if (length >= SOFT_LENGTH && (SOFT_BREAKS.has(c) || isSpace(c))) {
        push(start, i + 1);
        start = i + 1;
      } else if (length + 1 >= HARD_LENGTH && breaksCleanly(text, i)) {
        push(start, i + 1);
        start = i + 1;
      }
    }
    push(start, text.length);
    return sentences;
  }

  function isHidden(el) {
    return el.hidden || el.hasAttribute('hidden') || el.classList.contains('hidden');
  }

  function isUnread(el, includePre) {
    if (UNREAD_TAGS.has(el.tagName)) return true;
    if (!includePre && el.tagName === 'PRE') return true;
    return isHidden(el) || el.classList.contains('mermaid') || el.classList.contains('no-read');
  }

  function blockOf(node, rootEl) {
    for (let el = node.parentNode; el && el !== rootEl; el = el.parentNode) {
      if (BLOCKS.has(el.tagName)) return el;
    }
    return rootEl;
  }

  function collect(rootEl, options = {}) {
    const includePre = Boolean(options.includePre);
    const doc = rootEl.ownerDocument;
    const view = doc.defaultView || root;
    const NodeFilter = view.NodeFilter;
    const walker = doc.createTreeWalker(rootEl, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode(node) {
        if (node.nodeType === 1) return isUnread(node, includePre) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
        const data = node.data;
        return data.length === 0 || data.trim() === '' ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_ACCEPT;
      },
    });
    const parts = [];
    const map = [];
    let length = 0;
    let lastBlock = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const block = blockOf(node, rootEl);
      if (lastBlock && block !== lastBlock) {
        parts.push('\n');
        length += 1;
      }
      lastBlock = block;
      map.push({ start: length, end: length + node.data.length, node, block });
      parts.push(node.data);
      length += node.data.length;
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
    sentences.forEach((s, i) => {
      const joins = chunk && s.end - chunk.start <= chunkMax && !headingBetween(sentences[i - 1], s);
      if (joins) {
        chunk.to = i;
        chunk.end = s.end;
      } else {
        chunk = { from: i, to: i, start: s.start, end: s.end, text: '' };
        chunks.push(chunk);
      }
    });
    for (const c of chunks) c.text = text.slice(c.start, c.end);
    return chunks;
  }

  function buildPlan(rootEl, options = {}) {
    const chunkMax = options.chunkMax > 0 ? options.chunkMax : CHUNK_LENGTH;
    const { text, map } = collect(rootEl, options);
    const sentences = splitSentences(text)
      .filter((s) => WORD_CHAR.test(s.text))
      .map((s) => {
        const entry = map[entryAt(map, s.start)];
        return Object.assign(s, { block: entry ? entry.block : rootEl, range: () => rangeOf(map, s.start, s.end) });
      });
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

// TovraSlicedRender: draws a long Markdown body in slices. The first blocks are parsed, sanitised
// and shown at once; the rest follows in short tasks, so the window keeps answering (typing,
// scrolling, switching or closing the tab) while a large document is read. The result is the
// body the whole-text render draws: slices are cut only where the document's own HTML has
// closed every element it opened, and slices drawn before a later link definition are drawn
// again with it.
(function (root) {
  'use strict';

  // Shorter bodies are drawn in one go: slicing pays off only once a render outlasts a frame or two.
  const SLICED_MIN_CHARS = 128 * 1024;

  const VOID_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
    'param', 'source', 'track', 'wbr', 'keygen', 'frame', 'basefont', 'bgsound', 'image']);
  const HTML_COMMENT = /<!--[\s\S]*?(?:-->|$)/g;
  // Their text is not markup; one left open swallows what follows.
  const RAW_TEXT = /<(script|style|textarea|title|xmp|iframe|noembed|noframes|noscript)\b[^>]*>[\s\S]*?(?:<\/\1\s*>|$)/gi;
  const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)/g;

  function suits(body) {
    return typeof TovraSlicedLexer !== 'undefined' && String(body).length >= SLICED_MIN_CHARS;
  }

  // Later slices wait off the page and go in together every so often: each insertion has the
  // engine style and lay out the body again, which in a long body costs more than drawing a slice.
  const INSERT_EVERY_MS = 250;

  function yieldToPage() {
    return new Promise((resolve) => setTimeout(resolve, 0));
  }

  // The document's raw HTML in `tokens`, at any depth.
  function htmlPieces(tokens, out = []) {
    const pending = [tokens];
    while (pending.length) {
      const list = pending.pop();
      if (!Array.isArray(list)) continue;
      for (const token of list) {
        if (Array.isArray(token)) pending.push(token);
        else if (token && typeof token === 'object') {
          if (token.type === 'html' && typeof token.raw === 'string') out.push(token.raw);
          pending.push(token.tokens, token.items, token.header, token.rows);
        }
      }
    }
    return out;
  }

  // Follows which elements the document's own HTML leaves open. Drawn apart, a slice would close
  // them early; a "<details>" around the blocks after it would no longer hold them.
  function openElements() {
    const open = new Map();
    let unsure = false;
    return {
      take(tokens) {
        for (const raw of htmlPieces(tokens)) {
          const text = raw.replace(HTML_COMMENT, '');
          if (/<plaintext\b/i.test(text)) unsure = true;
          const outsideRawText = text.replace(RAW_TEXT, (m, tag) => {
            if (!new RegExp('</' + tag + '\\s*>$', 'i').test(m)) unsure = true;
            return '';
          });
          for (const m of outsideRawText.matchAll(TAG)) {
            const name = m[2].toLowerCase();
            if (VOID_TAGS.has(name)) continue;
            const count = open.get(name) || 0;
            if (m[1]) {
              if (count <= 1) open.delete(name);
              else open.set(name, count - 1);
            } else {
              open.set(name, count + 1);
            }
          }
        }
      },
      get closed() {
        return !unsure && open.size === 0;
      },
    };
  }

  // Parsed, sanitised and prepared nodes of `tokens`, parsed in the body's own context: the
  // nodes, and a fragment that holds them.
  function drawnNodes(tokens, container, steps, start) {
    const doc = container.ownerDocument;
    const holder = doc.createElement(container.localName);
    if (steps.markTokens) steps.markTokens(tokens, start);
    holder.innerHTML = steps.clean(marked.parser(tokens));
    steps.prepare(holder);
    const nodes = Array.from(holder.childNodes);
    const fragment = doc.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    return { nodes, fragment };
  }

  function replaceNodes(nodes, fresh) {
    const first = nodes.find((n) => n.parentNode);
    if (!first) return false;
    first.parentNode.insertBefore(fresh.fragment, first);
    for (const node of nodes) node.remove();
    return true;
  }

  // Draws `markedInput` into `container`. `steps.isCurrent()` says whether the body is still this
  // render's; `steps.clean(html)` sanitises; `steps.prepare(holder)` readies freshly parsed nodes
  // before they are shown; `steps.markTokens(tokens, start)`, when given, sees each run of tokens
  // with its place in the text before it is parsed. Answers the blocks of `body` for the block map ([] when they cannot be
  // read from the slices), or null when a later rebuild of the body took over.
  async function draw(markedInput, body, container, steps) {
    const slicer = TovraSlicedLexer.createSlicer(marked, markedInput);
    const cursor = markedInput === body ? TovraBlockMap.lexedBlockCursor(body) : null;
    const html = openElements();
    const groups = [];
    let waiting = [];
    let shownAny = false;
    const held = container.ownerDocument.createDocumentFragment();
    let insertedAt = 0;
    const insertHeld = () => {
      container.appendChild(held);
      insertedAt = Date.now();
    };
    for (;;) {
      const slice = slicer.next();
      if (slice) {
        if (cursor) cursor.add(slice.tokens);
        html.take(slice.tokens);
        waiting.push(slice);
      }
      if (waiting.length > 0 && (html.closed || !slice)) {
        if (shownAny) await yieldToPage();
        if (!steps.isCurrent()) return null;
        const tokens = waiting.flatMap((s) => s.tokens);
        const drawn = drawnNodes(tokens, container, steps, waiting[0].start);
        if (shownAny) {
          held.appendChild(drawn.fragment);
          if (Date.now() - insertedAt >= INSERT_EVERY_MS) insertHeld();
        } else {
          container.replaceChildren(drawn.fragment);
          insertedAt = Date.now();
        }
        shownAny = true;
        groups.push({ start: waiting[0].start, end: waiting[waiting.length - 1].end, linksKnown: waiting[0].linksKnown, nodes: drawn.nodes });
        waiting = [];
      }
      if (!slice) break;
      if (shownAny) await yieldToPage();
      if (!steps.isCurrent()) return null;
    }
    if (!shownAny) container.replaceChildren();
    insertHeld();
    // Slices that met a link before its definition.
    for (const group of groups) {
      if (!slicer.staleLinks(group)) continue;
      await yieldToPage();
      if (!steps.isCurrent()) return null;
      const drawn = drawnNodes(slicer.relex(group), container, steps, group.start);
      if (replaceNodes(group.nodes, drawn)) group.nodes = drawn.nodes;
    }
    const blocks = cursor ? cursor.finish() : null;
    if (blocks) return blocks;
    await yieldToPage();
    if (!steps.isCurrent()) return null;
    return TovraBlockMap.computeBlocks(body);
  }

  const TovraSlicedRender = { suits, draw, SLICED_MIN_CHARS };
  root.TovraSlicedRender = TovraSlicedRender;
  if (typeof module === 'object' && module.exports) module.exports = TovraSlicedRender;
})(typeof window !== 'undefined' ? window : globalThis);

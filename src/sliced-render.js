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

  // A task gives the window back once it has run this long: the engine draws a frame, and answers
  // keys and the mouse, only between tasks. Giving it back after every slice instead costs a
  // frame's wait each time and makes a long render several times longer than its work.
  const TASK_BUDGET_MS = 30;
  // A hidden page draws no frames; its render goes on after this long without one.
  const FRAME_WAIT_MAX_MS = 50;

  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  // Resolves after the next frame: a run of timer tasks alone keeps the engine from drawing one
  // (seen: over a second without a frame while each task took 30-150 ms).
  function yieldToPage() {
    return new Promise((resolve) => {
      let waiting = true;
      const go = () => {
        if (!waiting) return;
        waiting = false;
        clearTimeout(fallback);
        resolve();
      };
      const fallback = setTimeout(go, FRAME_WAIT_MAX_MS);
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(go, 0));
    });
  }

  // Paces a run of short steps into tasks of about TASK_BUDGET_MS each.
  function pacer() {
    let since = now();
    return {
      async pause() {
        if (now() - since < TASK_BUDGET_MS) return;
        await yieldToPage();
        since = now();
      },
    };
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
      insertedAt = now();
    };
    // The first screen goes in before the page is given back at all.
    const pace = pacer();
    for (;;) {
      const slice = slicer.next();
      if (slice) {
        if (cursor) cursor.add(slice.tokens);
        html.take(slice.tokens);
        waiting.push(slice);
      }
      if (waiting.length > 0 && (html.closed || !slice)) {
        if (shownAny) await pace.pause();
        if (!steps.isCurrent()) return null;
        const tokens = waiting.flatMap((s) => s.tokens);
        const drawn = drawnNodes(tokens, container, steps, waiting[0].start);
        if (shownAny) {
          held.appendChild(drawn.fragment);
          if (now() - insertedAt >= INSERT_EVERY_MS) insertHeld();
        } else {
          container.replaceChildren(drawn.fragment);
          insertedAt = now();
        }
        shownAny = true;
        groups.push({ start: waiting[0].start, end: waiting[waiting.length - 1].end, linksKnown: waiting[0].linksKnown, nodes: drawn.nodes });
        waiting = [];
      }
      if (!slice) break;
      if (shownAny) await pace.pause();
      if (!steps.isCurrent()) return null;
    }
    if (!shownAny) container.replaceChildren();
    insertHeld();
    // Slices that met a link before its definition.
    for (const group of groups) {
      if (!slicer.staleLinks(group)) continue;
      await pace.pause();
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

  // Highlighting rewrites a code block in one go, always the same way: a copy may hold it or not.
  function highlighting(node) {
    const element = node.nodeType === 1 ? node : node.parentElement;
    return Boolean(element && element.closest('pre > code'));
  }

  // A copy of `container`'s children, made a few at a time between the page's other tasks (a long
  // body copied in one go holds the window for a third of a second). The copy is the body as it
  // stood when the call began: a change to a part not yet copied, other than its highlighting,
  // spoils it, and so does `isCurrent()` turning false; either answers null.
  async function copyChildren(container, isCurrent) {
    const kept = container.ownerDocument.createDocumentFragment();
    const children = Array.from(container.childNodes);
    const place = new Map(children.map((child, i) => [child, i]));
    let next = 0;
    let spoilt = false;
    const note = (records) => {
      for (const record of records) {
        let block = record.target;
        while (block && block.parentNode !== container) block = block.parentNode;
        if (!block || record.target === container) spoilt = true;
        else if ((place.get(block) ?? -1) >= next && !highlighting(record.target)) spoilt = true;
      }
    };
    // Changes made by other tasks reach the callback before this copy goes on.
    const watcher = new MutationObserver(note);
    const look = () => note(watcher.takeRecords());
    watcher.observe(container, { childList: true, subtree: true, attributes: true, characterData: true });
    // The first blocks are copied at once, before the blocks in view can be highlighted or drawn.
    const pace = pacer();
    try {
      while (next < children.length) {
        await pace.pause();
        look();
        if (spoilt || !isCurrent()) return null;
        kept.appendChild(children[next].cloneNode(true));
        next += 1;
      }
      look();
      return spoilt ? null : kept;
    } finally {
      watcher.disconnect();
    }
  }

  const TovraSlicedRender = { suits, draw, copyChildren, yieldToPage, SLICED_MIN_CHARS };
  root.TovraSlicedRender = TovraSlicedRender;
  if (typeof module === 'object' && module.exports) module.exports = TovraSlicedRender;
})(typeof window !== 'undefined' ? window : globalThis);

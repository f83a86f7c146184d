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

  // A task gives the window back once it has run this long: the engine draws a frame, and answers
  // keys and the mouse, only between tasks. Giving it back after every slice instead costs a
  // frame's wait each time and makes a long render several times longer than its work.
  const TASK_BUDGET_MS = 30;
  // A frame that shows new slices costs the task that drew them and then the engine's styling and
  // layout of what went in, about as much again in a long body (seen over a MiB: 1.9 s of styling
  // and layout against 1.3 s of parsing, sanitising and inserting; slices held back for 250 ms made
  // frames of 150-430 ms). A task that draws slices stops short of this, the two counted together,
  // so that frames keep well within 100 ms. Each frame also lays out the body's top-level blocks
  // anew (several ms at a MiB), so much shorter frames would make the render longer.
  const FRAME_BUDGET_MS = 80;
  // The task's and the engine's time per character of new slices, until a frame has been timed.
  const FIRST_MS_PER_CHAR = 0.002;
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

  // Paces the drawing of slices into frames of about FRAME_BUDGET_MS each: the task's own time and
  // the styling and layout of what it adds, as the last frames took per character. A frame is due
  // once one more slice like the last would pass the budget. The engine styles and lays out
  // inserted nodes in a task of its own before the frame, where no script can time it;
  // `frame(container)` does it at the end of the drawing task instead (the same work, done once),
  // so that it is measured.
  function framePacer() {
    let since = now();
    let added = 0;
    let last = 0;
    let drawingPerChar = FIRST_MS_PER_CHAR;
    let taskPerChar = FIRST_MS_PER_CHAR;
    return {
      // `chars` of Markdown were drawn and go in before the next frame.
      drew(chars) {
        added += chars;
        last = chars;
      },
      get due() {
        const spent = now() - since + added * drawingPerChar;
        return spent + last * (drawingPerChar + taskPerChar) >= FRAME_BUDGET_MS;
      },
      async frame(container) {
        if (added > 0) {
          const started = now();
          taskPerChar = (taskPerChar + (started - since) / added) / 2;
          void container.offsetHeight;
          drawingPerChar = (drawingPerChar + (now() - started) / added) / 2;
        }
        await yieldToPage();
        added = 0;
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
    // Slices drawn since the last frame; they go in together just before the next one, so that
    // the body is styled and laid out once a frame.
    const held = container.ownerDocument.createDocumentFragment();
    // The first screen goes in before the page is given back at all.
    const pace = framePacer();
    const breathe = async () => {
      if (!pace.due) return true;
      container.appendChild(held);
      await pace.frame(container);
      return steps.isCurrent();
    };
    for (;;) {
      const slice = slicer.next();
      if (slice) {
        if (cursor) cursor.add(slice.tokens);
        html.take(slice.tokens);
        waiting.push(slice);
      }
      if (waiting.length > 0 && (html.closed || !slice)) {
        if (shownAny && !(await breathe())) return null;
        if (!steps.isCurrent()) return null;
        const tokens = waiting.flatMap((s) => s.tokens);
        const start = waiting[0].start;
        const end = waiting[waiting.length - 1].end;
        const drawn = drawnNodes(tokens, container, steps, start);
        if (shownAny) held.appendChild(drawn.fragment);
        else container.replaceChildren(drawn.fragment);
        pace.drew(end - start);
        shownAny = true;
        groups.push({ start, end, linksKnown: waiting[0].linksKnown, nodes: drawn.nodes });
        waiting = [];
      }
      if (!slice) break;
      if (shownAny && !(await breathe())) return null;
      if (!steps.isCurrent()) return null;
    }
    if (!shownAny) container.replaceChildren();
    container.appendChild(held);
    // Slices that met a link before its definition.
    for (const group of groups) {
      if (!slicer.staleLinks(group)) continue;
      if (!(await breathe())) return null;
      const drawn = drawnNodes(slicer.relex(group), container, steps, group.start);
      if (replaceNodes(group.nodes, drawn)) group.nodes = drawn.nodes;
      pace.drew(group.end - group.start);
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

  const TovraSlicedRender = { suits, draw, copyChildren, yieldToPage, pacer, SLICED_MIN_CHARS };
  root.TovraSlicedRender = TovraSlicedRender;
  if (typeof module === 'object' && module.exports) module.exports = TovraSlicedRender;
})(typeof window !== 'undefined' ? window : globalThis);

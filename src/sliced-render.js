// TovraSlicedRender: draws a long Markdown body in slices. The first blocks are parsed, sanitised
// and shown at once; the rest follows in short tasks, so the window keeps answering (typing,
// scrolling, switching or closing the tab) while a large document is read. The result is the
// body the whole-text render draws: slices are cut only where the document's own HTML has
// closed every element it opened, and slices drawn before a later link definition are drawn
// again with it.
/* global TovraBlockMap, TovraSlicedLexer */
/* global module -- when loaded under node */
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
    return String(body).length >= SLICED_MIN_CHARS;
  }

  // A task gives the window back once it has run this long: the engine draws a frame, and answers
  // keys and the mouse, only between tasks. Giving it back after every slice instead costs a
  // frame's wait each time and makes a long render several times longer than its work.
  const TASK_BUDGET_MS = 30;
  // A long body's frames (seen over a MiB): parsing, sanitising and inserting take 1.3 s in all,
  // the engine's styling and layout of what went in 1.9 s more, and every insertion also lays out
  // all the top-level blocks already there again (9-17 ms at a MiB, more the longer the body). So
  // slices are drawn in tasks of their own, which the engine follows with a frame that costs little,
  // and go into the body in other tasks, as many at once as the engine lays out within the budget:
  // as few insertions as frames of this length allow. (Slices held back for 250 ms made frames of
  // 150-430 ms; slices put in after every task of drawing made the layout 1.5-1.9 times longer.)
  const FRAME_BUDGET_MS = 65;
  // The part of it that an insertion's layout may take, as predicted: the layout per character of
  // one kind of block is up to three times that of another (tables against prose), the drawing's
  // far less.
  const PLACING_BUDGET_MS = 45;
  // The engine's time per character of new slices, and the drawing's, until they have been timed.
  const FIRST_LAYOUT_MS_PER_CHAR = 0.003;
  const FIRST_DRAWING_MS_PER_CHAR = 0.0015;
  // An insertion takes at least this much, however long the engine took for the last ones: in a
  // body of many blocks the layout of those already there would otherwise be most of every frame.
  const PLACED_MIN_CHARS = 8 * 1024;
  // An insertion also takes at least this share of what is in the body already. The engine's time
  // for the blocks already there grows with the body, and the learned rate with it, so insertions of
  // the smallest size would make their number, and the whole render, grow with the square of a long
  // body's length (4 MiB took eleven times 1 MiB); a share keeps the whole linear, at the cost of
  // longer frames near the end of the longest bodies.
  const PLACED_MIN_SHARE = 1 / 32;
  // Drawn slices that wait go in once they reach this, however quickly they are laid out: a page
  // that lays out nothing while hidden would otherwise keep the whole rest for when it is shown.
  const WAITING_MAX_CHARS = 128 * 1024;
  // A hidden page draws no frames; its render goes on after this long without one.
  const FRAME_WAIT_MAX_MS = 50;
  // A page that is shown but has drawn no frame for this long is busy drawing (seen on a loaded
  // machine): a task run meanwhile would only put the frame off further.
  const SHOWN_FRAME_WAIT_MAX_MS = 150;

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
      const shown = typeof document === 'undefined' || document.visibilityState !== 'hidden';
      const fallback = setTimeout(go, shown ? SHOWN_FRAME_WAIT_MAX_MS : FRAME_WAIT_MAX_MS);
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

  // Paces a long body's drawing and insertion into frames of about FRAME_BUDGET_MS each, as the
  // last tasks took per character. The engine styles and lays out inserted nodes in a task of its
  // own before the frame, where no script can time it; `insert` does it at once instead (the same
  // work, done once), so that it is measured.
  function framePacer(container) {
    let since = now();
    let drawn = 0;
    let laidOut = 0;
    let placed = 0;
    let last = 0;
    let drawingPerChar = FIRST_DRAWING_MS_PER_CHAR;
    let layoutPerChar = FIRST_LAYOUT_MS_PER_CHAR;
    const blend = (old, measured) => (old + measured) / 2;
    return {
      // `chars` of Markdown were drawn in this task.
      drew(chars) {
        drawn += chars;
        last = chars;
      },
      // Whether one more slice like the last would pass the task's budget.
      get drawingDue() {
        return now() - since + last * drawingPerChar >= FRAME_BUDGET_MS;
      },
      // Whether drawing `chars` more in the body itself, after `redrawn` in this task, would pass
      // the task's budget with the engine's layout of them.
      redrawDue(redrawn, chars) {
        const layout = (redrawn + chars) * layoutPerChar;
        return now() - since + chars * drawingPerChar + layout >= FRAME_BUDGET_MS;
      },
      // How many characters of waiting slices the engine lays out within its part of the budget.
      get fits() {
        return Math.max(PLACED_MIN_CHARS, PLACING_BUDGET_MS / layoutPerChar, placed * PLACED_MIN_SHARE);
      },
      // Puts `fragment`, `chars` of Markdown, into the body and lays it out.
      insert(fragment, chars) {
        const started = now();
        container.appendChild(fragment);
        void container.offsetHeight;
        laidOut += now() - started;
        placed += chars;
        if (chars > 0) layoutPerChar = blend(layoutPerChar, (now() - started) / chars);
      },
      async frame() {
        if (drawn > 0) drawingPerChar = blend(drawingPerChar, (now() - since - laidOut) / drawn);
        await yieldToPage();
        drawn = 0;
        laidOut = 0;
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
    // Drawn slices not yet in the body, in order: { fragment, chars }.
    const unplaced = [];
    let unplacedChars = 0;
    const pace = framePacer(container);
    // Puts in, at the start of a task, as many waiting slices as the engine lays out within the
    // budget; the task draws more slices with what is left of it.
    const place = () => {
      const fragment = container.ownerDocument.createDocumentFragment();
      let chars = 0;
      while (unplaced.length > 0 && (chars === 0 || chars + unplaced[0].chars <= pace.fits)) {
        const next = unplaced.shift();
        fragment.appendChild(next.fragment);
        chars += next.chars;
      }
      unplacedChars -= chars;
      pace.insert(fragment, chars);
    };
    for (;;) {
      const slice = slicer.next();
      if (slice) {
        if (cursor) cursor.add(slice.tokens);
        html.take(slice.tokens);
        waiting.push(slice);
      }
      if (waiting.length > 0 && (html.closed || !slice)) {
        if (!steps.isCurrent()) return null;
        const tokens = waiting.flatMap((s) => s.tokens);
        const start = waiting[0].start;
        const end = waiting[waiting.length - 1].end;
        const drawn = drawnNodes(tokens, container, steps, start);
        // The first screen goes in before the page is given back at all, and is shown at once.
        const first = !shownAny;
        if (first) {
          container.replaceChildren(drawn.fragment);
        } else {
          unplaced.push({ fragment: drawn.fragment, chars: end - start });
          unplacedChars += end - start;
        }
        pace.drew(end - start);
        shownAny = true;
        groups.push({ start, end, linksKnown: waiting[0].linksKnown, nodes: drawn.nodes });
        waiting = [];
        if (first && slice) {
          await pace.frame();
          if (!steps.isCurrent()) return null;
          continue;
        }
      }
      if (!slice) break;
      if (!shownAny) continue;
      const placing = unplacedChars >= Math.min(pace.fits, WAITING_MAX_CHARS);
      if (placing || pace.drawingDue) {
        await pace.frame();
        if (!steps.isCurrent()) return null;
        if (placing) place();
        // A layout that took the task's time leaves no room for drawing.
        if (placing && pace.drawingDue) {
          await pace.frame();
          if (!steps.isCurrent()) return null;
        }
      }
    }
    if (!shownAny) container.replaceChildren();
    while (unplaced.length > 0) {
      await pace.frame();
      if (!steps.isCurrent()) return null;
      place();
    }
    // Slices that met a link before its definition, drawn again in the body itself.
    let redrawn = 0;
    for (const group of groups) {
      if (!slicer.staleLinks(group)) continue;
      if (pace.redrawDue(redrawn, group.end - group.start)) {
        await pace.frame();
        if (!steps.isCurrent()) return null;
        redrawn = 0;
      }
      const drawn = drawnNodes(slicer.relex(group), container, steps, group.start);
      if (replaceNodes(group.nodes, drawn)) group.nodes = drawn.nodes;
      redrawn += group.end - group.start;
      pace.drew(group.end - group.start);
    }
    const blocks = cursor ? cursor.finish() : null;
    if (blocks) return blocks;
    await yieldToPage();
    if (!steps.isCurrent()) return null;
    return TovraBlockMap.computeBlocks(body);
  }

  const TovraSlicedRender = { suits, draw, yieldToPage, pacer, framePacer, openElements, SLICED_MIN_CHARS };
  root.TovraSlicedRender = TovraSlicedRender;
  if (typeof module === 'object' && module.exports) module.exports = TovraSlicedRender;
})(typeof window !== 'undefined' ? window : globalThis);

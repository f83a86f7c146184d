// Drawing a tab's body: Markdown through the parser into the sanitised viewer, with highlighting,
// diagrams, local images and comment marks; code, CSV and media through the viewers.
/* global TovraBlockMap, TovraBodyCache, TovraClosedMemory, TovraCommentUI, TovraComments, TovraDocBody, TovraFind, TovraFreeze,
   TovraLazyBlocks, TovraLinks, TovraParserPatterns, TovraPaths, TovraRead, TovraSanitize, TovraSlicedRender,
   TovraSplit, TovraTOC, TovraTypes, TovraViewers, activeTab, convertFileSrc, editor, enableTaskCheckboxes,
   linkBaseDir, markTaskTokens, renderCommentPanel, state, taskTokenMarker, viewer */
/* exported drawDiagrams, drawnAsPlainText, ensureMermaid, fixLocalImages, highlightCode, isOpenTab,
   renderContent, resolveAssetPath, scopeDocumentStyles, showTabView */
'use strict';

// GitHub-flavoured Markdown; a single line break stays inside its paragraph, as on GitHub.
marked.setOptions({ gfm: true, breaks: false });

const MERMAID_SCRIPT = 'vendor/mermaid.min.js';

// Stands for the one attempt to load the diagram library; a failed load is not retried.
let mermaidLoading = null;

// Several megabytes, so it is fetched only for the first document that draws a diagram. A
// diagram that cannot be drawn keeps showing its text rather than the library's error picture.
function ensureMermaid() {
  if (mermaidLoading) return mermaidLoading;
  if (window.mermaid) return Promise.resolve(true);
  mermaidLoading = new Promise((resolve) => {
    const script = document.createElement('script');
    script.src = MERMAID_SCRIPT;
    script.addEventListener('load', () => {
      try {
        window.mermaid.initialize({
          startOnLoad: false,
          securityLevel: 'strict',
          theme: 'neutral',
          suppressErrorRendering: true,
        });
        resolve(true);
      } catch (_) {
        resolve(false);
      }
    });
    script.addEventListener('error', () => resolve(false));
    document.head.appendChild(script);
  });
  return mermaidLoading;
}

// Past this length every top-level block of the body is laid out only when it comes into view.
const LARGE_MD_CHARS = 1024 * 1024;
const RENDER_CACHE_MAX_CHARS = 16 * 1024 * 1024;
// From this length on a Markdown file is not drawn as a document: the text alone is then a large
// part of what the web process can hold, so a file this long opens as its plain text, read-only
// (see documents.js), in pieces that are laid out only as they come into view. Shorter ones are
// drawn only where they are read (see doc-body.js), whatever their length.
const PLAIN_MD_FROM_CHARS = 64 * 1024 * 1024;
const PLAIN_PIECE_CHARS = 64 * 1024;
const PLAIN_MD_NOTE = 'このファイルは ' + PLAIN_MD_FROM_CHARS.toLocaleString('en-US') + ' 文字以上あるため、'
  + 'Markdown として整形せず、テキストのまま読み取り専用で表示しています（編集・保存・コメントはできません）。';
// A fence without a language is guessed among these grammars only, and only while it is short:
// trying every grammar over a long unlabeled block costs more than the whole rest of the render.
const GUESSED_LANGUAGES = ['bash', 'c', 'cpp', 'csharp', 'css', 'go', 'java', 'javascript', 'json',
  'python', 'rust', 'sql', 'typescript', 'xml', 'yaml'];
const GUESS_LANGUAGE_MAX_CHARS = 20000;
const LOCAL_ASSET_SKIPPED = /^(?:https?|data|blob):/i;

hljs.configure({ languages: GUESSED_LANGUAGES });

// Faster forms of the parser's slow patterns, with the same output (see parser-patterns.js).
TovraParserPatterns.install(marked);

let diagramCounter = 0;
// Each rebuild of the body takes the next number; a render that had to wait goes on only while the
// body is still its own.
let viewerGeneration = 0;

function claimViewer() {
  viewerGeneration += 1;
  return viewerGeneration;
}

function commentsOf(text) {
  return TovraComments.parseDocument(text).comments;
}

function showCommentPanel(comments) {
  renderCommentPanel(comments);
}

function refreshNavigation() {
  TovraTOC.refresh();
  TovraFind.onContentRerendered();
}

function usesMediaView(tab, isText, editing) {
  if (!isText) return true;
  return tab.kind === 'html' && !editing;
}

async function showTabView(tab) {
  TovraFreeze.clear();
  TovraRead.onContentRerendered();
  const isText = TovraTypes.isTextKind(tab.kind);
  const editing = Boolean(tab.editing) && isText;
  const useMedia = usesMediaView(tab, isText, editing);
  viewer.classList.toggle('hidden', editing || useMedia);
  editor.classList.toggle('hidden', !editing);
  if (useMedia) {
    claimViewer();
    viewer.replaceChildren();
    showCommentPanel([]);
    TovraViewers.show(tab);
    refreshNavigation();
  } else {
    TovraViewers.dockCurrent(tab);
    if (!editing) {
      // The new body is in place when the call returns, while diagrams or later slices may take
      // seconds more: it takes its own offset at once, so that it is never shown (and clicked) at
      // the offset of the body it replaced. Set again at the end, once the body has its height,
      // unless the reader has scrolled meanwhile: the rest of a long body arrives while they read.
      const rendered = renderContent(tab);
      const placed = activeTab() === tab ? (viewer.scrollTop = tab.scroll || 0, viewer.scrollTop) : null;
      await rendered;
      if (activeTab() === tab && (placed === null || viewer.scrollTop === placed)) viewer.scrollTop = tab.scroll || 0;
    }
  }
  TovraSplit.onMainRendered();
}


function drawnAsPlainText(text) {
  return text.length >= PLAIN_MD_FROM_CHARS;
}

// The text in pieces cut at line ends, each its own block of the body, so that the large-document
// rule lays out only the pieces near the view.
function showLargeTextAsPlain(text) {
  const note = document.createElement('p');
  note.className = 'trunc-note plain-md-note';
  note.textContent = PLAIN_MD_NOTE;
  const pieces = [note];
  for (let at = 0; at < text.length;) {
    let end = Math.min(text.length, at + PLAIN_PIECE_CHARS);
    const lineEnd = text.indexOf('\n', end);
    end = end === text.length || lineEnd < 0 ? text.length : lineEnd + 1;
    const pre = document.createElement('pre');
    pre.className = 'plain-md-piece';
    pre.textContent = text.slice(at, end);
    pieces.push(pre);
    at = end;
  }
  viewer.replaceChildren(...pieces);
}

function enableTasks() {
  enableTaskCheckboxes();
}

// Open in any project tab of this window, shown or not.
function isOpenTab(tab) {
  return state.workspaces.some((ws) => ws.tabs.includes(tab));
}

async function renderContent(tab) {
  TovraClosedMemory.renderBegins();
  try {
    await drawContent(tab);
  } finally {
    TovraClosedMemory.renderEnds();
  }
}

async function drawContent(tab) {
  // Before anything tidies the body on screen away: a body its tab keeps leaves as it is.
  TovraBodyCache.putAway(isOpenTab);
  document.dispatchEvent(new CustomEvent('tovra:rerender'));
  const isMd = tab.kind === 'md';
  const shownText = isMd ? (tab.versionView ? tab.versionView.content : tab.content) : '';
  let keptText = null; // the text of a body its tab keeps, once it is set up
  viewer.classList.toggle('tvr-large', shownText.length > LARGE_MD_CHARS);
  if (isMd && drawnAsPlainText(shownText)) {
    claimViewer();
    TovraLazyBlocks.stop();
    TovraDocBody.stopAll();
    showLargeTextAsPlain(shownText);
    showCommentPanel([]);
  } else if (isMd && tab.versionView) {
    await render(tab.versionView.content);
  } else if (isMd && TovraBodyCache.has(tab)) {
    // Diagrams, highlighting and image addresses are part of the kept body.
    const generation = claimViewer();
    const windowed = TovraBodyCache.restore(tab, viewer);
    if (windowed) windowed.resume(() => generation === viewerGeneration);
    else if (drawsInSlices(tab.content)) watchLazyBlocks(generation);
    enableTasks();
    showCommentPanel(commentsOf(tab.content));
    keptText = tab.content;
  } else if (isMd) {
    const text = tab.content;
    tab.renderCache = null;
    tab.renderCacheFor = undefined;
    const finished = await render(text);
    if (finished && text.length < RENDER_CACHE_MAX_CHARS) keptText = text;
  } else {
    claimViewer();
    TovraDocBody.stopAll();
    if (tab.kind === 'csv') TovraViewers.renderCsv(tab, viewer);
    else TovraViewers.renderCode(tab, viewer);
    showCommentPanel([]);
  }
  // Kept as its text renders to, before find marks its hits. The cache keeps the body's nodes, never
  // its markup as text: parsed again, text written out from the body would be markup that did not
  // pass the sanitiser (a style sheet's text, an svg).
  if (keptText !== null) TovraBodyCache.hold(tab, viewer, keptText);
  refreshNavigation();
}

// A style sheet of the document applies inside the rendered body only, so that a document can
// neither hide nor imitate the program's own controls. The rules are parsed and written out again
// before they are wrapped, so a stray "}" in the document cannot close the scope early; a sheet
// that cannot be parsed that way is dropped.
function scopeDocumentStyles(root, scopeId = root.id) {
  for (const style of root.querySelectorAll('style')) {
    const rules = reserializedRules(style.textContent);
    if (rules === null) style.remove();
    else style.textContent = '@scope (#' + scopeId + ') {\n' + rules + '\n}';
  }
}

// Written out again, escapes in the sheet become the characters they stand for: "\\3c/style" turns
// into "</style", which would end the element if the body were ever parsed from its markup. An
// escaped "/" reads the same in every place of a sheet.
function withoutStyleEnd(cssText) {
  return cssText.replace(/<\/(style)/gi, '<\\/$1');
}

function reserializedRules(cssText) {
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(cssText);
    return withoutStyleEnd(Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n'));
  } catch (_) {
    return null;
  }
}

// Every fenced diagram becomes a numbered block that the diagram library draws into; it keeps the
// fence's source range, so the blocks after it stay editable.
function takeDiagramBlocks(root = viewer) {
  const blocks = [];
  for (const code of root.querySelectorAll('pre > code.language-mermaid')) {
    const pre = code.parentElement;
    const block = document.createElement('div');
    block.className = 'mermaid';
    diagramCounter += 1;
    block.id = 'mmd-' + diagramCounter;
    block.textContent = code.textContent;
    if (pre.hasAttribute('data-md-start')) {
      block.setAttribute('data-md-start', pre.getAttribute('data-md-start'));
      block.setAttribute('data-md-end', pre.getAttribute('data-md-end'));
      block.setAttribute('data-md-type', pre.getAttribute('data-md-type') || 'code');
    }
    pre.replaceWith(block);
    blocks.push(block);
  }
  return blocks;
}

function fenceLanguage(code) {
  const name = Array.from(code.classList).find((c) => c.startsWith('language-'));
  return name ? name.slice('language-'.length) : null;
}

function highlightCode(root = viewer) {
  for (const code of root.querySelectorAll('pre > code')) highlightBlock(code);
}

// `code`: a code element directly inside a pre.
function highlightBlock(code) {
  if (code.classList.contains('language-mermaid')) return;
  const language = fenceLanguage(code);
  // An unknown language is left as plain text rather than guessed.
  if (language ? !hljs.getLanguage(language) : code.textContent.length > GUESS_LANGUAGE_MAX_CHARS) return;
  hljs.highlightElement(code);
}

// A byte-order mark belongs to the file, not to its first line, which the parser would no longer
// read as a heading. It stays in the text; the block ranges count it, so edits land where they
// should.
// Whether `text` holds the start of a comment marker, "<!--mc:" or "<!--/mc:". An HTML comment's
// opening is rare in most texts and looked for far quicker than the marker's common letters (in
// 16 MiB of prose, 2 ms against 8).
function holdsCommentMarker(text) {
  for (let at = text.indexOf('<!--'); at >= 0; at = text.indexOf('<!--', at + 4)) {
    if (text.startsWith('mc:', at + 4) || text.startsWith('/mc:', at + 4)) return true;
  }
  return false;
}

function withoutByteOrderMark(text) {
  return text.charCodeAt(0) === 0xfeff ? { body: text.slice(1), offset: 1 } : { body: text, offset: 0 };
}

function shiftedBlocks(blocks, offset) {
  if (!offset) return blocks;
  return blocks.map((block) => Object.assign({}, block, { start: block.start + offset, end: block.end + offset }));
}

// The library empties a diagram it cannot draw; that block shows its text again instead.
async function drawDiagrams(nodes) {
  const sources = nodes.map((node) => node.textContent);
  try {
    await window.mermaid.run({ nodes, suppressErrors: true });
  } catch (_) {
    // Whatever was not drawn is given its text back below.
  }
  nodes.forEach((node, i) => {
    if (node.querySelector('svg')) return;
    node.textContent = sources[i];
    node.classList.add('mermaid-failed');
  });
}

// The HTML of `markedInput` and the blocks of `body`. Lexing a long document is the dearest step of
// the render, so one pass serves both, as long as the parser reads the body itself: comment marks
// make it another text, which the block map then lexes on its own. Hooks and token walkers run in
// a full parse only; with any of them installed the parse goes the usual way.
function parsedBody(markedInput, body) {
  if (marked.defaults.hooks || marked.defaults.walkTokens) {
    return { html: marked.parse(markedInput), blocks: TovraBlockMap.computeBlocks(body) };
  }
  const tokens = marked.lexer(markedInput);
  // Taken before the parser walks the tokens, so nothing it may do to them can reach the ranges.
  const blocks = TovraBlockMap.computeBlocks(body, markedInput === body ? tokens : undefined);
  markTaskTokens(tokens, markedInput);
  return { html: marked.parser(tokens), blocks };
}

// A long body is drawn in slices, and its highlighting and diagrams wait for the reader.
function drawsInSlices(body) {
  return TovraSlicedRender.suits(body);
}

// Sanitised HTML of the body in #viewer, before anything refers to its blocks.
function prepareDrawn(root) {
  scopeDocumentStyles(root, viewer.id);
  fixLocalImages(root);
}

// Draws the body into #viewer: a long one in slices, the first screen first. Answers its blocks,
// or null when a later rebuild took the body over meanwhile.
async function drawBody(markedInput, body, generation) {
  if (drawsInSlices(body) && !marked.defaults.hooks && !marked.defaults.walkTokens && !marked.defaults.extensions) {
    return TovraSlicedRender.draw(markedInput, body, viewer, {
      isCurrent: () => generation === viewerGeneration,
      clean: (html) => TovraSanitize.clean(html),
      prepare: prepareDrawn,
      markTokens: taskTokenMarker(markedInput),
    });
  }
  const { html, blocks } = parsedBody(markedInput, body);
  viewer.innerHTML = TovraSanitize.clean(html);
  prepareDrawn(viewer);
  return blocks;
}

// In a long body, highlighting and diagrams follow the reader (see lazy-blocks.js).
function watchLazyBlocks(generation) {
  TovraLazyBlocks.watch(viewer, 'pre > code:not(.hljs), div.mermaid:not([data-processed])', (block) => {
    highlightCode(block);
    const diagrams = Array.from(block.matches('div.mermaid') ? [block] : block.querySelectorAll('div.mermaid'))
      .filter((el) => !el.hasAttribute('data-processed'));
    if (diagrams.length === 0) return null;
    return ensureMermaid().then((ready) => (ready && generation === viewerGeneration ? drawDiagrams(diagrams) : null));
  }, () => generation === viewerGeneration);
}

// A long body holds only the parts near the view (see doc-body.js); each part is drawn as the whole
// body would be, with its blocks' ranges, comment badges, highlighting and diagrams, as it comes in.
function drawsWindowed(body) {
  return TovraDocBody.suits(body) && !marked.defaults.hooks && !marked.defaults.walkTokens && !marked.defaults.extensions;
}

function openWindowed(source, generation) {
  const markTokens = taskTokenMarker(source.markedInput);
  const windowed = TovraDocBody.open(viewer, source, {
    isCurrent: () => generation === viewerGeneration,
    parse(tokens, start, text) {
      markTokens(tokens, start, text);
      return marked.parser(tokens);
    },
    clean: (html) => TovraSanitize.clean(html),
    keepsTexts: (holder) => TovraSanitize.keepsTexts(holder),
    highlight: highlightBlock,
    prepare(holder, blocks) {
      prepareDrawn(holder);
      TovraBlockMap.attach(holder, blocks);
      TovraCommentUI.installBadges(holder);
      // Its code blocks are highlighted by the body, through highlight(), in steps of their own.
      const diagrams = takeDiagramBlocks(holder);
      if (diagrams.length === 0) return null;
      const shown = () => TovraDocBody.of(viewer) === windowed;
      return () => ensureMermaid().then((ready) => (ready && shown() ? drawDiagrams(diagrams) : null));
    },
    inserted: (element) => enableTaskCheckboxes(element),
  });
  return windowed;
}

// Answers true when it finished as the body's current content; false when a later rebuild took the
// body over while this one waited for the diagrams.
async function render(text) {
  const generation = claimViewer();
  TovraRead.onContentRerendered();
  const doc = TovraComments.parseDocument(text);
  // Without a comment marker the conversion, a scan of the whole body, would give back the body
  // unchanged.
  const { body, offset } = withoutByteOrderMark(doc.body);
  const hasMarkers = holdsCommentMarker(body);
  const markedInput = hasMarkers ? TovraComments.markersToHtml(body) : body;
  TovraLazyBlocks.stop();
  TovraDocBody.stopAll();
  if (drawsWindowed(body)) {
    const windowed = openWindowed({ body, markedInput, offset }, generation);
    // The comments are known from the text: listed at once, numbered as far as the body has been
    // read, and numbered again once it is read whole (a long text takes seconds).
    if (doc.comments.length > 0) showCommentPanel(doc.comments);
    if (!(await windowed.ready) || generation !== viewerGeneration) return false;
    enableTasks();
    showCommentPanel(doc.comments);
    return true;
  }
  const lazy = drawsInSlices(body);
  const blocks = await drawBody(markedInput, body, generation);
  if (blocks === null) return false;
  // Each of these walks the whole body: a long one gives the page back between them once they
  // have taken a task's time. The first waits for a frame in any case, which lays out the last
  // slices drawn.
  let pace = null;
  const stillOwn = async () => {
    if (pace) {
      await pace.pause();
    } else {
      await TovraSlicedRender.yieldToPage();
      pace = TovraSlicedRender.pacer();
    }
    return generation === viewerGeneration;
  };
  TovraBlockMap.attach(viewer, shiftedBlocks(blocks, offset));
  if (lazy && !(await stillOwn())) return false;
  TovraCommentUI.installBadges(viewer);
  const diagrams = takeDiagramBlocks();
  if (lazy) {
    if (!(await stillOwn())) return false;
    watchLazyBlocks(generation);
  } else {
    if (diagrams.length > 0 && await ensureMermaid()) {
      if (generation !== viewerGeneration) return false;
      await drawDiagrams(Array.from(viewer.querySelectorAll('.mermaid')));
      if (generation !== viewerGeneration) return false;
    }
    highlightCode();
  }
  enableTasks();
  showCommentPanel(doc.comments);
  return true;
}

// `baseDir` is the folder of the file the image belongs to: the compare pane resolves against its own.
function resolveAssetPath(src, baseDir = linkBaseDir()) {
  if (!src || LOCAL_ASSET_SKIPPED.test(src)) return null;
  if (/^file:/i.test(src)) {
    try {
      return TovraPaths.fromFileUrl(src);
    } catch (_) {
      return null;
    }
  }
  let target = src;
  const hash = target.indexOf('#');
  if (hash >= 0) target = target.slice(0, hash);
  const query = target.indexOf('?');
  if (query >= 0) target = target.slice(0, query);
  return TovraPaths.resolveLocal(baseDir, TovraLinks.safeDecodeURIComponent(target));
}

function fixLocalImages(root = viewer, baseDir = linkBaseDir()) {
  for (const img of root.querySelectorAll('img')) {
    const written = img.getAttribute('src');
    const local = resolveAssetPath(written, baseDir);
    if (!local) continue;
    img.setAttribute('data-md-src', written);
    img.addEventListener('error', () => {
      img.alt = '画像が見つかりません: ' + written;
      img.title = local;
    }, { once: true });
    img.src = convertFileSrc(local);
  }
}

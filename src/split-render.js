// TovraSplitRender: Markdown drawn outside the main body, in the compare pane and in the change
// notes bands, with the main side's parser, sanitiser and style scoping; and link clicks in those
// bodies, which go where the main body's would, from the folder of the file they belong to.
(function (root) {
  'use strict';

  const MIDDLE_BUTTON = 1;

  // Past this length the pane highlights a code block only when it comes near the view: all of a
  // long document's blocks at once cost more than the rest of its drawing.
  const LAZY_HIGHLIGHT_CHARS = 256 * 1024;

  // The pane's diagrams are numbered apart from the main body's, so their ids never clash.
  let paneDiagramCounter = 0;

  // Sanitised HTML of a Markdown text with its comments' marks; the comment block is not shown.
  function markedHtml(text) {
    const C = root.TovraComments;
    const doc = C ? C.parseDocument(text) : { body: text, comments: [] };
    let body = doc.body;
    if (body.charCodeAt(0) === 0xfeff) body = body.slice(1);
    const input = C && body.includes('mc:') ? C.markersToHtml(body) : body;
    return root.TovraSanitize.clean(root.marked.parse(input));
  }

  function takeDiagrams(body) {
    const blocks = [];
    for (const code of body.querySelectorAll('pre > code.language-mermaid')) {
      const block = root.document.createElement('div');
      block.className = 'mermaid';
      paneDiagramCounter += 1;
      block.id = 'mmdb-' + paneDiagramCounter;
      block.textContent = code.textContent;
      code.parentElement.replaceWith(block);
      blocks.push(block);
    }
    return blocks;
  }

  let highlightWatcher = null;

  function highlightNearView(body, lazy, isCurrent) {
    if (highlightWatcher) highlightWatcher.disconnect();
    highlightWatcher = null;
    if (!lazy || !root.TovraLazyBlocks) {
      root.highlightCode(body);
      return;
    }
    highlightWatcher = root.TovraLazyBlocks.whenNearView(body, body.querySelectorAll('pre'), (pre) => root.highlightCode(pre), isCurrent);
  }

  // The compare pane is read-only: task boxes never tick, badges are plain numbers and no block
  // carries source offsets. `isCurrent` tells a late diagram drawing that the body is still its own.
  function renderPaneMarkdown(text, body, path, isCurrent) {
    body.innerHTML = markedHtml(text);
    root.scopeDocumentStyles(body, body.id);
    root.fixLocalImages(body, root.TovraPaths.parentDir(path));
    for (const box of body.querySelectorAll('input[type="checkbox"]')) box.disabled = true;
    root.TovraCommentUI.installBadges(body, { interactive: false });
    const diagrams = takeDiagrams(body);
    highlightNearView(body, text.length > LAZY_HIGHLIGHT_CHARS, isCurrent);
    if (diagrams.length === 0) return;
    root.ensureMermaid().then((ready) => {
      if (ready && isCurrent()) return root.drawDiagrams(diagrams);
      return null;
    }).catch(() => {});
  }

  // Notes are short reading: no pictures, diagrams or highlighting, but live comment badges.
  function renderNotesMarkdown(text, body) {
    body.innerHTML = markedHtml(text);
    root.scopeDocumentStyles(body, body.id);
    root.TovraCommentUI.installBadges(body);
  }

  function scrollInside(body, id) {
    const target = root.TovraSanitize.documentTarget(body, id);
    if (!target) return;
    for (let node = target.parentElement; node && node !== body; node = node.parentElement) {
      if (node.tagName === 'DETAILS') node.open = true;
    }
    target.scrollIntoView({ behavior: 'smooth' });
  }

  function anchorOf(event) {
    return event.target && event.target.closest ? event.target.closest('a') : null;
  }

  // Every click on a link is taken over, so nothing in a compared file or its notes can make the
  // window navigate; a "#" link scrolls the body it stands in, not the main one.
  function bindLinks(body, baseDirOf) {
    const follow = (event, newWindow) => {
      const anchor = anchorOf(event);
      if (!anchor || !body.contains(anchor)) return;
      event.preventDefault();
      const route = root.linkRoute(root.linkTarget(anchor), baseDirOf());
      if (route.action === 'anchor') scrollInside(body, route.id);
      else root.followLink(route, newWindow).catch((error) => console.error(error));
    };
    body.addEventListener('click', (event) => follow(event, event.ctrlKey || event.metaKey));
    body.addEventListener('auxclick', (event) => {
      if (event.button === MIDDLE_BUTTON) follow(event, true);
    });
  }

  const TovraSplitRender = Object.freeze({ renderPaneMarkdown, renderNotesMarkdown, bindLinks });

  root.TovraSplitRender = TovraSplitRender;
})(window);

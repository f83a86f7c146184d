// TovraCopiedText: the plain text a copy of whole blocks puts on the clipboard, as the engine's own
// copy writes it for the same blocks drawn: a line per block, a blank line after a paragraph or a
// heading that has space below it, cells of a row joined by tabs, white space collapsed outside
// preformatted text, <br> a new line. It reads nodes only, in the body or in markup that was never
// drawn, so a long body copies the same text whichever of its parts are in.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Elements that stand on lines of their own.
  const BLOCKS = new Set(['ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DETAILS', 'DIV', 'DL', 'DT', 'FIGCAPTION',
    'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P', 'PRE',
    'SECTION', 'SUMMARY', 'TABLE', 'TR', 'UL']);
  // Blocks drawn with space below them, which the copy shows as a blank line.
  const SPACED = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  // Containers whose last block has no space below it (the document style takes it away).
  const TIGHT_ENDS = new Set(['BLOCKQUOTE', 'TD', 'TH']);
  const CELLS = new Set(['TD', 'TH']);
  // Drawn as a box with no text of its own, yet content on its line.
  const REPLACED = new Set(['IMG', 'INPUT', 'SVG', 'CANVAS', 'VIDEO', 'AUDIO', 'SELECT', 'BUTTON']);
  const UNREAD = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'TITLE', 'TEXTAREA']);

  const nameOf = (node) => node.nodeName.toUpperCase();

  function spacedBelow(element) {
    if (!SPACED.has(nameOf(element))) return false;
    const parent = element.parentNode;
    if (!parent || element.nextElementSibling) return true;
    if (parent.nodeType !== 1) return true;
    return !TIGHT_ENDS.has(nameOf(parent)) && !parent.classList.contains('markdown-alert');
  }

  // A writer that takes the top-level nodes of a body in order, in as many calls as it comes in.
  function writer() {
    const out = [];
    let last = ''; // the last character written
    let hasText = false; // some text was written
    let space = false; // collapsed white space waiting for more text on its line
    let blankLine = false; // a spaced block ended: a blank line comes before what follows

    const put = (text) => {
      if (blankLine) {
        out.push('\n');
        blankLine = false;
      }
      out.push(text);
      last = text[text.length - 1];
    };
    const lineBreak = () => {
      space = false;
      if (hasText && last !== '\n') put('\n');
    };

    function text(data, pre) {
      if (pre) {
        if (data) {
          space = false;
          put(data);
          hasText = true;
        }
        return;
      }
      const words = data.split(/[ \t\n\r\f]+/);
      words.forEach((word, n) => {
        if (n > 0) space = true;
        if (!word) return;
        if (space && last && last !== '\n' && last !== '\t') put(' ');
        space = false;
        put(word);
        hasText = true;
      });
    }

    function element(node, pre) {
      const name = nameOf(node);
      if (UNREAD.has(name) || node.hasAttribute('hidden')) return;
      if (name === 'BR') {
        space = false;
        put('\n');
        return;
      }
      if (REPLACED.has(name)) {
        if (space && last && last !== '\n' && last !== '\t') put(' ');
        space = false;
        last = '\u0000';
        return;
      }
      const block = BLOCKS.has(name);
      if (block) lineBreak();
      else if (CELLS.has(name) && node.previousElementSibling && hasText) {
        space = false;
        put('\t');
      }
      const inPre = pre || name === 'PRE';
      for (const child of node.childNodes) visit(child, inPre);
      if (!block || !hasText) return;
      const wasNewline = last === '\n';
      lineBreak();
      if (spacedBelow(node)) {
        if (wasNewline) put('\n');
        else blankLine = true;
      }
    }

    function visit(node, pre) {
      if (node.nodeType === 3) text(node.data, pre);
      else if (node.nodeType === 1) element(node, pre);
    }

    return {
      add(nodes) {
        for (const node of nodes) visit(node, false);
      },
      text: () => out.join(''),
    };
  }

  // The copied text of nodes read in order, as one body.
  function of(nodes) {
    const w = writer();
    w.add(nodes);
    return w.text();
  }

  const TovraCopiedText = { writer, of };
  root.TovraCopiedText = TovraCopiedText;
  if (typeof module === 'object' && module.exports) module.exports = TovraCopiedText;
})(typeof window !== 'undefined' ? window : globalThis);

// Loads page scripts the way the page does: classic scripts run in order against one global object.
// `loadInDom` gives a fresh jsdom window (for modules that touch the DOM); `loadInVm` a bare context
// whose `window` is the context itself, for pure modules that must not lean on a DOM.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');

const SRC_DIR = path.resolve(__dirname, '../../../src');

// The page's scripts in index.html's order, the one list of them. Its core comes last, after the
// comment that opens it: the files whose top-level names make up the shared page, the start sequence
// (main.js) at the end. A harness that wants the core loads all of them.
const CORE_MARK = /^\s*The core\b/;

function pageOrder(srcDir = SRC_DIR) {
  const { document, NodeFilter } = new JSDOM(fs.readFileSync(path.join(srcDir, 'index.html'), 'utf8')).window;
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT);
  const scripts = [];
  const core = [];
  let marks = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === node.COMMENT_NODE) {
      if (CORE_MARK.test(node.data)) marks += 1;
    } else if (node.localName === 'script' && node.hasAttribute('src')) {
      scripts.push(node.getAttribute('src'));
      if (marks) core.push(node.getAttribute('src'));
    }
  }
  if (marks !== 1) throw new Error(`index.html needs one "The core" comment before its core scripts, not ${marks}`);
  return { scripts, core };
}

const CORE_SCRIPTS = pageOrder().core;
// The compare pane with its change notes, as the page loads them before the core: every write of a
// document brings the notes drawn from that file up to date.
const COMPARE_PANE_SCRIPTS = ['comment-ui.js', 'htmlpreview.js', 'viewers.js', 'change-notes.js', 'split-layout.js',
  'split-render.js', 'notes-comments.js', 'notes-band.js', 'splitview.js'];
// The assistant's page files, in the page's order: its context, store, answer links, conversation
// browser and composer, then the panel with its conversations, painting and recall.
const ASK_PANEL_SCRIPTS = pageOrder().scripts.filter((file) => /^ask(-[a-z]+)?\.js$/.test(file));
const PAGE_URL = 'tovra://localhost/index.html';

function runScripts(scripts, context) {
  for (const script of [].concat(scripts)) {
    const file = path.join(SRC_DIR, script);
    new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  }
}

// options.html: the body markup; options.globals: extra globals (a fake `invoke`, ...) set before
// the scripts run.
function loadInDom(scripts, options = {}) {
  const dom = new JSDOM(`<!doctype html><html><body>${options.html || ''}</body></html>`, {
    url: PAGE_URL,
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  Object.assign(dom.window, options.globals);
  runScripts(scripts, dom.getInternalVMContext());
  return dom.window;
}

function loadInVm(scripts, options = {}) {
  const context = vm.createContext({ URL, URLSearchParams, TextEncoder, TextDecoder, console });
  context.window = context;
  Object.assign(context, options.globals);
  runScripts(scripts, context);
  return context;
}

// The one global a pure module publishes, as the page, a bare context and require() each see it.
function loadEverywhere(script, globalName) {
  return {
    page: loadInDom(script)[globalName],
    'bare context': loadInVm(script)[globalName],
    module: require(path.join(SRC_DIR, script)),
  };
}

module.exports = { SRC_DIR, CORE_SCRIPTS, COMPARE_PANE_SCRIPTS, ASK_PANEL_SCRIPTS, pageOrder, loadInDom, loadInVm, loadEverywhere };

// Loads page scripts the way the page does: classic scripts run in order against one global object.
// `loadInDom` gives a fresh jsdom window (for modules that touch the DOM); `loadInVm` a bare context
// whose `window` is the context itself, for pure modules that must not lean on a DOM.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');

const SRC_DIR = path.resolve(__dirname, '../../../src');

// The page's core files in the page's load order, the start sequence (main.js) last. A harness
// that wants the core loads all of them.
const CORE_SCRIPTS = [
  'line-ends.js', 'page-handles.js', 'page-state.js', 'dialogs.js', 'context-menu.js', 'hover-tips.js', 'shortcuts.js',
  'signatures.js', 'doc-writes.js', 'documents.js', 'pdf-export.js', 'body-cache.js', 'render.js', 'tasks.js', 'links-opening.js', 'tree-list.js', 'tree.js', 'sidebar.js', 'breadcrumb.js',
  'tabs.js', 'tab-groups.js', 'tab-moves.js', 'tabbar.js', 'project-tabs.js', 'editing.js', 'comment-ops.js',
  'comment-fix-run.js', 'comment-panel.js', 'region-comments.js', 'doc-menus.js', 'main.js',
];
// The compare pane with its change notes, as the page loads them before the core: every write of a
// document brings the notes drawn from that file up to date.
const COMPARE_PANE_SCRIPTS = ['comment-ui.js', 'htmlpreview.js', 'viewers.js', 'change-notes.js', 'split-layout.js',
  'split-render.js', 'notes-comments.js', 'notes-band.js', 'splitview.js'];
// The assistant panel itself, in the page's order: its conversations, the painting of an answer,
// going back to earlier conversations, and the panel.
const ASK_PANEL_SCRIPTS = ['ask-convs.js', 'ask-paint.js', 'ask-recall.js', 'ask.js'];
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

module.exports = { SRC_DIR, CORE_SCRIPTS, COMPARE_PANE_SCRIPTS, ASK_PANEL_SCRIPTS, loadInDom, loadInVm, loadEverywhere };

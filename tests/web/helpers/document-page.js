// The page with the real Markdown parser, highlighter and sanitiser, the document modules and the
// core script, started against a fake shell. The outside-change watcher's timer is not started, so
// a test runs each check itself.
'use strict';

const { loadPage } = require('./page-dom');
const { CORE_SCRIPTS } = require('./load-script');

const DOCUMENT_SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js',
  'parser-patterns.js', 'sliced-lexer.js',
  '../node_modules/@highlightjs/cdn-assets/highlight.min.js',
  '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'sliced-render.js', 'lazy-blocks.js', 'copied-text.js', 'doc-body.js', 'filetypes.js', 'ui.js', 'theme.js',
  ...CORE_SCRIPTS,
];

// A promise with its settling functions, for answers a test releases when it chooses.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// Lets every pending promise continuation of the page run.
function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// options.commands: the fake invoke's table; options.globals(window): more globals, and a chance
// to adjust the fake shell before the scripts run; options.modules: more module scripts, loaded
// before the core files.
function loadDocumentPage(options = {}) {
  const core = DOCUMENT_SCRIPTS.length - CORE_SCRIPTS.length;
  const scripts = [...DOCUMENT_SCRIPTS.slice(0, core), ...(options.modules || []), ...CORE_SCRIPTS];
  return loadPage(scripts, {
    commands: options.commands,
    globals: (window) => Object.assign({ setInterval: () => 0 }, options.globals ? options.globals(window) : {}),
  });
}

module.exports = { loadDocumentPage, deferred, settle };

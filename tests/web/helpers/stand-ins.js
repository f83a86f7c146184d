// What a test page gets for the page files it leaves out. The program loads every file of
// index.html, so the page calls the other files' names without checking they exist; a test page
// that loads only the core and the files under test gets the libraries whose answers the core
// uses as they are, and inert stand-ins for the rest. A stand-in's every method does nothing and
// answers undefined; a test that needs an answer passes its own fake in its globals.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { SRC_DIR } = require('./load-script');

// Pure libraries, by the name each gives the page: loaded whenever left out, in the page's order,
// unless the test gives that name a fake of its own.
const LIBRARIES = {
  'changed-blocks.js': 'TovraChangedBlocks',
  'paths.js': 'TovraPaths',
  'quote-search.js': 'TovraQuoteSearch',
  'comments.js': 'TovraComments',
  'blockedit.js': 'TovraBlockEdit',
  'imgregion.js': 'TovraImgRegion',
  'comment-attach.js': 'TovraAttach',
  'linkify.js': 'TovraLinkify',
  'code-view.js': 'TovraCodeView',
  'csv-view.js': 'TovraCsvView',
};

// The names each left-out file would give the page, as the files that remain call them: objects,
// and functions marked by "()".
const OFFERED = {
  'vendor/highlight.min.js': ['hljs'],
  'parser-patterns.js': ['TovraParserPatterns'],
  'comment-ui.js': ['TovraCommentUI'],
  'blockmap.js': ['TovraBlockMap'],
  'tabcolor.js': ['TovraTabColor'],
  'sliced-render.js': ['TovraSlicedRender'],
  'lazy-blocks.js': ['TovraLazyBlocks'],
  'copied-text.js': ['TovraCopiedText'],
  'doc-body.js': ['TovraDocBody'],
  'region-hide.js': ['TovraRegionHide'],
  'region-parts.js': ['TovraRegionParts'],
  'figresize.js': ['TovraFigResize'],
  'freeze-view.js': ['TovraFreeze'],
  'ui.js': ['TovraUI'],
  'theme.js': ['TovraTheme'],
  'toc.js': ['TovraTOC'],
  'findbar.js': ['TovraFind'],
  'quickopen.js': ['TovraQuickOpen'],
  'search.js': ['TovraSearch'],
  'session.js': ['TovraSession'],
  'splitview.js': ['TovraSplit'],
  'dateview.js': ['TovraDateView'],
  'ask.js': ['TovraAsk'],
  'aiedit.js': ['TovraAiEdit'],
  'read.js': ['TovraRead'],
  'viewers.js': ['TovraViewers'],
  'imgzoom.js': ['TovraImgZoom'],
  'closed-memory.js': ['TovraClosedMemory'],
  'tabsel.js': ['TovraTabSel', 'showSelectionContextMenu()'],
  'tabdnd.js': ['TovraTabDnd'],
  'windowing.js': ['TovraWindowing'],
  'history.js': ['TovraHistory', 'toggleHistoryBar()'],
  'savedgroups.js': ['TovraSavedGroups'],
  'recent.js': ['TovraRecent'],
  'toolbar.js': ['TovraToolbar'],
  'product.js': ['TovraProduct'],
  'tree-menu.js': ['bindContextMenu()', 'copyToClipboard()', 'renameEntry()', 'trashMany()', 'clipCopyMany()', 'clipCutMany()',
    'pasteInto()'],
  'drop.js': ['bindDragDrop()'],
};

const nothing = () => undefined;

// An object whose every property is a do-nothing function, except those it is given and what the
// page sets on it (hooks such as `onTrackChange`). It is no promise: `then` stays undefined, so
// awaiting it is harmless.
function inertModule(own = {}) {
  return new Proxy(own, {
    get: (target, key) => {
      if (key in target) return target[key];
      if (typeof key === 'symbol' || key === 'then' || key === 'toJSON') return undefined;
      return nothing;
    },
  });
}

// Globals standing in for every file of OFFERED that `scripts` leaves out.
function standInsFor(scripts) {
  const loaded = new Set(scripts);
  const globals = {};
  for (const [file, names] of Object.entries(OFFERED)) {
    if (loaded.has(file)) continue;
    for (const name of names) {
      if (name.endsWith('()')) globals[name.slice(0, -2)] = nothing;
      else globals[name] = inertModule();
    }
  }
  return globals;
}

const PAGE_ORDER = [...fs.readFileSync(path.join(SRC_DIR, 'index.html'), 'utf8').matchAll(/<script src="([^"]+)"/g)]
  .map((m) => m[1]);

// `scripts` with every library it leaves out and `globals` does not fake, each before the first
// script the page loads after it.
function withLibraries(scripts, globals = {}) {
  const list = scripts.slice();
  for (const [library, name] of Object.entries(LIBRARIES)) {
    if (list.includes(library) || name in globals) continue;
    const at = PAGE_ORDER.indexOf(library);
    const before = list.findIndex((s) => PAGE_ORDER.indexOf(s) > at);
    list.splice(before === -1 ? list.length : before, 0, library);
  }
  return list;
}

module.exports = { standInsFor, withLibraries, inertModule };

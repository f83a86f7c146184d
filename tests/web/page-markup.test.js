'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');
const { SRC_DIR, CORE_SCRIPTS } = require('./helpers/load-script');
const { INDEX_HTML } = require('./helpers/page-dom');

const document = new JSDOM(INDEX_HTML).window.document;

// Every static element that modules look up by id, region by region.
const IDS = {
  toolbar: [
    'toolbar', 'btn-sidebar', 'btn-tabbar', 'filename', 'dirty', 'btn-open', 'btn-recent', 'btn-toggle',
    'btn-toggle-menu', 'btn-comments', 'btn-ask', 'btn-save', 'btn-save-menu', 'btn-history', 'btn-split',
    'btn-toc', 'btn-groups', 'btn-read', 'btn-theme', 'btn-pin', 'btn-settings', 'btn-help', 'btn-more',
    'toolbar-more',
  ],
  bars: ['wsbar', 'tabbar', 'history-bar'],
  breadcrumb: ['breadcrumb', 'bc-back', 'bc-forward', 'bc-up', 'bc-refresh', 'bc-path', 'bc-filter'],
  sidebar: [
    'workspace', 'sidebar', 'sidebar-root', 'btn-viewmode', 'btn-search-pane', 'btn-explorer', 'btn-refresh',
    'btn-folder', 'sort-key', 'sort-dir', 'tree', 'search-panel', 'gs-input', 'gs-run', 'gs-close', 'gs-case',
    'gs-mdonly', 'gs-status', 'gs-results', 'sidebar-resizer',
  ],
  main: [
    'panewrap', 'container', 'viewer', 'mediaview', 'editor', 'readbar', 'rd-prev', 'rd-play', 'rd-next',
    'rd-progress', 'rd-status', 'rd-voice', 'rd-rate', 'rd-close', 'findbar', 'find-input', 'find-count',
    'find-prev', 'find-next', 'find-close', 'toc-panel', 'toc-close', 'toc-list', 'empty',
    'btn-getting-started', 'empty-recents',
  ],
  notes: ['main', 'pane'].flatMap((prefix) => ['', '-resizer', '-head', '-title', '-cc', '-arrow', '-wrap', '-body', '-cclist']
    .map((suffix) => `${prefix}-notes${suffix}`)),
  compare: [
    'pane-resizer', 'pane-b', 'pane-b-name', 'pane-sync', 'pane-blink', 'pane-swap', 'pane-dir', 'pane-close',
    'viewer-b', 'mediaview-b', 'pane-b-empty',
  ],
  comments: ['comment-resizer', 'comment-panel', 'cp-count', 'cp-close', 'cp-toolbar', 'cp-fix-btn', 'comment-list'],
  assistant: [
    'ask-resizer', 'ask-panel', 'ask-title', 'ask-hist', 'ask-all', 'ask-new', 'ask-close', 'ask-context',
    'ask-log', 'ask-mention', 'ask-attach', 'ask-text', 'ask-send',
  ],
  overlays: [
    'media-dock', 'quickopen', 'qo-input', 'qo-status', 'qo-list', 'recentview', 'rv-filter', 'rv-clear',
    'rv-close', 'rv-body', 'hovertip', 'ctxmenu', 'ai-panel', 'ai-title', 'ai-close', 'ai-quote', 'ai-note',
    'ai-body', 'ai-foot', 'toasts', 'feedback-fab', 'feedback-panel', 'feedback-text', 'feedback-cancel',
    'feedback-send', 'product-dialog',
  ],
  dialog: [
    'modal-overlay', 'modal', 'modal-title', 'modal-message', 'modal-input', 'modal-textarea', 'modal-attach',
    'modal-attach-list', 'modal-attach-msg', 'modal-cancel', 'modal-ok',
  ],
  statusbar: ['statusbar', 'status-mode', 'audio-chip', 'status-info', 'status-zoom', 'status-meta'],
};

test('every id the modules look up exists exactly once', () => {
  const counts = new Map();
  for (const element of document.querySelectorAll('[id]')) counts.set(element.id, (counts.get(element.id) || 0) + 1);
  for (const [region, ids] of Object.entries(IDS)) {
    for (const id of ids) assert.equal(counts.get(id), 1, `${region}: #${id}`);
  }
  const repeated = [...counts].filter(([, n]) => n > 1).map(([id]) => id);
  assert.deepEqual(repeated, [], 'no id is used twice');
});

function shown(element) {
  for (let e = element; e; e = e.parentElement) {
    if (e.classList.contains('hidden')) return false;
    if (e.tagName === 'DIALOG' && !e.hasAttribute('open')) return false;
  }
  return true;
}

test('at start only the toolbar, the empty state, the feedback button and the status bar show', () => {
  const visibleRegions = [...document.body.children]
    .filter((e) => e.tagName !== 'SCRIPT' && shown(e))
    .map((e) => e.id);
  assert.deepEqual(visibleRegions, ['toolbar', 'workspace', 'toasts', 'feedback-fab', 'statusbar']);
  assert.equal(document.getElementById('toasts').children.length, 0, 'no toast at start');
  const emptyState = document.getElementById('empty');
  assert.ok(shown(emptyState), 'the empty state shows');
  for (const e of document.querySelectorAll('#workspace *')) {
    if (!shown(e)) continue;
    const frame = ['panewrap', 'container', 'viewer'].includes(e.id) || emptyState.contains(e);
    assert.ok(frame, `only the empty state shows inside the workspace, not ${e.id || e.className}`);
  }
  assert.equal(document.getElementById('viewer').children.length, 0, 'the body is empty');
});

// The same buttons as the empty window after its last tab closed: with no tab, nothing to edit.
test('save, its menus, history, the breadcrumb moves, the fix button and the update link start disabled', () => {
  const disabled = [...document.querySelectorAll('button[disabled]')].map((b) => b.id);
  assert.deepEqual(disabled.sort(), ['bc-back', 'bc-forward', 'bc-up', 'btn-history', 'btn-save', 'btn-save-menu',
    'btn-toggle-menu', 'cp-fix-btn', 'product-update'].sort());
  for (const id of ['btn-more', 'dirty', 'toolbar-more']) assert.ok(!shown(document.getElementById(id)), id + ' hidden');
});

test('the split groups are known by their first class name, as the overflow menu finds them', () => {
  const groups = [...document.querySelectorAll('.actions > div')].map((g) => [g.classList[0], [...g.children].map((b) => b.id)]);
  assert.deepEqual(groups, [['edit-group', ['btn-toggle', 'btn-toggle-menu']], ['save-group', ['btn-save', 'btn-save-menu']]]);
});

// The load order of the page; a file not written yet is simply absent, the rest keep this order.
const STYLE_ORDER = [
  'vendor/github-markdown-light.css', 'vendor/hljs-github.min.css', 'vendor/github-markdown-dark.css',
  'vendor/hljs-github-dark.min.css', 'style.css', 'tovra2.css', 'splitview.css', 'product.css',
];
// The vendor files the build copies from node_modules, as host/CMakeLists.txt lists them.
function vendorFiles() {
  const cmake = fs.readFileSync(path.join(SRC_DIR, '../host/CMakeLists.txt'), 'utf8');
  const list = /set\(VENDOR_FILES\b([^)]*)\)/.exec(cmake)[1];
  return [...list.matchAll(/"[^"\s=]+=([^"\s]+)"/g)].map((m) => 'vendor/' + m[1]);
}

function servable(ref) {
  return ref.startsWith('vendor/') ? vendorFiles().includes(ref) : fs.existsSync(path.join(SRC_DIR, ref));
}

// The scripts' order is index.html's own: the script graph's test checks that nothing a script runs
// while it loads comes from a later one.
test('style sheets load in the page order, and each sheet and script is served', () => {
  const sheets = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href'));
  const scripts = [...document.querySelectorAll('script')].map((s) => s.getAttribute('src'));
  for (const ref of sheets) assert.ok(servable(ref), `style sheet ${ref} exists in src/ or the vendor list`);
  for (const ref of scripts) assert.ok(servable(ref), `script ${ref} exists in src/ or the vendor list`);
  const positions = sheets.map((ref) => STYLE_ORDER.indexOf(ref));
  assert.ok(positions.every((p) => p >= 0), `every style sheet belongs to the page order: ${sheets}`);
  assert.deepEqual(positions, [...positions].sort((a, b) => a - b), 'style sheets keep the page order');
  assert.equal(scripts.at(-1), 'main.js', 'the core script loads last');
  assert.ok(!scripts.includes('vendor/mermaid.min.js'), 'the diagram library loads only on first use');
  assert.ok(document.querySelector('body > script:last-of-type'), 'the scripts stand in the body');
});

// The test pages load the core as CORE_SCRIPTS reads it from index.html: the scripts after the one
// comment that opens the core, so a core file the page gains is one the test pages load too.
test('the page ends with its core, opened by one comment and closed by the start sequence', () => {
  const marks = [...document.body.childNodes].filter((n) => n.nodeType === n.COMMENT_NODE && /^\s*The core\b/.test(n.data));
  assert.equal(marks.length, 1);
  assert.ok(CORE_SCRIPTS.includes('page-state.js'), 'the page model belongs to the core');
  assert.ok(!CORE_SCRIPTS.some((src) => src.startsWith('vendor/')), 'no library among the core');
  assert.equal(CORE_SCRIPTS.at(-1), 'main.js');
});

test('the theme switches the four vendor sheets, and the dark ones start disabled', () => {
  const sheets = [...document.querySelectorAll('link[rel=stylesheet][id]')].map((l) => [l.id, l.hasAttribute('disabled')]);
  assert.deepEqual(sheets, [['css-md-light', false], ['css-hljs-light', false], ['css-md-dark', true], ['css-hljs-dark', true]]);
});

test('nothing inline runs: the page works under script-src self', () => {
  for (const script of document.querySelectorAll('script')) {
    assert.ok(script.hasAttribute('src') && script.textContent.trim() === '', 'script with a source and no body');
  }
  const handlers = [...document.querySelectorAll('*')].flatMap((e) => [...e.attributes]
    .filter((a) => a.name.startsWith('on')).map((a) => `${e.tagName.toLowerCase()}#${e.id} ${a.name}`));
  assert.deepEqual(handlers, []);
  assert.equal(document.querySelectorAll('a[href^="javascript:"]').length, 0);
});

test('the document is Japanese, UTF-8, titled Tovra2', () => {
  assert.equal(document.documentElement.getAttribute('lang'), 'ja');
  assert.equal(document.querySelector('meta[charset]').getAttribute('charset').toLowerCase(), 'utf-8');
  assert.equal(document.title, 'Tovra2');
  assert.match(document.querySelector('meta[name=viewport]').getAttribute('content'), /width=device-width, initial-scale=1\.0/);
});

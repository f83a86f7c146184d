// The page with the real parser and sanitiser, the comment and block-editing modules and the core
// script, over a fake disk: `read_md` and `save_md` read and write `page.disk`, so a test can look
// at the exact bytes a write left in a file. Time stamps are fixed, so those bytes are known.
'use strict';

const { loadPage } = require('./page-dom');
const { CORE_SCRIPTS, COMPARE_PANE_SCRIPTS } = require('./load-script');

const COMMENT_SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js', 'parser-patterns.js', 'sliced-lexer.js',
  '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'user-name.js', 'comments.js', 'comment-ui.js', 'blockmap.js', 'sliced-render.js', 'lazy-blocks.js', 'copied-text.js', 'doc-body.js',
  'blockedit.js', 'aiedit.js', 'filetypes.js', 'ui.js', 'linkify.js', 'theme.js',
  ...COMPARE_PANE_SCRIPTS.filter((script) => script !== 'comment-ui.js'), ...CORE_SCRIPTS,
];

const STAMP = '2026-03-04T05:06:07.890Z';

function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// files: {path: text}; commands: more or replaced answers (they may use page.disk); modules: more
// page modules, loaded before the core.
async function openCommentPage(files, { commands = {}, storage, modules = [] } = {}) {
  const disk = new Map(Object.entries(files));
  const scripts = COMMENT_SCRIPTS.slice();
  scripts.splice(scripts.indexOf(CORE_SCRIPTS[0]), 0, ...modules);
  const page = await loadPage(scripts, {
    storage,
    commands: Object.assign({
      read_md: (args) => {
        if (!disk.has(args.path)) throw 'No such file';
        return disk.get(args.path);
      },
      save_md: (args) => { disk.set(args.path, args.content); return null; },
      list_dir: [],
    }, commands),
    globals: { setInterval: () => 0 },
  });
  page.disk = disk;
  page.window.nowStamp = () => STAMP;
  page.status = () => page.$('status-info').textContent;
  page.saves = () => page.fake.callsOf('save_md');
  return page;
}

async function openDoc(page, path) {
  await page.window.loadFile(path, { newTab: true });
  return page.window.activeTab();
}

// Answers the dialog that an operation opened: `text` into its field and OK, or null for Cancel.
async function answerDialog(page, text) {
  await settle();
  const line = page.$('modal-input');
  const area = page.$('modal-textarea');
  const field = !line.classList.contains('hidden') ? line : !area.classList.contains('hidden') ? area : null;
  if (text === null) {
    page.$('modal-cancel').click();
  } else {
    if (field) field.value = text;
    page.$('modal-ok').click();
  }
}

function key(window, target, init) {
  const event = new window.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, init));
  target.dispatchEvent(event);
  return event;
}

module.exports = { openCommentPage, openDoc, answerDialog, settle, key, STAMP };

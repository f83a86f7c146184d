'use strict';
// The assistant's input area: which files "@" offers and in what order, what a question takes
// along when it is sent, dropped paths, and recalling earlier questions.

const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../src/ask-composer.js');
const { loadPage } = require('./helpers/page-dom');
const { CORE_SCRIPTS, ASK_PANEL_SCRIPTS } = require('./helpers/load-script');
const { settle } = require('./helpers/document-page');
const { createAskHistory } = require('./helpers/fake-ask-history');

const entries = (root, rels) => C.prepareEntries(rels.map((r) => {
  const isDir = r.endsWith('/');
  const rel = isDir ? r.slice(0, -1) : r;
  return { path: root + '/' + rel, rel, is_dir: isDir };
}));
// Values made in the page's realm, compared as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));
const rels = (list) => list.map((e) => e.rel);

test('ranking: the name starting with the query first, then names containing it, then paths; folders after files', () => {
  const list = entries('/w', ['docs/prepare.md', 'report/', 'a/b/report.md', 'zz/reports-old.txt', 'rep-x/notes.md', 'x.md']);
  const cases = [
    ['rep', ['a/b/report.md', 'zz/reports-old.txt', 'report', 'docs/prepare.md', 'rep-x/notes.md']],
    ['REP', ['a/b/report.md', 'zz/reports-old.txt', 'report', 'docs/prepare.md', 'rep-x/notes.md']],
    // A "/" in the query matches the path's own separator on POSIX paths.
    ['b/rep', ['a/b/report.md']],
    ['', ['docs/prepare.md', 'a/b/report.md', 'zz/reports-old.txt', 'rep-x/notes.md', 'x.md']],
    ['nothing', []],
  ];
  for (const [query, want] of cases) assert.deepEqual(rels(C.rank(list, query)), want, query);

  const windows = C.prepareEntries([{ path: 'C:\\w\\a\\b\\report.md', rel: 'a\\b\\report.md', is_dir: false }]);
  assert.deepEqual(rels(C.rank(windows, 'b/rep')), ['a\\b\\report.md'], 'Windows paths take "/" for "\\"');

  const many = entries('/w', Array.from({ length: 30 }, (_, i) => 'f' + String(i).padStart(2, '0') + '.md'));
  assert.equal(C.rank(many, 'f').length, C.MENTION_MAX);
});

test('the "@" query ends at the caret and starts the input or follows white space', () => {
  const cases = [
    ['@rep', 4, { start: 0, query: 'rep' }],
    ['see @a/b', 8, { start: 4, query: 'a/b' }],
    ['mail@host', 9, null],
    ['@a b', 4, null],
    ['x @', 3, { start: 2, query: '' }],
    ['@one @two', 4, { start: 0, query: 'one' }],
  ];
  for (const [text, caret, want] of cases) assert.deepEqual(C.mentionAt(text, caret), want, text);
  assert.equal(C.tokenFor('my docs\\a b.md'), '@my_docs/a_b.md');
});

test('mention roots, the attachment block and the folders the tool may read', () => {
  assert.deepEqual(C.mentionRoots('/w/sub', '/w'), ['/w']);
  assert.deepEqual(C.mentionRoots('/other', '/w'), ['/other', '/w']);
  assert.deepEqual(C.mentionRoots('/wx', '/w'), ['/wx', '/w']);
  assert.deepEqual(C.mentionRoots('/W/sub', '/w'), ['/W/sub', '/w'], 'POSIX paths keep letter case');
  assert.deepEqual(C.mentionRoots('C:\\W\\sub', 'c:\\w'), ['c:\\w']);
  assert.deepEqual(C.mentionRoots('', ''), []);

  const list = [{ path: '/p/shot.png', kind: 'image' }, { path: '/p/a.md', kind: 'file' }, { path: '/q', kind: 'folder' }];
  assert.equal(C.promptBlock([]), '');
  assert.equal(C.promptBlock(list),
    '\n\n[添付]\n- 画像: /p/shot.png\n- ファイル: /p/a.md\n- フォルダ: /q\n（添付は Read ツールで開いて中身を確認してから答えてください）');
  assert.deepEqual(C.dirsOf(list), ['/p', '/q']);
  assert.equal(C.quoteBlock('ask', 'a\nb'), 'ask\n\n> a\n> b\n\n');
  assert.equal(C.quoteBlock('ask\n', 'a'), 'ask\n> a\n\n');
});

const SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js', '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'filetypes.js', 'ui.js', 'theme.js',
  ...ASK_PANEL_SCRIPTS, ...CORE_SCRIPTS,
];

async function openComposer(t, commands = {}) {
  const page = await loadPage(SCRIPTS, {
    commands: Object.assign({
      read_md: '# Doc\n', list_dir: [],
      list_files_recursive: ({ root }) => ({
        files: [
          { path: root + '/prepare.md', rel: 'prepare.md', is_dir: false },
          { path: root + '/report.md', rel: 'report.md', is_dir: false },
        ],
        truncated: false,
      }),
    }, createAskHistory().commands, commands),
    globals: { setInterval: () => 0 },
  });
  t.after(() => page.window.close());
  await page.window.loadFile('/d/doc.md', { newTab: true });
  page.window.TovraAsk.setOpen(true);
  // Opening shows the file's conversation once the history is read; done before a test can end.
  await settle();
  return page;
}

function typeInto(page, text) {
  const input = page.$('ask-text');
  input.value = text;
  input.setSelectionRange(text.length, text.length);
  input.dispatchEvent(new page.window.Event('input', { bubbles: true }));
}

function key(page, name, extra = {}) {
  const event = new page.window.KeyboardEvent('keydown', Object.assign({ key: name, bubbles: true, cancelable: true }, extra));
  page.$('ask-text').dispatchEvent(event);
  return event.defaultPrevented;
}

test('a mention picked with the keys is taken along only while its token is still in the text', async (t) => {
  const page = await openComposer(t);
  typeInto(page, 'look at @rep');
  await settle();
  const rows = [...page.$('ask-mention').querySelectorAll('.ask-mention-item')];
  assert.deepEqual(rows.map((r) => r.querySelector('.ask-mention-name').textContent), ['report.md', 'prepare.md']);
  assert.ok(key(page, 'ArrowDown'));
  assert.ok(key(page, 'ArrowDown'), 'wraps around');
  assert.ok(key(page, 'Enter'));
  assert.equal(page.$('ask-text').value, 'look at @report.md ');
  assert.ok(page.$('ask-mention').classList.contains('hidden'));

  const C2 = page.window.TovraAskComposer;
  assert.deepEqual(plain(C2.take('look at @report.md please')), [{ path: '/d/report.md', kind: 'file' }]);
  typeInto(page, '@prep');
  await settle();
  key(page, 'Tab');
  assert.deepEqual(plain(C2.take('the token was deleted')), []);
});

test('dropped paths: the first twenty are checked, missing ones skipped, a twenty-first refused', async (t) => {
  const dropped = Array.from({ length: 25 }, (_, i) => '/in/f' + i + (i === 3 ? '.PNG' : '.txt'));
  dropped[1] = '/in/folder';
  const page = await openComposer(t, {
    stat_path: ({ path }) => ({ exists: path !== '/in/f2.txt', is_dir: path === '/in/folder', size: 1, modified: 0 }),
  });
  const C2 = page.window.TovraAskComposer;
  await C2.addPaths(dropped);
  assert.equal(page.fake.callsOf('stat_path').filter((a) => a.path.startsWith('/in/')).length, 20);
  const box = page.$('ask-attach');
  assert.ok(!box.classList.contains('hidden'));
  assert.equal(box.querySelectorAll('.ask-att').length, 19);
  assert.equal(box.querySelector('.ask-att-folder .ask-att-name').textContent, '[フォルダ] folder');
  assert.ok(box.querySelector('.ask-att-image img').src.endsWith('/in/f3.PNG'));
  await C2.addPaths(['/in/one-more.txt', '/in/two-more.txt']);
  assert.equal(page.$('status-info').textContent, '添付は 20 件までです');
  const taken = C2.take('');
  assert.equal(taken.length, 20);
  assert.deepEqual(plain(taken.slice(0, 2)), [{ path: '/in/f0.txt', kind: 'file' }, { path: '/in/folder', kind: 'folder' }]);
  assert.ok(box.classList.contains('hidden'));
});

test('a paste of text, blanks alone too, is the field\'s own; a picture without text is attached', async (t) => {
  const page = await openComposer(t, {
    ask_attach_save: (args, index) => '/att/p' + index + '.png',
  });
  const png = { kind: 'file', type: 'image/png', getAsFile: () => ({ arrayBuffer: async () => new Uint8Array([1]).buffer }) };
  const paste = (text, items = []) => {
    const event = new page.window.Event('paste', { bubbles: true, cancelable: true });
    event.clipboardData = { getData: (type) => (type === 'text/plain' ? text : ''), items };
    page.$('ask-text').dispatchEvent(event);
    return event.defaultPrevented;
  };
  const cases = [
    ['words', 'A1\tB1', [png], false],
    ['blanks and line ends', '  \n\t\n', [], false],
    ['a picture with blank text', ' ', [png], true],
    ['a picture alone', '', [png], true],
  ];
  for (const [what, text, items, taken] of cases) assert.equal(paste(text, items), taken, what);
  for (let i = 0; i < 5; i++) await settle();
  assert.equal(page.fake.callsOf('ask_attach_save').length, 2);
  assert.equal(page.$('ask-attach').querySelectorAll('.ask-att-image').length, 2);
});

test('Up in an empty input recalls the newest earlier question, Down goes back to the draft', async (t) => {
  const page = await openComposer(t);
  const input = page.$('ask-text');
  page.window.TovraAskComposer.init({ getConv: () => null, getQuestions: () => ['newest', 'two\nlines', 'oldest'] });
  typeInto(page, 'typed');
  assert.equal(key(page, 'ArrowUp'), false, 'a non-empty input keeps its keys');
  typeInto(page, '');
  assert.ok(key(page, 'ArrowUp'));
  assert.equal(input.value, 'newest');
  key(page, 'ArrowUp');
  assert.equal(input.value, 'two\nlines');
  assert.equal(key(page, 'ArrowUp'), false, 'inside a question of several lines the caret moves');
  input.setSelectionRange(0, 0);
  key(page, 'ArrowUp');
  assert.equal(input.value, 'oldest');
  key(page, 'ArrowUp');
  assert.equal(input.value, 'oldest', 'beyond the oldest nothing changes');
  key(page, 'ArrowDown');
  assert.equal(input.value, 'two\nlines');
  key(page, 'ArrowDown');
  assert.equal(input.value, 'newest');
  assert.equal(key(page, 'ArrowDown'), true);
  assert.equal(input.value, '', 'below the newest the draft again');
  assert.equal(key(page, 'ArrowUp', { isComposing: true }), false);
});

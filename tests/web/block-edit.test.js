'use strict';
// Editing: the source editor and block editing in place, as the toolbar button and the keys drive
// them, and the bytes a confirmed block leaves in the file.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, settle, key } = require('./helpers/comment-page');

// The comment block carries a key of another program; a block edit must not touch it.
const BLOCK = '<!-- tovra-comments:v1\n{\n  "comments": [\n    {\n      "id": "c1",\n      "quote": "first",\n'
  + '      "line": 3,\n      "body": "x",\n      "status": "open",\n      "created": ""\n    }\n  ],\n  "reviewer": "kept"\n}\n-->\n';
const DOC = '# Title\n\nThe <!--mc:c1-->first<!--/mc:c1--> paragraph.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nLast one.\n\n' + BLOCK;

async function blockEditingPage(files, path) {
  const page = await openCommentPage(files);
  const tab = await openDoc(page, path);
  page.window.chooseEditMode('block');
  page.window.toggleEditByMode();
  return { page, tab };
}

function click(window, element) {
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

function blockOf(page, selector) {
  return page.$('viewer').querySelector(selector);
}

test('a confirmed block replaces exactly its own source; the comment block stays byte for byte', async () => {
  const { page } = await blockEditingPage({ '/d/doc.md': DOC }, '/d/doc.md');
  const { window } = page;
  assert.equal(window.document.body.classList.contains('block-editing'), true);
  assert.equal(page.$('status-mode').textContent, '表示まま編集（ブロックをクリック）');

  click(window, blockOf(page, 'p'));
  const area = page.$('viewer').querySelector('textarea.block-edit-area');
  assert.equal(area.value, 'The <!--mc:c1-->first<!--/mc:c1--> paragraph.', 'markers are part of the edited source');
  assert.equal(page.status(), '編集して Ctrl+Enter で確定 / Esc で取り消し');
  area.value = 'The <!--mc:c1-->first<!--/mc:c1--> paragraph,\nnow longer.';
  key(window, area, { key: 'Enter', ctrlKey: true });
  await settle();
  await settle();
  assert.equal(page.disk.get('/d/doc.md'), DOC.replace('paragraph.\n', 'paragraph,\nnow longer.\n'));
  assert.equal(page.status(), 'この段落を保存しました');
  assert.equal(page.$('viewer').querySelector('textarea'), null);
});

test('Esc, unchanged text and blocks that are not editable write nothing', async () => {
  const { page } = await blockEditingPage({ '/d/doc.md': DOC }, '/d/doc.md');
  const { window } = page;
  let escapesSeen = 0;
  window.addEventListener('keydown', (e) => { if (e.key === 'Escape') escapesSeen += 1; });

  const last = blockOf(page, 'p:last-of-type');
  click(window, last);
  let area = page.$('viewer').querySelector('textarea');
  assert.equal(area.value, 'Last one.', 'the final line end is not in the text area');
  area.value = 'Changed, then given up.';
  key(window, area, { key: 'Escape' });
  assert.equal(page.$('viewer').querySelector('textarea'), null);
  assert.equal(last.classList.contains('block-edit-hidden'), false);
  assert.equal(escapesSeen, 0, 'Esc does not reach the other key handlers');

  click(window, last);
  area = page.$('viewer').querySelector('textarea');
  key(window, area, { key: 'Enter', ctrlKey: true });
  await settle();

  click(window, blockOf(page, 'table'));
  assert.equal(page.status(), 'この種類のブロック（コード・表・区切り線）はテキスト編集モードで直してください');
  assert.equal(page.$('viewer').querySelector('textarea'), null);

  // Leaving the text area for good confirms it; there is nothing to write when nothing changed.
  click(window, blockOf(page, 'h1'));
  page.$('viewer').querySelector('textarea').blur();
  await settle();
  await settle();
  assert.equal(page.$('viewer').querySelector('textarea'), null);
  assert.deepEqual(page.saves(), []);
});

test('a block of a CRLF document is written back with CRLF line ends', async () => {
  const crlf = '# T\r\n\r\nOne line.\r\n\r\nTwo.\r\n';
  const { page } = await blockEditingPage({ '/d/w.md': crlf }, '/d/w.md');
  click(page.window, blockOf(page, 'p'));
  const area = page.$('viewer').querySelector('textarea');
  area.value = 'One line,\nand another.';
  key(page.window, area, { key: 'Enter', metaKey: true });
  await settle();
  await settle();
  assert.equal(page.disk.get('/d/w.md'), '# T\r\n\r\nOne line,\r\nand another.\r\n\r\nTwo.\r\n');
});

test('the toggle follows the edit mode and tells why block editing cannot start', async () => {
  const files = { '/d/a.md': '# A\n', '/d/b.csv': 'a,b\n' };
  const cases = [
    { name: 'mode block on a CSV file opens the source editor', path: '/d/b.csv', mode: 'block', editing: true, block: false },
    { name: 'mode text on Markdown opens the source editor', path: '/d/a.md', mode: 'text', editing: true, block: false },
    { name: 'mode block on Markdown starts block editing', path: '/d/a.md', mode: 'block', editing: false, block: true },
    {
      name: 'mode block on a dirty tab', path: '/d/a.md', mode: 'block', editing: false, block: false,
      arrange: (tab) => { tab.dirty = true; }, status: '未保存の変更があります。先に保存してください',
    },
    {
      name: 'a read-only text file cannot be edited', path: '/d/b.csv', mode: 'text', editing: false, block: false,
      arrange: (tab) => { tab.readonly = true; }, status: 'このファイルは編集できません(表示専用)',
    },
  ];
  for (const c of cases) {
    const page = await openCommentPage(files, { commands: { read_text_file: { text: 'a,b\n', truncated: false } } });
    const tab = await openDoc(page, c.path);
    if (c.arrange) c.arrange(tab);
    page.window.chooseEditMode(c.mode);
    page.window.toggleEditByMode();
    await settle();
    assert.equal(tab.editing, c.editing, c.name);
    assert.equal(page.window.document.body.classList.contains('block-editing'), c.block, c.name);
    assert.equal(page.$('editor').classList.contains('hidden'), !c.editing, c.name);
    if (c.status) assert.equal(page.status(), c.status, c.name);
  }
});

test('leaving the source editor without saving shows the edited text and keeps it unsaved', async () => {
  const page = await openCommentPage({ '/d/a.md': '# A\n' });
  const tab = await openDoc(page, '/d/a.md');
  const { window } = page;
  await window.setEditing(true);
  assert.equal(page.$('btn-toggle').textContent, '表示');
  assert.equal(page.$('status-mode').textContent, '編集モード (Ctrl+S 保存)');
  const editor = page.$('editor');
  editor.value = '# B\n';
  editor.dispatchEvent(new window.Event('input'));
  assert.equal(tab.dirty, true);
  assert.equal(page.$('dirty').classList.contains('hidden'), false);
  await window.setEditing(false);
  assert.equal(page.$('viewer').querySelector('h1').textContent, 'B');
  assert.equal(tab.dirty, true);
  assert.equal(page.$('btn-toggle').textContent, '編集');
  assert.deepEqual(page.saves(), []);
  assert.equal(page.disk.get('/d/a.md'), '# A\n');
});

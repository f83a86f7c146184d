'use strict';
// The compare pane and its change notes in the page, against a fake shell: what a session brings
// back, the notes a late answer must not put back on screen, and what a notes comment writes.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage, deferred, settle } = require('./helpers/document-page');

const { COMPARE_PANE_SCRIPTS: SPLIT_MODULES } = require('./helpers/load-script');

const FILE = (size = 10, modified = 5) => ({ exists: true, is_dir: false, size, modified });
const MISSING = { exists: false, is_dir: false, size: 0, modified: 0 };

// files: path -> text. Every other path is missing.
function fileCommands(files, extra = {}) {
  return Object.assign({
    list_dir: [],
    stat_path: ({ path }) => (path in files ? FILE(files[path].length) : MISSING),
    read_md: ({ path }) => {
      if (!(path in files)) throw 'No such file or directory (os error 2)';
      return files[path];
    },
    save_md: ({ path, content }) => { files[path] = content; return null; },
  }, extra);
}

function splitPage(commands, globals) {
  return loadDocumentPage({ commands, modules: SPLIT_MODULES, globals });
}

async function until(check, what) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await settle();
  }
  assert.fail('waited in vain for ' + what);
}

test('a restored session opens the pane with its layout, share, sync and file, and saves them again', async () => {
  const files = { '/d/a.md': '# A\n', '/d/b.md': '# B 側\n' };
  const page = await splitPage(fileCommands(files));
  const split = page.window.TovraSplit;
  await page.window.loadFile('/d/a.md');
  const saved = { open: true, path: '/d/b.md', col: true, basis: '35%', sync: false };
  await split.restore(saved);
  const snapshot = () => JSON.parse(JSON.stringify(split.snapshot()));
  assert.deepEqual(snapshot(), saved);
  assert.equal(page.$('viewer-b').textContent.trim(), 'B 側');
  assert.ok(page.$('panewrap').classList.contains('split-col'));
  assert.ok(!page.$('pane-sync').classList.contains('active-toggle'));
  assert.ok(page.$('btn-split').classList.contains('active-toggle'));

  split.close();
  assert.deepEqual(snapshot(), { open: false, path: null, col: true, basis: '35%', sync: false },
    'closing forgets the file but keeps the layout');
  await split.restore({ open: false, path: '/d/b.md', col: false, basis: '', sync: true });
  assert.equal(split.isOpen(), false, 'a pane saved closed stays closed');
});

test('the pane refuses files it cannot show and keeps what it showed', async () => {
  const files = { '/d/a.md': '# A\n', '/d/b.md': '# B\n' };
  const page = await splitPage(fileCommands(files));
  const split = page.window.TovraSplit;
  await split.openPath('/d/b.md');
  for (const [path, toast] of [
    ['/d/tool.exe', 'この形式は比較ペインで表示できません'],
    ['/d/gone.md', '比較ペインで開けませんでした: ファイルが見つかりません: /d/gone.md'],
    ['/d/gone.png', '比較ペインで開けませんでした: ファイルが見つかりません: /d/gone.png'],
  ]) {
    assert.equal(await split.openPath(path), false, path);
    assert.ok(page.$('toasts').textContent.includes(toast), path + ': ' + page.$('toasts').textContent);
    assert.equal(split.currentPath(), '/d/b.md', path);
    assert.equal(page.$('viewer-b').textContent.trim(), 'B', path);
  }
});

test('a late notes answer for an earlier tab never replaces the band of the later one', async () => {
  const files = { '/d/a.md': '# A\n', '/d/b.md': '# B\n', '/d/a_変更点.md': 'A のノート', '/d/b_変更点.md': 'B のノート' };
  const held = new Map();
  const commands = fileCommands(files, {
    read_md: ({ path }) => {
      if (!path.endsWith('_変更点.md')) return files[path];
      const wait = deferred();
      held.set(path, wait);
      return wait.promise.then(() => files[path]);
    },
  });
  const page = await splitPage(commands);
  await page.window.loadFile('/d/a.md', { newTab: true });
  await page.window.loadFile('/d/b.md', { newTab: true });
  page.window.TovraSplit.toggle();
  await page.window.activateTab(0);
  await page.window.activateTab(1);
  await until(() => held.size === 2, 'both lookups to read');
  held.get('/d/b_変更点.md').resolve();
  await until(() => !page.$('main-notes').classList.contains('hidden'), 'the band');
  held.get('/d/a_変更点.md').resolve();
  for (let i = 0; i < 10; i++) await settle();
  assert.equal(page.$('main-notes-body').textContent.trim(), 'B のノート');
  assert.equal(page.$('main-notes-title').textContent, '📝 変更点（b_変更点.md）');
});

// Opens the pane on /d/pic.png, whose notes are its section of the folder-wide file.
async function paneWithSectionNotes(notesText, extra) {
  const files = { '/d/pic.png': 'png', '/d/変更点.md': notesText };
  const page = await splitPage(fileCommands(files, extra));
  page.window.promptModal = async () => 'ここを直す';
  await page.window.TovraSplit.openPath('/d/pic.png');
  await until(() => !page.$('pane-notes').classList.contains('hidden'), 'the notes band');
  return { page, files };
}

function selectInBody(window, body, quote, nth) {
  const walker = window.document.createTreeWalker(body, window.NodeFilter.SHOW_TEXT);
  let seen = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    let at = node.data.indexOf(quote);
    while (at >= 0) {
      if (seen === nth) {
        const range = window.document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + quote.length);
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
        return;
      }
      seen += 1;
      at = node.data.indexOf(quote, at + 1);
    }
  }
  throw new Error('quote not in the body: ' + quote);
}

async function addCommentFromMenu(page, quote, nth) {
  const body = page.$('pane-notes-body');
  selectInBody(page.window, body, quote, nth);
  body.dispatchEvent(new page.window.MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
  const item = Array.from(page.$('ctxmenu').querySelectorAll('*')).find((e) => e.textContent === 'コメントを追加');
  assert.ok(item, 'the band menu offers a comment');
  item.click();
}

test('a comment on a section of the folder-wide notes lands in that section of the whole file, bytes kept', async () => {
  const notes = '\ufeff# 変更点\r\n\r\n## other.png\r\n\r\n色を変えた。\r\n\r\n## pic.png\r\n\r\n色を変えた。\r\n';
  const { page, files } = await paneWithSectionNotes(notes);
  assert.equal(page.$('pane-notes-body').textContent.includes('other'), false, 'only the section is shown');
  await addCommentFromMenu(page, '色を変えた', 0);
  await until(() => page.fake.callsOf('save_md').length === 1, 'the write');
  const written = files['/d/変更点.md'];
  const expected = '\ufeff# 変更点\r\n\r\n## other.png\r\n\r\n色を変えた。\r\n\r\n## pic.png\r\n\r\n<!--mc:c1-->色を変えた<!--/mc:c1-->。\r\n';
  assert.ok(written.startsWith(expected), JSON.stringify(written.slice(0, 120)));
  await until(() => page.$('pane-notes-body').querySelector('mark.tovra-comment'), 'the band to show the mark');
  assert.equal(page.$('status-info').textContent, 'ノートにコメントを追加しました');
});

test('a notes file changed outside since it was shown is not written over', async () => {
  const { page, files } = await paneWithSectionNotes('## pic.png\n\n古い文。\n');
  files['/d/変更点.md'] = '## pic.png\n\n古い文。外で足した。\n';
  await addCommentFromMenu(page, '古い文', 0);
  await until(() => page.$('status-info').textContent.includes('外部で変更'), 'the refusal');
  assert.equal(page.$('status-info').textContent, 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください');
  assert.equal(page.fake.callsOf('save_md').length, 0);
  await until(() => page.$('pane-notes-body').textContent.includes('外で足した'), 'the notes to be read again');
});

test('a notes comment waits while the assistant fixes the notes file from its own tab', async () => {
  const { page } = await paneWithSectionNotes('## pic.png\n\n直す文。\n');
  const fixing = deferred();
  const run = page.window.whileFixing('/d/変更点.md', () => fixing.promise);
  await addCommentFromMenu(page, '直す文', 0);
  await until(() => page.$('status-info').textContent.includes('修正中'), 'the refusal');
  assert.equal(page.$('status-info').textContent, 'Claude Code がこのファイルを修正中です。終わってから操作してください');
  assert.equal(page.fake.callsOf('save_md').length, 0);
  fixing.resolve(true);
  await run;
});

test('the notes fix run waits for the fixing module, and holds off other notes writes while it works', async () => {
  const Comments = require('../../src/comments.js');
  const added = Comments.addComment('## pic.png\n\n直す文。\n', { quote: '直す文', occurrenceIndex: 0, comment: '直して', created: '' });
  const notes = Comments.updateComment(added.text, added.id, { fix: true });
  const running = deferred();
  const { page, files } = await paneWithSectionNotes(notes, {
    claude_available: '2.0.0',
    claude_fix_file: () => running.promise,
  });
  const list = page.$('pane-notes-cclist');
  page.$('pane-notes-cc').click();
  assert.equal(list.querySelector('[data-notes-fix]'), null, 'no fix button without the fixing module');

  const merged = [];
  page.window.buildFixPrompt = (path, comments) => path + ':' + comments.map((c) => c.id).join();
  page.window.TovraCommentFix = {
    applyReplies: (fresh, checked, text, meta) => {
      merged.push({ fresh, ids: checked.map((c) => c.id), text, meta });
      return { text: fresh + '\n追記', fixedCount: 1 };
    },
    describeResult: (result) => '直した ' + result.fixedCount + '件',
  };
  page.window.confirmModal = async () => true;
  await page.window.TovraSplit.reloadNotesIfSource('/d/変更点.md');
  await until(() => list.querySelector('[data-notes-fix]'), 'the fix button');
  assert.equal(list.querySelector('[data-notes-fix]').textContent, 'Claude Codeで対応 (1件)');
  list.querySelector('[data-notes-fix]').click();
  await until(() => page.fake.callsOf('claude_fix_file').length === 1, 'the tool to run');
  assert.equal(page.fake.callsOf('claude_fix_file')[0].prompt, '/d/変更点.md:c1');

  // The tool edits the file meanwhile; a tick made now would be written over by the merge.
  files['/d/変更点.md'] = notes.replace('## pic.png', '## pic.png (済)');
  list.querySelector('input[data-cc-fix]').click();
  await until(() => page.$('status-info').textContent.includes('書き込み中'), 'the refusal');
  running.resolve({ text: '- [c1] 直しました', model: 'm' });
  await until(() => page.$('status-info').textContent === 'ノート: 直した 1件', 'the run to finish');
  assert.equal(files['/d/変更点.md'], notes.replace('## pic.png', '## pic.png (済)') + '\n追記', 'the merge builds on the file as the tool left it');
  assert.equal(merged[0].meta.source, 'fix');
  assert.equal(page.fake.callsOf('save_md').length, 1, 'only the merge was written');
});

'use strict';
// Every way the page writes a document goes by the same rules: while one write of a file runs, or
// the assistant fixes it, any other write of that file is refused and the file keeps the first
// write's text; once it is over, the file may be written again.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, answerDialog, settle } = require('./helpers/comment-page');
const { deferred } = require('./helpers/document-page');

const DOC = '# Title\n\nFirst paragraph.\n';
const BUSY = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
const FIXING = 'Claude Code がこのファイルを修正中です。終わってから操作してください';

// Each writer builds on the text it finds now (the tab's, the editor's or the file's), so it can run
// again after another one wrote, and marks its change ahead of the comment block that ends the
// file. A start answers its promise and whether a text holds its write.
let starts = 0;
const WRITERS = {
  'saving the tab': (page) => {
    const text = page.$('editor').value;
    return { done: page.window.saveFile(), wrote: (onDisk) => onDisk === text };
  },
  'a comment change': (page, tab) => {
    const mark = 'changed ' + (starts += 1) + '\n';
    return { done: page.window.applyDocChange(mark + tab.content, 'changed', tab, tab.content), wrote: (onDisk) => onDisk.startsWith(mark) };
  },
  'an answer kept as a comment': (page) => {
    const answer = '答えた ' + (starts += 1);
    return { done: page.window.saveAskAsComment({ path: '/d/doc.md', question: '質問', answer }), wrote: (onDisk) => onDisk.includes(answer) };
  },
  'a change-notes comment': (page) => {
    const mark = 'noted ' + (starts += 1) + '\n';
    const fullText = page.disk.get('/d/doc.md');
    const done = page.window.TovraNotesComments.save({ source: '/d/doc.md', fullText, comments: [] }, mark + fullText, 'noted');
    return { done, wrote: (onDisk) => onDisk.startsWith(mark) };
  },
};

async function until(check, what) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await settle();
  }
  assert.fail('waited in vain for ' + what);
}

// A page with /d/doc.md shown in a clean tab, whose writes wait for `page.release()` while held.
async function writablePage(text = DOC, commands = {}) {
  let gate = null;
  const page = await openCommentPage({ '/d/doc.md': text }, {
    modules: ['comment-fix.js'],
    commands: Object.assign({
      save_md: async (args) => {
        if (gate) await gate.promise;
        page.disk.set(args.path, args.content);
        return null;
      },
    }, commands),
  });
  page.hold = () => { gate = deferred(); };
  page.release = () => { gate.resolve(); gate = null; };
  page.tab = await openDoc(page, '/d/doc.md');
  return page;
}

test('a second write of a file while the first runs is refused, whichever two they are', async () => {
  const page = await writablePage();
  for (const [firstName, first] of Object.entries(WRITERS)) {
    for (const [secondName, second] of Object.entries(WRITERS)) {
      const name = firstName + ', then ' + secondName;
      const before = page.saves().length;
      page.hold();
      const running = first(page, page.tab);
      await until(() => page.saves().length === before + 1, name + ': the first write');
      await second(page, page.tab).done;
      assert.equal(page.status(), BUSY, name);
      assert.equal(page.saves().length, before + 1, name + ': nothing more was written');
      page.release();
      await running.done;
      const afterFirst = page.disk.get('/d/doc.md');
      assert.ok(running.wrote(afterFirst), name + ': the file holds the first write');
      assert.equal(page.tab.content, afterFirst, name + ': the tab holds what was written');

      const again = second(page, page.tab);
      await again.done;
      assert.equal(page.saves().length, before + 2, name + ': the second may write once the first is done');
      assert.ok(again.wrote(page.disk.get('/d/doc.md')), name);
    }
  }
});

test('no write of a file starts while the assistant fixes it, and each may go once it is done', async () => {
  const Comments = require('../../src/comments.js');
  const added = Comments.addComment(DOC, { quote: 'First', occurrenceIndex: 0, comment: '直して', created: '' });
  const ticked = Comments.updateComment(added.text, added.id, { fix: true });
  for (const [name, writer] of Object.entries(WRITERS)) {
    let finish;
    const page = await writablePage(ticked, {
      claude_available: '2.1.3',
      claude_fix_file: () => new Promise((resolve) => { finish = resolve; }),
    });
    const run = page.window.runClaudeFix();
    await answerDialog(page, '');
    await until(() => finish, name + ': the tool to run');
    await writer(page, page.tab).done;
    assert.equal(page.status(), FIXING, name);
    assert.equal(page.saves().length, 0, name + ': nothing was written');
    finish({ text: '[' + added.id + '] 直しました', model: 'm' });
    await run;
    assert.equal(page.saves().length, 1, name + ': the merge');
    const after = writer(page, page.tab);
    await after.done;
    assert.equal(page.saves().length, 2, name + ': written once the run is over');
    assert.ok(after.wrote(page.disk.get('/d/doc.md')), name);
    page.window.close();
  }
});

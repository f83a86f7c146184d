'use strict';
// A reader comments on a passage, answers and resolves the comment in the panel, then edits one
// paragraph in place; the file on disk is checked byte for byte after each step.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const CTRL = '\uE009';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const RELEASE = '\uE000';

const DOC = '# Notes\n\nThe rate is 5 percent.\n\nSecond paragraph.\n';

// The file as the comment operations leave it; `created` stamps are the program's clock.
function commented({ status, stamps, secondParagraph = 'Second paragraph.' }) {
  const reply = stamps.length > 1
    ? `,
      "replies": [
        {
          "role": "user",
          "body": "Yes, for 2025.",
          "created": "${stamps[1]}",
          "source": "",
          "sessionId": "",
          "model": "",
          "effort": ""
        }
      ]`
    : '';
  return `# Notes

The <!--mc:c1-->rate<!--/mc:c1--> is 5 percent.

${secondParagraph}

<!-- tovra-comments:v1
{
  "comments": [
    {
      "id": "c1",
      "quote": "rate",
      "line": 3,
      "body": "Which rate?",
      "status": "${status}",
      "created": "${stamps[0]}"${reply}
    }
  ]
}
-->
`;
}

const stampsIn = (text) => [...text.matchAll(/"created": "([^"]*)"/g)].map((m) => m[1]);

async function statusIs(session, text) {
  await waitFor(() => session.execute('return document.getElementById("status-info").textContent === arguments[0]', [text]),
    { timeout: 8000, what: 'the status line saying ' + text });
}

async function type(session, css, text) {
  await session.sendKeys(await session.findElement(css), text);
}

test('a comment is added on selected text, answered, resolved, and stored as the format says', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('notes.md', DOC);
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  assert.equal(opened.rejected, undefined);
  await waitFor(() => session.execute("const p = document.querySelector('#viewer p'); return p && p.textContent === 'The rate is 5 percent.'"),
    { what: 'the document shown' });

  // The user selects "rate" and asks for a comment on it.
  await session.execute(`
    const text = document.querySelector('#viewer p').firstChild;
    const range = document.createRange();
    range.setStart(text, 4);
    range.setEnd(text, 8);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    const quote = sel.toString();
    window.__adding = addCommentWithData(quote, occurrenceBeforeSelection(sel, quote));`);
  await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the comment dialog' });
  await type(session, '#modal-input', 'Which rate?');
  await session.click(await session.findElement('#modal-ok'));
  await statusIs(session, 'コメントを追加しました');

  const shown = await session.execute(`
    const badge = document.querySelector('#viewer mark.tovra-comment > button.tovra-comment-badge');
    const box = badge.getBoundingClientRect();
    const card = document.querySelector('#comment-list .comment-card');
    return { mark: badge.parentElement.firstChild.textContent, num: getComputedStyle(badge, '::before').content,
      size: [Math.round(box.width), Math.round(box.height)], card: card.querySelector('.cc-body').textContent,
      quote: card.querySelector('.cc-quote').textContent, panel: !document.getElementById('comment-panel').classList.contains('hidden') };`);
  assert.deepEqual(shown, { mark: 'rate', num: '"1"', size: [17, 17], card: 'Which rate?', quote: 'rate', panel: true });
  let text = fs.readFileSync(file, 'utf8');
  assert.equal(text, commented({ status: 'open', stamps: stampsIn(text) }));
  assert.match(stampsIn(text)[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  await session.click(await session.findElement('#comment-list [data-cc-action="reply"]'));
  await waitFor(() => session.execute("return !document.getElementById('modal-textarea').classList.contains('hidden')"), { what: 'the reply dialog' });
  await type(session, '#modal-textarea', 'Yes, for 2025.');
  await type(session, '#modal-textarea', CTRL + ENTER + RELEASE);
  await statusIs(session, '返信を追加しました');
  text = fs.readFileSync(file, 'utf8');
  assert.equal(text, commented({ status: 'open', stamps: stampsIn(text) }));

  await session.click(await session.findElement('#comment-list [data-cc-action="resolve"]'));
  await statusIs(session, 'コメントの状態を更新しました');
  text = fs.readFileSync(file, 'utf8');
  assert.equal(text, commented({ status: 'resolved', stamps: stampsIn(text) }));
  const card = await session.execute("const c = document.querySelector('#comment-list .comment-card'); return [c.classList.contains('resolved'), document.getElementById('cp-count').textContent]");
  assert.deepEqual(card, [true, 'コメント (0/1)']);
});

test('one paragraph is edited in place: Ctrl+Enter writes it, Esc gives it up', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.doc('notes.md');
  const before = fs.readFileSync(file, 'utf8');
  const stamps = stampsIn(before);

  await session.click(await session.findElement('#btn-toggle-menu'));
  await session.click(await session.findElement('#ctxmenu .ctxmenu-item:nth-child(2)'));
  await session.click(await session.findElement('#btn-toggle'));
  assert.equal(await session.execute("return document.getElementById('status-mode').textContent"), '表示まま編集（ブロックをクリック）');

  const second = "#viewer > p[data-md-start]:nth-of-type(2)";
  await session.click(await session.findElement(second));
  await waitFor(() => session.execute("return document.activeElement.classList.contains('block-edit-area')"), { what: 'the block text area' });
  assert.equal(await session.execute('return document.activeElement.value'), 'Second paragraph.');
  await type(session, '.block-edit-area', ' Now longer.');
  await type(session, '.block-edit-area', CTRL + ENTER + RELEASE);
  await statusIs(session, 'この段落を保存しました');
  assert.equal(fs.readFileSync(file, 'utf8'), commented({ status: 'resolved', stamps, secondParagraph: 'Second paragraph. Now longer.' }));
  assert.equal(await session.execute("return document.querySelector('#viewer > p:nth-of-type(2)').textContent"), 'Second paragraph. Now longer.');

  await session.click(await session.findElement(second));
  await waitFor(() => session.execute("return document.activeElement.classList.contains('block-edit-area')"), { what: 'the block text area again' });
  await type(session, '.block-edit-area', ' Given up.');
  await type(session, '.block-edit-area', ESCAPE);
  await waitFor(() => session.execute("return document.querySelector('.block-edit-area') === null"), { what: 'the text area closed' });
  assert.equal(await session.execute("return document.querySelector('#viewer > p:nth-of-type(2)').textContent"), 'Second paragraph. Now longer.');
  assert.equal(fs.readFileSync(file, 'utf8'), commented({ status: 'resolved', stamps, secondParagraph: 'Second paragraph. Now longer.' }));
});

'use strict';
// Comments on text as a reader selects it in a hard-wrapped document with Windows line ends and a
// byte-order mark: the selection reads a blank where the source breaks a line, the comment still
// lands on its passage, and two passages that overlap are each highlighted as their markers say.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { openDocument } = require('./lib/page');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const DOC = '\ufeff# Wrapped\r\n\r\nThe tool is the main\r\ncommand-line program. The tool is the main\r\n'
  + 'command-line program for packages.\r\n';

// Selects `length` characters of the paragraph's text from the `nth` (0-based) occurrence of
// `start` and chooses "コメントを追加" from the body's menu; answers the engine's text of the selection.
async function commentOn(session, start, nth, length, comment) {
  const quote = await session.execute(`
    const p = document.querySelector('#viewer p');
    let at = -1;
    for (let i = 0; i <= arguments[1]; i += 1) at = p.textContent.indexOf(arguments[0], at + 1);
    // The text node and offset of a place in the paragraph's text, earlier highlights or not.
    const point = (index) => {
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(), seen = 0; node; seen += node.data.length, node = walker.nextNode()) {
        if (index <= seen + node.data.length) return [node, index - seen];
      }
      return null;
    };
    const range = document.createRange();
    range.setStart(...point(at));
    range.setEnd(...point(at + arguments[2]));
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    const box = range.getBoundingClientRect();
    p.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 2, clientY: box.top + 2 }));
    return sel.toString();`, [start, nth, length]);
  await session.execute(`Array.from(document.querySelectorAll('#ctxmenu:not(.hidden) .ctxmenu-item'))
    .find((row) => row.textContent === 'コメントを追加').click();`);
  await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the comment dialog' });
  await session.sendKeys(await session.findElement('#modal-input'), comment);
  await session.click(await session.findElement('#modal-ok'));
  await waitFor(() => session.execute("return document.getElementById('status-info').textContent === 'コメントを追加しました'"),
    { what: 'the comment added with its highlight' });
  await session.execute("document.getElementById('status-info').textContent = ''");
  return quote;
}

test('a selection across a line break is highlighted, and overlapping comments each get their own passage and badge', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('wrapped.md', DOC);
  await openDocument(session, file);

  const first = await commentOn(session, 'main', 1, 'main\ncommand-line'.length, 'which program?');
  assert.equal(first, 'main command-line', 'the reader\'s selection has a blank for the line break');
  // Across the first comment's badge the engine's text of a selection may lose the blank after it;
  // the comment quotes the passage as it reads.
  await commentOn(session, 'command-line', 1, 'command-line program for'.length, 'all of them?');

  const text = fs.readFileSync(file, 'utf8');
  const quotes = JSON.parse(text.split('<!-- tovra-comments:v1')[1].split('-->').slice(0, -1).join('-->')).comments.map((c) => c.quote);
  assert.deepEqual(quotes, ['main command-line', 'command-line program for']);
  const body = text.split('\r\n\r\n<!-- tovra-comments:v1')[0];
  assert.equal(body, '\ufeff# Wrapped\r\n\r\nThe tool is the main\r\ncommand-line program. The tool is the '
    + '<!--mc:c1-->main\r\n<!--mc:c2-->command-line<!--/mc:c1--> program for<!--/mc:c2--> packages.');

  const shown = await session.execute(`
    const marks = Array.from(document.querySelectorAll('#viewer mark.tovra-comment'));
    const covered = (cid) => marks.filter((m) => m.dataset.cid === cid).map((m) => m.textContent).join('').replace(/\\s+/g, ' ');
    const p = document.querySelector('#viewer p').cloneNode(true);
    for (const badge of p.querySelectorAll('.tovra-comment-badge')) badge.textContent = '[' + badge.dataset.num + ']';
    return { c1: covered('c1'), c2: covered('c2'), badges: p.textContent.replace(/\\s+/g, ' '),
      numbers: Array.from(document.querySelectorAll('#comment-list .comment-card .cc-num'), (n) => n.textContent) };`);
  assert.deepEqual(shown, {
    c1: 'main command-line',
    c2: 'command-line program for',
    badges: 'The tool is the main command-line program. The tool is the main command-line[1] program for[2] packages.',
    numbers: ['1', '2'],
  });
});

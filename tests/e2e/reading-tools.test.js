'use strict';
// The reading tools in the real program: ticking a task saves one byte in place, a frozen table
// stops scrolling at its row, and revealing a file elsewhere re-roots the tree.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { run, openDocument } = require('./lib/page');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const open = openDocument;

test('a tick saves one byte, the body is not drawn again and the scroll stays', { skip }, async () => {
  const { session, testEnv } = program;
  const filler = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} of text before the tasks.`).join('\r\n\r\n');
  const text = `# Tasks\r\n\r\n${filler}\r\n\r\n1. [ ] numbered\r\n\r\n- [ ] first\r\n- [ ] second\r\n`;
  const file = testEnv.writeDoc('tasks.md', text);
  await open(session, file);
  const before = await session.execute(`
    const boxes = [...viewer.querySelectorAll('input[type=checkbox]')];
    boxes[2].scrollIntoView({ block: 'center' });
    viewer.firstElementChild.__kept = true;
    return { disabled: boxes.map((b) => b.disabled), scroll: viewer.scrollTop };`);
  assert.deepEqual(before.disabled, [true, false, false]);
  assert.ok(before.scroll > 0);
  await session.execute("viewer.querySelectorAll('input[type=checkbox]')[2].click()");
  await waitFor(() => fs.readFileSync(file, 'utf8') !== text, { what: 'the file saved' });
  const saved = fs.readFileSync(file, 'utf8');
  assert.equal(saved, text.replace('- [ ] second', '- [x] second'));
  const after = await session.execute("return { kept: viewer.firstElementChild.__kept === true, scroll: viewer.scrollTop, status: document.getElementById('status-info').textContent }");
  assert.equal(after.kept, true, 'the body was not drawn again');
  assert.equal(after.scroll, before.scroll);
  assert.match(after.status, /^チェックを保存しました /);
});

test('a frozen table stops scrolling above its row, and its menu item clears it', { skip }, async () => {
  const { session, testEnv } = program;
  const rows = Array.from({ length: 200 }, (_, i) => `| ${i} | row ${i} |`).join('\n');
  const file = testEnv.writeDoc('table.md', `# Table\n\n| n | name |\n|---|---|\n${rows}\n`);
  await open(session, file);
  await session.execute('viewer.scrollTop = 300');
  await waitFor(() => session.execute('return viewer.scrollTop === 300'), { what: 'scrolled down' });
  const pinned = await session.execute(`
    const top = viewer.getBoundingClientRect().top;
    const row = [...viewer.querySelectorAll('tbody tr')].find((r) => r.getBoundingClientRect().top > top + 60);
    TovraFreeze.pin(viewer, row.cells[0], row.getBoundingClientRect().top + 2);
    const pane = document.querySelector('.tvr-frozen-pane');
    const copyRows = pane ? pane.shadowRoot.querySelectorAll('tbody tr').length : 0;
    const height = pane ? pane.getBoundingClientRect().height : 0;
    const bottom = row.getBoundingClientRect().bottom - top;
    return { active: TovraFreeze.active(), copyRows, height, bottom };`);
  assert.equal(pinned.active, true);
  assert.ok(pinned.copyRows > 0, 'the copy holds the rows above');
  assert.ok(Math.abs(pinned.height - pinned.bottom) < 2, `the band ends at the row: ${pinned.height} / ${pinned.bottom}`);
  await session.execute('viewer.scrollTop = 0');
  await waitFor(() => session.execute('return viewer.scrollTop === 300'), { what: 'scrolling up stops at the freeze point' });
  await session.execute(`
    const pane = document.querySelector('.tvr-frozen-pane');
    pane.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 60 }));`);
  const items = await session.execute("return [...document.querySelectorAll('#ctxmenu .ctxmenu-item')].map((r) => r.textContent)");
  assert.deepEqual(items, ['固定表示を解除する']);
  await session.execute("document.querySelector('#ctxmenu .ctxmenu-item').click()");
  await waitFor(() => session.execute('return !TovraFreeze.active() && !document.querySelector(".tvr-frozen-pane")'), { what: 'the pane gone' });
});

test('revealing a file elsewhere re-roots the tree and selects it; a folder that does not list is told', { skip }, async () => {
  const { session, testEnv } = program;
  const elsewhere = path.join(testEnv.docs, 'deep', 'inner');
  fs.mkdirSync(elsewhere, { recursive: true });
  const file = path.join(elsewhere, 'note.md');
  fs.writeFileSync(file, '# Note\n');
  await run(session, 'setRoot(arguments[0])', [testEnv.docs]);
  await run(session, 'revealInSidebar(arguments[0])', [file]);
  const shown = await session.execute(`return { root: state.rootDir, selected: [...state.selection],
    row: !!document.querySelector('#tree .tree-item.selected') }`);
  assert.equal(shown.root.replace(/\/$/, ''), elsewhere);
  assert.deepEqual(shown.selected, [file]);
  assert.equal(shown.row, true);

  const gone = path.join(testEnv.docs, 'no-such-folder', 'x.md');
  await run(session, 'revealInSidebar(arguments[0])', [gone]);
  assert.equal(await session.execute("return document.getElementById('status-info').textContent"),
    'フォルダを開けませんでした: ' + path.dirname(gone));
});

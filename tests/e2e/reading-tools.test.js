'use strict';
// The reading tools in the real program: ticking a task saves one byte in place, finished steps fold
// and peek under real clicks, a resized figure follows into another window and a restart, a frozen
// table stops scrolling at its row, and revealing a file elsewhere re-roots the tree.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram, launch, waitForShell } = require('./lib/program');
const { createTestEnv } = require('./lib/env');
const { waitFor, settled } = require('./lib/wait');
const { run, openDocument } = require('./lib/page');
const { realInput, missingXdotool } = require('./lib/xinput');

const skip = missingBinary();
const skipHands = skip || missingXdotool();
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
  // The file is written before the page hears that it was: the notice comes a moment later.
  const status = () => session.execute("return document.getElementById('status-info').textContent");
  await waitFor(async () => /^チェックを保存しました /.test(await status()), { what: 'the notice that the tick was saved' });
  const after = await session.execute('return { kept: viewer.firstElementChild.__kept === true, scroll: viewer.scrollTop }');
  assert.equal(after.kept, true, 'the body was not drawn again');
  assert.equal(after.scroll, before.scroll);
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

// The viewport box of the first element matching `selector`, as it is on screen now.
const boxOf = (session, selector) => session.execute(`
  const el = document.querySelector(arguments[0]);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left };`, [selector]);

test('real clicks tick a step, fold it, peek into it, and its end button works after a cached re-show', { skip: skipHands }, async () => {
  const { session, testEnv } = program;
  const hands = await realInput(testEnv.env, session);
  const before = testEnv.writeDoc('before-steps.md', '# Before\n\n' + Array.from({ length: 80 }, (_, i) => `Line ${i}`).join('\n\n') + '\n');
  await open(session, before);
  await session.execute('viewer.scrollTop = 72');
  const text = '# Tea\n\n- [ ] boil water\n\n  Fill the kettle.\n\n- [ ] brew\n\n  Pour over the leaves.\n\n- [ ] drink\n';
  const file = testEnv.writeDoc('steps.md', text);
  await open(session, file);
  // Away and back: the body comes from the cache, its end buttons without the handlers they had.
  const tabOf = 'activateTab(state.tabs.findIndex((t) => t.path === arguments[0]))';
  await run(session, tabOf, [before]);
  assert.equal(await session.execute('const t = state.tabs.find((x) => x.path === arguments[0]); return t.renderCacheFor === t.content', [file]), true);
  await run(session, tabOf, [file]);
  const steps = '#viewer > ul > li';
  const hidden = () => session.execute(`return [...document.querySelectorAll(arguments[0])].map((li) =>
    [...li.children].filter((c) => c.classList.contains('tvr-fold-hidden')).map((c) => c.textContent.trim()).join('+'))`, [steps]);
  const folded = (detail) => detail + '+この手順を終える ✓';

  const box = await boxOf(session, `${steps}:nth-child(1) input[type=checkbox]`);
  await hands.clickAt(box.x, box.y);
  const first = text.replace('- [ ] boil water', '- [x] boil water');
  await waitFor(() => fs.readFileSync(file, 'utf8') !== text, { what: 'the tick saved' });
  assert.equal(fs.readFileSync(file, 'utf8'), first);
  assert.deepEqual(await settled(hidden, [folded('Fill the kettle.'), '', '']), [folded('Fill the kettle.'), '', '']);

  // A click on the folded task line's text peeks into the step; a second one folds it again.
  const line = await boxOf(session, `${steps}:nth-child(1) .tvr-fold-head`);
  await hands.clickAt(line.left + 120, line.y);
  assert.deepEqual(await settled(hidden, ['この手順を終える ✓', '', '']), ['この手順を終える ✓', '', '']);
  await hands.clickAt(line.left + 120, line.y);
  assert.deepEqual(await settled(hidden, [folded('Fill the kettle.'), '', '']), [folded('Fill the kettle.'), '', '']);

  const end = await boxOf(session, `${steps}:nth-child(2) .tvr-fold-end`);
  await hands.clickAt(end.x, end.y);
  const both = first.replace('- [ ] brew', '- [x] brew');
  await waitFor(() => fs.readFileSync(file, 'utf8') === both, { what: 'the end button saved its step' });
  const expected = [folded('Fill the kettle.'), folded('Pour over the leaves.'), ''];
  assert.deepEqual(await settled(hidden, expected), expected);
});

// A figure's size as the page shows it: the width and height of its style.
const FIGURE_SIZE = "const img = document.querySelector('#viewer img'); return img && img.complete ? [img.style.width, img.style.height] : null;";

test('a figure resized in one window changes in a second window showing it, and after a restart', { skip: skipHands }, async () => {
  const testEnv = await createTestEnv();
  const figure = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="150"><rect width="300" height="150" fill="#3a7"/></svg>';
  fs.writeFileSync(testEnv.doc('figure.svg'), figure);
  const doc = testEnv.writeDoc('figure.md', '# Figure\n\n![figure](figure.svg)\n\nText below the figure.\n');
  const start = async () => {
    const app = await launch(testEnv, { args: [] });
    await waitForShell(app.session);
    return app;
  };
  const label = (session) => session.execute('return tovraShell.window.label');
  let app = await start();
  try {
    let { session } = app;
    await open(session, doc);
    await waitFor(() => session.execute(FIGURE_SIZE), { what: 'the figure loaded' });
    await run(session, 'invoke("open_new_window", { path: arguments[0] })', [doc]);
    const handles = await waitFor(async () => { const all = await session.windowHandles(); return all.length === 2 && all; }, { what: 'the second window' });
    const main = await session.windowHandle();
    const second = handles.find((h) => h !== main);
    await session.switchToWindow(second);
    await waitFor(() => session.execute('return activeTab() && activeTab().path === arguments[0] && !!document.querySelector("#viewer img")', [doc]), { what: 'the figure in the second window' });
    await waitFor(() => session.execute(FIGURE_SIZE), { what: 'the figure loaded in the second window' });
    assert.notEqual(await label(session), 'main');

    // The newest window lies on top: the grip is dragged there with the real pointer.
    const hands = await realInput(testEnv.env, session);
    const img = await session.execute(`const r = document.querySelector('#viewer img').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };`);
    await hands.move(img.x, img.y);
    const grip = await waitFor(() => session.execute(`const g = document.getElementById('fig-resize-grip');
      if (!g || g.style.display === 'none') return null;
      const r = g.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`), { what: 'the grip shown on the figure' });
    await hands.drag(grip, { x: grip.x - 100, y: grip.y - 50 });
    const resized = await waitFor(() => session.execute(`const img = document.querySelector('#viewer img');
      return img.style.width && img.style.width !== '${img.w}px' && !document.body.classList.contains('fig-resizing') && [img.style.width, img.style.height];`),
    { what: 'the figure resized' });
    assert.ok(parseFloat(resized[0]) < img.w && parseFloat(resized[1]) < img.h, `smaller than ${img.w}x${img.h}: ${resized}`);
    const stored = await session.execute("return JSON.parse(localStorage.getItem('tovra2.figSize.v1'))");
    assert.deepEqual(Object.keys(stored), [doc + '|img|' + testEnv.doc('figure.svg') + '|0']);

    await session.switchToWindow(main);
    assert.deepEqual(await settled(() => session.execute(FIGURE_SIZE), resized), resized, 'the first window follows');

    await run(session, 'TovraSession.saveNow()');
    await app.close();
    app = await start();
    session = app.session;
    await waitFor(async () => (await session.windowHandles()).length >= 1, { what: 'a window after the restart' });
    await open(session, doc);
    await waitFor(() => session.execute(FIGURE_SIZE), { what: 'the figure after the restart' });
    assert.deepEqual(await settled(() => session.execute(FIGURE_SIZE), resized), resized, 'the size after the restart');
  } finally {
    await app.close();
    await testEnv.dispose();
  }
});

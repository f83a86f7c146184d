'use strict';
// A root with many days: only the rows near the view are in the page.
// The user must not notice: the scroll bar is as long before as after, and a day far down shows,
// opens with a click and scrolls like any other.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');

const skip = missingBinary() || missingXdotool();
// 36 months of the first days of each, two files a day, dated by name only.
const DAYS = [];
for (let month = 0; month < 36; month += 1) {
  for (let day = 1; day <= 6; day += 1) DAYS.push(`${2023 + Math.floor(month / 12)}${String(month % 12 + 1).padStart(2, '0')}0${day}`);
}

let program;
let hands;
let root;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      root = testEnv.docs;
      for (const day of DAYS) {
        for (const name of [`議事録_${day}.md`, `memo-${day}.md`]) fs.writeFileSync(path.join(root, name), '# x\n');
      }
      return [];
    },
  });
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
  hands = await realInput(program.testEnv.env, program.session);
});
after(async () => { if (program) await program.close(); });

const run = (script, args = []) => program.session.execute(script, args);
const treeHeight = () => run("return document.getElementById('tree').scrollHeight");

test('a long date view scrolls as if every month were laid out, and a far day opens', { skip }, async () => {
  await hands.key('ctrl+shift+d');
  // Every year, month and day is in the list; only those near the view are in the page.
  await waitFor(() => run("return visibleTreeItems().filter((row) => row.classList.contains('is-vnode')).length === 3 + 36 + 216"),
    { what: 'the date view' });
  assert.ok(await run("return document.querySelectorAll('#tree .is-vnode').length") < 3 + 36 + 216);
  const before = await treeHeight();

  // With the wheel down to the end: the oldest month's last day is the last row.
  const box = await run("const r = document.getElementById('tree').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };");
  await hands.move(box.x, box.y);
  await waitFor(async () => {
    await xdotool(program.testEnv.env, ['click', '--repeat', '20', '5']);
    return run("const t = document.getElementById('tree'); return t.scrollTop + t.clientHeight >= t.scrollHeight - 1;");
  }, { what: 'the end of the tree', timeout: 60000 });
  await sleep(300);
  assert.equal(await treeHeight(), before, 'the months out of sight stood as tall as their rows');
  const last = await run(`const t = document.getElementById('tree').getBoundingClientRect();
    const row = document.querySelector('.tree-item.is-vnode[data-vpath="2023/01/01"]');
    const r = row.getBoundingClientRect();
    const arrow = row.querySelector('.tree-arrow').getBoundingClientRect();
    return { inView: r.top >= t.top && r.bottom <= t.bottom, label: row.querySelector('.tree-label').textContent,
      x: arrow.left + arrow.width / 2, y: arrow.top + arrow.height / 2 };`);
  assert.deepEqual([last.inView, last.label], [true, '1日(日)']);

  // Its arrow opens it, and its two files show below it.
  await hands.clickAt(last.x, last.y);
  await waitFor(() => run("return document.querySelectorAll('.tree-item.is-vfile').length === 2"), { what: 'the day opened' });
  const files = await run(`return [...document.querySelectorAll('.tree-item.is-vfile')].map((row) => {
    const r = row.getBoundingClientRect();
    return [row.querySelector('.tree-label').textContent, r.height > 0];
  })`);
  assert.deepEqual(files, [['memo-20230101.md', true], ['議事録_20230101.md', true]]);
});

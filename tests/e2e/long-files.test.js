'use strict';
// A long log and a long CSV in the real program, where only the lines and rows near the view are
// drawn: a search hit opens with its line in view, find in page reaches a line far down, the
// table's header stays at the top, and the compare pane shows the same file the same way.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
const LOG_LINES = 3500;
const LOG_HIT_LINE = 3000;
// Rows of the CSV before the hit hold a quoted cell over three lines, so lines and rows part ways.
const CSV_ROWS = 3500;
const CSV_HIT_ROW = 2500;

function logText() {
  return Array.from({ length: LOG_LINES }, (_, i) =>
    (i + 1 === LOG_HIT_LINE ? `line ${i + 1} needle here` : `line ${i + 1} ordinary`)).join('\n') + '\n';
}

function csvText() {
  const rows = ['id,note'];
  for (let r = 1; r < CSV_ROWS; r += 1) {
    if (r === CSV_HIT_ROW) rows.push(`${r},needle row`);
    else if (r % 10 === 0) rows.push(`${r},"first\nsecond\nthird"`);
    else rows.push(`${r},plain`);
  }
  return rows.join('\n') + '\n';
}

let program;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      testEnv.writeDoc('run.log', logText());
      testEnv.writeDoc('table.csv', csvText());
      return [];
    },
  });
  await program.session.evaluate('navigateTo(arguments[0])', [program.testEnv.docs]);
});
after(async () => { if (program) await program.close(); });

const run = (script, args = []) => program.session.execute(script, args);

// Whether an element inside the viewer lies whole inside its visible part (below a sticky header
// when there is one).
const IN_VIEW = `
  const viewer = document.getElementById(arguments[1] || 'viewer');
  const target = arguments[0];
  if (!target) return null;
  const box = viewer.getBoundingClientRect();
  const head = viewer.querySelector('thead');
  const top = head ? head.getBoundingClientRect().bottom : box.top;
  const r = target.getBoundingClientRect();
  return r.height > 0 && r.top >= top - 1 && r.bottom <= box.bottom + 1;`;

async function searchAndOpen(file, line) {
  await run(`document.getElementById('btn-search-pane').click();
    document.getElementById('gs-input').value = 'needle';
    document.getElementById('gs-run').click();`);
  const title = program.testEnv.doc(file) + ':' + line;
  await waitFor(() => run('return [...document.querySelectorAll(".gs-hit")].some((h) => h.title === arguments[0])', [title]),
    { what: 'the search hit in ' + file });
  await run('[...document.querySelectorAll(".gs-hit")].find((h) => h.title === arguments[0]).click()', [title]);
}

test('a search hit far down a log opens with its line in view, and find in page reaches it', { skip }, async () => {
  await searchAndOpen('run.log', LOG_HIT_LINE);
  const lineInView = `const line = [...document.querySelectorAll('#viewer .code-line')].find((l) => l.textContent.includes('needle'));
    ${IN_VIEW.replace('arguments[0]', 'line')}`;
  await waitFor(() => run(lineInView), { what: 'line 3,000 in view' });
  assert.ok(await run("return document.querySelectorAll('#viewer .code-line').length") < 300, 'only lines near the view are drawn');

  await run("document.getElementById('viewer').scrollTop = 0; TovraFind.open('needle');");
  await waitFor(() => run("return document.getElementById('find-count').textContent === '1/1'"), { what: 'the one hit counted' });
  assert.equal(await run(IN_VIEW, [await run("return document.querySelector('#viewer mark.find-hit.now')")]), true);
  await run('TovraFind.close()');
});

test('a CSV hit past many multi-line cells opens at its row; the header stays on top; the compare pane draws it too', { skip }, async () => {
  // The hit's line: each tenth row before it takes two more lines.
  const hitLine = 1 + CSV_HIT_ROW + 2 * Math.floor((CSV_HIT_ROW - 1) / 10);
  await searchAndOpen('table.csv', hitLine);
  const rowInView = `const row = [...document.querySelectorAll('#viewer tbody tr')].find((tr) => tr.textContent.includes('needle'));
    ${IN_VIEW.replace('arguments[0]', 'row')}`;
  await waitFor(() => run(rowInView), { what: 'row 2,500 in view' });
  const header = await run(`const viewer = document.getElementById('viewer');
    const th = viewer.querySelector('thead th');
    const top = Math.round(th.getBoundingClientRect().top - viewer.getBoundingClientRect().top);
    return { text: th.textContent, scrolled: viewer.scrollTop > 10000, top, padding: Math.round(parseFloat(getComputedStyle(viewer).paddingTop)) };`);
  assert.deepEqual([header.text, header.scrolled, header.top], ['id', true, header.padding], 'the header sticks to the top of the scrolled body');
  assert.ok(await run("return document.querySelectorAll('#viewer tbody tr').length") < 200, 'only rows near the view are drawn');

  // The columns keep their widths as other rows come into view.
  const widths = () => run("return [...document.querySelectorAll('#viewer thead th')].map((th) => Math.round(th.getBoundingClientRect().width))");
  const before = await widths();
  await run("document.getElementById('viewer').scrollTop = 0");
  await waitFor(() => run("return [...document.querySelectorAll('#viewer tbody tr')].some((tr) => tr.firstChild && tr.firstChild.textContent === '1')"),
    { what: 'the first rows drawn' });
  assert.deepEqual(await widths(), before);

  await run('TovraSplit.openPath(arguments[0])', [program.testEnv.doc('run.log')]);
  await waitFor(() => run("return document.querySelectorAll('#viewer-b .code-line').length > 0"), { what: 'the log in the compare pane' });
  await run("document.getElementById('viewer-b').scrollTop = document.getElementById('viewer-b').scrollHeight");
  await waitFor(() => run(`const last = [...document.querySelectorAll('#viewer-b .code-line')].find((l) => l.textContent === 'line ${LOG_LINES} ordinary');
    ${IN_VIEW.replace('arguments[0]', 'last')}`, ['', 'viewer-b']), { what: 'the last line in the compare pane' });
});

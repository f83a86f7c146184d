'use strict';
// The date view as a user meets it: switch the sidebar to dates, find a file under its day, make a
// virtual folder by menu, drag another file into it, press F5 at once, and find the store on disk,
// the view on again after a reload, and every real file as it was.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram, waitForShell } = require('./lib/program');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');

const skip = missingBinary() || missingXdotool();
// Noon in UTC keeps the local day the same in every zone the machine may be set to.
const MARCH_4 = new Date(Date.UTC(2025, 2, 4, 12));
const FILES = {
  '議事録_20260722.md': '# 議事録\n',
  'report-2026-7-5.md': '# 報告\n',
  'sub/plan.md': '# 計画\n',
};

let program;
let hands;
let root;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      root = testEnv.docs;
      for (const [rel, text] of Object.entries(FILES)) {
        const file = path.join(root, rel);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, text);
        fs.utimesSync(file, MARCH_4, MARCH_4);
      }
      return [];
    },
  });
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
  hands = await realInput(program.testEnv.env, program.session);
});
after(async () => { if (program) await program.close(); });

const run = (script, args = []) => program.session.execute(script, args);
const shownRows = () => run(`return visibleTreeItems().map((row) => row.querySelector('.tree-label').textContent +
  (row.querySelector('.tree-vcount') ? ' ' + row.querySelector('.tree-vcount').textContent : ''))`);
const vrow = (vpath) => `.tree-item.is-vnode[data-vpath="${vpath}"]`;
const frow = (rel) => `.tree-item.is-vfile[data-rel="${rel}"]`;
const status = () => run("return document.getElementById('status-info').textContent");

async function boxOf(selector) {
  const box = await run(`const el = document.querySelector(arguments[0]);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [selector]);
  assert.ok(box, 'a row for ' + selector);
  return box;
}

// A mouse drag by real pointer events, in small steps so that the engine starts a drag.
async function dragRow(from, to) {
  const win = hands.window;
  const a = await boxOf(from);
  const b = await boxOf(to);
  const move = (x, y) => xdotool(program.testEnv.env, ['mousemove', '--sync', String(Math.round(win.x + x)), String(Math.round(win.y + y))]);
  await move(a.x, a.y);
  await xdotool(program.testEnv.env, ['mousedown', '1']);
  for (let i = 1; i <= 12; i += 1) {
    await move(a.x + ((b.x - a.x) * i) / 12, a.y + ((b.y - a.y) * i) / 12);
    await sleep(60);
  }
  await sleep(200);
  await xdotool(program.testEnv.env, ['mouseup', '1']);
  await sleep(200);
}

test('files are shown by day, sorted into a virtual folder by menu and by dragging, and the store keeps them', { skip }, async () => {
  await waitFor(async () => (await shownRows()).includes('sub'), { what: 'the real tree' });
  await hands.click('#btn-viewmode');
  await waitFor(async () => (await shownRows()).includes('22日(水) 1'), { what: 'the date view' });
  assert.deepEqual(await shownRows(), ['2026年 1', '7月 1', '22日(水) 1', '2025年 2', '3月 2', '4日(火) 2']);
  assert.equal(await run("return document.getElementById('sidebar-root').textContent"), '📅 ' + path.basename(root) + '（日付表示）');

  // The day opens; its files name the folder they lie in.
  await hands.click(vrow('2025/03/04') + ' .tree-arrow');
  await waitFor(async () => (await shownRows()).includes('report-2026-7-5.md'), { what: 'the day opened' });
  assert.equal(await run(`return document.querySelector(arguments[0] + ' .tree-vhint').textContent`, [frow('sub/plan.md')]), 'sub');

  // By menu: a new folder under the file's day, and the file moves in.
  const report = await boxOf(frow('report-2026-7-5.md'));
  await hands.clickAt(report.x, report.y, 3);
  await waitFor(() => run("return !document.getElementById('ctxmenu').classList.contains('hidden')"), { what: 'the file menu' });
  const item = await run(`const row = [...document.querySelectorAll('#ctxmenu .ctxmenu-item')].find((r) => r.textContent === '新しい仮想フォルダへ移動...');
    row.setAttribute('data-pick', '1'); return true`);
  assert.ok(item);
  await hands.click('#ctxmenu [data-pick="1"]');
  await waitFor(() => run("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the name dialog' });
  // Japanese text goes in through the driver: xdotool types it by remapping keys, which a loaded
  // machine can lose.
  await run("document.getElementById('modal-input').value = ''");
  await program.session.sendKeys(await program.session.findElement('#modal-input'), '資料');
  await waitFor(() => run("return document.getElementById('modal-input').value === '資料'"), { what: 'the name typed' });
  await hands.key('Return');
  await waitFor(async () => (await status()).includes('「2025/03/04/資料」へ移動しました'), { what: 'the move by menu' });

  // By dragging: the other file of another day onto the new folder.
  await hands.click(vrow('2026/07/22') + ' .tree-arrow');
  await waitFor(async () => (await shownRows()).includes('議事録_20260722.md'), { what: 'the other day opened' });
  await dragRow(frow('議事録_20260722.md'), vrow('2025/03/04/資料'));
  await waitFor(async () => (await status()).startsWith('1 件を「2025/03/04/資料」へ'), { what: 'the move by dragging' });
  await hands.key('F5');

  const storePath = path.join(root, '.tovra-vfolders.json');
  await waitFor(() => fs.existsSync(storePath) && fs.readFileSync(storePath, 'utf8').includes('議事録'), { what: 'the store written' });
  assert.equal(fs.readFileSync(storePath, 'utf8'), [
    '{',
    '  "version": 1,',
    '  "folders": [',
    '    "2025/03/04/資料"',
    '  ],',
    '  "assign": {',
    '    "report-2026-7-5.md": "2025/03/04/資料",',
    '    "議事録_20260722.md": "2025/03/04/資料"',
    '  }',
    '}',
  ].join('\n'));
  assert.equal(await run('return document.querySelectorAll(".tree-item.vdrop").length'), 0);

  // A new start of the page finds the view on and the folder as it was.
  await run('location.reload()');
  await waitForShell(program.session);
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
  await waitFor(async () => (await shownRows()).includes('4日(火) 3'), { what: 'the view restored' });
  assert.equal(await run('return TovraDateView.isActive()'), true);
  assert.deepEqual(await shownRows(), ['2025年 3', '3月 3', '4日(火) 3'], 'the emptied day is gone');
  await hands.click(vrow('2025/03/04') + ' .tree-arrow');
  await waitFor(async () => (await shownRows()).includes('資料 2'), { what: 'the folder as it was' });

  // Nothing real moved.
  const names = fs.readdirSync(root, { recursive: true }).sort();
  assert.deepEqual(names, ['.tovra-vfolders.json', 'report-2026-7-5.md', 'sub', 'sub/plan.md', '議事録_20260722.md'].sort());
  for (const [rel, text] of Object.entries(FILES)) assert.equal(fs.readFileSync(path.join(root, rel), 'utf8'), text, rel);
});

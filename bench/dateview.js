'use strict';
// The date view over a generated root of 20,000 files (dated and undated names, many days), in the
// program's own web engine. Prints, as ratios against their baselines (median of three warm runs):
//  - switching the view on (scan, store, model, the rows of years, months and days) against
//    `find ROOT -type f -printf '%TY-%Tm-%Td %P\n' | sort`, the least a grouping by day costs
//    (target: at most 2x);
//  - the redraw after one assignment against building the same visible rows with createElement and
//    one append in the same engine (target: at most 1.5x);
//  - 50 assignments in a row: their time, and the writes of the store they cause (target: one);
//  - a store of 200,000 virtual folders under one day against one of 200, over a root of 200
//    files: switching on and opening that day, to the frame after its first rows (target: at most 2x).
//   node bench/dateview.js            (WORK_DIR keeps the generated root, default /tmp/tovra2-dateview)
//   BENCH_ONLY=folders node bench/dateview.js

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const FILE_COUNT = 20000;
const RUNS = 3;
const WORK_DIR = process.env.WORK_DIR || '/tmp/tovra2-dateview';
const STORE = '.tovra-vfolders.json';
const ONLY = process.env.BENCH_ONLY; // "folders": only the virtual folders under one day

function generate(root) {
  if (fs.existsSync(path.join(root, 'done'))) return;
  fs.rmSync(root, { recursive: true, force: true });
  const base = Date.UTC(2023, 0, 1);
  for (let i = 0; i < FILE_COUNT - 1; i += 1) {
    const dir = path.join(root, `proj${i % 20}`, `part${i % 10}`);
    fs.mkdirSync(dir, { recursive: true });
    const day = new Date(base + (i % 900) * 86400000);
    const stamp = day.toISOString().slice(0, 10).replace(/-/g, '');
    const name = i % 2 === 0 ? `議事録_${stamp}_${i}.md` : `notes-${i}.md`;
    const file = path.join(dir, name);
    fs.writeFileSync(file, '# x\n');
    const when = new Date(base + ((i * 7) % 1100) * 86400000);
    fs.utimesSync(file, when, when);
  }
  fs.writeFileSync(path.join(root, 'done'), '');
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function findSortMs(root) {
  const once = () => {
    const started = process.hrtime.bigint();
    execFileSync('bash', ['-c', 'find "$1" -type f -printf \'%TY-%Tm-%Td %P\\n\' | sort > /dev/null', '_', root]);
    return Number(process.hrtime.bigint() - started) / 1e6;
  };
  once();
  return median(Array.from({ length: RUNS }, once));
}

// In the page: switching on, timed from the call to the laid-out rows; with a new scan each time,
// and again with the scan kept (the model, the rows and their layout alone).
const SWITCH_ON = `
  const [rescan] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i <= ${RUNS}; i += 1) {
      await TovraDateView.setMode('real');
      if (rescan) TovraDateView.invalidate();
      const started = performance.now();
      await TovraDateView.setMode('date');
      document.getElementById('tree').getBoundingClientRect();
      if (i > 0) times.push(performance.now() - started);
    }
    return times;
  })().then(done, (e) => done({ error: String(e) }));`;

// In the page: the scan's round trip alone (the command, the answer's transfer and its parse).
const SCAN_ONLY = `
  const [dir, runs] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i <= runs; i += 1) {
      const started = performance.now();
      await invoke('scan_files_meta', { root: dir, max: 20000, columns: true });
      if (i > 0) times.push(performance.now() - started);
    }
    return times;
  })().then(done, (e) => done({ error: String(e) }));`;

// In the page: days opened until enough files show, and a folder to move them to.
const PREPARE = `
  const done = arguments[arguments.length - 1];
  (async () => {
    TovraDateView.createFolder('2024/01/01', 'bench');
    const files = () => visibleTreeItems().filter((r) => r.classList.contains('is-vfile'));
    for (const row of visibleTreeItems().filter((r) => r.classList.contains('is-vnode'))) {
      if (files().length >= 60) break;
      if (row.dataset.vpath.split('/').length === 3) await expandDirItem(row);
    }
    return files().map((r) => r.dataset.rel);
  })().then(done, (e) => done({ error: String(e) }));`;

// In the page: one file moved to the folder and back, each a redraw, against the same number of
// rows built plainly.
// Both sides are timed up to a laid-out tree: the redraw happens right after the code that made
// the change has run, so the timing awaits it.
const REDRAW = `
  const [runs, rel] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    const redraw = [];
    const plain = [];
    let count = 0;
    for (let i = 0; i <= runs; i += 1) {
      let started = performance.now();
      TovraDateView.assign([rel], i % 2 ? null : '2024/01/01/bench');
      await Promise.resolve();
      document.getElementById('tree').getBoundingClientRect();
      const took = performance.now() - started;
      // The rows the redraw may lay out: those in the page, near the view.
      count = document.querySelectorAll('#tree .tree-item').length;
      started = performance.now();
      const box = document.createElement('div');
      const made = [];
      for (let r = 0; r < count; r += 1) {
        const row = document.createElement('div');
        row.className = 'tree-item is-dir';
        row.style.paddingLeft = '22px';
        for (const [cls, text] of [['tree-arrow', '▸'], ['tree-icon', '🗓'], ['tree-label', r + '日(水)'], ['tree-vcount', '12']]) {
          const span = document.createElement('span');
          span.className = cls;
          span.textContent = text;
          row.append(span);
        }
        made.push(row);
      }
      box.append(...made);
      document.getElementById('sidebar').append(box);
      box.getBoundingClientRect();
      const plainTook = performance.now() - started;
      box.remove();
      if (i > 0) { redraw.push(took); plain.push(plainTook); }
    }
    return { redraw, plain, rows: count };
  })().then(done, (e) => done({ error: String(e) }));`;

// Timed until the tree is laid out again.
const BURST = `
  const rels = arguments[0];
  const done = arguments[arguments.length - 1];
  (async () => {
    const started = performance.now();
    for (const rel of rels) TovraDateView.assign([rel], '2024/01/01/bench');
    await Promise.resolve();
    document.getElementById('tree').getBoundingClientRect();
    return { ms: performance.now() - started, moved: rels.length };
  })().then(done, (e) => done({ error: String(e) }));`;

// A root of 200 files of one day, whose store holds `count` virtual folders under that day.
function writeFolderRoot(root, count) {
  fs.mkdirSync(root, { recursive: true });
  for (let i = 0; i < 200; i += 1) {
    const file = path.join(root, `memo_20260722_${i}.md`);
    if (!fs.existsSync(file)) fs.writeFileSync(file, '# x\n');
  }
  const folders = Array.from({ length: count }, (_, i) => '2026/07/22/' + i.toString(36));
  fs.writeFileSync(path.join(root, STORE), JSON.stringify({ version: 1, folders, assign: {} }, null, 2));
}

// In the page: switching on (the store read, the model, the rows) and opening the day, up to the
// frame after its first rows are laid out.
const FOLDERS_ON = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await TovraDateView.setMode('real');
    TovraDateView.invalidate();
    await frame();
    const started = performance.now();
    await TovraDateView.setMode('date');
    const day = visibleTreeItems().find((row) => row.dataset.vpath === '2026/07/22');
    await expandDirItem(day);
    document.getElementById('tree').getBoundingClientRect();
    await frame();
    return { ms: performance.now() - started, rows: document.querySelectorAll('#tree .tree-item').length,
      shown: visibleTreeItems().length };
  })().then(done, (e) => done({ error: String(e) }));`;

async function foldersUnderOneDay(session) {
  const root = path.join(WORK_DIR, 'folders');
  const times = { 200: [], 200000: [] };
  let shown = {};
  await session.evaluate('navigateTo(arguments[0])', [root]);
  for (let i = 0; i <= RUNS; i += 1) {
    for (const count of [200, 200000]) {
      writeFolderRoot(root, count);
      const on = await session.executeAsync(FOLDERS_ON, []);
      if (on.error) throw new Error(on.error);
      if (i > 0) times[count].push(on.ms);
      shown[count] = on;
    }
  }
  const few = median(times[200]);
  const many = median(times[200000]);
  console.log(`200,000 virtual folders under one day, switching on and opening the day: ${many.toFixed(0)} ms ` +
    `(${shown[200000].rows} rows in the page of ${shown[200000].shown}); with 200: ${few.toFixed(0)} ms; ` +
    `ratio ${(many / few).toFixed(2)}x (target <= 2x)`);
  fs.rmSync(path.join(root, STORE), { force: true });
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`skipped (${skip}; set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const root = path.join(WORK_DIR, 'root');
  if (ONLY === 'folders') {
    const program = await openProgram();
    try {
      await program.session.setTimeouts({ script: 300000 });
      await foldersUnderOneDay(program.session);
    } finally {
      await program.close();
    }
    return;
  }
  generate(root);
  fs.rmSync(path.join(root, STORE), { force: true });
  const baseline = findSortMs(root);

  const program = await openProgram();
  try {
    const { session } = program;
    await session.evaluate('navigateTo(arguments[0])', [root]);
    await session.setTimeouts({ script: 300000 });
    const on = await session.executeAsync(SWITCH_ON, [true]);
    if (on.error) throw new Error(on.error);
    const onMs = median(on);
    console.log(`switching on, ${FILE_COUNT} files: ${onMs.toFixed(0)} ms; find | sort ${baseline.toFixed(0)} ms; ` +
      `ratio ${(onMs / baseline).toFixed(2)}x (target <= 2x)`);

    const scanOnly = await session.executeAsync(SCAN_ONLY, [root, RUNS]);
    if (scanOnly.error) throw new Error(scanOnly.error);
    const kept = await session.executeAsync(SWITCH_ON, [false]);
    if (kept.error) throw new Error(kept.error);
    console.log(`  of which the scan's round trip alone: ${median(scanOnly).toFixed(0)} ms; ` +
      `switching on with the scan kept (model, rows, layout): ${median(kept).toFixed(0)} ms`);

    const rels = await session.executeAsync(PREPARE, []);
    if (rels.error) throw new Error(rels.error);
    const redraw = await session.executeAsync(REDRAW, [RUNS * 2 + 1, rels[0]]);
    if (redraw.error) throw new Error(redraw.error);
    const r = median(redraw.redraw);
    const p = median(redraw.plain);
    console.log(`redraw after one assignment, ${redraw.rows} rows shown: ${r.toFixed(1)} ms; plain rows ${p.toFixed(1)} ms; ` +
      `ratio ${(r / p).toFixed(2)}x (target <= 1.5x)`);

    // The writes of the store, as the folder sees them: every whole write ends in one rename onto it.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    let writes = 0;
    const watcher = fs.watch(root, (event, name) => { if (event === 'rename' && name === STORE) writes += 1; });
    const burst = await session.executeAsync(BURST, [rels.slice(1, 51)]);
    if (burst.error) throw new Error(burst.error);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    watcher.close();
    console.log(`${burst.moved} assignments in ${burst.ms.toFixed(0)} ms gave ${writes} write(s) of the store (target: 1, within 400 ms)`);
    await foldersUnderOneDay(session);
  } finally {
    await program.close();
    fs.rmSync(path.join(root, STORE), { force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

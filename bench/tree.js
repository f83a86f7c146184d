'use strict';
// The sidebar's folder tree over a generated flat folder of 30,000 files against one of 300, in the
// program's own web view. Timed in the page, each until the frame that shows it has been drawn:
//  - first paint: setRoot on the folder (its names and kinds, sorting, the rows near the view; the
//    sizes and times follow with the full listing, and when they are in is printed beside it);
//  - a filter keystroke: one letter more in the filter field, applied as the field's handler does;
//  - a re-sort: the direction turned, as the sort button does.
// Target: each at most 3x the same for the 300-file folder. One warm-up, then the median of five
// runs, the two folders alternating.
//   node bench/tree.js            (WORK_DIR keeps the generated folders, default /tmp/tovra2-tree)

const fs = require('node:fs');
const path = require('node:path');
const { callInPage, runPageBench } = require('./lib/page-bench');

const LARGE = 30000;
const SMALL = 300;
const RUNS = 5;
const TARGET = 3;
const WORK_DIR = process.env.WORK_DIR || '/tmp/tovra2-tree';

// Names of mixed words, kinds and lengths (a tenth Japanese), sizes and times spread out, so every
// sort key has work to do.
function generate(dir, count) {
  if (fs.existsSync(path.join(dir, '.done'))) return;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const words = ['readme', 'notes', 'plan', 'index', 'draft', '議事録', 'todo', 'guide', 'report', 'memo'];
  const exts = ['md', 'txt', 'json', 'md', 'csv', 'png', 'md'];
  const base = Date.UTC(2024, 0, 1) / 1000;
  for (let i = 0; i < count; i += 1) {
    const file = path.join(dir, `${words[i % words.length]}-${(i * 7919) % count}.${exts[i % exts.length]}`);
    fs.writeFileSync(file, 'x'.repeat(i % 97));
    const when = base + ((i * 104729) % 31536000);
    fs.utimesSync(file, when, when);
  }
  fs.writeFileSync(path.join(dir, '.done'), '');
}

// In the page: one run of the three steps on a folder, each timed to the frame after it.
async function treeSteps(root) {
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const timed = async (step) => {
    const started = performance.now();
    await step();
    document.getElementById('tree').getBoundingClientRect();
    await drawn();
    return performance.now() - started;
  };
  const field = document.getElementById('bc-filter');
  state.sort.key = 'name';
  state.sort.dir = 'asc';
  await setRoot('/');
  await drawn();
  const rooted = performance.now();
  const paint = await timed(() => setRoot(root));
  // The first rows come from the names; the sizes and times follow with the full listing.
  const merged = () => Array.from(document.querySelectorAll('#tree .tree-item.is-file')).some((row) => row.dataset.size !== '0');
  while (!merged()) await new Promise((resolve) => setTimeout(resolve, 5));
  const complete = performance.now() - rooted;
  let started = performance.now();
  await invoke('list_dir', { path: root });
  const listing = performance.now() - started;
  started = performance.now();
  await invoke('list_dir_names', { path: root });
  const names = performance.now() - started;
  const rows = visibleTreeItems().length;
  const drawnRows = document.querySelectorAll('#tree .tree-item').length;
  // "r" then "re": the second letter is the keystroke timed.
  field.value = 'r';
  applyTreeFilter();
  await drawn();
  const filter = await timed(() => {
    field.value = 're';
    applyTreeFilter();
  });
  const filtered = visibleTreeItems().length;
  field.value = '';
  applyTreeFilter();
  await drawn();
  const resort = await timed(() => document.getElementById('sort-dir').click());
  return { paint, complete, listing, names, filter, resort, rows, drawnRows, filtered };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

runPageBench('tree', async ({ session }) => {
  const large = path.join(WORK_DIR, `flat-${LARGE}`);
  const small = path.join(WORK_DIR, `flat-${SMALL}`);
  generate(large, LARGE);
  generate(small, SMALL);
  await callInPage(session, treeSteps, [large]);
  await callInPage(session, treeSteps, [small]);
  const runs = { [LARGE]: [], [SMALL]: [] };
  for (let i = 0; i < RUNS; i += 1) {
    runs[LARGE].push(await callInPage(session, treeSteps, [large]));
    runs[SMALL].push(await callInPage(session, treeSteps, [small]));
  }
  const last = (count) => runs[count][RUNS - 1];
  for (const count of [LARGE, SMALL]) {
    const run = last(count);
    console.log(`${count} files: ${run.rows} rows, ${run.drawnRows} in the page; "re" leaves ${run.filtered}`);
  }
  console.log('step            30,000 files (median, spread)   300 files (median, spread)   ratio   target');
  let missed = false;
  for (const [step, label] of [['paint', 'first paint'], ['filter', 'filter keystroke'], ['resort', 're-sort']]) {
    const big = runs[LARGE].map((r) => r[step]);
    const few = runs[SMALL].map((r) => r[step]);
    const ratio = median(big) / median(few);
    if (ratio > TARGET) missed = true;
    const spread = (values) => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;
    console.log(`${label.padEnd(16)}${(median(big).toFixed(1) + ' ms').padStart(11)} (${spread(big)})`.padEnd(48) +
      `${(median(few).toFixed(1) + ' ms').padStart(10)} (${spread(few)})`.padEnd(29) +
      `${ratio.toFixed(2).padStart(6)}x   <= ${TARGET}x ${ratio > TARGET ? 'MISSED' : 'met'}`);
  }
  for (const count of [LARGE, SMALL]) {
    const of = (key) => median(runs[count].map((r) => r[key])).toFixed(1);
    console.log(`for information, ${count} files: first paint ${of('paint')} ms, sizes and times in at ${of('complete')} ms; ` +
      `round trips alone: list_dir_names ${of('names')} ms (what the first paint waits for), list_dir ${of('listing')} ms`);
  }
  if (missed) console.log('a target was missed');
});

'use strict';
// Opening and activating a tab with 500 tabs open against the same with 5, in the program's own web
// view. The tabs already open are restored ones (not read yet) over real files in 20 folders, so the
// folder tints are worked out on every redraw. Opening: `loadFile` of five new files in a row
// (reading, rendering, drawing the bar), timed together as the page's clock counts whole
// milliseconds. Activating: ten switches between the last two tabs, both read already, timed
// together. A forced layout of the bar ends each step. The sizes alternate round by round, the bar
// set back to its size before each round; the session's debounced save is stopped, so that a save of
// the whole window does not land inside a timing. Target: at most 2x for both.
//   node bench/many-tabs.js
//   TOVRA2_BINARY=/path/to/tovra2 node bench/many-tabs.js

const fs = require('node:fs');
const path = require('node:path');
const { callInPage, runPageBench } = require('./lib/page-bench');

const SIZES = [5, 500];
const ROUNDS = 5;
const OPENS = 5;
const SWITCHES = 10;
const FOLDERS = 20;
const FILES = Math.max(...SIZES) + (ROUNDS + 1) * OPENS * SIZES.length;

function noteText(i) {
  const lines = [`# ノート ${i}`, ''];
  for (let p = 0; p < 12; p++) lines.push(`段落 ${p}: 本文の行です。*強調*と \`コード\` と [リンク](https://example.com/${i}) を含みます。`, '');
  lines.push('- 項目 1', '- 項目 2', '');
  return lines.join('\n');
}

async function measure(files, sizes, rounds, opens, switches) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const bar = document.getElementById('tabbar');
  const layout = () => bar.lastElementChild && bar.lastElementChild.getBoundingClientRect().right;
  if (typeof TovraSession !== 'undefined') TovraSession.stop();
  const ws = ensureWorkspace();
  const base = files.slice(0, Math.max(...sizes) - 1).map((file) => makeLazyTab(file));
  let next = base.length;

  async function setUp(size) {
    ws.tabs = base.slice(0, size - 1);
    ws.groups = [];
    await activateTab(size - 2, { stash: false });
    layout();
  }

  async function openSome() {
    const started = performance.now();
    for (let i = 0; i < opens; i++) {
      await loadFile(files[next++], { newTab: true });
      layout();
    }
    return (performance.now() - started) / opens;
  }

  async function switchSome() {
    const last = ws.tabs.length - 1;
    await activateTab(last - 1);
    layout();
    const started = performance.now();
    for (let i = 0; i < switches; i++) {
      await activateTab(i % 2 ? last - 1 : last);
      layout();
    }
    return (performance.now() - started) / switches;
  }

  const results = Object.fromEntries(sizes.map((size) => [size, { open: [], activate: [], tabs: 0, elements: 0 }]));
  // One warm-up round of each size first.
  for (let round = -1; round < rounds; round++) {
    for (const size of sizes) {
      await setUp(size);
      const open = await openSome();
      const activate = await switchSome();
      if (round < 0) continue;
      results[size].open.push(open);
      results[size].activate.push(activate);
      results[size].tabs = ws.tabs.length;
      results[size].elements = bar.querySelectorAll('.tab').length;
    }
  }
  for (const size of sizes) {
    const r = results[size];
    r.openMedian = median(r.open);
    r.activateMedian = median(r.activate);
  }
  return results;
}

const files = [];

runPageBench('many-tabs', async ({ session }) => {
  const r = await callInPage(session, measure, [files, SIZES, ROUNDS, OPENS, SWITCHES]);
  const [small, large] = SIZES;
  const runs = (xs) => xs.map((v) => v.toFixed(2)).join(', ');
  for (const size of SIZES) {
    const x = r[size];
    console.log(`${size} tabs open (${x.tabs} at the end, ${x.elements} tab elements drawn): ` +
      `open a tab median ${x.openMedian.toFixed(2)} ms (${runs(x.open)}); ` +
      `activate a tab median ${x.activateMedian.toFixed(2)} ms (${runs(x.activate)})`);
  }
  const openRatio = r[large].openMedian / r[small].openMedian;
  const activateRatio = r[large].activateMedian / r[small].activateMedian;
  const verdict = (ratio) => (ratio <= 2 ? 'ok' : 'OVER');
  console.log(`opening the ${large}th tab against the ${small}th: ${openRatio.toFixed(2)}x (target <= 2x) ${verdict(openRatio)}`);
  console.log(`activating with ${large} open against ${small}: ${activateRatio.toFixed(2)}x (target <= 2x) ${verdict(activateRatio)}`);
  if (r[large].elements !== r[large].tabs || r[small].elements !== r[small].tabs) {
    console.log('FAULT: the bar does not show every tab');
    process.exitCode = 1;
  }
}, {
  setup: (testEnv) => {
    for (let i = 0; i < FILES; i++) {
      const folder = path.join(testEnv.docs, 'folder-' + (i % FOLDERS));
      fs.mkdirSync(folder, { recursive: true });
      const file = path.join(folder, `ノート-${String(i).padStart(4, '0')}.md`);
      fs.writeFileSync(file, noteText(i));
      files.push(file);
    }
    return [];
  },
});

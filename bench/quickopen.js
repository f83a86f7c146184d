'use strict';
// Quick open's ranking per keystroke over 30,000 generated names: under node, and in the program's
// own web engine (through the end-to-end harness, when the program is built). Target: one frame,
// 16 ms, for every keystroke. Every query is ranked once to warm up, then each nine times; the
// median and the slowest run are printed.
//   node bench/quickopen.js

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SRC = path.resolve(__dirname, '../src');
const FRAME_MS = 16;
const RUNS = 9;
const NAME_COUNT = 30000;

// Typing a name letter by letter, common single letters, a subsequence that crosses folders, and
// queries that match nothing (every name is scored to the end).
const QUERIES = ['r', 're', 'rea', 'read', 'readm', 'readme', 'e', 'md', 'note', 'sub/12', 'pjnt', 'zzzq', '資料'];

// Runs inside the page and under node alike: builds the listing, then times `rank` per query.
function measure(count, queries, runs) {
  const words = ['readme', 'notes', 'plan', 'index', 'spec', 'draft', '議事録', 'todo', 'api', 'guide'];
  const exts = ['md', 'txt', 'json', 'js', 'png', 'csv'];
  const files = [];
  for (let i = 0; files.length < count; i++) {
    const dir = `proj${i % 37}/sub${i % 113}/part${i % 7}`;
    if (i % 50 === 0) files.push({ path: `/home/user/docs 資料/${dir}`, rel: dir, is_dir: true });
    const name = `${words[i % words.length]}-${i}.${exts[i % exts.length]}`;
    files.push({ path: `/home/user/docs 資料/${dir}/${name}`, rel: `${dir}/${name}`, is_dir: false });
  }
  const qo = (typeof window !== 'undefined' ? window : globalThis).TovraQuickOpen;
  const clock = typeof performance !== 'undefined' ? performance : { now: () => Date.now() };
  let started = clock.now();
  const prepared = qo.prepare(files.slice(0, count));
  const prepareMs = clock.now() - started;
  // Every query once before any is timed, as a user's earlier keystrokes would have.
  for (const q of queries) qo.rank(prepared, q);
  const rows = [];
  for (const q of queries) {
    const times = [];
    let shown = 0;
    for (let r = 0; r < runs; r++) {
      started = clock.now();
      shown = qo.rank(prepared, q).length;
      times.push(clock.now() - started);
    }
    times.sort((a, b) => a - b);
    rows.push({ q, median: times[Math.floor(runs / 2)], max: times[runs - 1], shown });
  }
  return { prepareMs, rows };
}

function report(where, result) {
  console.log(`\n${where}: ${NAME_COUNT} names, prepared once per listing in ${result.prepareMs.toFixed(1)} ms`);
  console.log('query      median ms  max ms  shown  max / 16 ms');
  let worst = 0;
  for (const row of result.rows) {
    worst = Math.max(worst, row.max);
    console.log(`${row.q.padEnd(10)} ${row.median.toFixed(2).padStart(9)} ${row.max.toFixed(2).padStart(7)} ${String(row.shown).padStart(6)}  ${(row.max / FRAME_MS).toFixed(2)}x`);
  }
  console.log(`slowest keystroke ${worst.toFixed(2)} ms = ${(worst / FRAME_MS).toFixed(2)}x of one frame (target <= 1.0x)`);
}

function inNode() {
  const context = vm.createContext({ console, performance });
  context.window = context;
  for (const file of ['paths.js', 'quickopen.js']) {
    new vm.Script(fs.readFileSync(path.join(SRC, file), 'utf8'), { filename: file }).runInContext(context);
  }
  context.measureArgs = [NAME_COUNT, QUERIES, RUNS];
  vm.runInContext(`(${measure.toString()})`, context);
  return vm.runInContext(`(${measure.toString()})(...measureArgs)`, context);
}

async function inEngine() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`\nin the engine: skipped (${skip}; set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  try {
    const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1], arguments[2])`,
      [NAME_COUNT, QUERIES, RUNS]);
    if (answer.rejected) throw new Error(answer.rejected);
    report('in the engine (the program\'s web view)', answer.value);
  } finally {
    await program.close();
  }
}

async function main() {
  report('under node', inNode());
  await inEngine();
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

'use strict';
// The "@" list's ranking per keystroke over 30,000 entries against a plain filter with `includes`
// over the same relative paths, both under node. Target: at most 2x the plain filter and within one
// frame (16 ms). Each query runs once to warm up, then nine times; medians are printed.
//   node bench/ask-mentions.js

const C = require('../src/ask-composer.js');

const COUNT = 30000;
const RUNS = 9;
const QUERIES = ['r', 're', 'rep', 'repo', 'report', 'notes', 'sub12/', 'zzzq'];

function listing() {
  const words = ['report', 'notes', 'plan', 'index', 'prepare', 'draft', '議事録', 'todo'];
  const files = [];
  for (let i = 0; files.length < COUNT; i++) {
    const dir = `proj${i % 37}/sub${i % 113}`;
    if (i % 50 === 0) files.push({ path: '/home/u/docs/' + dir, rel: dir, is_dir: true });
    const rel = `${dir}/${words[i % words.length]}-${i}.md`;
    files.push({ path: '/home/u/docs/' + rel, rel, is_dir: false });
  }
  return files;
}

function median(times) {
  const sorted = times.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(fn) {
  fn();
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const start = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}

const files = listing();
const entries = C.prepareEntries(files);
const rels = files.map((f) => f.rel.toLowerCase());
let worst = 0;
for (const q of QUERIES) {
  const ranked = time(() => C.rank(entries, q));
  const plain = time(() => rels.filter((r) => r.includes(q)));
  worst = Math.max(worst, ranked / plain);
  console.log(`${q.padEnd(8)} rank ${ranked.toFixed(2)} ms  filter ${plain.toFixed(2)} ms  ratio ${(ranked / plain).toFixed(2)}x`);
}
console.log(`worst ratio ${worst.toFixed(2)}x (target at most 2x, each rank within 16 ms)`);

'use strict';
// The Markdown body's render in the program's own web engine, against the least any safe renderer
// pays there: parsing, sanitising and inserting the HTML. Generated documents of 128 KiB, 1 MiB and
// 4 MiB mix prose, long lists, tables and code fences with and without a language. Targets: the
// whole render at most 1.5x the anchor at every size, the ratio flat as the size grows; showing a
// tab again from its cache at least 5x faster than rendering it afresh. One warm-up, then the
// median of three runs.
//   node bench/render.js
//   BUILD_DIR=build-mine node bench/render.js

const SIZES = (process.env.BENCH_SIZES || "131072,1048576,4194304").split(",").map(Number);
const RUNS = 3;

// Runs inside the page: builds each document, then times the anchor, the render and the cache.
async function measure(sizes, runs) {
  const prose = 'The quick brown fox jumps over the lazy dog, and **some bold words** with `code` and a [link](other.md). ';
  const sections = [
    (i) => `## Section ${i}\n\n${prose.repeat(4)}\n\n${prose.repeat(3)}\n\n`,
    (i) => Array.from({ length: 30 }, (_, k) => `- item ${i}.${k} with *emphasis* and text`).join('\n') + '\n\n',
    (i) => '| a | b | c |\n|---|---|---|\n' + Array.from({ length: 20 }, (_, k) => `| ${i} | ${k} | cell text |`).join('\n') + '\n\n',
    (i) => '```js\n' + Array.from({ length: 15 }, (_, k) => `const value${k} = compute(${i}, "${k}");`).join('\n') + '\n```\n\n',
    (i) => '```\n' + Array.from({ length: 15 }, (_, k) => `plain line ${i} ${k} without a language`).join('\n') + '\n```\n\n',
  ];
  function documentOf(size) {
    let text = '# Benchmark\n\n';
    for (let i = 0; text.length < size; i++) text += sections[i % sections.length](i);
    return text;
  }
  const clock = performance;
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  async function timed(fn) {
    await fn();
    const times = [];
    for (let r = 0; r < runs; r++) {
      const started = clock.now();
      await fn();
      times.push(clock.now() - started);
    }
    return median(times);
  }
  const rows = [];
  for (const size of sizes) {
    const text = documentOf(size);
    const anchor = await timed(() => {
      viewer.innerHTML = DOMPurify.sanitize(marked.parse(text));
    });
    const full = await timed(() => render(text));
    const tab = makeTab('/bench/doc.md');
    tab.content = text;
    const fresh = await timed(async () => {
      tab.renderCache = null;
      await renderContent(tab);
    });
    await renderContent(tab);
    const cached = await timed(() => renderContent(tab));
    rows.push({ size, chars: text.length, anchor, full, fresh, cached });
  }
  viewer.replaceChildren();
  return rows;
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`render benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  try {
    await program.session.setTimeouts({ script: 600000 });
    const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1])`, [SIZES, RUNS]);
    if (answer.rejected) throw new Error(answer.rejected);
    console.log('size      anchor ms  render ms  render/anchor  fresh ms  cached ms  fresh/cached');
    for (const r of answer.value) {
      console.log(`${(r.size / 1024 + ' KiB').padEnd(9)} ${r.anchor.toFixed(1).padStart(9)} ${r.full.toFixed(1).padStart(10)} ${(r.full / r.anchor).toFixed(2).padStart(13)}x ${r.fresh.toFixed(1).padStart(9)} ${r.cached.toFixed(1).padStart(10)} ${(r.fresh / r.cached).toFixed(1).padStart(12)}x`);
    }
    console.log('targets: render/anchor <= 1.5x at every size and flat as the size grows; fresh/cached >= 5x');
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

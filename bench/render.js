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

// Runs inside the page: builds the document, then times one stage (each stage is its own call, so
// that no single call outlasts the driver's answer timeout on a slow engine).
async function measure(size, stage, runs) {
  const prose = 'The quick brown fox jumps over the lazy dog, and **some bold words** with `code` and a [link](other.md). ';
  const sections = [
    (i) => `## Section ${i}\n\n${prose.repeat(4)}\n\n${prose.repeat(3)}\n\n`,
    (i) => Array.from({ length: 30 }, (_, k) => `- item ${i}.${k} with *emphasis* and text`).join('\n') + '\n\n',
    (i) => '| a | b | c |\n|---|---|---|\n' + Array.from({ length: 20 }, (_, k) => `| ${i} | ${k} | cell text |`).join('\n') + '\n\n',
    (i) => '```js\n' + Array.from({ length: 15 }, (_, k) => `const value${k} = compute(${i}, "${k}");`).join('\n') + '\n```\n\n',
    (i) => '```\n' + Array.from({ length: 15 }, (_, k) => `plain line ${i} ${k} without a language`).join('\n') + '\n```\n\n',
  ];
  let text = '# Benchmark\n\n';
  for (let i = 0; text.length < size; i++) text += sections[i % sections.length](i);
  const tab = makeTab('/bench/doc.md');
  tab.content = text;
  const stages = {
    anchor: () => { viewer.innerHTML = DOMPurify.sanitize(marked.parse(text)); },
    render: () => render(text),
    fresh: () => { tab.renderCache = null; return renderContent(tab); },
    cached: () => renderContent(tab),
  };
  if (stage === 'cached') await renderContent(tab);
  const times = [];
  await stages[stage]();
  for (let r = 0; r < runs; r++) {
    const started = performance.now();
    await stages[stage]();
    times.push(performance.now() - started);
  }
  viewer.replaceChildren();
  return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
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
    console.log('size      anchor ms  render ms  render/anchor  fresh ms  cached ms  fresh/cached');
    for (const size of SIZES) {
      const r = {};
      for (const stage of ['anchor', 'render', 'fresh', 'cached']) {
        const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1], arguments[2])`, [size, stage, RUNS]);
        if (answer.rejected) throw new Error(answer.rejected);
        r[stage] = answer.value;
      }
      console.log(`${(size / 1024 + ' KiB').padEnd(9)} ${r.anchor.toFixed(1).padStart(9)} ${r.render.toFixed(1).padStart(10)} ${(r.render / r.anchor).toFixed(2).padStart(13)}x ${r.fresh.toFixed(1).padStart(9)} ${r.cached.toFixed(1).padStart(10)} ${(r.fresh / r.cached).toFixed(1).padStart(12)}x`);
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

'use strict';
// The page's command round trip (`stat_path`) against a fetch of one of the page's own built-in
// files in the same view: the bridge should cost at most twice what the page protocol does.
//   node bench/roundtrip.js [rounds]

const { PROGRAM, missingBinary, openProgram } = require('../tests/e2e/lib/program');

const ROUNDS = Number(process.argv[2]) || 40;
const BLOCK = 25;
const TARGET_RATIO = 2;

// The page's clock is coarsened to whole milliseconds, so calls are timed in blocks of BLOCK
// sequential awaits; blocks of the two kinds alternate, so drift in the machine's load falls on
// both alike. Answers each block's time per call in milliseconds; the first round warms up.
const MEASURE = `
  const [path, rounds, block] = arguments;
  const done = arguments[arguments.length - 1];
  const kinds = {
    stat_path: () => tovraShell.invoke('stat_path', { path }),
    fetch: () => fetch('index.html', { cache: 'no-store' }).then((r) => r.arrayBuffer()),
  };
  (async () => {
    const times = { stat_path: [], fetch: [] };
    for (let round = 0; round <= rounds; round++) {
      for (const [name, call] of Object.entries(kinds)) {
        const started = performance.now();
        for (let i = 0; i < block; i++) await call();
        if (round > 0) times[name].push((performance.now() - started) / block);
      }
    }
    return times;
  })().then(done, (err) => done({ error: String(err) }));`;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9), mean: values.reduce((a, b) => a + b, 0) / values.length };
}

async function main() {
  const missing = missingBinary(PROGRAM);
  if (missing) throw new Error(missing);
  const program = await openProgram({ setup: (testEnv) => { testEnv.writeDoc('probe.md', '# probe\n'); return []; } });
  try {
    await program.session.setTimeouts({ script: 300000 });
    const times = await program.session.executeAsync(MEASURE, [program.testEnv.doc('probe.md'), ROUNDS, BLOCK]);
    if (times.error) throw new Error(times.error);
    const stat = summary(times.stat_path);
    const fetched = summary(times.fetch);
    const show = (s) => `median ${s.median.toFixed(3)} ms, p90 ${s.p90.toFixed(3)} ms, mean ${s.mean.toFixed(3)} ms`;
    const ratio = stat.median / fetched.median;
    console.log(`${ROUNDS} blocks of ${BLOCK} sequential calls of each kind, after one unmeasured round`);
    console.log(`stat_path round trip, per call: ${show(stat)}`);
    console.log(`fetch('index.html'), per call:  ${show(fetched)}`);
    console.log(`ratio of medians:               ${ratio.toFixed(2)} (target <= ${TARGET_RATIO})`);
    if (ratio > TARGET_RATIO) process.exitCode = 1;
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

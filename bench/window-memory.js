'use strict';
// The web-process memory an additional window adds, against what the first window's costs.
//
//   node bench/window-memory.js [extra windows]
//   BUILD_DIR=build-mine node bench/window-memory.js
//
// Starts the program through the end-to-end harness, waits for its page to settle, and sums the
// proportional set size (PSS, so shared pages count once) of its web processes, found by the
// test environment's own configuration folder in their environment. Then it opens the windows one
// after another, lets each settle and measures again. Target: each extra window at most 0.3x of
// the first.

const { markerOf, measure } = require('./lib/process-memory');
const { openProgram } = require('../tests/e2e/lib/program');
const { waitFor, sleep } = require('../tests/e2e/lib/wait');

const EXTRA = Number(process.argv[2] || 5);
const SETTLE_MS = 4000;

(async () => {
  const program = await openProgram();
  const marker = markerOf(program.testEnv);
  const { session } = program;
  try {
    await sleep(SETTLE_MS);
    const first = measure(marker);
    console.log(`first window: ${first.mib.toFixed(1)} MiB in ${first.processes} web process(es)`);
    let last = first;
    const added = [];
    for (let i = 1; i <= EXTRA; i += 1) {
      const { value, rejected } = await session.evaluate(
        `tovraShell.invoke('open_secondary_window', { payload: { type: 'open', path: '/nowhere/a.md' }, x: ${40 * i}, y: ${30 * i} })`);
      if (rejected) throw new Error(`window ${i}: ${rejected}`);
      await waitFor(async () => (await session.evaluate(`tovraShell.invoke('list_windows')`)).value.length === i + 1,
        { what: `window ${value}` });
      await sleep(SETTLE_MS);
      const now = measure(marker);
      added.push(now.mib - last.mib);
      console.log(`+ ${value}: ${now.mib.toFixed(1)} MiB in ${now.processes} web process(es), `
        + `adds ${(now.mib - last.mib).toFixed(1)} MiB = ${((now.mib - last.mib) / first.mib).toFixed(2)}x of the first`);
      last = now;
    }
    const mean = added.reduce((a, b) => a + b, 0) / added.length;
    console.log(`mean added per window: ${mean.toFixed(1)} MiB = ${(mean / first.mib).toFixed(2)}x of the first (target: at most 0.3x)`);
  } finally {
    await program.close();
  }
})().catch((err) => { console.error(err); process.exit(1); });

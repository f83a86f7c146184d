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

const fs = require('node:fs');
const { openProgram } = require('../tests/e2e/lib/program');
const { waitFor, sleep } = require('../tests/e2e/lib/wait');

const EXTRA = Number(process.argv[2] || 5);
const SETTLE_MS = 4000;

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// The web processes (not the network process) whose environment carries marker.
function webProcesses(marker) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!fs.readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!fs.readFileSync(`/proc/${entry}/environ`, 'utf8').includes(marker)) continue;
      found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function measure(marker) {
  const pids = webProcesses(marker);
  return { processes: pids.length, mib: pids.reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024 };
}

(async () => {
  const program = await openProgram();
  const marker = `XDG_CONFIG_HOME=${program.testEnv.env.XDG_CONFIG_HOME}`;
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

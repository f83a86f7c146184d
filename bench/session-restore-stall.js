'use strict';
// Restoring a window of thousands of tabs: how long the page stops answering once it has painted.
// The session of the window "main" holds N tabs (2,000 and 20,000 by default) over real small files
// in 20 folders (so folder tints are worked out), the first 50 in two groups, a tab in the middle
// active. From the start the page is asked for a trivial answer in a loop; the longest gap between
// two answers after the page's first paint is the longest stall (the gap from the first paint to
// the first answer after it included). Polling stops 3 s after the active tab is shown. Target: at
// most 1 s for 20,000 tabs; only the shown tab is read (the script exits with 1 otherwise).
//   node bench/session-restore-stall.js [tab counts, comma separated]
//   BUILD_DIR=build-mine node bench/session-restore-stall.js 2000,20000,100000

const fs = require('node:fs');
const path = require('node:path');
const { createTestEnv } = require('../tests/e2e/lib/env');
const { startDriver } = require('../tests/e2e/lib/driver');
const { PROGRAM, missingBinary, programArgs } = require('../tests/e2e/lib/program');
const { sleep } = require('../tests/e2e/lib/wait');

const COUNTS = (process.argv[2] || '2000,20000').split(',').map(Number).filter((n) => n > 0);
const FOLDERS = 20;
const AFTER_SHOWN_MS = 3000;
const GIVE_UP_MS = Number(process.env.BENCH_GIVE_UP_MS) || 240000;
const TARGET_MS = 1000;

function writeSession(testEnv, count) {
  const tabs = [];
  for (let i = 0; i < count; i++) {
    const folder = path.join(testEnv.docs, `f${i % FOLDERS}`);
    if (i < FOLDERS) fs.mkdirSync(folder);
    const file = path.join(folder, `doc-${i}.md`);
    fs.writeFileSync(file, `# Doc ${i}\n\nA small document.\n`);
    tabs.push({ path: file, groupId: i < 25 ? 'g-a' : i < 50 ? 'g-b' : null });
  }
  const groups = [
    { id: 'g-a', name: 'A', color: '#1a73e8', collapsed: false },
    { id: 'g-b', name: 'B', color: '#d93025', collapsed: true },
  ];
  const active = Math.floor(count / 2);
  const main = { v: 1, activeWs: 0, sidebar: true, split: null, workspaces: [{ rootDir: testEnv.docs, active, groups, tabs }] };
  const folder = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'session.json'), JSON.stringify({ main }));
  return tabs[active].path;
}

// [page's epoch time of its first paint or null, whether `shown` is the active tab and on screen,
// how many tabs were read, how many tabs the window holds]
const PROBE = `
  const paint = performance.getEntriesByType('paint')[0];
  const firstPaint = paint ? performance.timeOrigin + paint.startTime : null;
  if (typeof state !== 'object' || typeof activeTab !== 'function') return [firstPaint, false, 0, 0];
  const tab = activeTab();
  const shown = Boolean(tab) && !tab.lazy && tab.path === arguments[0] && Boolean(document.querySelector('#viewer h1'));
  const all = state.workspaces.flatMap((ws) => ws.tabs);
  return [firstPaint, shown, shown ? all.filter((t) => !t.lazy).length : 0, all.length];`;

async function measureOne(count) {
  const testEnv = await createTestEnv();
  const shownPath = writeSession(testEnv, count);
  const driver = await startDriver({ env: testEnv.env });
  let session;
  try {
    const started = Date.now();
    session = await driver.newSession({ binary: PROGRAM, args: programArgs([]) });
    await session.setTimeouts({ script: GIVE_UP_MS });
    const answers = [];
    let firstPaint = null;
    let shownAt = 0;
    let last = null;
    while (Date.now() - started < GIVE_UP_MS) {
      const answer = await session.execute(PROBE, [shownPath]).catch(() => null);
      const at = Date.now();
      if (!answer) continue;
      answers.push(at);
      if (answer[0] && !firstPaint) firstPaint = answer[0];
      last = answer;
      if (answer[1] && !shownAt) shownAt = at;
      if (shownAt && at - shownAt > AFTER_SHOWN_MS) break;
    }
    const from = firstPaint || answers[0];
    let stall = 0;
    let previous = from;
    for (const at of answers) {
      if (at < from) continue;
      stall = Math.max(stall, at - previous);
      previous = at;
    }
    return {
      count,
      shown: shownAt ? shownAt - started : null,
      firstPaint: firstPaint ? Math.round(firstPaint - started) : null,
      stall,
      read: last ? last[2] : 0,
      tabs: last ? last[3] : 0,
      answers: answers.length,
    };
  } finally {
    if (session) await session.delete().catch(() => {});
    await driver.stop({ everything: true });
    await sleep(500);
    await testEnv.dispose();
  }
}

async function main() {
  const missing = missingBinary();
  if (missing) {
    console.log(`session restore stall benchmark skipped: ${missing} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  let failed = false;
  console.log('tabs     first paint  shown      longest stall after first paint  read  answers');
  for (const count of COUNTS) {
    const r = await measureOne(count);
    const faults = [];
    if (r.shown === null) faults.push(`active tab not shown within ${GIVE_UP_MS} ms`);
    if (r.tabs !== count) faults.push(`${r.tabs} tabs restored`);
    if (r.shown !== null && r.read !== 1) faults.push(`${r.read} tabs read`);
    if (r.firstPaint === null) faults.push('no paint timing; stall measured from the first answer');
    console.log(`${String(count).padEnd(8)} ${String(r.firstPaint).padStart(8)} ms  ${String(r.shown).padStart(7)} ms  ` +
      `${String(r.stall).padStart(8)} ms (target <= ${TARGET_MS} ms at 20,000)   ${String(r.read).padStart(4)}  ${r.answers}` +
      (faults.length ? `  FAULT: ${faults.join('; ')}` : ''));
    if (faults.some((f) => !f.startsWith('no paint'))) failed = true;
  }
  if (failed) process.exitCode = 1;
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

'use strict';
// Restoring a large session: three windows with 300 tabs between them (each window two project
// tabs of 50 small Markdown files, some in groups) against one window with one tab. Measured from
// asking WebKitWebDriver for a session (which starts the program) until every window's page has
// started and shows its active tab's document (to within one polling round over the windows).
// Target: only the shown tab of each window is read; every other tab, the inactive project tab's
// active one included, is still lazy a while after the restore. The ratio is reported.
// One warm-up of each, then the median of three runs, alternating.
//   node bench/session-restore.js [runs]
//   BUILD_DIR=build-mine node bench/session-restore.js

const fs = require('node:fs');
const path = require('node:path');
const { createTestEnv } = require('../tests/e2e/lib/env');
const { startDriver } = require('../tests/e2e/lib/driver');
const { PROGRAM, missingBinary, programArgs } = require('../tests/e2e/lib/program');
const { waitFor, sleep } = require('../tests/e2e/lib/wait');

const RUNS = Number(process.argv[2]) || 3;
const WINDOWS = 3;
const WORKSPACES_PER_WINDOW = 2;
const TABS_PER_WORKSPACE = 50;
// Long enough for a stray read after the restore, or the first debounced save, to have happened.
const SETTLE_MS = 2000;

const docName = (w, s, t) => `w${w}-s${s}-t${String(t).padStart(2, '0')}.md`;
const titleOf = (name) => 'Doc ' + name.replace(/\.md$/, '');

function writeDocs(testEnv) {
  for (let w = 0; w < WINDOWS; w++) {
    for (let s = 0; s < WORKSPACES_PER_WINDOW; s++) {
      for (let t = 0; t < TABS_PER_WORKSPACE; t++) {
        const name = docName(w, s, t);
        testEnv.writeDoc(name, `# ${titleOf(name)}\n\nA small document with a [link](${docName(w, s, (t + 1) % TABS_PER_WORKSPACE)}).\n\n- one\n- two\n`);
      }
    }
  }
}

// One window's snapshot in session.json's form; the shown tab is not the first, so a restore that
// reads tab 0 by mistake shows up.
function windowSnapshot(testEnv, w) {
  const workspaces = [];
  for (let s = 0; s < WORKSPACES_PER_WINDOW; s++) {
    const groups = [{ id: `g-w${w}s${s}`, name: `group ${w}.${s}`, color: '#1a73e8', collapsed: false }];
    const tabs = [];
    for (let t = 0; t < TABS_PER_WORKSPACE; t++) {
      tabs.push({ path: testEnv.doc(docName(w, s, t)), groupId: t < 10 ? groups[0].id : null });
    }
    workspaces.push({ rootDir: null, active: 7 + s, groups, tabs });
  }
  return { v: 1, activeWs: 1, sidebar: false, split: null, workspaces };
}

function bigSession(testEnv) {
  const session = {};
  for (let w = 0; w < WINDOWS; w++) session[w === 0 ? 'main' : `win-${w}`] = windowSnapshot(testEnv, w);
  const shown = Object.values(session).map((snap) => snap.workspaces[snap.activeWs].tabs[snap.workspaces[snap.activeWs].active].path);
  return { session, shown };
}

function smallSession(testEnv) {
  const file = testEnv.doc(docName(0, 0, 0));
  const session = { main: { v: 1, activeWs: 0, sidebar: false, split: null, workspaces: [{ rootDir: null, active: 0, groups: [], tabs: [{ path: file, groupId: null }] }] } };
  return { session, shown: [file] };
}

function writeSessionFile(testEnv, session) {
  const folder = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'session.json'), JSON.stringify(session, null, 2));
}

// Answers the path of the window's active tab once its document is on screen, else null.
const SHOWN_TAB = `
  if (document.readyState !== 'complete' || typeof TovraWindowing !== 'object' || typeof state !== 'object') return null;
  const tab = activeTab();
  if (!tab || tab.lazy) return null;
  const heading = document.querySelector('#viewer h1');
  const name = tab.path.split('/').pop().replace(/\\.md$/, '');
  return heading && heading.textContent.trim() === 'Doc ' + name ? tab.path : null;`;

// Per window: how many tabs it holds, which of them were read, and whether the shown one is among them.
const TAB_READS = `
  const shown = activeTab();
  const all = state.workspaces.flatMap((ws) => ws.tabs);
  return {
    label: tovraShell.window.label,
    tabs: all.length,
    read: all.filter((tab) => tab.lazy !== true).map((tab) => tab.path.split('/').pop()),
    shownRead: Boolean(shown) && shown.lazy === false,
  };`;

// Runs `script` in every window the driver sees; a window that is not ready yet answers null.
async function inEveryWindow(session, script) {
  const answers = [];
  for (const handle of await session.windowHandles()) {
    answers.push(await session.switchToWindow(handle).then(() => session.execute(script)).catch(() => null));
  }
  return answers;
}

async function timeOne(build) {
  const testEnv = await createTestEnv();
  writeDocs(testEnv);
  const { session: stored, shown } = build(testEnv);
  writeSessionFile(testEnv, stored);
  const driver = await startDriver({ env: testEnv.env });
  let session;
  try {
    const started = Date.now();
    session = await driver.newSession({ binary: PROGRAM, args: programArgs([]) });
    await waitFor(async () => {
      const rendered = new Set((await inEveryWindow(session, SHOWN_TAB)).filter(Boolean));
      return shown.every((file) => rendered.has(file)) && rendered.size === shown.length;
    }, { timeout: 60000, interval: 10, what: 'every window showing its active tab' });
    const interactive = Date.now() - started;
    await sleep(SETTLE_MS);
    const reads = (await inEveryWindow(session, TAB_READS)).filter(Boolean);
    return { interactive, reads };
  } finally {
    if (session) await session.delete().catch(() => {});
    await driver.stop();
    await testEnv.dispose();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function checkReads(reads, expectedWindows, expectedTabs) {
  const problems = [];
  if (reads.length !== expectedWindows) problems.push(`${reads.length} windows answered, expected ${expectedWindows}`);
  const tabs = reads.reduce((n, r) => n + r.tabs, 0);
  if (tabs !== expectedTabs) problems.push(`${tabs} tabs restored, expected ${expectedTabs}`);
  for (const r of reads) {
    if (!r.shownRead) problems.push(`${r.label}: its shown tab was not read`);
    if (r.read.length !== 1) problems.push(`${r.label}: ${r.read.length} tabs read (${r.read.join(', ')})`);
  }
  return problems;
}

async function main() {
  const missing = missingBinary();
  if (missing) {
    console.log(`session restore benchmark skipped: ${missing} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const subjects = {
    large: { build: bigSession, windows: WINDOWS, tabs: WINDOWS * WORKSPACES_PER_WINDOW * TABS_PER_WORKSPACE },
    small: { build: smallSession, windows: 1, tabs: 1 },
  };
  for (const subject of Object.values(subjects)) await timeOne(subject.build);
  const results = { large: [], small: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [name, subject] of Object.entries(subjects)) results[name].push(await timeOne(subject.build));
  }
  const times = (name) => results[name].map((r) => r.interactive);
  const large = median(times('large'));
  const small = median(times('small'));
  console.log(`large session: ${WINDOWS} windows x ${WORKSPACES_PER_WINDOW} project tabs x ${TABS_PER_WORKSPACE} tabs; ${RUNS} runs each`);
  console.log(`time to interactive, 3 windows / 300 tabs: median ${large} ms  (${times('large').join(', ')})`);
  console.log(`time to interactive, 1 window / 1 tab:     median ${small} ms  (${times('small').join(', ')})`);
  console.log(`ratio large / small:                        ${(large / small).toFixed(2)}`);
  let failed = false;
  for (const [name, subject] of Object.entries(subjects)) {
    results[name].forEach((r, i) => {
      const read = r.reads.reduce((n, w) => n + w.read.length, 0);
      const total = r.reads.reduce((n, w) => n + w.tabs, 0);
      const problems = checkReads(r.reads, subject.windows, subject.tabs);
      console.log(`${name} run ${i + 1}: ${r.reads.length} windows, ${total} tabs, ${read} read, ${total - read} still lazy` +
        (problems.length ? `  FAULT: ${problems.join('; ')}` : ''));
      if (problems.length) failed = true;
    });
  }
  console.log('target: only the shown tab of each window is read (3 of 300), the others stay lazy; the ratio is reported');
  if (failed) process.exitCode = 1;
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

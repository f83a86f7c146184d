'use strict';
// Start-up time: from asking WebKitWebDriver for a session (which starts the program) to the
// page's load event, with a 1 MB Markdown launch file; beside it MiniBrowser, started the same
// way, loading a blank page. Under automation MiniBrowser ignores a URL argument and opens
// about:blank, which has no load timing, so the blank page is navigated to once the session is
// there. Each run gets a fresh environment; the two alternate.
//   node bench/startup.js [runs]

const { createTestEnv } = require('../tests/e2e/lib/env');
const { startDriver } = require('../tests/e2e/lib/driver');
const { PROGRAM, MINIBROWSER, missingBinary } = require('../tests/e2e/lib/program');
const { waitFor } = require('../tests/e2e/lib/wait');

const RUNS = Number(process.argv[2]) || 7;
const BLANK_PAGE = 'data:text/html,<!DOCTYPE html><title>blank</title>';

// The wall-clock time of the current document's load event end, once it has happened.
const LOAD_EVENT_END = `
  const n = performance.getEntriesByType('navigation')[0];
  return document.readyState === 'complete' && n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0;`;

function megabyteOfMarkdown() {
  const section = (i) => `## 節 ${i}\n\n本文の段落です。Some *emphasis*, \`code\` and a [link](#節-${i}).\n\n- 項目 ${i}\n- [ ] タスク\n\n`;
  let text = '# 大きな文書\n\n';
  for (let i = 0; Buffer.byteLength(text) < 1024 * 1024; i++) text += section(i);
  return text;
}

// What the page will do with the launch file once loaded: take it and read it whole.
const READ_LAUNCH_FILE = `
  const done = arguments[arguments.length - 1];
  const started = performance.now();
  tovraShell.invoke('get_launch_file')
    .then((path) => tovraShell.invoke('read_md', { path }))
    .then((text) => done({ ms: performance.now() - started, length: text.length }), (err) => done({ error: String(err) }));`;

async function timeOne({ binary, args, navigate, readLaunchFile }) {
  const testEnv = await createTestEnv();
  const driver = await startDriver({ env: testEnv.env });
  let session;
  try {
    const launchArgs = args(testEnv);
    const started = Date.now();
    session = await driver.newSession({ binary, args: [...launchArgs, '--automation'] });
    if (navigate) await session.navigate(navigate);
    const loaded = await waitFor(() => session.execute(LOAD_EVENT_END), { timeout: 30000, interval: 20, what: 'the load event' });
    const result = { load: Math.round(loaded - started) };
    if (readLaunchFile) {
      const read = await session.executeAsync(READ_LAUNCH_FILE);
      if (read.error) throw new Error(`reading the launch file: ${read.error}`);
      result.read = Math.round(read.ms);
    }
    return result;
  } finally {
    if (session) await session.delete().catch(() => {});
    await driver.stop();
    await testEnv.dispose();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  for (const binary of [PROGRAM, MINIBROWSER]) {
    const missing = missingBinary(binary);
    if (missing) throw new Error(missing);
  }
  const markdown = megabyteOfMarkdown();
  const subjects = {
    program: { binary: PROGRAM, args: (testEnv) => [testEnv.writeDoc('large.md', markdown)], readLaunchFile: true },
    minibrowser: { binary: MINIBROWSER, args: () => [], navigate: BLANK_PAGE },
  };
  const times = { program: [], minibrowser: [] };
  // One unmeasured start of each warms the disk cache, so the first measured run is not an outlier.
  for (const subject of Object.values(subjects)) await timeOne(subject);
  for (let run = 0; run < RUNS; run++) {
    for (const [name, subject] of Object.entries(subjects)) times[name].push(await timeOne(subject));
  }
  const column = (name, key) => times[name].map((t) => t[key]);
  const program = median(column('program', 'load'));
  const blank = median(column('minibrowser', 'load'));
  console.log(`launch file: ${Buffer.byteLength(markdown)} bytes of Markdown; ${RUNS} runs each`);
  console.log(`program to load event:          median ${program} ms  (${column('program', 'load').join(', ')})`);
  console.log(`then reading the launch file:   median ${median(column('program', 'read'))} ms  (${column('program', 'read').join(', ')})`);
  console.log(`MiniBrowser to blank page load: median ${blank} ms  (${column('minibrowser', 'load').join(', ')})`);
  console.log(`ratio program / MiniBrowser:    ${(program / blank).toFixed(2)}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

'use strict';
// Start-up time: from asking WebKitWebDriver for a session (which starts the program) to the
// page's load event, with a 1 MB Markdown launch file; beside it MiniBrowser, started the same
// way, loading a blank page. Under automation MiniBrowser ignores a URL argument and opens
// about:blank, which has no load timing, so the blank page is navigated to once the session is
// there. For the program it also gives the time until the launch document is shown (to within
// the 20 ms of polling). Each run gets a fresh environment; the two alternate.
//   node bench/startup.js [runs] [launch file bytes, default 1 MiB]

const { createTestEnv } = require('../tests/e2e/lib/env');
const { startDriver } = require('../tests/e2e/lib/driver');
const { PROGRAM, MINIBROWSER, missingBinary, programArgs } = require('../tests/e2e/lib/program');
const { waitFor } = require('../tests/e2e/lib/wait');

const RUNS = Number(process.argv[2]) || 7;
const LAUNCH_FILE_BYTES = Number(process.argv[3]) || 1024 * 1024;
const BLANK_PAGE = 'data:text/html,<!DOCTYPE html><title>blank</title>';

// The wall-clock time of the current document's load event end, once it has happened.
const LOAD_EVENT_END = `
  const n = performance.getEntriesByType('navigation')[0];
  return document.readyState === 'complete' && n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0;`;

function markdownOfSize(bytes) {
  const section = (i) => `## 節 ${i}\n\n本文の段落です。Some *emphasis*, \`code\` and a [link](#節-${i}).\n\n- 項目 ${i}\n- [ ] タスク\n\n`;
  let text = '# 大きな文書\n\n';
  for (let i = 0; Buffer.byteLength(text) < bytes; i++) text += section(i);
  return text;
}

// The page opens the launch file itself as it starts; it is shown once its tab and its first
// heading are there.
const DOCUMENT_SHOWN = "return !!(document.querySelector('.tab.active') && document.querySelector('h1'))";

async function timeOne({ binary, args, navigate, waitForDocument }) {
  const testEnv = await createTestEnv();
  const driver = await startDriver({ env: testEnv.env });
  let session;
  try {
    const launchArgs = args(testEnv);
    const started = Date.now();
    session = await driver.newSession({ binary, args: programArgs(launchArgs) });
    if (navigate) await session.navigate(navigate);
    const loaded = await waitFor(() => session.execute(LOAD_EVENT_END), { timeout: 30000, interval: 20, what: 'the load event' });
    const result = { load: Math.round(loaded - started) };
    if (waitForDocument) {
      await waitFor(() => session.execute(DOCUMENT_SHOWN), { timeout: 30000, interval: 20, what: 'the launch document' });
      result.shown = Date.now() - started;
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
  const markdown = markdownOfSize(LAUNCH_FILE_BYTES);
  const subjects = {
    program: { binary: PROGRAM, args: (testEnv) => [testEnv.writeDoc('large.md', markdown)], waitForDocument: true },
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
  console.log(`program to the document shown: median ${median(column('program', 'shown'))} ms  (${column('program', 'shown').join(', ')})`);
  console.log(`MiniBrowser to blank page load: median ${blank} ms  (${column('minibrowser', 'load').join(', ')})`);
  console.log(`ratio program / MiniBrowser:    ${(program / blank).toFixed(2)}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

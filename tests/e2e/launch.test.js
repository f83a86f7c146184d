'use strict';
// Starting the program with a document, starting it again while it runs, and closing it.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { createTestEnv } = require('./lib/env');
const { missingBinary, openProgram, launchOwned, runDirect, waitForShell } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { closeWindowsOf } = require('./lib/x11-close');

const skip = missingBinary();

// Each row starts its own program: the launch file is taken once per process, by the page as it
// starts, which opens it in a tab; a later call finds it taken.
const launchRows = [
  { name: 'a document path', arg: (doc) => doc },
  { name: 'a document path with an anchor', arg: (doc) => `${doc}#見出し 2` },
];
const OPENED_TAB = `
  const tab = document.querySelector('.tab.active .tab-label');
  const heading = document.querySelector('h1');
  return tab && heading ? { tab: tab.textContent, filename: document.getElementById('filename').textContent,
                            heading: heading.textContent } : null;`;

test('the document named at start opens in a tab, and the launch file is taken once', { skip }, async (t) => {
  for (const row of launchRows) {
    await t.test(row.name, async () => {
      const program = await openProgram({
        setup: (testEnv) => [row.arg(testEnv.writeDoc('start here #1.md', '# 始まり\n\n## 見出し 2\n'))],
      });
      try {
        const opened = await waitFor(() => program.session.execute(OPENED_TAB), { what: 'the launch document in a tab' });
        assert.deepEqual(opened, { tab: '📄 start here #1.md', filename: 'start here #1.md', heading: '始まり' });
        assert.deepEqual(await program.session.evaluate("tovraShell.invoke('get_launch_file')"), { value: null });
      } finally {
        await program.close();
      }
    });
  }
});

test('a second start hands its document to the running window and exits 0', { skip }, async (t) => {
  const program = await openProgram({
    setup: (testEnv) => {
      testEnv.writeDoc('first.md', '# one\n');
      testEnv.writeDoc('second.md', '# two\n');
      return [];
    },
  });
  const { session, testEnv } = program;
  try {
    await session.evaluate(`(window.__openPaths = [],
      tovraShell.listen('tovra2://open-path', (e) => window.__openPaths.push(e.payload)))`);
    // Relative arguments resolve against the second start's working folder, the docs folder.
    const rows = [
      { name: 'an absolute path', args: [testEnv.doc('first.md')], payload: testEnv.doc('first.md') },
      { name: 'a flag, then a relative path', args: ['--new-window', 'second.md'], payload: testEnv.doc('second.md') },
      { name: 'a missing document, then one that exists', args: ['gone.md', 'first.md'], payload: testEnv.doc('first.md') },
      { name: 'no argument', args: [], payload: null },
      // The running window has the display; the start that hands over needs none.
      { name: 'a start without a display', args: ['first.md'], payload: testEnv.doc('first.md'), env: withoutDisplay(testEnv.env) },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        await session.execute('window.__openPaths.length = 0');
        const second = await runDirect(testEnv, row.args, { env: row.env });
        assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.output);
        const received = await waitFor(
          async () => { const list = await session.execute('return window.__openPaths'); return list.length && list; },
          { timeout: 5000, what: 'the tovra2://open-path event' },
        );
        assert.deepEqual(received, [row.payload]);
        if (row.payload) {
          // And the page does what the event asks: the document is there as a tab.
          await waitFor(() => session.execute(
            "return [...document.querySelectorAll('.tab .tab-label')].some((l) => l.textContent.endsWith(' ' + arguments[0]))",
            [path.basename(row.payload)],
          ), { timeout: 5000, what: `a tab for ${row.payload}` });
        }
      });
    }
  } finally {
    await program.close();
  }
});

function withoutDisplay(env) {
  const rest = { ...env };
  delete rest.DISPLAY;
  delete rest.WAYLAND_DISPLAY;
  return rest;
}

test('without a display and no running instance the program ends with exit code 101', { skip }, async () => {
  const testEnv = await createTestEnv();
  try {
    const run = await runDirect(testEnv, [], { env: withoutDisplay(testEnv.env) });
    assert.deepEqual({ code: run.code, signal: run.signal }, { code: 101, signal: null }, run.output);
    assert.match(run.output, /no display/);
  } finally {
    await testEnv.dispose();
  }
});

// The test starts the program itself here, so it sees the exit code.
test('closing the last window ends the program with exit code 0', { skip }, async (t) => {
  const rows = [
    // The answer may be lost with the page; the exit code is what counts.
    { name: 'closed by its own page', close: ({ session }) => session.execute('tovraShell.window.close()').catch(() => {}) },
    // What a window manager's close button sends. WebDriver's Close Window is not a row: it asks
    // the web view to close itself, which is not how a user closes the program.
    { name: 'closed by a close request to its window',
      close: async ({ child }, testEnv) => assert.equal(await closeWindowsOf(child.pid, testEnv.env.DISPLAY), 1) },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const testEnv = await createTestEnv();
      const program = await launchOwned(testEnv);
      try {
        await waitForShell(program.session);
        await row.close(program, testEnv);
        const how = await Promise.race([
          program.exited,
          new Promise((resolve) => setTimeout(() => resolve('still running after 10 s'), 10000)),
        ]);
        assert.deepEqual(how, { code: 0, signal: null }, program.output());
      } finally {
        await program.close();
        await testEnv.dispose();
      }
    });
  }
});

'use strict';
// The automatic theme follows the desktop's light or dark choice as current desktops publish it:
// through the settings portal on the session bus, at start and while the program runs. The
// portal here is the test's stand-in on the test's own bus.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const PORTAL = path.resolve(__dirname, '../fixtures/settings-portal/settings-portal');
const skip = missingBinary();

// Starts the stand-in portal on the environment's bus; resolves once it owns the portal's name.
function startPortal(env, scheme, extra = []) {
  const child = spawn(PORTAL, [String(scheme), ...extra], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = readline.createInterface({ input: child.stdout });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const next = () => new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the stand-in portal ended (${code}): ${errors}`)));
  });
  const portal = {
    child,
    async setScheme(value) {
      child.stdin.write(`scheme ${value}\n`);
      assert.equal(await next(), `sent ${value}`);
    },
    stop() { child.kill('SIGTERM'); },
  };
  return next().then((line) => {
    assert.equal(line, 'ready');
    return portal;
  });
}

const theme = (session) => session.execute("return document.documentElement.getAttribute('data-theme')");
const waitTheme = (session, expected, what) => waitFor(async () => (await theme(session)) === expected,
  { timeout: 10000, what });

test('"自動(OS連動)" turns dark or light with the desktop, at start and live', { skip }, async (t) => {
  const rows = [
    // [portal, its first value, the theme at start, then [value, theme] changes]
    ['a current portal', [], 1, 'dark', [[2, 'light'], [1, 'dark'], [0, 'light']]],
    ['a portal before ReadOne', ['--old'], 1, 'dark', [[2, 'light']]],
    ['a portal that prefers light', [], 2, 'light', [[1, 'dark']]],
  ];
  for (const [name, extra, first, atStart, changes] of rows) {
    await t.test(name, async () => {
      let portal;
      const program = await openProgram({
        setup: async (testEnv) => {
          portal = await startPortal(testEnv.env, first, extra);
          return [];
        },
      });
      try {
        const { session } = program;
        await waitTheme(session, atStart, `${atStart} at start`);
        assert.equal(await session.execute("return TovraTheme.getSetting('theme', 'auto')"), 'auto');
        for (const [value, expected] of changes) {
          await portal.setScheme(value);
          // No preference leaves GTK's own setting, which is light on a bare X server.
          await waitTheme(session, expected, `${expected} after the desktop chose ${value}`);
        }
        // A fixed theme ignores the desktop.
        await session.execute("TovraTheme.setSetting('theme', 'light'); TovraTheme.applyTheme()");
        await portal.setScheme(1);
        await new Promise((r) => setTimeout(r, 500));
        assert.equal(await theme(session), 'light', 'the "light" setting stays light');
      } finally {
        await program.close();
        portal.stop();
      }
    });
  }
});

test('without a portal the theme follows GTK alone and the program starts as before', { skip }, async () => {
  const program = await openProgram();
  try {
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await theme(program.session), 'light');
  } finally {
    await program.close();
  }
});

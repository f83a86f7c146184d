'use strict';
// Additional windows run in the main window's web process, yet each keeps a bridge of its own.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram, waitForShell } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();

// The program's web processes, found by this run's own configuration folder in their environment.
function webProcesses(marker) {
  return fs.readdirSync('/proc').filter((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      return fs.readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces')
        && fs.readFileSync(`/proc/${entry}/environ`, 'utf8').includes(marker);
    } catch {
      return false;
    }
  });
}

let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

test('two more windows share the main window\'s web process, each with its own bridge', { skip }, async () => {
  const { session } = program;
  const marker = `XDG_CONFIG_HOME=${program.testEnv.env.XDG_CONFIG_HOME}`;
  assert.equal(webProcesses(marker).length, 1);
  const main = await session.windowHandle();
  for (const [i, path] of ['/nowhere/a.md', '/nowhere/b.md'].entries()) {
    const { value, rejected } = await session.evaluate(
      'tovraShell.invoke("open_secondary_window", { payload: { type: "open", path: arguments[0] }, x: arguments[1], y: 30 })',
      [path, 40 + 60 * i]);
    assert.equal(rejected, undefined);
    assert.match(value, /^win-\d+$/);
  }
  const handles = await waitFor(async () => {
    const all = await session.windowHandles();
    return all.length === 3 ? all : null;
  }, { what: 'three windows' });
  // Every window's page answers as itself: its calls carry its own token and label.
  const labels = [];
  for (const handle of handles) {
    await session.switchToWindow(handle);
    await waitForShell(session);
    const { value } = await session.evaluate('tovraShell.invoke("list_windows").then(() => tovraShell.window.label)');
    labels.push(value);
  }
  await session.switchToWindow(main);
  assert.deepEqual(labels.sort(), ['main', 'win-1', 'win-2']);
  assert.equal(webProcesses(marker).length, 1);
});

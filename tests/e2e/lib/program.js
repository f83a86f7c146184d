'use strict';
// Starting the program (or MiniBrowser, its stand-in for the harness's own checks) in a test
// environment: under WebKitWebDriver, as a child of the test with the driver attached, or as a
// plain second start.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startDriver, freePort } = require('./driver');
const { createTestEnv } = require('./env');
const { waitFor } = require('./wait');

const REPO = path.resolve(__dirname, '../../..');
const PROGRAM = process.env.TOVRA2_BINARY || path.resolve(REPO, process.env.BUILD_DIR || 'build', 'tovra2');
const MINIBROWSER = process.env.WEBKIT_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const PAGE_URL = 'tovra://localhost/index.html';

// A skip reason when the binary cannot be run, else false.
function missingBinary(binary = PROGRAM) {
  try {
    fs.accessSync(binary, fs.constants.X_OK);
    return false;
  } catch {
    return `${binary} is not built (or not executable)`;
  }
}

// The launch arguments come first: a first start looks only at its first argument, and the
// automation flag must not take that place.
function programArgs(args) {
  return [...args, '--automation'];
}

// How long a start may take before the session is given up: well beyond a start on a loaded
// machine (about 12 s seen), well below the driver's own request limit.
const SESSION_START_MS = Number(process.env.TOVRA2_SESSION_START_MS) || 60000;
// One session request to a program the test started itself, which answers within a second or two.
const OWNED_SESSION_REQUEST_MS = 30000;

// The driver starts the program; closing deletes the session, which ends the program. Once in a run
// of about a hundred starts the driver's new-session request went unanswered for minutes: such a
// start is ended with all it started and made once more, and the driver's log is printed so that
// the cause can be traced.
async function launch(testEnv, { binary = PROGRAM, args = [] } = {}) {
  for (let attempt = 1; ; attempt++) {
    const driver = await startDriver({ env: testEnv.env });
    let session;
    try {
      session = await driver.newSession({ binary, args: programArgs(args) }, { timeout: SESSION_START_MS });
    } catch (err) {
      await driver.stop({ everything: true });
      if (err.name !== 'TimeoutError' || attempt > 1) throw err;
      process.stderr.write(`no WebDriver session within ${SESSION_START_MS} ms; starting again. The driver said:\n${driver.log()}\n`);
      await waitForInstanceGone(testEnv);
      continue;
    }
    return {
      session,
      driver,
      async close() {
        await session.delete().catch(() => {});
        await driver.stop();
        // A start made while this instance is still ending would hand over to it instead of running.
        try {
          await waitForInstanceGone(testEnv);
        } catch (err) {
          // Seen now and then with several windows open, not traced yet: said in the output, and the
          // program ended, so that the next start is a start of its own.
          process.stderr.write(`${err.message} after its session was deleted; it is killed. The driver said:\n${driver.log()}\n${driver.crashes()}\n`);
          driver.killStarted();
          await waitForInstanceGone(testEnv);
        }
      },
    };
  }
}

function instanceRunning(testEnv) {
  const probe = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:local.kelbrin.tovra2'],
  { env: testEnv.env, encoding: 'utf8' });
  return /boolean true/.test(probe.stdout || '');
}

async function waitForInstanceGone(testEnv, timeout = 15000) {
  const until = Date.now() + timeout;
  while (instanceRunning(testEnv)) {
    if (Date.now() > until) throw new Error('the program did not end within ' + timeout + ' ms');
    await new Promise((r) => setTimeout(r, 100));
  }
}

function collectOutput(child) {
  let output = '';
  const keep = (chunk) => { output = (output + chunk).slice(-20000); };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  return () => output;
}

// One start of the program by the test itself, the driver attached to its inspector server; what
// it started is ended again when no session comes.
async function startOwned(testEnv, binary, args) {
  const inspectorPort = await freePort();
  const target = `127.0.0.1:${inspectorPort}`;
  const child = spawn(binary, programArgs(args), {
    cwd: testEnv.docs,
    env: { ...testEnv.env, WEBKIT_INSPECTOR_SERVER: target },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = collectOutput(child);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let gone = null;
  exited.then((how) => { gone = how; });

  const driver = await startDriver({ env: testEnv.env, target });
  try {
    // The inspector server comes up a moment after the process starts.
    const session = await waitFor(async () => {
      if (gone) throw new Error(`the program ended at start (${JSON.stringify(gone)}): ${output()}`);
      return driver.newSession(undefined, { timeout: OWNED_SESSION_REQUEST_MS }).catch((err) => {
        if (err.name === 'TimeoutError') throw err;
        return null;
      });
    }, { timeout: 15000, interval: 200, what: 'a WebDriver session on the started program' });
    return { child, session, driver, exited, output, isGone: () => gone !== null };
  } catch (err) {
    child.kill('SIGKILL');
    await driver.stop();
    await exited;
    err.said = `The driver said:\n${driver.log()}\nThe program said:\n${output()}`;
    throw err;
  }
}

// The test starts the program itself, so it sees the exit code; the driver attaches to it. A start
// whose session request goes unanswered (as in launch) is made once more.
async function launchOwned(testEnv, { binary = PROGRAM, args = [] } = {}) {
  let started;
  try {
    started = await startOwned(testEnv, binary, args);
  } catch (err) {
    if (err.name !== 'TimeoutError') throw err;
    process.stderr.write(`no answer to a session request within ${OWNED_SESSION_REQUEST_MS} ms; starting again. ${err.said}\n`);
    await waitForInstanceGone(testEnv);
    started = await startOwned(testEnv, binary, args);
  }
  const { child, session, driver, exited, output, isGone } = started;
  return {
    child,
    session,
    driver,
    exited,
    output,
    async close() {
      await session.delete().catch(() => {});
      await driver.stop();
      if (!isGone()) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// Runs the binary as a user's later start would, without automation; resolves with how it ended.
function runDirect(testEnv, args, { binary = PROGRAM, cwd = testEnv.docs, timeout = 15000, env = testEnv.env } = {}) {
  const child = spawn(binary, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = collectOutput(child);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(binary)} ${args.join(' ')} did not end in ${timeout} ms: ${output()}`));
    }, timeout);
    child.once('error', (err) => { clearTimeout(timer); reject(err); });
    child.once('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, output: output() }); });
  });
}

// The help dialog has made up its mind whether to open by itself once it has its product facts (or
// has shown that it cannot get them): it decides in the same turn.
const HELP_DECIDED = `
  const help = document.getElementById('product-dialog');
  const notice = document.getElementById('product-notice');
  return Boolean(help && document.getElementById('product-diagnostics').textContent &&
    (document.getElementById('product-version').textContent || !notice.classList.contains('hidden')));`;

// Waits until the program's page has loaded and the shell's page global is there. A window that
// starts without documents opens the help dialog the first time; it is closed again unless the
// test is about it (keepHelp), so that scenarios start from the plain empty window.
async function waitForShell(session, { timeout = 15000, keepHelp = false } = {}) {
  const href = await waitFor(
    () => session.execute(
      "return document.readyState === 'complete' && typeof window.tovraShell === 'object' && location.href",
    ).catch(() => false),
    { timeout, what: 'the page and window.tovraShell' },
  );
  await waitFor(() => session.execute(HELP_DECIDED).catch(() => false), { timeout, what: 'the help dialog at start' });
  if (!keepHelp) await session.execute("const help = document.getElementById('product-dialog'); if (help.open) help.close();");
  return href;
}

// A fresh environment with the program running in it and its page ready; `setup(testEnv)` runs
// before the start and gives the launch arguments.
async function openProgram({ fixtures = [], setup = () => [], keepHelp = false } = {}) {
  const testEnv = await createTestEnv({ fixtures });
  let app;
  try {
    app = await launch(testEnv, { args: await setup(testEnv) });
    await waitForShell(app.session, { keepHelp });
  } catch (err) {
    if (app) await app.close();
    await testEnv.dispose();
    throw err;
  }
  return {
    testEnv,
    session: app.session,
    // The driver's log carries the program's standard output (the page console with TOVRA2_CONSOLE).
    log: () => app.driver.log(),
    async close() {
      await app.close();
      await testEnv.dispose();
    },
  };
}

module.exports = {
  PROGRAM, MINIBROWSER, PAGE_URL, missingBinary, programArgs, launch, launchOwned, runDirect, waitForShell, openProgram,
};

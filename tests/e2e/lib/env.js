'use strict';
// A throw-away world for one program instance: its own home and XDG folders, its own session bus
// (so a second start of one test can never reach another test's instance), copies of the
// fixtures, and an X display (the caller's, or a private Xvfb when there is none).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const FIXTURES = path.resolve(__dirname, '../../fixtures/e2e');
// Spaces and non-ASCII in the folder name catch paths that are encoded or split on the way.
const DOCS_FOLDER = 'docs 資料';

// Starts a helper daemon and resolves with the first line it prints on standard output. The
// helper does not keep this process alive; it is ended when this process exits.
function spawnForFirstLine(command, args, what) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${what}: no answer in 10 s: ${errors}`)); }, 10000);
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      lines.close();
      for (const stream of [child.stdout, child.stderr]) { stream.resume(); stream.unref(); }
      child.unref();
      resolve({ child, line: line.trim() });
    });
    child.once('error', (err) => { clearTimeout(timer); reject(err); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} ended with ${code}: ${errors}`)); });
  });
}

// Helpers this process started; they must not outlive it, even when a test fails half-way.
const helpers = new Set();
process.on('exit', () => { for (const child of helpers) child.kill('SIGTERM'); });

let privateDisplay = null;

// The display every program of this test process uses; Xvfb picks a free number itself.
async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (!privateDisplay) {
    privateDisplay = spawnForFirstLine(
      'Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], 'Xvfb',
    ).then(({ child, line }) => {
      helpers.add(child);
      return `:${line}`;
    });
  }
  return privateDisplay;
}

async function startSessionBus(root) {
  const socket = path.join(root, 'bus');
  const { child, line } = await spawnForFirstLine(
    'dbus-daemon',
    ['--session', `--address=unix:path=${socket}`, '--nofork', '--nopidfile', '--print-address=1'],
    'dbus-daemon',
  );
  helpers.add(child);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  exited.then(() => helpers.delete(child));
  return {
    address: line,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      // Held again while it ends: an unreferenced child would let this process quit mid-await.
      child.ref();
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// Makes the environment; `fixtures` are names in tests/fixtures/e2e copied into the docs folder.
async function createTestEnv({ fixtures = [] } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2-e2e-'));
  const home = path.join(root, 'home');
  const dirs = {
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  const docs = path.join(root, DOCS_FOLDER);
  fs.mkdirSync(docs);
  for (const name of fixtures) fs.copyFileSync(path.join(FIXTURES, name), path.join(docs, name));

  const display = await ensureDisplay();
  const bus = await startSessionBus(root);

  const env = { ...process.env, HOME: home, ...dirs, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus.address };
  // The driver sets this for the program it starts; an inherited one would point elsewhere.
  delete env.WEBKIT_INSPECTOR_SERVER;
  // No accessibility bus: GTK would otherwise wait for one that this private bus cannot start.
  env.NO_AT_BRIDGE = '1';

  return {
    root,
    home,
    docs,
    env,
    busAddress: bus.address,
    // The absolute path of a file in the docs folder.
    doc: (name) => path.join(docs, name),
    writeDoc(name, content) {
      const file = path.join(docs, name);
      fs.writeFileSync(file, content);
      return file;
    },
    async dispose() {
      await bus.stop();
      // A web engine's helper can outlive a program the test killed and go on writing its caches
      // into this home, so whatever still runs with it ends before the folder goes.
      endProcessesWithHome(home);
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// The processes that run with this home: the program and whatever it started.
function processesWithHome(home) {
  const mark = 'HOME=' + home;
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let environ;
    try {
      environ = fs.readFileSync(path.join('/proc', name, 'environ'), 'latin1');
    } catch {
      continue; // gone already, or not ours to read
    }
    if (environ.split('\0').includes(mark)) found.push(Number(name));
  }
  return found;
}

function endProcessesWithHome(home) {
  for (const pid of processesWithHome(home)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended in between
    }
  }
}

module.exports = { createTestEnv, ensureDisplay, processesWithHome, FIXTURES };

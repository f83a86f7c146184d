'use strict';
// Closing windows as a window manager's close button does: with unsaved changes the page asks
// first (its own dialog box; the question's text is the page tests'); staying keeps the window
// open and records nothing; agreeing closes it. A window closed right after a change is recorded
// among closed windows with it, and additional windows leave no GLib complaints on the output.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createTestEnv } = require('./lib/env');
const { spawn } = require('node:child_process');
const { PROGRAM, missingBinary, launchOwned, waitForShell } = require('./lib/program');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');
const { closeWindowsOf } = require('./lib/x11-close');

const skip = missingBinary() || missingXdotool();

function recentClosedWindows(testEnv) {
  const file = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2', 'recent.json');
  if (!fs.existsSync(file)) return [];
  return JSON.parse(fs.readFileSync(file, 'utf8')).closedWindows || [];
}

const tabNames = (record) => record.snapshot.workspaces.flatMap((ws) => ws.tabs.map((t) => path.basename(t.path)));

async function startWith(testEnv, names) {
  const files = names.map((name) => testEnv.writeDoc(name, `# ${name}\n\nA line.\n`));
  const program = await launchOwned(testEnv, { args: [files[0]] });
  await waitForShell(program.session);
  await waitFor(() => program.session.execute('return Boolean(activeTab() && activeTab().path === arguments[0])', [files[0]]),
    { what: 'the first document open' });
  return { program, files };
}

const ended = (program) => Promise.race([program.exited, sleep(15000).then(() => 'still running after 15 s')]);

// Started plainly, as a user starts it: under automation the engine accepts the leave warning
// itself and the page is never asked. Only the X server's keys and the files tell what happened.
function startPlainly(testEnv, args) {
  const child = spawn(PROGRAM, args, { cwd: testEnv.docs, env: testEnv.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => { output += c; });
  child.stderr.on('data', (c) => { output += c; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, output: () => output };
}

// Presses `keys` until `done()` holds: a key may reach the page before the dialog it is meant for
// has opened, and the next round then answers it.
async function pressUntil(hands, keys, done, what) {
  await waitFor(async () => {
    await hands.key(...keys);
    return waitFor(done, { timeout: 1500, interval: 100, what }).catch(() => false);
  }, { timeout: 30000, interval: 0, what });
}

test('unsaved changes: the close asks first, staying records nothing, agreeing closes', { skip }, async () => {
  const testEnv = await createTestEnv();
  const file = testEnv.writeDoc('notes.md', '# Notes\n');
  const program = startPlainly(testEnv, [file]);
  try {
    await waitFor(() => xdotool(testEnv.env, ['search', '--onlyvisible', '--name', 'notes.md — Tovra2']).then(() => true, () => false),
      { what: 'the window showing notes.md', timeout: 30000 });
    const hands = await realInput(testEnv.env, null);
    const saved = (text) => () => fs.readFileSync(file, 'utf8').includes(text);
    await hands.key('ctrl+e');
    await hands.type('x');
    await pressUntil(hands, ['ctrl+s'], saved('x'), 'the typed x saved');

    // Unsaved again; the close is refused until the user answers the page's question.
    await hands.type('y');
    assert.equal(await closeWindowsOf(program.child.pid, testEnv.env.DISPLAY), 1);
    await pressUntil(hands, ['Escape', 'ctrl+s'], saved('xy'), 'staying, then saving');
    assert.deepEqual(recentClosedWindows(testEnv), [], 'staying lists no closed window');

    await hands.type('z');
    assert.equal(await closeWindowsOf(program.child.pid, testEnv.env.DISPLAY), 1);
    const gone = () => Promise.race([program.exited, sleep(0).then(() => null)]);
    await pressUntil(hands, ['Return'], gone, 'the window closed once agreed');
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output());
    const closed = recentClosedWindows(testEnv);
    assert.deepEqual(closed.map((c) => [c.label, tabNames(c)]), [['main', ['notes.md']]]);
    assert.ok(fs.readFileSync(file, 'utf8').includes('xy'));
  } finally {
    program.child.kill('SIGKILL');
    await testEnv.dispose();
  }
});

test('a window closed right after a change is recorded with that change', { skip }, async () => {
  const testEnv = await createTestEnv();
  const { program, files } = await startWith(testEnv, ['first.md', 'second.md']);
  try {
    await program.session.evaluate('loadFile(arguments[0], { newTab: true })', [files[1]]);
    assert.equal(await closeWindowsOf(program.child.pid, testEnv.env.DISPLAY), 1);
    assert.deepEqual(await ended(program), { code: 0, signal: null }, program.output());
    const closed = recentClosedWindows(testEnv);
    assert.equal(closed.length, 1);
    assert.deepEqual(tabNames(closed[0]), ['first.md', 'second.md']);
  } finally {
    await program.close();
    await testEnv.dispose();
  }
});

test('additional windows open and close without GLib warnings on the program\'s output', { skip }, async () => {
  const testEnv = await createTestEnv();
  const { program, files } = await startWith(testEnv, ['one.md', 'two.md']);
  try {
    for (let i = 0; i < 2; i++) {
      await program.session.evaluate("tovraShell.invoke('open_new_window', { path: arguments[0] })", [files[1]]);
    }
    await waitFor(() => program.session.evaluate("tovraShell.invoke('list_windows').then((l) => l.length === 3)"),
      { what: 'two more windows' });
    assert.equal(await closeWindowsOf(program.child.pid, testEnv.env.DISPLAY), 3);
    assert.deepEqual(await ended(program), { code: 0, signal: null }, program.output());
    assert.doesNotMatch(program.output(), /CRITICAL|GLib-GObject-WARNING|Gtk-WARNING/);
  } finally {
    await program.close();
    await testEnv.dispose();
  }
});

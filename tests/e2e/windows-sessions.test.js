'use strict';
// The window and session commands of the real program, called from the window "main".

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();

let program;
before(async () => {
  if (skip) return;
  program = await openProgram();
});
after(async () => { if (program) await program.close(); });

const invoke = (command, args) => program.session.evaluate(
  'tovraShell.invoke(arguments[0], arguments[1])', [command, args],
);
const sessionFile = () => path.join(program.testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2', 'session.json');

test('a snapshot is written to session.json and read back from disk', { skip }, async () => {
  const snapshot = { v: 1, activeWs: 0, sidebar: true, split: null, workspaces: [{ rootDir: null, active: -1, groups: [], tabs: [] }] };
  assert.deepEqual(await invoke('session_update', { data: snapshot }), { value: null });
  const onDisk = JSON.parse(fs.readFileSync(sessionFile(), 'utf8'));
  assert.deepEqual(onDisk, { main: snapshot });
  assert.deepEqual(await invoke('session_load', {}), { value: { main: snapshot } });
  assert.deepEqual(await invoke('session_remove', { label: 'main' }), { value: null });
  assert.deepEqual(await invoke('session_load', {}), { value: {} });
});

test('a tab is never sent to its own window', { skip }, async () => {
  const { rejected } = await invoke('send_tab_to_window', { label: 'main', payload: { type: 'file-tab' } });
  assert.ok(rejected.startsWith('タブの移送に失敗しました: '), rejected);
  const missing = await invoke('send_tab_to_window', { label: 'win-404', payload: { type: 'file-tab' } });
  assert.equal(missing.rejected, 'ウィンドウが見つかりません: win-404');
});

// Runs before any other window exists: Xvfb starts with its pointer in the middle of the screen,
// over "main", which has no window manager to move it from the top-left corner.
test('a drop over its own window keeps the tabs', { skip }, async () => {
  const { value: pos } = await program.session.evaluate('tovraShell.window.outerPosition()', []);
  const { value: size } = await program.session.evaluate('tovraShell.window.innerSize()', []);
  assert.ok(pos.x <= 640 && pos.y <= 512 && pos.x + size.width > 640 && pos.y + size.height > 512,
    JSON.stringify({ pos, size }));
  const answer = await invoke('drop_tab_at_cursor', { payload: { type: 'file-tabs', tabs: [], groups: [] } });
  assert.deepEqual(answer, { value: { action: 'none', label: 'main' } });
});

test('a window opened for a file is listed and has its start instructions', { skip }, async () => {
  const before = (await invoke('list_windows', {})).value;
  assert.deepEqual(before.map((w) => w.label), ['main']);
  const opened = await invoke('open_secondary_window', { payload: { type: 'open', path: '/nowhere/a.md' }, x: 40, y: 30 });
  assert.match(opened.value, /^win-\d+$/);
  const labels = async () => (await invoke('list_windows', {})).value.map((w) => w.label).sort();
  await waitFor(async () => (await labels()).includes(opened.value), { what: 'the new window in list_windows' });
  // "main" has no start instructions of its own.
  assert.deepEqual(await invoke('take_window_init', {}), { value: null });
  assert.deepEqual(await invoke('take_adopt_tabs', {}), { value: [] });
});


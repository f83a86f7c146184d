'use strict';
// What page code can do to the program: hostile calls are answered or refused and the next call
// still answered; the window never leaves the program's page; a second start right after the
// first still opens its document; closing or quitting keeps a session change made just before.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { createTestEnv } = require('./lib/env');
const { PAGE_URL, missingBinary, openProgram, launchOwned, runDirect, waitForShell } = require('./lib/program');
const { waitFor, sleep } = require('./lib/wait');
const { closeWindowsOf } = require('./lib/x11-close');

const skip = missingBinary();

const ANSWERED = "tovraShell.invoke('stat_path', { path: '/' }).then((s) => s.is_dir)";

test('hostile page calls are answered or refused, and the next call is still answered', { skip }, async (t) => {
  const program = await openProgram({
    setup: (testEnv) => {
      testEnv.writeDoc('photo.png', 'PNG bytes');
      testEnv.writeDoc('doc.md', '# kept\n');
      return [];
    },
  });
  const { session, testEnv } = program;
  const photo = testEnv.doc('photo.png');
  const doc = testEnv.doc('doc.md');
  const rows = [
    { name: 'a raw body to a command of named arguments',
      call: "tovraShell.invoke('read_md', {}, { rawBody: new Uint8Array([1, 2, 3]), headers: { 'X-Ext': 'png' } })",
      refused: 'command `read_md` takes named arguments, not a raw body' },
    { name: 'a raw body that is no bytes', call: "tovraShell.invoke('read_md', {}, { rawBody: 'text' })",
      refused: 'command `read_md`: the raw body must be bytes' },
    { name: 'a number as the command', call: 'tovraShell.invoke(42, {})',
      refused: 'invoke: the command name must be a non-empty string' },
    { name: 'a text as the arguments', call: "tovraShell.invoke('read_md', 'x')",
      refused: 'command `read_md`: arguments must be an object' },
    { name: 'a text as the dialog options', call: "tovraShell.dialog.open('x')",
      refused: 'operation `dialog.open`: options must be an object' },
    { name: 'a number as the start folder', call: 'tovraShell.dialog.open({ defaultPath: 5 })',
      refused: 'operation `dialog.open`: argument `defaultPath` must be a string' },
    { name: 'a number as the event name', call: 'tovraShell.listen(5, () => {})',
      refused: 'listen: the event name must be a non-empty string' },
    { name: 'half an emoji in a save', call: "tovraShell.invoke('save_md', { path: arguments[0], content: 'a\\uD83D' })",
      args: [doc], refused: 'command `save_md`: the call is not valid JSON text' },
    { name: 'a NUL in a save path', call: "tovraShell.invoke('save_md', { path: arguments[0] + '\\u0000.md', content: 'x' })",
      args: [photo], refused: `${photo}\u0000.md: Invalid argument (os error 22)` },
    { name: 'a NUL in a read path', call: "tovraShell.invoke('read_md', { path: arguments[0] + '\\u0000' })",
      args: [doc], refused: `${doc}\u0000: Invalid argument (os error 22)` },
    { name: 'arguments nested 5,000 deep',
      call: "(() => { let v = 0; for (let i = 0; i < 5000; i++) v = [v]; return tovraShell.invoke('session_update', { data: v }); })()",
      refused: 'command `session_update`: the call nests deeper than 64 levels' },
    // What a frame could post: no token, so no answer, and nothing breaks.
    { name: 'a message nested 100,000 deep without the token',
      call: "window.webkit.messageHandlers.tovra.postMessage('{\"id\":1,\"args\":' + '['.repeat(100000) + ']'.repeat(100000) + '}')",
      value: true },
    { name: 'a message of the wrong types without the token',
      call: "window.webkit.messageHandlers.tovra.postMessage(JSON.stringify({ id: {}, kind: 3, command: [], headers: 5 }))",
      value: true },
  ];
  try {
    for (const row of rows) {
      await t.test(row.name, async () => {
        const outcome = await session.evaluate(row.call, row.args || []);
        if (row.refused) assert.ok(outcome.rejected && outcome.rejected.startsWith(row.refused), JSON.stringify(outcome));
        else assert.ok(!('rejected' in outcome), JSON.stringify(outcome));
        assert.deepEqual(await session.evaluate(ANSWERED), { value: true });
      });
    }
    assert.equal(fs.readFileSync(photo, 'utf8'), 'PNG bytes');
    assert.equal(fs.readFileSync(doc, 'utf8'), '# kept\n');
    assert.deepEqual(fs.readdirSync(testEnv.docs).sort(), ['doc.md', 'photo.png']);
  } finally {
    await program.close();
  }
});

// The screen position of a point of the page, for a real pointer.
async function screenPointOf(session, selector) {
  return session.execute(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) };`,
  [selector]);
}

const STILL_HERE = `return { href: location.href, marker: window.__stay === 1,
  tab: document.querySelector('.tab.active .tab-label')?.textContent || null }`;

test('the window keeps the program page: navigation attempts and a real middle click on a link', { skip }, async (t) => {
  const program = await openProgram({
    setup: (testEnv) => {
      testEnv.writeDoc('other.md', '# other\n');
      return [testEnv.writeDoc('links.md', '# links\n\n[the other document](other.md)\n')];
    },
  });
  const { session, testEnv } = program;
  try {
    await waitFor(() => session.execute("return document.querySelector('#viewer a')"), { what: 'the rendered link' });
    await session.execute('window.__stay = 1');
    const expected = { href: PAGE_URL, marker: true, tab: '📄 links.md' };
    assert.deepEqual(await session.execute(STILL_HERE), expected);
    const rows = [
      { name: 'a relative document address', go: "location.href = 'other.md'" },
      { name: 'another program address', go: "location.assign('tovra://localhost/other.md')" },
      { name: 'a web address', go: "location.href = 'https://example.com/'" },
      { name: 'a local file through the file server', go: 'location.href = tovraShell.convertFileSrc(arguments[0])',
        args: [testEnv.doc('other.md')] },
      { name: 'a new window', go: "window.open('tovra://localhost/other.md')" },
      { name: 'a real middle click on the document link',
        go: async () => {
          await session.execute(`window.__middle = null; document.addEventListener('auxclick', (e) => {
            if (e.button === 1) window.__middle = e.target.closest('a')?.getAttribute('href') || 'elsewhere';
          }, { once: true });`);
          const at = await screenPointOf(session, '#viewer a');
          const xdo = spawnSync('xdotool', ['mousemove', String(at.x), String(at.y), 'click', '2'],
            { env: testEnv.env, encoding: 'utf8' });
          assert.equal(xdo.status, 0, xdo.stderr);
          // The click really reached the link.
          assert.equal(await waitFor(() => session.execute('return window.__middle'), { what: 'the middle click' }), 'other.md');
        } },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        if (typeof row.go === 'function') await row.go();
        else await session.execute(row.go, row.args || []);
        // A navigation that went through would have replaced the page within this time.
        await sleep(700);
        await waitForShell(session);
        assert.deepEqual(await session.execute(STILL_HERE), expected);
      });
    }
  } finally {
    await program.close();
  }
});

function busNameOwned(env) {
  const probe = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:local.kelbrin.tovra2'],
  { env, encoding: 'utf8' });
  return /boolean true/.test(probe.stdout || '');
}

test('a second start right after the first hands its document over all the same', { skip }, async (t) => {
  const testEnv = await createTestEnv();
  const later = testEnv.writeDoc('opened later.md', '# 後から\n');
  const started = Date.now();
  const first = launchOwned(testEnv);
  let program;
  try {
    // As soon as the first start is reachable, long before its page listens.
    await waitFor(() => busNameOwned(testEnv.env), { interval: 5, timeout: 10000, what: 'the first start on the bus' });
    const after = Date.now() - started;
    const second = await runDirect(testEnv, [later]);
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.output);
    program = await first;
    await waitForShell(program.session);
    const tabs = await waitFor(() => program.session.execute(
      "const l = [...document.querySelectorAll('.tab .tab-label')].map((e) => e.textContent); return l.some((t) => t.endsWith('opened later.md')) && l"),
    { timeout: 15000, what: 'a tab for the handed-over document' });
    assert.equal(tabs.filter((l) => l.endsWith('opened later.md')).length, 1);
    t.diagnostic(`the second start began ${after} ms after the first`);
  } finally {
    if (program) await program.close();
    else await first.then((p) => p.close()).catch(() => {});
    await testEnv.dispose();
  }
});

test('a close and a quit still take the calls a page makes as it goes', { skip }, async (t) => {
  const rows = [
    { name: 'a close request to the window', end: async (program, testEnv) => {
      assert.equal(await closeWindowsOf(program.child.pid, testEnv.env.DISPLAY), 1);
    } },
    { name: 'a quit signal', end: async (program) => { program.child.kill('SIGTERM'); } },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const testEnv = await createTestEnv();
      const program = await launchOwned(testEnv);
      try {
        await waitForShell(program.session);
        // What the page's own unload flush does: a session save made as the window goes.
        await program.session.execute(`window.addEventListener('beforeunload', () => {
          tovraShell.invoke('session_update', { data: { v: 1, marker: 'saved while closing' } });
        });`);
        await row.end(program, testEnv);
        const how = await Promise.race([program.exited, sleep(10000).then(() => 'still running after 10 s')]);
        assert.deepEqual(how, { code: 0, signal: null }, program.output());
        const stored = JSON.parse(fs.readFileSync(
          path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2', 'session.json'), 'utf8'));
        assert.equal(stored.main.marker, 'saved while closing');
      } finally {
        await program.close();
        await testEnv.dispose();
      }
    });
  }
});

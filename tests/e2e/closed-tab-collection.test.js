'use strict';
// What closed tabs held is given back soon: the page asks its web process for a full collection
// once tabs have closed and it has been quiet for a moment, and the web process's extension does
// it at once. Without the extension the program runs as before and only the early collection is
// missing.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { missingBinary, launch, waitForShell, openProgram } = require('./lib/program');
const { createTestEnv } = require('./lib/env');
const { sleep } = require('./lib/wait');

const skip = missingBinary();
const REPO = path.resolve(__dirname, '../..');
const PROGRAM = process.env.TOVRA2_BINARY || path.resolve(REPO, process.env.BUILD_DIR || 'build', 'tovra2');
// Far beyond a collection done at once (some tens of ms seen), far below the engine's own next
// full collection of an idle page (none within 10 s seen).
const SHORT_WAIT_MS = 3000;

// The engine's collections of young objects would take an object dropped at once; what closed
// tabs leave behind is old. Whatever `window.__held` holds is made old by allocating past a few
// young collections, then watched through a weak reference and let go; the settling time lets any
// collection those allocations brought on pass before the object is dropped.
async function holdOldThenDrop(session, makeHeld) {
  await session.execute(`
    window.__held = (${makeHeld})();
    window.__watched = [].concat(window.__held).map((object) => new WeakRef(object));
    let sum = 0;
    for (let i = 0; i < 3e6; i++) sum += [i, i + 1].length;
    return sum;`);
  await sleep(5000);
  await session.execute('window.__held = null; return true;');
}

// How many watched objects the page's heap still has.
function stillThere(session) {
  return session.execute('return window.__watched.filter((ref) => ref.deref() !== undefined).length;');
}

async function countAfter(session, ms) {
  const until = Date.now() + ms;
  let left = await stillThere(session);
  while (left > 0 && Date.now() < until) {
    await sleep(100);
    left = await stillThere(session);
  }
  return left;
}

test('the page\'s request has its web process collect what it dropped, at once', { skip }, async () => {
  const program = await openProgram();
  try {
    const { session } = program;
    await holdOldThenDrop(session, '() => ({ rows: Array.from({ length: 1000 }, (_, i) => ({ i })) })');
    assert.equal(await stillThere(session), 1, 'nothing collected it before the request');
    assert.deepEqual(await session.evaluate('tovraShell.window.collectGarbage()'), { value: true });
    assert.equal(await countAfter(session, SHORT_WAIT_MS), 0);
  } finally {
    await program.close();
  }
});

test('closed tabs are collected once the page has been quiet after closing them', { skip }, async () => {
  const program = await openProgram();
  try {
    const { session, testEnv } = program;
    const files = ['一.md', '二.md', '三.md'].map((name, i) => testEnv.writeDoc(name, `# 文書 ${i}\n\n${'本文の段落。'.repeat(200)}\n`));
    for (const file of files) await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
    await holdOldThenDrop(session, '() => state.tabs.slice()');
    assert.equal(await stillThere(session), 3);
    while (await session.execute('return state.tabs.length') > 0) {
      await session.execute("document.querySelector('#tabbar .tab.active .tab-close').click();");
      await sleep(100);
    }
    const quiet = await session.execute('return TovraClosedMemory.QUIET_MS');
    assert.equal(await countAfter(session, quiet + SHORT_WAIT_MS), 0);
  } finally {
    await program.close();
  }
});

// A copy of the executable in a folder of its own finds no extension beside it.
test('without its extension the program runs, and the request answers that nothing was done', { skip }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2-alone-'));
  const alone = path.join(folder, 'tovra2');
  fs.copyFileSync(PROGRAM, alone);
  fs.chmodSync(alone, 0o755);
  const testEnv = await createTestEnv();
  const app = await launch(testEnv, { binary: alone });
  try {
    await waitForShell(app.session);
    const file = testEnv.writeDoc('a.md', '# 見出し\n');
    assert.deepEqual(await app.session.evaluate('loadFile(arguments[0], { newTab: true }).then(() => state.tabs.length)', [file]), { value: 1 });
    await holdOldThenDrop(app.session, '() => ({ rows: Array.from({ length: 1000 }, (_, i) => ({ i })) })');
    assert.deepEqual(await app.session.evaluate('tovraShell.window.collectGarbage()'), { value: false });
    assert.equal(await countAfter(app.session, SHORT_WAIT_MS), 1, 'the short wait alone collects nothing');
  } finally {
    await app.close();
    await testEnv.dispose();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

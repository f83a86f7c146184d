'use strict';
// A user keeps several files in tabs and a coloured group, moves a tab to a second window and back,
// quits, starts again, and finds every window, tab and group where it was.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { createTestEnv, processesWithHome } = require('./lib/env');
const { missingBinary, launch, waitForShell } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
const DOCS = ['one.md', 'two.md', 'three.md'];

let testEnv;
after(async () => { if (testEnv) await testEnv.dispose(); });

async function start() {
  const app = await launch(testEnv, { args: [] });
  await waitForShell(app.session);
  // The start handler has run once the window has asked for its session.
  await waitFor(() => app.session.execute('return typeof TovraWindowing === "object" && document.readyState === "complete"'),
    { what: 'the page modules' });
  return app;
}

const run = (session, expression, args = []) => session.evaluate(expression, args).then((answer) => {
  if ('rejected' in answer) throw new Error(answer.rejected);
  return answer.value;
});

// What a window shows: per workspace its tab names, group names and which tab is active.
const LAYOUT = `(() => state.workspaces.map((ws) => ({
  tabs: ws.tabs.map((t) => t.path.split('/').pop() + (t.groupId ? '@' + ws.groups.find((g) => g.id === t.groupId).name : '')),
  active: ws.active,
})))()`;

async function switchToLabel(session, label) {
  // A window may close itself while the handles are walked.
  for (const handle of await session.windowHandles()) {
    const own = await session.switchToWindow(handle)
      .then(() => session.execute('return tovraShell.window.label'))
      .catch(() => null);
    if (own === label) return handle;
  }
  throw new Error('no window ' + label);
}

// The program quits as the desktop ends it at logout (SIGTERM): every window closes as its close
// button closes it and the program ends. Ending the driver's session instead closes the windows
// one at a time at the engine's pace, and a window gone for ten seconds is no longer restored.
async function quit(app) {
  const programs = () => processesWithHome(testEnv.home).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'tovra2';
    } catch {
      return false;
    }
  });
  for (const pid of programs()) process.kill(pid, 'SIGTERM');
  await waitFor(() => programs().length === 0, { what: 'the program ended', timeout: 15000 });
  await app.close();
}

async function windowLabels(session) {
  const list = await run(session, 'tovraShell.invoke("list_windows")');
  return list.map((w) => w.label).sort();
}

test('tabs, a group and a second window survive quitting and starting again', { skip }, async () => {
  testEnv = await createTestEnv();
  for (const name of DOCS) testEnv.writeDoc(name, '# ' + name + '\n');

  let app = await start();
  let { session } = app;
  try {
    for (const name of DOCS) await run(session, 'loadFile(arguments[0], { newTab: true })', [testEnv.doc(name)]);
    await run(session, 'addTabsToNewGroupNamed([state.tabs[0], state.tabs[1]], "仕事", "#1a73e8")');
    await waitFor(async () => (await session.execute('return document.querySelectorAll("#tabbar .tab").length')) === 3,
      { what: 'three tabs drawn' });

    // Out to a new window by the tab menu's operation, then back by the other window's menu.
    await run(session, 'TovraWindowing.detachTabToNewWindow(state.tabs[2])');
    const second = await waitFor(async () => (await windowLabels(session)).find((l) => l !== 'main'), { what: 'the new window' });
    await waitFor(async () => (await session.windowHandles()).length === 2, { what: 'the driver sees the new window' });
    await switchToLabel(session, second);
    await waitFor(async () => (await run(session, LAYOUT))[0].tabs.join() === 'three.md', { what: 'the tab in the new window' });
    await run(session, 'TovraWindowing.sendTabToWindow("main", state.tabs[0])');

    await switchToLabel(session, 'main');
    await waitFor(async () => (await run(session, LAYOUT))[0].tabs.length === 3, { what: 'the tab back in main' });
    await waitFor(async () => (await windowLabels(session)).length === 1, { what: 'the emptied window closed itself' });

    // A second window of its own, that must come back after the restart.
    await run(session, 'TovraWindowing.detachTabsToNewWindow([state.tabs[0], state.tabs[1]])');
    await waitFor(async () => (await windowLabels(session)).length === 2, { what: 'the group in a new window' });
    await switchToLabel(session, (await windowLabels(session)).find((l) => l !== 'main'));
    await waitFor(async () => (await run(session, LAYOUT))[0].tabs.length === 2, { what: 'the group arrived' });
    const secondLayout = await run(session, LAYOUT);
    await run(session, 'TovraSession.saveNow()');
    await switchToLabel(session, 'main');
    const mainLayout = await run(session, LAYOUT);
    await run(session, 'TovraSession.saveNow()');

    assert.deepEqual(secondLayout[0].tabs, ['one.md@仕事', 'two.md@仕事']);
    assert.deepEqual(mainLayout[0].tabs, ['three.md']);

    await quit(app);
    app = await start();
    session = app.session;
    await waitFor(async () => (await windowLabels(session)).length === 2, { what: 'both windows reopened', timeout: 15000 });
    await waitFor(async () => (await session.windowHandles()).length === 2, { what: 'the driver sees both' });
    assert.deepEqual(await run(session, LAYOUT), mainLayout);
    await switchToLabel(session, (await windowLabels(session)).find((l) => l !== 'main'));
    await waitFor(async () => JSON.stringify(await run(session, LAYOUT)) === JSON.stringify(secondLayout),
      { what: 'the second window as it was' });
  } finally {
    await app.close();
  }
});

test('a launch path with an anchor opens the document at that heading, or says it is not there', { skip }, async () => {
  const filler = Array.from({ length: 120 }, (_, i) => 'line ' + i + '\n').join('\n');
  const cases = [
    ['a heading of the document', '目標の 見出し', true],
    ['an anchor that matches nothing', 'nope', false],
  ];
  for (const [what, anchor, found] of cases) {
    const env = await createTestEnv();
    const doc = env.writeDoc('long.md', '# top\n\n' + filler + '\n## 目標の  見出し\n\n' + filler);
    const app = await launch(env, { args: [doc + '#' + anchor] });
    try {
      await waitForShell(app.session);
      const status = () => app.session.execute('return document.getElementById("status-info").textContent');
      if (found) {
        const offset = await waitFor(async () => app.session.execute(`
          const h = [...document.querySelectorAll('#viewer h2')].find((e) => e.textContent.includes('目標'));
          const v = document.getElementById('viewer');
          return h && v.scrollTop > 0 ? { top: Math.round(h.getBoundingClientRect().top - v.getBoundingClientRect().top) } : null;`),
        { what: what + ': scrolled' });
        assert.ok(Math.abs(offset.top) < 40, what + ': the heading is at the top (' + offset.top + ')');
      } else {
        await waitFor(async () => (await status()) === '見出し「nope」が見つかりませんでした', { what, timeout: 8000 });
      }
    } finally {
      await app.close();
      await env.dispose();
    }
  }
});

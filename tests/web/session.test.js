'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith, names } = require('./helpers/tab-page');

// A clock the test moves by hand, in place of the page's timers.
function manualTimers(window) {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  window.setTimeout = (fn, ms) => { const id = nextId++; pending.set(id, { at: now + ms, fn }); return id; };
  window.clearTimeout = (id) => { pending.delete(id); };
  return {
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at <= now) { pending.delete(id); timer.fn(); }
      }
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('a burst of changes is saved once, 1,200 ms after the last', async (t) => {
  const { window, fake } = await openTabPage(t, { commands: { session_update: null } });
  workspaceWith(window, ['/d/a.md'], { rootDir: '/d' });
  // Whatever the start scheduled is sent now, on the real clock, and left out of the count.
  await window.TovraSession.saveNow();
  const before = fake.callsOf('session_update').length;
  const clock = manualTimers(window);
  for (let i = 0; i < 10; i++) {
    window.TovraSession.schedule();
    clock.advance(100);
  }
  clock.advance(1099); // the last call was 100 ms ago
  await settle();
  assert.equal(fake.callsOf('session_update').length, before, 'nothing before 1,200 ms of quiet');
  clock.advance(1);
  await settle();
  const saves = fake.callsOf('session_update').slice(before);
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].data.workspaces, [{ rootDir: '/d', active: 0, groups: [], tabs: [{ path: '/d/a.md', groupId: null }] }]);
});

test('leaving the page sends a waiting save in the same turn, with the last known bounds', async (t) => {
  const { window, fake } = await openTabPage(t, {
    commands: { session_update: null },
    globals: (w) => {
      w.tovraShell.window.outerPosition = async () => ({ x: 10, y: 20 });
      w.tovraShell.window.innerSize = async () => ({ width: 1020, height: 700 });
      return {};
    },
  });
  workspaceWith(window, ['/d/a.md'], { rootDir: '/d' });
  await window.TovraSession.saveNow();
  const before = fake.callsOf('session_update').length;
  const clock = manualTimers(window);
  workspaceWith(window, ['/d/a.md', '/d/b.md'], { rootDir: '/d' });
  window.TovraSession.schedule();
  for (const type of ['beforeunload', 'pagehide']) window.dispatchEvent(new window.Event(type));
  // No timer ran and no promise settled: the call was made synchronously, once.
  const saves = fake.callsOf('session_update').slice(before);
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].data.workspaces.at(-1).tabs.map((tab) => tab.path), ['/d/a.md', '/d/b.md']);
  assert.deepEqual(saves[0].data.bounds, { x: 10, y: 20, w: 1020, h: 700 });
  clock.advance(1200);
  await settle();
  assert.equal(fake.callsOf('session_update').length, before + 1, 'the flushed save is not sent again');

  // A window that gave up its stored session (it closes itself) never stores it again.
  window.TovraSession.schedule();
  window.TovraSession.stop();
  window.dispatchEvent(new window.Event('pagehide'));
  clock.advance(1200);
  await window.TovraSession.saveNow();
  assert.equal(fake.callsOf('session_update').length, before + 1, 'nothing saved after stop');
});

test('losing the focus saves at once; a failed save warns only the first time', async (t) => {
  const { window, fake, $ } = await openTabPage(t, { commands: { session_update: () => { throw 'disk full'; } } });
  window.console.error = () => {};
  window.dispatchEvent(new window.Event('blur'));
  await settle();
  window.dispatchEvent(new window.Event('blur'));
  await settle();
  assert.equal(fake.callsOf('session_update').length, 2);
  const toasts = Array.from($('toasts').querySelectorAll('.toast'), (el) => el.textContent);
  assert.deepEqual(toasts, ['セッションを保存できませんでした: disk full']);
});

test('stored indices are clamped into the restored lists', async (t) => {
  const { window } = await openTabPage(t);
  const { clampStoredIndex } = window.TovraSession;
  const cases = [
    ['active 7 with three tabs: the third', 7, -1, 3, 0, 2],
    ['below the range: -1', -4, -1, 3, 0, -1],
    ['missing: the fallback', undefined, -1, 3, 0, 0],
    ['not a number: the fallback', '1', -1, 3, 0, 0],
    ['infinite: the fallback', Infinity, 0, 2, 0, 0],
    ['a fraction is cut to its whole part', 1.7, -1, 3, 0, 1],
  ];
  for (const [what, value, low, count, fallback, want] of cases) {
    assert.equal(clampStoredIndex(value, low, count, fallback), want, what);
  }
});

test('applySnapshot rebuilds workspaces with lazy tabs and saves nothing while it runs', async (t) => {
  let releaseRoot;
  const { window, fake } = await openTabPage(t, { commands: { session_update: null, read_md: 'text' } });
  window.setRoot = () => new Promise((resolve) => { releaseRoot = resolve; });
  const applying = window.TovraSession.applySnapshot({
    v: 1,
    sidebar: true,
    workspaces: [
      { rootDir: null, active: 0, groups: 'broken', tabs: [{ path: '/x/a.md', groupId: null }] },
      {
        rootDir: '/d', active: 7,
        groups: [{ id: 'g-1', name: 'G', color: '#1a73e8', collapsed: true }],
        tabs: [{ path: '/d/1.md', groupId: 'g-1' }, { path: '/d/2.md', groupId: null }, { path: '/d/3.md', groupId: null }],
      },
    ],
    activeWs: 1,
  });
  await settle();
  window.TovraSession.schedule();
  await window.TovraSession.saveNow();
  assert.equal(fake.callsOf('session_update').length, 0, 'no save while restoring');
  releaseRoot(true);
  await applying;
  const { state } = window;
  assert.equal(state.workspaces.length, 2);
  assert.equal(state.activeWs, 1, 'a missing activeWs would show the first; this one says 1');
  assert.equal(state.active, 2, 'active 7 of three tabs: the third');
  assert.deepEqual(names(state.tabs), ['1.md', '2.md', '3.md']);
  assert.deepEqual(Array.from(state.tabs, (tab) => tab.lazy), [true, true, false], 'only the shown tab is read');
  assert.equal(state.tabs[0].groupId, 'g-1');
  assert.deepEqual(Array.from(state.navHistory), ['/d']);
  assert.equal(state.workspaces[0].groups.length, 0, 'groups that are not a list give none');
  assert.equal(fake.callsOf('read_md').length, 1);
  await window.TovraSession.saveNow();
  assert.equal(fake.callsOf('session_update').length, 1, 'after the restore the next change saves');
});

test('restore applies main and reopens the other windows that hold something', async (t) => {
  const stored = {
    main: { v: 1, workspaces: [{ rootDir: '/m', active: -1, groups: [], tabs: [] }] },
    'win-2': { v: 1, workspaces: [{ rootDir: null, active: 0, groups: [], tabs: [{ path: '/a.md' }] }], bounds: { x: 10, y: 20, w: 2000, h: 0 } },
    'win-3': { v: 1, workspaces: [{ rootDir: null, active: -1, groups: [], tabs: [] }] },
  };
  const { window, fake } = await openTabPage(t, { commands: { session_load: stored, open_secondary_window: 'win-4' } });
  assert.equal(window.state.workspaces[0].rootDir, '/m');
  const opened = fake.callsOf('open_secondary_window');
  assert.equal(opened.length, 1, 'a window with neither root nor tabs is not reopened');
  assert.deepEqual(opened[0].payload.prevLabel, 'win-2');
  assert.deepEqual([opened[0].x, opened[0].y, opened[0].width, opened[0].height], [10, 20, 2000, undefined]);
});

test('the restored window size is given in logical pixels', async (t) => {
  const { window } = await openTabPage(t);
  const args = window.TovraSession.reopenArgs('win-2', { bounds: { x: 0, y: 5, w: 2040, h: 1560 } }, 2);
  assert.deepEqual([args.x, args.y, args.width, args.height], [0, 5, 1020, 780]);
  const none = window.TovraSession.reopenArgs('win-2', {}, 2);
  assert.deepEqual(Object.keys(none), ['payload']);
});

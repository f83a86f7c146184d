'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, names } = require('./helpers/tab-page');

async function waitFor(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(check(), 'waited for the page');
}

const FILES = { '/d/a.md': '# a\n', '/d/b.md': '# b\n', '/d/c.md': '# c\n' };
const fileCommands = (recent) => ({
  read_md: (args) => FILES[args.path],
  stat_path: (args) => ({ exists: args.path in FILES, is_dir: false, size: 4, modified: 1 }),
  list_dir: [],
  history_snapshot: null,
  recent_add_open: null,
  recent_add_closed_tab: null,
  recent_remove_closed_tab: (args) => {
    recent.closedTabs = recent.closedTabs.filter((e) => e.path !== args.path);
    return null;
  },
  recent_load: () => recent,
  session_update: null,
});

test('Ctrl+Shift+T reopens this page\'s last closed tab, then the newest closed tab not open here', async (t) => {
  const recent = { v: 1, opens: [], closedTabs: [{ path: '/d/b.md', at: 2 }, { path: '/d/c.md', at: 1 }], closedWindows: [] };
  const page = await openTabPage(t, { commands: fileCommands(recent) });
  const { window } = page;
  const key = () => window.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'T', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
  await window.loadFile('/d/a.md', { newTab: true });
  await window.loadFile('/d/b.md', { newTab: true });
  await window.closeTab(0);
  assert.deepEqual(names(window.state.tabs), ['b.md']);

  assert.equal(key(), false, 'the key loses its default');
  await waitFor(() => window.state.tabs.length === 2 && window.state.active === 1);
  assert.deepEqual(names(window.state.tabs), ['b.md', 'a.md'], "the page's own stack first");

  // The stack is empty now: b.md is open here, so the native list gives c.md and loses it.
  await window.TovraSession.reopenClosed();
  assert.deepEqual(names(window.state.tabs), ['b.md', 'a.md', 'c.md']);
  assert.deepEqual(recent.closedTabs.map((e) => e.path), ['/d/b.md']);
  await window.TovraSession.reopenClosed();
  assert.equal(window.document.querySelector('#toasts .toast:last-child').textContent, '復元できる閉じたタブはありません');
  assert.equal(window.state.tabs.length, 3);
});

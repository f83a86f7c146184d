'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith } = require('./helpers/tab-page');

function roots(window) {
  return Array.from(window.state.workspaces, (ws) => ws.rootDir);
}

test('moveWorkspace keeps the shown workspace shown wherever it goes', async (t) => {
  const cases = [
    ['the shown one from 0 to 2', 0, 0, 2, ['/b', '/c', '/a'], 2],
    ['another from 2 to 0 pushes the shown one right', 1, 2, 0, ['/c', '/a', '/b'], 2],
    ['another from 0 to 2 pulls the shown one left', 1, 0, 2, ['/b', '/c', '/a'], 0],
    ['outside the list: nothing', 1, 0, 3, ['/a', '/b', '/c'], 1],
    ['both equal: nothing', 1, 1, 1, ['/a', '/b', '/c'], 1],
  ];
  for (const [what, shown, from, to, order, shownAt] of cases) {
    const { window } = await openTabPage(t);
    for (const dir of ['/a', '/b', '/c']) workspaceWith(window, [], { rootDir: dir, active: -1 });
    window.state.activeWs = shown;
    const shownWs = window.state.ws;
    window.moveWorkspace(from, to);
    assert.deepEqual(roots(window), order, what);
    assert.equal(window.state.activeWs, shownAt, what);
    assert.equal(window.state.ws, shownWs, what + ': same workspace');
  }
});

test('the workspace shown after a close', async (t) => {
  const { window } = await openTabPage(t);
  const cases = [
    ['closing 0 while 2 of 3 is shown keeps it, now at 1', 0, 2, 2, 1],
    ['closing the shown middle one shows the one after it', 1, 1, 2, 1],
    ['closing the shown last one shows the new last', 2, 2, 2, 1],
    ['closing one right of the shown one keeps the index', 2, 0, 2, 0],
  ];
  for (const [what, closed, active, remaining, want] of cases) {
    assert.equal(window.workspaceIndexAfterClose(closed, active, remaining), want, what);
  }
});

test('the project bar shows only with two or more workspaces', async (t) => {
  const { window, $ } = await openTabPage(t);
  workspaceWith(window, ['/a/x.md'], { rootDir: '/a' });
  window.renderWsTabs();
  assert.equal($('wsbar').classList.contains('hidden'), true);
  workspaceWith(window, [], { rootDir: '/b/<i>evil', active: -1 });
  window.renderWsTabs();
  const bar = $('wsbar');
  assert.equal(bar.classList.contains('hidden'), false);
  assert.equal(bar.querySelectorAll('.ws-tab').length, 2);
  assert.equal(bar.querySelector('i'), null, 'a folder name is text');
  assert.equal(bar.querySelectorAll('.ws-tab-label')[1].textContent, '📁 <i>evil');
  assert.ok(bar.lastElementChild.classList.contains('ws-tab-add'));
});

test('closing the only workspace leaves an empty one; a bare one writes no closed record', async (t) => {
  const recorded = [];
  const { window, $ } = await openTabPage(t);
  window.TovraRecent.recordClosedWindow = async (snap) => recorded.push(snap);
  workspaceWith(window, [], { active: -1 });
  await window.closeWorkspace(0);
  assert.equal(recorded.length, 0, 'no root and no tab: no record');
  assert.equal(window.state.workspaces.length, 1);
  assert.equal(window.state.ws.tabs.length, 0);
  assert.equal($('empty').classList.contains('hidden'), false);

  const ws = workspaceWith(window, ['/r/a.md', ['/r/b.md', 'g']], { rootDir: '/r', groups: ['g'], active: 1 });
  window.state.workspaces.splice(0, 1);
  window.state.activeWs = 0;
  ws.tabs[0].dirty = true;
  ws.tabs[1].dirty = true;
  let questions = 0;
  window.confirmModal = async (opts) => { questions += 1; assert.equal(opts.message, '「r」には未保存のファイルが2件あります。閉じますか？'); return true; };
  await window.closeWorkspace(0);
  assert.equal(questions, 1, 'one question for all dirty tabs');
  assert.equal(recorded.length, 1);
  assert.equal(JSON.stringify(recorded[0].workspaces[0].tabs), JSON.stringify([{ path: '/r/a.md', groupId: null }, { path: '/r/b.md', groupId: 'g' }]));
  assert.equal(recorded[0].activeWs, 0);
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith, names } = require('./helpers/tab-page');

const click = (window, mods = {}) => new window.MouseEvent('click', { bubbles: true, ...mods });
const selectedNames = (window) => names(window.TovraTabSel.tabs());

test('Shift ranges run in screen order around one anchor; Ctrl toggles without activating', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/A.md', '/d/B.md', ['/d/C.md', 'g'], ['/d/D.md', 'g'], '/d/E.md'], { groups: ['g'], active: 1 });
  window.renderTabs();
  const sel = window.TovraTabSel;
  const uid = (name) => ws.tabs.find((tab) => tab.path.endsWith(name)).uid;
  const status = () => window.document.getElementById('status-info').textContent;

  assert.equal(sel.handleClick(click(window, { shiftKey: true }), uid('D.md')), true);
  assert.deepEqual(selectedNames(window), ['B.md', 'C.md', 'D.md'], 'from the active tab to the clicked one');
  assert.match(status(), /^3 個のタブを選択中/);
  sel.handleClick(click(window, { shiftKey: true }), uid('A.md'));
  assert.deepEqual(selectedNames(window), ['A.md', 'B.md'], 'the anchor stays on the first tab of the range');
  sel.handleClick(click(window, { shiftKey: true, ctrlKey: true }), uid('E.md'));
  assert.deepEqual(selectedNames(window), ['A.md', 'B.md', 'C.md', 'D.md', 'E.md'], 'Ctrl+Shift adds the range');
  assert.equal(ws.active, 1, 'no click activated a tab');

  // A collapsed group's members are off screen: a range to one of them is just that tab.
  sel.clear(false);
  ws.groups[0].collapsed = true;
  window.renderTabs();
  sel.handleClick(click(window, { shiftKey: true }), uid('C.md'));
  assert.deepEqual(selectedNames(window), ['C.md']);

  sel.clear(true);
  ws.groups[0].collapsed = false;
  window.renderTabs();
  sel.handleClick(click(window, { ctrlKey: true }), uid('A.md'));
  sel.handleClick(click(window, { metaKey: true }), uid('E.md'));
  assert.deepEqual(selectedNames(window), ['A.md', 'E.md']);
  assert.equal(status(), '2 個のタブを選択中（そのままドラッグでまとめて切り離し／右クリックで一括操作）');
  assert.equal(window.document.querySelectorAll('#tabbar .tab.selected').length, 2, 'drawn as selected');
  assert.equal(sel.contextTarget(uid('E.md')), true, 'a right click inside the selection opens its menu');
  window.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.deepEqual(selectedNames(window), []);
  assert.equal(status(), '', 'the selection text goes with the selection');

  sel.handleClick(click(window, { ctrlKey: true }), uid('A.md'));
  sel.handleClick(click(window, { ctrlKey: true }), uid('B.md'));
  assert.equal(sel.contextTarget(uid('E.md')), false, 'a right click outside the selection clears it');
  assert.equal(sel.size(), 0);
  sel.handleClick(click(window, { ctrlKey: true }), uid('A.md'));
  assert.equal(sel.handleClick(click(window), uid('B.md')), false, 'an ordinary click goes on to activate');
  assert.equal(sel.size(), 0);
});

test('the selection closes and groups its tabs together', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/x/A.md', '/d/x/B.md', '/d/y/C.md', '/d/x/D.md'], { active: 0 });
  window.renderTabs();
  const sel = window.TovraTabSel;
  const pick = (...list) => {
    sel.clear(false);
    for (const name of list) sel.toggle(ws.tabs.find((tab) => tab.path.endsWith(name)).uid);
  };
  const asked = [];
  window.promptModal = async (options) => { asked.push(options.defaultValue); return options.defaultValue; };

  pick('A.md', 'D.md');
  await sel.addSelectionToNewGroup();
  assert.deepEqual(asked, ['x'], 'the shared folder names the group');
  assert.deepEqual(names(window.groupTabs(ws.groups[0].id)), ['A.md', 'D.md']);
  assert.equal(sel.size(), 0);

  pick('B.md', 'C.md');
  window.promptModal = async () => null;
  await sel.addSelectionToNewGroup();
  assert.equal(sel.size(), 2, 'cancelling keeps the selection');
  window.promptModal = async (options) => { asked.push(options.defaultValue); return null; };
  await sel.addSelectionToNewGroup();
  assert.equal(asked.at(-1), 'グループ', 'tabs from different folders get the plain default');

  await sel.closeUnselectedTabs();
  assert.deepEqual(names(ws.tabs), ['B.md', 'C.md']);
  pick('C.md');
  await sel.closeSelectedTabs();
  assert.deepEqual(names(ws.tabs), ['B.md']);
});

test('dragging one tab: its group follows its new neighbours', async (t) => {
  const { window } = await openTabPage(t);
  const cases = [
    ['between two members of g it joins g', 'X', 'B', ['A', 'B', 'X', 'C', 'D'], 'g'],
    ['after the last member of g it stays out', 'X', 'C', ['A', 'B', 'C', 'X', 'D'], null],
    ['a member dragged to the end of the bar leaves g', 'A', 'D', ['X', 'B', 'C', 'D', 'A'], null],
    ['a member dragged to the edge of g leaves it', 'A', 'C', ['X', 'B', 'C', 'A', 'D'], null],
    ['a member moved within g stays in it', 'A', 'B', ['X', 'B', 'A', 'C', 'D'], 'g'],
  ];
  for (const [what, moved, onto, order, group] of cases) {
    const ws = workspaceWith(window, ['/d/X', ['/d/A', 'g'], ['/d/B', 'g'], ['/d/C', 'g'], '/d/D'], { groups: ['g'], active: 0 });
    const uid = (name) => ws.tabs.find((tab) => tab.path === '/d/' + name).uid;
    window.dragMoveTab(uid(moved), uid(onto));
    assert.deepEqual(names(ws.tabs), order, what);
    assert.equal(ws.tabs.find((tab) => tab.path === '/d/' + moved).groupId ?? null, group, what + ': group');
    assert.equal(names([ws.tabs[ws.active]])[0], 'X', what + ': the active tab stays active');
  }
});

test('moving a block of tabs or a whole group', async (t) => {
  const { window } = await openTabPage(t);
  const cases = [
    { what: 'an ungrouped block dropped inside g joins g', block: ['D', 'E', 'F'], onto: 'B', order: ['A', 'D', 'E', 'F', 'B', 'C'], inG: ['A', 'D', 'E', 'F', 'B'] },
    { what: 'a block holding a member keeps every membership', block: ['A', 'E'], onto: 'C', order: ['B', 'A', 'E', 'C', 'D', 'F'], inG: ['B', 'A'] },
    { what: 'without a target it goes to the end, ungrouped', block: ['D'], onto: null, order: ['A', 'B', 'C', 'E', 'F', 'D'], inG: ['A', 'B'] },
    { what: 'a target inside the block changes nothing', block: ['D', 'E'], onto: 'E', order: ['A', 'B', 'C', 'D', 'E', 'F'], inG: ['A', 'B'] },
    { what: 'the group moves as a block and keeps its members', group: 'g', onto: 'F', order: ['C', 'D', 'E', 'A', 'B', 'F'], inG: ['A', 'B'] },
    { what: 'a group dropped onto its own member stays', group: 'g', onto: 'B', order: ['A', 'B', 'C', 'D', 'E', 'F'], inG: ['A', 'B'] },
  ];
  for (const c of cases) {
    const ws = workspaceWith(window, [['/d/A', 'g'], ['/d/B', 'g'], '/d/C', '/d/D', '/d/E', '/d/F'], { groups: ['g'], active: 2 });
    const uid = (name) => (name == null ? null : ws.tabs.find((tab) => tab.path === '/d/' + name).uid);
    if (c.group) window.moveGroupBlock(c.group, uid(c.onto));
    else window.moveTabsBlock(c.block.map(uid), uid(c.onto));
    assert.deepEqual(names(ws.tabs), c.order, c.what);
    assert.deepEqual(names(ws.tabs.filter((tab) => tab.groupId === 'g')), c.inG, c.what + ': members of g');
    assert.equal(names([ws.tabs[ws.active]])[0], 'C', c.what + ': the active tab stays active');
  }
});

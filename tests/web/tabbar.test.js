'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith, names } = require('./helpers/tab-page');

test('normalizeGroups gathers each group at its first member and keeps the active tab', async (t) => {
  const { window } = await openTabPage(t);
  const cases = [
    {
      what: 'P(g) Q R(g): Q, active, moves behind the group',
      tabs: [['/d/P.md', 'g'], '/d/Q.md', ['/d/R.md', 'g']], groups: ['g'], active: 1,
      order: ['P.md', 'R.md', 'Q.md'], activeName: 'Q.md',
    },
    {
      what: 'a groupId naming no group is dropped and the tab stays where it is',
      tabs: ['/d/A.md', ['/d/B.md', 'gone'], '/d/C.md'], groups: [], active: 2,
      order: ['A.md', 'B.md', 'C.md'], activeName: 'C.md', ungrouped: ['B.md'],
    },
    {
      what: 'two interleaved groups: members keep their own order',
      tabs: [['/d/A.md', 'h'], ['/d/B.md', 'g'], ['/d/C.md', 'h'], ['/d/D.md', 'g']], groups: ['g', 'h'], active: 3,
      order: ['A.md', 'C.md', 'B.md', 'D.md'], activeName: 'D.md', groupOrder: ['h', 'g'],
    },
    {
      what: 'a group without members is removed',
      tabs: ['/d/A.md', ['/d/B.md', 'g']], groups: ['g', 'empty'], active: 0,
      order: ['A.md', 'B.md'], activeName: 'A.md', groupOrder: ['g'],
    },
  ];
  for (const c of cases) {
    const ws = workspaceWith(window, c.tabs, { groups: c.groups, active: c.active });
    window.normalizeGroups();
    assert.deepEqual(names(ws.tabs), c.order, c.what);
    assert.equal(names([ws.tabs[ws.active]])[0], c.activeName, c.what + ': active tab');
    for (const name of c.ungrouped || []) {
      assert.ok(!('groupId' in ws.tabs.find((tab) => tab.path.endsWith(name))), c.what + ': groupId removed');
    }
    if (c.groupOrder) assert.deepEqual(Array.from(ws.groups, (g) => g.id), c.groupOrder, c.what + ': group order');
  }
});

test('normalizeGroups leaves the arrays alone when the order is already right', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, [['/d/A.md', 'g'], ['/d/B.md', 'g'], '/d/C.md'], { groups: ['g'] });
  const tabs = ws.tabs;
  const groups = ws.groups;
  window.normalizeGroups();
  assert.equal(ws.tabs, tabs);
  assert.equal(ws.groups, groups);
});

test('the tab shown after a close', async (t) => {
  const { window } = await openTabPage(t);
  const cases = [
    ['closing the active tab 2 of 4 shows the one that was at 3', 2, 2, 3, 2],
    ['closing the active last tab shows the new last tab', 3, 3, 3, 2],
    ['closing a tab left of the active one keeps that tab (its index drops)', 0, 2, 3, 1],
    ['closing a tab right of the active one keeps the index', 3, 1, 3, 1],
    ['closing the only tab leaves none', 0, 0, 0, -1],
  ];
  for (const [what, closed, active, remaining, want] of cases) {
    assert.equal(window.tabIndexAfterClose(closed, active, remaining), want, what);
  }
});

test('closeTab asks about a dirty tab and keeps it when declined', async (t) => {
  const { window, $ } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md', '/d/c.md'], { active: 1 });
  ws.tabs[0].dirty = true;
  let closing = window.closeTab(0);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal($('modal-message').textContent, '「a.md」には未保存の変更があります。閉じますか？');
  window.closeModal(false);
  await closing;
  assert.deepEqual(names(ws.tabs), ['a.md', 'b.md', 'c.md'], 'declined: nothing closes');
  assert.equal(ws.tabs[0].dirty, true);

  closing = window.closeTab(0);
  await new Promise((resolve) => setImmediate(resolve));
  window.closeModal(true);
  await closing;
  assert.deepEqual(names(ws.tabs), ['b.md', 'c.md']);
  assert.equal(names([window.activeTab()])[0], 'b.md', 'the active tab stays active');
});

test('closing the only tab shows the empty state and hides the bar', async (t) => {
  const { window, $ } = await openTabPage(t);
  workspaceWith(window, ['/d/a.md']);
  await window.activateTab(0, { stash: false });
  assert.equal($('tabbar').classList.contains('hidden'), false);
  await window.closeTab(0);
  assert.equal($('filename').textContent, 'ファイル未選択');
  assert.equal($('btn-save').disabled, true);
  assert.equal($('btn-history').disabled, true);
  assert.equal($('tabbar').classList.contains('hidden'), true);
  assert.equal($('empty').classList.contains('hidden'), false);
});

test('bulk closes go on past a dirty tab the user keeps', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md', '/d/c.md', '/d/d.md'], { active: 0 });
  ws.tabs[2].dirty = true;
  window.confirmModal = async () => false;
  await window.closeOtherTabs(0);
  assert.deepEqual(names(ws.tabs), ['a.md', 'c.md']);
});

test('group colours: the first free preset, then the count modulo nine', async (t) => {
  const { window } = await openTabPage(t);
  const presets = ['#5f6368', '#1a73e8', '#d93025', '#c88600', '#188038', '#d01884', '#8430ce', '#007b83', '#c26401'];
  const groupsUsing = (colors) => colors.map((color, i) => ({ id: 'g' + i, name: '', color, collapsed: false }));
  const cases = [
    ['no groups: グレー', [], '#5f6368'],
    ['the first two used: レッド', presets.slice(0, 2), '#d93025'],
    ['a gap is filled first', [presets[0], presets[2]], presets[1]],
    ['all nine used: the tenth group gets グレー', presets, '#5f6368'],
    ['ten groups, all used: the preset at 10 mod 9', [...presets, presets[4]], presets[1]],
  ];
  for (const [what, used, want] of cases) assert.equal(window.nextGroupColor(groupsUsing(used)), want, what);

  const drawn = [
    ['a preset', '#1a73e8', '#1a73e8'],
    ['an older variable', 'var(--g3)', 'var(--g3)'],
    ['no colour', '', 'var(--muted)'],
    ['anything else draws muted', 'red;background:url(http://x/)', 'var(--muted)'],
  ];
  for (const [what, color, want] of drawn) assert.equal(window.groupColorValue(color), want, what);
});

test('new groups: blank names, renaming to blanks, adding a far tab keeps the group in place', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md', '/d/c.md', '/d/e.md']);
  const group = window.addTabsToNewGroupNamed([ws.tabs[0], ws.tabs[1]], '   ');
  assert.equal(group.name, 'グループ');
  assert.equal(group.collapsed, false);
  assert.equal(window.addTabsToNewGroupNamed([], 'x'), null);

  window.promptModal = async () => '   ';
  await window.renameGroup(group.id);
  assert.equal(group.name, 'グループ', 'renaming to blanks keeps the old name');

  window.addTabsToGroup([ws.tabs[3].uid], group.id);
  assert.deepEqual(names(ws.tabs), ['a.md', 'b.md', 'e.md', 'c.md']);
  window.normalizeGroups();
  assert.deepEqual(names(ws.tabs), ['a.md', 'b.md', 'e.md', 'c.md'], 'the group does not move');
});

test('collapsing the group that holds the active tab shows the first tab outside it', async (t) => {
  const { window } = await openTabPage(t);
  const ws = workspaceWith(window, [['/d/a.md', 'g'], ['/d/b.md', 'g'], '/d/c.md'], { groups: ['g'], active: 1 });
  await window.toggleGroupCollapsed('g');
  assert.equal(names([window.activeTab()])[0], 'c.md');

  const all = workspaceWith(window, [['/d/x.md', 'h'], ['/d/y.md', 'h']], { groups: ['h'], active: 0 });
  await window.toggleGroupCollapsed('h');
  assert.equal(all.groups[0].collapsed, true);
  assert.equal(names([window.activeTab()])[0], 'x.md', 'with no tab outside, the active tab stays');
  assert.equal(ws.groups[0].collapsed, true);
});

test('the bar draws names, group names and titles as text, and hides collapsed members', async (t) => {
  const { window, $ } = await openTabPage(t);
  const evil = '<img src=x onerror="window.__ran=1">';
  workspaceWith(window, [['/d/' + evil + '.md', 'g'], ['/d/b.md', 'g'], '/d/c.md', ['/d/e.md', 'k']], {
    groups: [{ id: 'g', name: evil, color: '#188038', collapsed: false }, { id: 'k', name: 'shut', color: '', collapsed: true }],
    active: 2,
  });
  window.renderTabs();
  const bar = $('tabbar');
  assert.equal(bar.querySelector('img'), null, 'no markup from names');
  assert.equal(bar.querySelector('.tab-group-name').textContent, evil);
  const first = bar.querySelector('.tab');
  assert.equal(first.title, '/d/' + evil + '.md\n\nグループ: ' + evil);
  assert.ok(first.querySelector('.tab-label').textContent.endsWith(evil + '.md'));
  const boxes = [...bar.querySelectorAll('.tab-group-box')];
  assert.equal(boxes[0].style.getPropertyValue('--tab-group-color'), '#188038');
  assert.equal(boxes[1].style.getPropertyValue('--tab-group-color'), 'var(--muted)');
  assert.equal(boxes[1].querySelectorAll('.tab').length, 0, 'a collapsed group draws no tabs');
  assert.equal(boxes[1].querySelector('.tab-group-name').textContent, 'shut (1)');
  assert.deepEqual(Array.from(bar.querySelectorAll('.tab'), (el) => el.dataset.index), ['0', '1', '2']);
  assert.ok(bar.querySelectorAll('.tab')[2].classList.contains('active'));
});

test('menus show group names and window titles as text', async (t) => {
  const evil = '<b id="injected">x</b>';
  const { window, $ } = await openTabPage(t, {
    commands: { list_windows: [{ label: 'main', title: 'me' }, { label: 'win-2', title: evil }, { label: 'win-3', title: '' }] },
  });
  const ws = workspaceWith(window, ['/d/a.md', ['/d/b.md', 'g']], { groups: [{ id: 'g', name: evil, color: '', collapsed: false }] });
  await window.onTabContextMenu({ clientX: 1, clientY: 1 }, ws.tabs[0]);
  const labels = [...$('ctxmenu').querySelectorAll('.ctxmenu-item')].map((el) => el.textContent);
  assert.equal($('injected'), null);
  assert.ok(labels.includes('ウィンドウ「' + evil + '」へ移動'));
  assert.ok(labels.includes('ウィンドウ「win-3」へ移動'), 'an empty title shows the label');
  assert.ok(!labels.some((l) => l.includes('「me」')), 'the own window is not offered');
  assert.ok(labels.includes('グループ「' + evil + '」に追加'));
  assert.ok(!labels.includes('グループから外す'), 'only a grouped tab can leave its group');
});

test('the tab-row switch', async (t) => {
  const { window, $ } = await openTabPage(t, { storage: {} });
  workspaceWith(window, ['/d/a.md']);
  window.renderTabs();
  window.toggleTabbar();
  assert.equal($('tabbar').classList.contains('hidden'), true);
  assert.equal($('btn-tabbar').classList.contains('active-toggle'), true);
  assert.equal($('btn-tabbar').title, 'タブバー（タブグループの行）を表示 (Ctrl+Shift+B)');
  assert.equal($('status-info').textContent, 'タブバーを隠しました（Ctrl+Tab でタブ切替、Ctrl+Shift+B で再表示）');
  window.toggleTabbar();
  assert.equal($('tabbar').classList.contains('hidden'), false);
  assert.equal($('btn-tabbar').title, 'タブバー（タブグループの行）を隠す (Ctrl+Shift+B)');
});

// What the bar shows, element by element, with everything the style sheet, the hover tips and the
// drag code read.
function barPicture(bar) {
  const picture = (element) => ({
    tag: element.tagName,
    cls: [...element.classList].sort().join(' '),
    data: { ...element.dataset },
    title: element.title,
    style: element.getAttribute('style') || '',
    text: element.children.length === 0 ? element.textContent : null,
    children: Array.from(element.children, picture),
  });
  return Array.from(bar.children, picture);
}

// Run with folder colours on and off: with them off (or all tabs in one folder) a renamed or
// closed tab changes no colour, and the bar must see the change in the tabs themselves.
test('redraws change only what differs, and show the same bar as a draw from nothing', async (t) => {
  const { window, $ } = await openTabPage(t);
  for (const colours of [true, false]) {
    window.TovraTheme.setSetting('tabFolderColors', colours);
    const ws = workspaceWith(window, ['/d/a.md', '/e/b.md', ['/d/c.md', 'g'], ['/d/d.md', 'g'], '/e/e.md', '/d/f.md'], {
      groups: [{ id: 'g', name: 'G', color: '#188038', collapsed: false }],
    });
    window.renderTabs();
    const bar = $('tabbar');
    const uid = (name) => ws.tabs.find((tab) => tab.path.endsWith('/' + name)).uid;
    const lastMember = () => ws.tabs.findLastIndex((tab) => tab.groupId === 'g');
    const steps = [
      ['activate another tab', () => { ws.active = 4; }],
      ['activate a member of the group', () => { ws.active = 3; }],
      ['mark a tab dirty', () => { ws.tabs[0].dirty = true; }],
      ['rename a file', () => { ws.tabs[1].path = '/e/renamed.md'; }],
      ['the same file seen as another kind', () => { ws.tabs[1].kind = 'txt'; }],
      ['rename the group', () => { ws.groups[0].name = 'H'; }],
      ['drag a tab between two members', () => window.dragMoveTab(uid('a.md'), uid('d.md'))],
      ['drag a member out past the group', () => window.dragMoveTab(uid('c.md'), uid('e.md'))],
      ['select two tabs', () => { window.TovraTabSel.toggle(uid('e.md')); window.TovraTabSel.toggle(uid('f.md')); }],
      ['select another tab instead of one', () => { window.TovraTabSel.toggle(uid('e.md')); window.TovraTabSel.toggle(uid('renamed.md')); }],
      ['recolour the group', () => { ws.groups[0].color = '#d93025'; }],
      ['collapse it', () => { ws.groups[0].collapsed = true; }],
      ['activate while it is collapsed', () => { ws.active = ws.tabs.findIndex((tab) => tab.groupId == null); }],
      ['expand it again', () => { ws.groups[0].collapsed = false; }],
      ['join the group from the far end', () => window.addTabsToGroup([uid('f.md')], 'g')],
      ['activate the tab that just joined', () => { ws.active = ws.tabs.findIndex((tab) => tab.uid === uid('f.md')); }],
      ['its last member leaves the group where it stands', () => window.removeTabFromGroup(lastMember())],
      ['ungroup', () => window.ungroup('g')],
      ['folder colours switched over', () => window.TovraTheme.setSetting('tabFolderColors', !colours)],
      ['activate then', () => { ws.active = 0; }],
      ['and back', () => window.TovraTheme.setSetting('tabFolderColors', colours)],
      ['close a tab', () => { ws.tabs.splice(2, 1); }],
      ['close the last tab', () => { ws.tabs.pop(); }],
      ['all tabs from one folder', () => { ws.tabs = ws.tabs.filter((tab) => tab.path.startsWith('/d/')); ws.active = 0; }],
      ['rename one of them', () => { ws.tabs[0].path = '/d/z.md'; }],
    ];
    for (const [step, change] of steps) {
      const what = (colours ? 'colours on: ' : 'colours off: ') + step;
      change();
      window.renderTabs();
      const drawn = barPicture(bar);
      const order = [...window.TovraTabSel.tabs()];
      // Forget every element and draw the bar again from the model alone.
      window.eval('drawnTabs.clear(); drawnGroups.clear(); drawnFrom = null;');
      bar.replaceChildren();
      window.renderTabs();
      assert.deepEqual(drawn, barPicture(bar), what);
      assert.deepEqual([...window.TovraTabSel.tabs()], order, what + ': the selection');
    }
  }
});

test('activating keeps every element; dragging a tab moves that one element only', async (t) => {
  const { window, $ } = await openTabPage(t);
  const paths = Array.from({ length: 12 }, (_, i) => '/d/' + i + '.md');
  const ws = workspaceWith(window, paths);
  window.renderTabs();
  const bar = $('tabbar');
  const before = [...bar.querySelectorAll('.tab')];
  const added = [];
  const observer = new window.MutationObserver((records) => {
    for (const record of records) added.push(...record.addedNodes);
  });
  observer.observe(bar, { childList: true, subtree: true });
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  // With hundreds of tabs open a switch must not walk them all: only the tabs whose active state
  // changed are drawn again.
  const redrawn = [];
  const updateFileTab = window.updateFileTab;
  window.updateFileTab = (entry, ...rest) => {
    redrawn.push(entry.tab.path);
    return updateFileTab(entry, ...rest);
  };
  await window.activateTab(9);
  await settle();
  window.updateFileTab = updateFileTab;
  assert.deepEqual(redrawn, ['/d/0.md', '/d/9.md'], 'the tabs that left and took the active state');
  assert.equal(added.length, 0, 'no element put in again');
  assert.deepEqual([...bar.querySelectorAll('.tab')], before, 'the same elements');
  assert.deepEqual(Array.from(bar.querySelectorAll('.tab.active'), (el) => el.dataset.index), ['9']);

  // A tab object replaced by an equal one gets an element of its own: the old one's click would
  // look for the object that left.
  ws.tabs[4] = { ...ws.tabs[4] };
  window.renderTabs();
  bar.querySelectorAll('.tab')[4].click();
  await settle();
  assert.equal(ws.active, 4, 'a click on the new element activates it');
  added.length = 0;

  window.dragMoveTab(ws.tabs[1].uid, ws.tabs[10].uid);
  await settle();
  observer.disconnect();
  assert.deepEqual(added, [before[1]], 'one element moved');
  assert.deepEqual(names(ws.tabs).slice(8), ['9.md', '10.md', '1.md', '11.md']);
  assert.deepEqual(Array.from(bar.querySelectorAll('.tab'), (el) => el.dataset.path), ws.tabs.map((tab) => tab.path));
});

// Runs the page's animation frames and timers until `done()` holds, or gives up after `turns`.
async function untilDrawn(window, done, turns = 200) {
  for (let i = 0; i < turns && !done(); i++) {
    await new Promise((resolve) => window.requestAnimationFrame(() => window.setTimeout(resolve, 0)));
  }
  return done();
}

test('a restored window of thousands of tabs draws its bar a batch at a time, every tab in the end', async (t) => {
  const count = 1200;
  const { window, $, fake } = await openTabPage(t, { commands: { read_md: 'text' } });
  const tabs = Array.from({ length: count }, (_, i) => ({ path: `/d/f${i % 7}/${i}.md`, groupId: i >= 20 && i < 30 ? 'g' : null }));
  await window.TovraSession.applySnapshot({
    v: 1,
    activeWs: 0,
    workspaces: [{ rootDir: '/d', active: 900, groups: [{ id: 'g', name: 'G', color: '#188038', collapsed: false }], tabs }],
  });
  const bar = $('tabbar');
  const drawnPaths = () => Array.from(bar.querySelectorAll('.tab'), (el) => el.dataset.path);
  const first = drawnPaths();
  assert.ok(first.length > 0 && first.length <= count / 2, `${first.length} tabs drawn at once`);
  assert.deepEqual(first, tabs.slice(0, first.length).map((tab) => tab.path), 'the first tabs, in bar order');
  assert.equal(bar.querySelector('.tab-group-box').querySelectorAll('.tab').length, 10, 'the group with its members');

  assert.ok(await untilDrawn(window, () => drawnPaths().length === count), 'the rest arrives');
  assert.deepEqual(drawnPaths(), tabs.map((tab) => tab.path));
  assert.deepEqual(Array.from(bar.querySelectorAll('.tab.active'), (el) => el.dataset.path), [tabs[900].path]);
  assert.equal(fake.callsOf('read_md').length, 1, 'only the shown tab was read');
  assert.equal(window.state.tabs.filter((tab) => !tab.lazy).length, 1);

  // The bar drawn in batches is the bar a single draw from nothing gives.
  const batched = barPicture(bar);
  window.eval('drawnTabs.clear(); drawnGroups.clear(); drawnFrom = null;');
  bar.replaceChildren();
  assert.ok(await untilDrawn(window, () => { window.renderTabs(); return drawnPaths().length === count; }));
  assert.deepEqual(barPicture(bar), batched);
});

test('clicks on the bar reach the tab or group heading under them', async (t) => {
  const { window, $ } = await openTabPage(t);
  const ws = workspaceWith(window, ['/d/a.md', ['/d/b.md', 'g'], ['/d/c.md', 'g'], '/d/d.md', '/d/e.md'], {
    groups: [{ id: 'g', name: 'G', color: '#188038', collapsed: false }],
  });
  await window.activateTab(0);
  const menus = [];
  window.showContextMenu = (items) => { menus.push(items.map((item) => item.label).filter(Boolean)); };
  const bar = $('tabbar');
  const tabEl = (name) => [...bar.querySelectorAll('.tab')].find((el) => el.dataset.path.endsWith('/' + name));
  const fire = (element, type, init = {}) => {
    const event = new window.MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    element.dispatchEvent(event);
    return event;
  };
  const settleAll = () => new Promise((resolve) => setTimeout(resolve, 10));

  fire(tabEl('d.md').querySelector('.tab-label'), 'click');
  await settleAll();
  assert.equal(window.activeTab().path, '/d/d.md', 'a click on the label activates');
  fire(tabEl('a.md').querySelector('.tab-close'), 'click');
  await settleAll();
  assert.deepEqual(names(ws.tabs), ['b.md', 'c.md', 'd.md', 'e.md'], 'the close button closes its own tab');
  assert.equal(window.activeTab().path, '/d/d.md', 'and activates nothing else');
  const middle = fire(tabEl('e.md'), 'auxclick', { button: 1 });
  await settleAll();
  assert.equal(middle.defaultPrevented, true);
  assert.deepEqual(names(ws.tabs), ['b.md', 'c.md', 'd.md'], 'a middle click closes');
  assert.equal(fire(tabEl('d.md'), 'auxclick', { button: 2 }).defaultPrevented, false, 'other buttons are left alone');
  assert.equal(fire(tabEl('c.md'), 'contextmenu').defaultPrevented, true);
  await settleAll();
  assert.ok(menus.at(-1).includes('グループから外す'), 'the menu of the tab right-clicked');
  fire(bar.querySelector('.tab-group'), 'contextmenu');
  await settleAll();
  assert.ok(menus.at(-1).includes('グループを解除'), 'the group menu on its heading');
  fire(bar.querySelector('.tab-group-name'), 'click');
  assert.equal(ws.groups[0].collapsed, true, 'a click on the heading collapses');
  assert.equal(bar.querySelectorAll('.tab').length, 1);
  fire(bar.querySelector('.tab-group'), 'auxclick', { button: 1 });
  await settleAll();
  assert.deepEqual(names(ws.tabs), ['d.md'], 'a middle click on the heading closes the group');
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith, names } = require('./helpers/tab-page');
const { rejectWith } = require('./helpers/fake-invoke');

const settle = () => new Promise((resolve) => setImmediate(resolve));

function sentTab(path, fields = {}) {
  return { path, kind: 'md', dirty: false, editing: false, scroll: 0, groupId: null, content: null, savedContent: null, ...fields };
}

test('merging an incoming tab into the open tab of the same file', async (t) => {
  const { window } = await openTabPage(t);
  const { mergeIncoming } = window.TovraWindowing;
  const cases = [
    ['clean incoming changes nothing', { dirty: false, content: 'mine' }, sentTab('/a.md'), 'unchanged', 'mine', false],
    ['dirty incoming into a clean tab: taken', { dirty: false, content: 'disk' }, sentTab('/a.md', { dirty: true, content: 'theirs', savedContent: 'disk' }), 'taken', 'theirs', true],
    ['both dirty, same text: taken', { dirty: true, content: 'same' }, sentTab('/a.md', { dirty: true, content: 'same' }), 'taken', 'same', true],
    ['both dirty, different texts: the open tab keeps its own', { dirty: true, content: 'mine' }, sentTab('/a.md', { dirty: true, content: 'theirs' }), 'conflict', 'mine', true],
    ['a lazy clean tab takes the text and is no longer lazy', { dirty: false, content: '', lazy: true }, sentTab('/a.md', { dirty: true, content: 'theirs' }), 'taken', 'theirs', true],
  ];
  for (const [what, open, sent, outcome, content, dirty] of cases) {
    const tab = { path: '/a.md', savedContent: 'disk', editing: false, lazy: false, ...open };
    assert.equal(mergeIncoming(tab, sent), outcome, what);
    assert.equal(tab.content, content, what + ': text');
    assert.equal(tab.dirty, dirty, what + ': dirty');
    if (outcome === 'taken') assert.equal(tab.lazy, false, what + ': lazy');
  }
});

test('a conflicting edit goes back to the window that sent it', async (t) => {
  const { window, fake } = await openTabPage(t, { label: 'win-2', commands: { send_tab_to_window: null } });
  const ws = workspaceWith(window, ['/d/a.md'], { rootDir: '/d' });
  ws.tabs[0].dirty = true;
  ws.tabs[0].content = 'mine';
  window.editor.value = 'mine';
  const theirs = sentTab('/d/a.md', { dirty: true, content: 'theirs', savedContent: 'disk' });
  await window.TovraWindowing.adoptPayload({ type: 'file-tab', tab: theirs, from: 'main' });
  assert.equal(ws.tabs.length, 1);
  assert.equal(ws.tabs[0].content, 'mine', 'the receiver keeps its own text');
  const back = fake.callsOf('send_tab_to_window');
  assert.equal(back.length, 1);
  assert.equal(back[0].label, 'main');
  assert.equal(back[0].payload.type, 'file-tabs');
  assert.equal(back[0].payload.tabs[0].content, 'theirs', 'the sender gets its edit back');
  assert.equal('from' in back[0].payload, false, 'a returned edit is not bounced again');
});

test('a conflicting edit whose sender has gone opens in a window of its own', async (t) => {
  const { window, fake } = await openTabPage(t, {
    commands: { send_tab_to_window: rejectWith('ウィンドウが見つかりません: win-9'), open_secondary_window: 'win-10' },
  });
  const ws = workspaceWith(window, ['/d/a.md'], { rootDir: '/d' });
  ws.tabs[0].dirty = true;
  ws.tabs[0].content = 'mine';
  window.editor.value = 'mine';
  await window.TovraWindowing.adoptPayload({ type: 'file-tabs', tabs: [sentTab('/d/a.md', { dirty: true, content: 'theirs' })], groups: [], from: 'win-9' });
  const opened = fake.callsOf('open_secondary_window');
  assert.equal(opened.length, 1);
  assert.equal(opened[0].payload.type, 'adopt');
  assert.equal(opened[0].payload.payload.tabs[0].content, 'theirs');
});

test('adopting tabs: groups travel along, unknown group ids are dropped, only the last tab is read', async (t) => {
  const { window, fake } = await openTabPage(t, { commands: { read_md: 'text' } });
  await window.TovraWindowing.adoptPayload({
    type: 'file-tabs',
    tabs: [sentTab('/d/a.md', { groupId: 'g-9' }), sentTab('/d/b.md', { groupId: 'g-9' }), sentTab('/d/c.md', { groupId: 'nowhere' })],
    groups: [{ id: 'g-9', name: 'G', color: '#d93025', collapsed: true }],
  });
  const { state } = window;
  assert.deepEqual(names(state.tabs), ['a.md', 'b.md', 'c.md']);
  assert.equal(JSON.stringify(state.groups), JSON.stringify([{ id: 'g-9', name: 'G', color: '#d93025', collapsed: true }]));
  assert.equal(state.tabs[2].groupId, undefined, 'a group id the receiver does not know is dropped');
  assert.deepEqual(Array.from(state.tabs, (tab) => tab.lazy), [true, true, false]);
  assert.equal(fake.callsOf('read_md').length, 1);
  assert.equal(state.rootDir, '/d', 'the sidebar is rooted at the first tab\'s folder');
});

test('moving a tab by menu: removed only after the native side took it', async (t) => {
  let refuse = true;
  const { window, $ } = await openTabPage(t, {
    commands: { send_tab_to_window: () => (refuse ? rejectWith('ウィンドウが見つかりません: win-2') : null) },
  });
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md'], { rootDir: '/d' });
  ws.tabs[1].dirty = true;
  ws.tabs[1].content = 'edited';
  assert.equal(await window.TovraWindowing.sendTabToWindow('win-2', ws.tabs[1]), false);
  assert.equal(ws.tabs.length, 2, 'a failed move keeps the tab');
  assert.ok($('toasts').textContent.includes('移動に失敗しました: ウィンドウが見つかりません: win-2'));
  refuse = false;
  assert.equal(await window.TovraWindowing.sendTabToWindow('win-2', ws.tabs[1]), true);
  assert.deepEqual(names(ws.tabs), ['a.md']);
});

test('an emptied additional window drops its snapshot and closes; main stays', async (t) => {
  for (const [label, closes] of [['win-3', true], ['main', false]]) {
    const page = await openTabPage(t, { label, commands: { open_secondary_window: 'win-7', session_remove: null } });
    // Its sidebar was rooted at the tab's folder when the tab arrived; that alone does not keep it.
    const ws = workspaceWith(page.window, ['/d/a.md'], { rootDir: '/d' });
    await page.window.TovraWindowing.detachTabToNewWindow(ws.tabs[0]);
    assert.equal(Boolean(page.closed), closes, label);
    assert.deepEqual(page.fake.callsOf('session_remove'), closes ? [{ label }] : [], label);
  }
});

test('a hand-over sent while the window is still starting is adopted after its init', async (t) => {
  let answerInit;
  const listeners = {};
  const page = await openTabPage(t, {
    label: 'win-5',
    listeners,
    commands: {
      take_window_init: () => {
        // Another window sends a tab just as this one asks for its init.
        listeners['tovra2://adopt-tab']({ payload: { type: 'file-tab', tab: sentTab('/d/late.md') } });
        return new Promise((resolve) => { answerInit = resolve; });
      },
      read_md: 'text',
      stat_path: { exists: true, is_dir: false, size: 4, modified: 1 },
    },
  });
  assert.equal(typeof answerInit, 'function', 'the subscription stood before the init was asked for');
  answerInit({ type: 'open', path: '/d/first.md' });
  for (let i = 0; i < 20; i++) await settle();
  assert.deepEqual(names(page.window.state.tabs), ['first.md', 'late.md']);
});

test('launch strings, titles and anchors', async (t) => {
  const { window } = await openTabPage(t);
  const { splitLaunchString, titleFor, findAnchorTarget } = window.TovraWindowing;
  const splits = [
    ['/d/a.md', { path: '/d/a.md', anchor: '' }],
    ['/d/a.md\n#見出し 1', { path: '/d/a.md', anchor: '見出し 1' }],
    ['/d/x#y.md\n#a\n#b', { path: '/d/x#y.md', anchor: 'a\n#b' }],
  ];
  for (const [value, want] of splits) assert.deepEqual({ ...splitLaunchString(value) }, want, value);
  const titles = [
    ['a tab', { path: '/d/a.md' }, '/d', 'a.md — Tovra2'],
    ['a root only', null, '/d/proj', 'proj — Tovra2'],
    ['nothing', null, null, 'Tovra2'],
  ];
  for (const [what, tab, rootDir, want] of titles) assert.equal(titleFor(tab, rootDir), want, what);
  window.viewer.innerHTML = '<h2 id="intro">Intro</h2><details><h3>  Deep\n  heading </h3></details>';
  assert.equal(findAnchorTarget('intro').id, 'intro');
  assert.equal(findAnchorTarget('Deep heading').tagName, 'H3');
  assert.equal(findAnchorTarget('missing'), null);
});

test('a native hand-over is adopted once and confirmed only when everything was taken', async (t) => {
  const listeners = {};
  const waiting = { id: 4, payload: { type: 'file-tab', tab: sentTab('/d/queued.md') } };
  let answerWaiting;
  const page = await openTabPage(t, {
    listeners,
    commands: { take_adopt_tabs: () => new Promise((resolve) => { answerWaiting = resolve; }), ack_adopt_tab: true, read_md: 'text' },
  });
  answerWaiting([waiting]);
  for (let i = 0; i < 10; i++) await settle();
  const adopt = listeners['tovra2://adopt-tab'];
  adopt({ payload: waiting });
  adopt({ payload: { id: 5, payload: { type: 'file-tabs', tabs: [sentTab('/d/ok.md'), { path: 42 }], groups: [] } } });
  for (let i = 0; i < 10; i++) await settle();
  assert.deepEqual(names(page.window.state.tabs), ['queued.md', 'ok.md']);
  assert.deepEqual(page.fake.callsOf('ack_adopt_tab'), [{ id: 4 }], 'taken once; a half-failed hand-over is not confirmed');
});

test('an edit handed back while its tab is still leaving keeps that tab here', async (t) => {
  const listeners = {};
  let finishSend;
  const page = await openTabPage(t, {
    label: 'win-2',
    listeners,
    commands: { send_tab_to_window: () => new Promise((resolve) => { finishSend = resolve; }), ack_adopt_tab: true },
  });
  const { window } = page;
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md'], { rootDir: '/d' });
  Object.assign(ws.tabs[1], { dirty: true, content: 'mine' });
  const sending = window.TovraWindowing.sendTabToWindow('main', ws.tabs[1]);
  await settle();
  // The receiver held its own edit of b.md and hands this one back before the send has answered.
  listeners['tovra2://adopt-tab']({ payload: { id: 1, payload: { type: 'file-tabs', tabs: [sentTab('/d/b.md', { dirty: true, content: 'mine' })], groups: [] } } });
  for (let i = 0; i < 10; i++) await settle();
  finishSend(null);
  assert.equal(await sending, true);
  assert.deepEqual(names(ws.tabs), ['a.md', 'b.md']);
  assert.equal(ws.tabs[1].content, 'mine');
});

test('a drop outside the window: tabs leave only once placed, and an edit handed back meanwhile stays', async (t) => {
  const listeners = {};
  let answerDrop;
  const page = await openTabPage(t, {
    label: 'win-2',
    listeners,
    commands: { drop_tab_at_cursor: () => new Promise((resolve) => { answerDrop = resolve; }), ack_adopt_tab: true, session_remove: null },
  });
  const { window, $ } = page;
  const ws = workspaceWith(window, ['/d/a.md', '/d/b.md', '/d/c.md'], { rootDir: '/d' });
  Object.assign(ws.tabs[1], { dirty: true, content: 'mine' });
  const answers = [
    ['over its own window', { action: 'none', label: 'win-2' }, ['a.md', 'b.md', 'c.md'], 'none'],
    ['refused', rejectWith('座標を読めません'), ['a.md', 'b.md', 'c.md'], null],
  ];
  for (const [what, answer, left, action] of answers) {
    const dropping = window.TovraWindowing.dropTabsAtCursor([ws.tabs[1], ws.tabs[2]]);
    await settle();
    answerDrop(answer);
    assert.equal(await dropping, action, what);
    assert.deepEqual(names(ws.tabs), left, what);
  }
  assert.ok($('toasts').textContent.includes('タブの切り離しに失敗しました: 座標を読めません'));

  // The receiving window held its own edit of b.md and hands this one back before the drop answers.
  const dropping = window.TovraWindowing.dropTabsAtCursor([ws.tabs[1], ws.tabs[2]]);
  await settle();
  listeners['tovra2://adopt-tab']({ payload: { id: 1, payload: { type: 'file-tabs', tabs: [sentTab('/d/b.md', { dirty: true, content: 'mine' })], groups: [] } } });
  for (let i = 0; i < 10; i++) await settle();
  answerDrop({ action: 'transferred', label: 'main' });
  assert.equal(await dropping, 'transferred');
  assert.deepEqual(names(ws.tabs), ['a.md', 'b.md'], 'c.md left; b.md holds the edit handed back');
  assert.equal(ws.tabs[1].content, 'mine');

  // A whole project dropped out, with the same hand-back: the project stays here with that tab only.
  const project = window.TovraWindowing.dropWorkspaceAtCursor(ws);
  await settle();
  listeners['tovra2://adopt-tab']({ payload: { id: 2, payload: { type: 'file-tabs', tabs: [sentTab('/d/b.md', { dirty: true, content: 'mine' })], groups: [] } } });
  for (let i = 0; i < 10; i++) await settle();
  answerDrop({ action: 'detached', label: 'win-3' });
  assert.equal(await project, 'detached');
  assert.deepEqual(names(window.state.workspaces.flatMap((w) => w.tabs)), ['b.md']);
  assert.equal(page.fake.callsOf('drop_tab_at_cursor')[3].payload.type, 'workspace');
  assert.equal(Boolean(page.closed), false, 'the window still holds the edit');
});

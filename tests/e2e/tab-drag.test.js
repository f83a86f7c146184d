'use strict';
// A user drags tabs with the mouse through the X server: a small wobble is still a click, a drag
// reorders the bar as it goes, a release back over its own window changes nothing and one over the
// desktop tears the tab off into a new window. Ctrl+Shift+T brings back a closed tab.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool, xdotool, tipWindows } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');

const skip = missingBinary() || missingXdotool();
const NAMES = ['one.md', 'two.md', 'three.md', 'four.md'];

let program;
let hands;
let session;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      for (const name of NAMES) testEnv.writeDoc(name, '# ' + name + '\n');
      return [];
    },
  });
  session = program.session;
  for (const name of NAMES) await session.evaluate('loadFile(arguments[0], { newTab: true })', [program.testEnv.doc(name)]);
  hands = await realInput(program.testEnv.env, session);
});
after(async () => { if (program) await program.close(); });

const page = (script, args) => session.execute(script, args);
const order = () => page("return state.tabs.map((t) => t.path.split('/').pop() + (t.groupId ? '@' + findGroup(t.groupId).name : ''))");
const x = (args) => xdotool(program.testEnv.env, args);

// The screen point of the middle of an element of the page.
async function screenPoint(selector) {
  const box = await page(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [selector]);
  return { x: Math.round(hands.window.x + box.x), y: Math.round(hands.window.y + box.y) };
}

// Press, move in small steps as a hand does, release.
async function drag(from, to, { steps = 8 } = {}) {
  await x(['mousemove', '--sync', String(from.x), String(from.y)]);
  await x(['mousedown', '1']);
  await sleep(100);
  for (let i = 1; i <= steps; i++) {
    const px = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const py = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await x(['mousemove', '--sync', String(px), String(py)]);
    await sleep(60);
  }
  await x(['mouseup', '1']);
  await sleep(300);
}

const tabSel = (name) => `#tabbar .tab[data-path$="/${name}"]`;

test('a 5 px wobble is a click; from 6 px on the tab is dragged and the bar reorders live', { skip }, async () => {
  await page('activateTab(0)');
  const two = await screenPoint(tabSel('two.md'));
  await drag(two, { x: two.x + 5, y: two.y }, { steps: 5 });
  assert.deepEqual(await order(), NAMES, 'nothing moved');
  assert.equal(await page('return activeTab().path.split("/").pop()'), 'two.md', 'the click went through');

  const four = await screenPoint(tabSel('four.md'));
  await x(['mousemove', '--sync', String(two.x), String(two.y)]);
  await x(['mousedown', '1']);
  await x(['mousemove', '--sync', String(two.x + 6), String(two.y)]);
  await waitFor(() => page('return document.body.classList.contains("tab-dragging") && !!document.querySelector(".tab-ghost")'),
    { what: 'the drag started at 6 px' });
  for (let i = 1; i <= 8; i++) {
    await x(['mousemove', '--sync', String(Math.round(two.x + ((four.x - two.x) * i) / 8)), String(two.y)]);
    await sleep(60);
  }
  await waitFor(async () => (await order()).join() === 'one.md,three.md,four.md,two.md', { what: 'live reorder before the release' });
  await x(['mouseup', '1']);
  await sleep(300);
  assert.equal(await page('return document.querySelectorAll(".tab-ghost, .tab.dragging").length'), 0, 'the visuals are gone');
  assert.equal(await page('return activeTab().path.split("/").pop()'), 'two.md', 'the release did not activate another tab');
});

test('a dragged tab selects no text on its way, its ghost shows one icon and no tip comes up over it', { skip }, async () => {
  await page('activateTab(0); getSelection().removeAllRanges()');
  const one = await screenPoint(tabSel('one.md'));
  const four = await screenPoint(tabSel('four.md'));
  await x(['mousemove', '--sync', String(one.x), String(one.y)]);
  await x(['mousedown', '1']);
  for (let i = 1; i <= 10; i++) {
    await x(['mousemove', '--sync', String(Math.round(one.x + ((four.x - one.x) * i) / 10)), String(one.y + 2)]);
    await sleep(60);
  }
  const during = await page(`return {
    ghost: document.querySelector('.tab-ghost-label') && document.querySelector('.tab-ghost-label').textContent,
    selected: String(getSelection()),
  }`);
  // The hand rests on the way, over another tab: the desktop's tip would come up over the ghost.
  await x(['mousemove', '--sync', String(four.x - 3), String(one.y + 3)]);
  await sleep(1500);
  during.tips = (await tipWindows(program.testEnv.env, hands.window.id)).length;
  await x(['mouseup', '1']);
  await sleep(300);
  assert.deepEqual(during, { ghost: '📄 one.md', selected: '', tips: 0 });
  assert.ok(await page("return [...document.querySelectorAll('#tabbar .tab')].every((t) => t.title)"), 'the tabs have their titles again');
  assert.equal(await page('return String(getSelection())'), '', 'nothing selected after the drop');
  await page(`const pick = (name) => state.tabs.find((t) => t.path.endsWith('/' + name));
    state.ws.tabs = ${JSON.stringify(NAMES)}.map(pick);
    state.ws.active = 0;
    renderTabs();`);
});

test('Ctrl+Shift+T reopens the tab closed last', { skip }, async () => {
  await page('closeTab(state.tabs.findIndex((t) => t.path.endsWith("four.md")))');
  await waitFor(async () => !(await order()).some((n) => n.startsWith('four.md')), { what: 'four.md closed' });
  await page('document.activeElement && document.activeElement.blur()');
  await hands.focus();
  await hands.key('ctrl+shift+t');
  await waitFor(async () => (await order()).some((n) => n.startsWith('four.md')), { what: 'four.md back' });
});

test('a tab dragged onto a group heading ends as the group\'s last member, though the bar slides under the pointer', { skip }, async () => {
  await page(`const pick = (name) => state.tabs.find((t) => t.path.endsWith('/' + name));
    state.ws.tabs = ['one.md', 'three.md', 'two.md', 'four.md'].map(pick);
    state.ws.active = 1;
    addTabsToNewGroupNamed([pick('two.md'), pick('four.md')], 'G');`);
  assert.deepEqual(await order(), ['one.md', 'three.md', 'two.md@G', 'four.md@G']);
  const one = await screenPoint(tabSel('one.md'));
  const heading = await screenPoint('#tabbar .tab-group');
  // Across three.md, which slides left under the pointer, onto the heading, which slides left as
  // one.md joins behind the members.
  await drag(one, heading, { steps: 14 });
  assert.deepEqual(await order(), ['three.md', 'two.md@G', 'four.md@G', 'one.md@G']);
  assert.equal(await page('return document.querySelectorAll(".tab-ghost, .tab.dragging").length'), 0);
});

test('a tab dragged from the right onto a group heading joins the group, though the heading slid under it', { skip }, async () => {
  await page(`const pick = (name) => state.tabs.find((t) => t.path.endsWith('/' + name));
    for (const tab of state.tabs) tab.groupId = null;
    cleanupEmptyGroups();
    state.ws.tabs = ['one.md', 'two.md', 'three.md', 'four.md'].map(pick);
    state.ws.active = 0;
    addTabsToNewGroupNamed([pick('two.md')], 'H');
    window.__lastX = null;
    window.addEventListener('pointermove', (e) => { window.__lastX = e.clientX; }, true);`);
  assert.deepEqual(await order(), ['one.md', 'two.md@H', 'three.md', 'four.md']);
  const four = await screenPoint(tabSel('four.md'));
  await x(['mousemove', '--sync', String(four.x), String(four.y)]);
  await x(['mousedown', '1']);
  // Leftwards in small steps, each waited for until the page has seen it, across three.md and the
  // member, which puts four.md before the group and slides the heading right, under the hand: there
  // the hand stops and lets go.
  let onHeading = false;
  for (let px = four.x - 6; px > hands.window.x && !onHeading; px -= 6) {
    await x(['mousemove', '--sync', String(px), String(four.y)]);
    const clientX = px - hands.window.x;
    onHeading = await waitFor(() => page(`if (window.__lastX !== arguments[0]) return null;
      const r = document.querySelector('#tabbar .tab-group').getBoundingClientRect();
      const passed = state.tabs.findIndex((t) => t.path.endsWith('/four.md')) < state.tabs.findIndex((t) => t.path.endsWith('/two.md'));
      return { on: passed && arguments[0] >= r.left && arguments[0] <= r.right };`, [clientX]), { what: 'the move at ' + clientX });
    onHeading = onHeading.on;
  }
  await x(['mouseup', '1']);
  await sleep(300);
  assert.ok(onHeading, 'the heading came under the hand');
  assert.deepEqual(await order(), ['one.md', 'two.md@H', 'four.md@H', 'three.md']);
});

test('a tab released over the desktop opens in a new window; over its own window nothing happens', { skip }, async () => {
  const three = await screenPoint(tabSel('three.md'));
  // Back onto its own window, below the bar: the native side answers "none".
  await drag(three, { x: three.x, y: three.y + 300 });
  await sleep(500);
  assert.equal((await order()).length, 4, 'dropped on its own window: still here');
  assert.equal((await page('return tovraShell.invoke("list_windows")')).length, 1);

  // The program window does not fill the screen; the far corner is desktop.
  const win = hands.window;
  const outside = win.x + win.w + 40 < 1270 ? { x: 1270, y: 1010 } : { x: 5, y: 1010 };
  await drag(three, outside, { steps: 12 });
  await waitFor(async () => (await order()).length === 3, { timeout: 20000, what: 'the tab left this window' });
  const windows = await page('return tovraShell.invoke("list_windows")');
  assert.equal(windows.length, 2, 'a new window holds it');
  assert.ok(!(await order()).some((n) => n.startsWith('three.md')));
  assert.match(await page('return [...document.querySelectorAll("#toasts .toast")].map((t) => t.textContent).join("|")'),
    /タブを新しいウィンドウに切り離しました/);
});

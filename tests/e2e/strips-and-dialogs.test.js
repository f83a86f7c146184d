'use strict';
// Real clicks through the X server on strips that scroll sideways (the file tab bar, the
// project tab bar, a deep breadcrumb) and along the tree's edge; and the dialog box in the
// smallest window the program allows.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool, tipWindows } = require('./lib/xinput');
const { waitFor, sleep, settled } = require('./lib/wait');

const skip = missingBinary() || missingXdotool();
const TAB_COUNT = 11;

let program;
let session;
let hands;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      for (let i = 1; i <= TAB_COUNT; i++) testEnv.writeDoc(`a document named ${i}.md`, `# Document ${i}\n`);
      return [];
    },
  });
  session = program.session;
  hands = await realInput(program.testEnv.env, session);
});
after(async () => { if (program) await program.close(); });

const page = (script, args) => session.execute(script, args);
const tabNames = () => page('return state.tabs.map((t) => TovraPaths.basename(t.path))');

async function openAll() {
  for (let i = 1; i <= TAB_COUNT; i++) {
    await session.evaluate('loadFile(arguments[0], { newTab: true })', [program.testEnv.doc(`a document named ${i}.md`)]);
  }
}

test('at the default width: the settings menu ends under ⚙, "検索" and the feedback hint keep to one line', { skip }, async () => {
  await session.call('POST', '/window/rect', { width: 1020, height: 780 });
  await session.evaluate('navigateTo(arguments[0])', [program.testEnv.docs]).catch(() => {});
  await page("document.getElementById('btn-settings').click()");
  const menu = await page(`const m = document.getElementById('ctxmenu').getBoundingClientRect();
    const b = document.getElementById('btn-settings').getBoundingClientRect();
    return { gap: Math.round(b.right - m.right), below: m.top >= b.bottom }`);
  assert.deepEqual(menu, { gap: 0, below: true });
  await hands.key('Escape');
  // One line: a box no taller than the line's own height (the label or the text box's font).
  const lines = await page(`
    const oneLine = (el, text) => {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;white-space:nowrap;font:' + getComputedStyle(el).font;
      probe.textContent = text;
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      const style = getComputedStyle(el);
      return width <= el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.5;
    };
    if (document.getElementById('sidebar').classList.contains('hidden')) toggleSidebar();
    document.getElementById('btn-search-pane').click();
    document.getElementById('feedback-fab').click();
    const run = document.getElementById('gs-run');
    const text = document.getElementById('feedback-text');
    const result = { search: run.clientWidth > 0 && oneLine(run, run.textContent), hint: oneLine(text, text.placeholder) };
    document.getElementById('feedback-cancel').click();
    document.getElementById('gs-close').click();
    return result;`);
  assert.deepEqual(lines, { search: true, hint: true });
});

test('every part of a tab in an overflowing tab bar takes clicks: label, lower edge, "×"', { skip }, async () => {
  await session.call('POST', '/window/rect', { width: 1020, height: 780 });
  await openAll();
  assert.ok(await page("const bar = document.getElementById('tabbar'); return bar.scrollWidth > bar.clientWidth"), 'the bar overflows');
  const last = '#tabbar .tab:last-child';
  const rows = [
    // [where on the eleventh tab, 0 to 1 across and down]
    ['the middle of its label', { fx: 0.5, fy: 0.5 }],
    ['its lower edge', { fx: 0.3, fy: 0.9 }],
  ];
  for (const [where, at] of rows) {
    await page('activateTab(0)');
    await hands.click(last, at);
    assert.equal(await settled(() => page('return state.active'), TAB_COUNT - 1), TAB_COUNT - 1, where);
  }
  await hands.click(`${last} .tab-close`, { fx: 0.5, fy: 0.7 });
  assert.equal((await tabNames()).length, TAB_COUNT - 1, 'the "×" closed the tab');
  assert.ok(!(await tabNames()).includes(`a document named ${TAB_COUNT}.md`));
});

test('project tabs, a deep breadcrumb and the tree\'s right edge take clicks where they show', { skip }, async () => {
  const docs = program.testEnv.docs;
  // Enough project tabs to overflow, each on the docs folder.
  for (let i = 0; i < 9; i++) await session.evaluate('addWorkspace(arguments[0])', [docs]);
  await page('renderWsTabs()');
  assert.ok(await page("const bar = document.getElementById('wsbar'); return bar.scrollWidth > bar.clientWidth"), 'the project bar overflows');
  // Awaited: the switch draws the bar again when it ends, which would move the tab under a click
  // aimed meanwhile.
  await session.evaluate('activateWorkspace(0)');
  await hands.click('#wsbar .ws-tab:last-of-type', { fx: 0.4, fy: 0.85 });
  // The click reaches the page a moment after xdotool returns, later on a loaded machine.
  const last = await page('return state.workspaces.length - 1');
  assert.equal(await settled(() => page('return state.activeWs'), last), last, 'the last project tab');

  // A folder deep enough that the breadcrumb scrolls; its first crumbs go under the sidebar's edge.
  const deep = docs + '/' + Array.from({ length: 12 }, (_, i) => `folder level ${i + 1}`).join('/');
  require('node:fs').mkdirSync(deep, { recursive: true });
  await session.evaluate('navigateTo(arguments[0])', [deep]).catch(() => {});
  await waitFor(() => page("const p = document.getElementById('bc-path'); return p && p.scrollWidth > p.clientWidth"),
    { what: 'an overflowing breadcrumb' });
  const crumbs = await page("return document.querySelectorAll('#bc-path .bc-seg').length");
  await hands.click(`#bc-path .bc-seg:nth-of-type(${crumbs - 1})`, { fx: 0.5, fy: 0.9 });
  await waitFor(() => page('return state.rootDir && state.rootDir.endsWith("folder level 11")'), { what: 'the crumb opened its folder' });

  // A row of the tree, clicked near its right end.
  await session.evaluate('navigateTo(arguments[0])', [docs]).catch(() => {});
  await waitFor(() => page("return document.querySelectorAll('#tree .tree-item.is-file').length > 10"), { what: 'the tree filled' });
  const box = await page(`const row = [...document.querySelectorAll('#tree .tree-item.is-file')][4];
    const r = row.getBoundingClientRect(); const t = document.getElementById('tree').getBoundingClientRect();
    return { x: t.right - 6, y: r.top + r.height / 2, path: row.dataset.path }`);
  await hands.clickAt(box.x, box.y);
  await waitFor(() => page('return state.selection.has(arguments[0]) && state.selection.size === 1', [box.path]),
    { what: `the row ${box.path} chosen by a click at the tree's right edge` });
});

test('a dropdown\'s own button shows no tip over the menu it opened while the pointer rests on it', { skip }, async () => {
  await session.call('POST', '/window/rect', { width: 1020, height: 780 });
  const button = await page("const r = document.getElementById('btn-groups').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }");
  await hands.clickAt(button.x, button.y);
  await waitFor(() => page("return !document.getElementById('ctxmenu').classList.contains('hidden')"), { what: 'the menu open' });
  // A hand resting on the button moves a little; the desktop would then show the button's tip.
  await hands.move(button.x + 2, button.y + 1);
  await sleep(1500);
  const menu = await page("const r = document.getElementById('ctxmenu').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }");
  const at = { x: hands.window.x + menu.x, y: hands.window.y + menu.y, w: menu.w, h: menu.h };
  const over = (await tipWindows(program.testEnv.env, hands.window.id)).filter((t) => t.x < at.x + at.w && at.x < t.x + t.w && t.y < at.y + at.h && at.y < t.y + t.h);
  assert.deepEqual(over, [], 'no tip over the menu at ' + JSON.stringify(at));
  await hands.key('Escape');
  await waitFor(() => page("return document.getElementById('ctxmenu').classList.contains('hidden')"), { what: 'the menu closed' });
  assert.equal(await page("return document.getElementById('btn-groups').title"), '保存したタブグループを開く', 'the button has its title again');
});

test('in a 480x360 window the dialog box fits, scrolls inside and keeps its buttons in reach', { skip }, async () => {
  await session.call('POST', '/window/rect', { width: 480, height: 360 });
  await waitFor(() => page('return innerWidth <= 480 && innerHeight <= 360'), { what: 'the small window' });
  await page("document.getElementById('btn-settings').click()");
  await sleep(300);
  await page(`const item = [...document.querySelectorAll('#ctxmenu *')].find((e) => e.textContent.trim() === 'ショートカット一覧');
    item.click();`);
  await waitFor(() => page("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the shortcut list' });
  const seen = await page(`
    const box = document.getElementById('modal').getBoundingClientRect();
    const message = document.getElementById('modal-message');
    const ok = document.getElementById('modal-ok').getBoundingClientRect();
    // Where each wrapped line of the list breaks: the characters on either side of the break.
    const text = message.firstChild;
    const breaks = [];
    let lastTop = null;
    for (let i = 0; i < text.length; i++) {
      if (text.data[i] === '\\n') { lastTop = null; continue; }
      const range = document.createRange();
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const rect = range.getClientRects()[0];
      if (!rect) continue;
      if (lastTop !== null && rect.top > lastTop + 2) breaks.push(text.data.slice(i - 2, i + 1));
      lastTop = rect.top;
    }
    return {
      inside: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth,
      scrolls: message.scrollHeight > message.clientHeight,
      okInView: ok.bottom <= innerHeight && ok.top >= 0,
      breaks,
    };`);
  assert.equal(seen.inside, true, 'the box fits the window');
  assert.equal(seen.scrolls, true, 'the list scrolls inside the box');
  assert.equal(seen.okInView, true, 'the button is in view');
  assert.ok(seen.breaks.length > 0, 'some lines wrap at this width');
  for (const around of seen.breaks) assert.match(around, /\s/, `a line broke inside a word: "${around}"`);
  // The button answers a real click.
  await hands.click('#modal-ok');
  assert.equal(await page("return document.getElementById('modal-overlay').classList.contains('hidden')"), true);
});

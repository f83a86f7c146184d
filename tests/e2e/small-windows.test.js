'use strict';
// Small windows in the real engine: the file name beside the unsaved mark at the default width, the
// toolbar's overflow menu in a window of 480 by 360 pixels, and the window of all conversations 700
// pixels wide, where its list sits above its preview.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

async function resizeTo(session, width, height) {
  await session.call('POST', '/window/rect', { width, height });
  await waitFor(() => session.execute('return innerWidth === arguments[0] && innerHeight <= arguments[1]', [width, height]),
    { timeout: 15000, what: `the page at ${width} px` });
}

// What of the element is inside the window, and whether a click at its middle reaches it.
const REACHABLE = `
  const el = document.querySelector(arguments[0]);
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { inside: r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth, hit: Boolean(hit && el.contains(hit)) };`;

test('at the default width the file name keeps its room when the unsaved mark shows', { skip }, async () => {
  const { session, testEnv } = program;
  await resizeTo(session, 1020, 700);
  const file = testEnv.writeDoc('quarterly-report.md', '# Report\n');
  await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  const nameWidth = () => session.execute("return document.getElementById('filename').getBoundingClientRect().width");
  const clean = await nameWidth();
  await session.click(await session.findElement('#btn-toggle'));
  await session.execute(`const editor = document.getElementById('editor');
    editor.value += 'more';
    editor.dispatchEvent(new Event('input'));`);
  await waitFor(() => session.execute("return !document.getElementById('dirty').classList.contains('hidden')"), { what: 'the unsaved mark' });
  // The layout that makes room, by moving buttons into the overflow menu, runs at a later frame.
  const overflow = () => session.execute("const t = document.getElementById('toolbar'); return t.scrollWidth - t.clientWidth");
  await waitFor(async () => (await overflow()) <= 1, { timeout: 15000, what: 'the toolbar laid out again' });
  assert.ok((await nameWidth()) >= Math.min(clean, 60), `the name keeps its room: ${await nameWidth()} of ${clean} px`);
  await session.execute("document.getElementById('editor').value = '# Report\\n'; document.getElementById('editor').dispatchEvent(new Event('input'))");
  await session.click(await session.findElement('#btn-toggle'));
});

test('at 480 by 360 the overflow menu ends inside the window and its last button can be reached', { skip }, async () => {
  const { session } = program;
  await resizeTo(session, 480, 360);
  // The toolbar lays itself out at each size the window passes through: the menu is opened once
  // the row fits the final size (a menu open at the next layout closes).
  await waitFor(() => session.execute(`const t = document.getElementById('toolbar');
    return document.querySelector('#toolbar-more #btn-pin') !== null && t.scrollWidth - t.clientWidth <= 1`), { what: 'the pin in the menu, the row fitting' });
  await session.click(await session.findElement('#btn-more'));
  await waitFor(() => session.execute("return !document.getElementById('toolbar-more').classList.contains('hidden')"), { what: 'the menu open' });
  const menu = await session.execute("const r = document.getElementById('toolbar-more').getBoundingClientRect(); return { bottom: r.bottom, height: innerHeight }");
  assert.ok(menu.bottom <= menu.height, 'the menu ends inside the window: ' + JSON.stringify(menu));
  await session.execute("document.getElementById('btn-pin').scrollIntoView({ block: 'nearest' })");
  assert.deepEqual(await session.execute(REACHABLE, ['#btn-pin']), { inside: true, hit: true });
});

test('at 700 px wide the list of conversations sits above the preview, both inside the window and scrolling', { skip }, async () => {
  const { session } = program;
  await resizeTo(session, 700, 700);
  await session.execute(`
    const conv = (i) => ({
      id: 'c' + i, created: '2026-12-0' + (1 + (i % 9)) + 'T10:00:00Z', updated: '2026-12-' + String(10 + i) + 'T10:00:00Z',
      title: 'Question ' + i, owner: '/d/file' + i + '.md', sessionId: null, cwd: '/d', addDirs: [], quote: '', targets: [],
      thread: null,
      messages: Array.from({ length: 8 }, (_, k) => ({ role: k % 2 ? 'a' : 'q', text: 'line ' + k + ' of ' + i, model: '', effort: '', created: '' })),
    });
    TovraAskBrowser.open({
      list: Array.from({ length: 12 }, (_, i) => conv(i)), currentId: '', activePath: '',
      renderAnswer: TovraAskPaint.renderAnswer, onLinkClick: () => null, onContinue: () => {}, onDelete: async () => [],
    });`);
  await waitFor(() => session.execute("const d = document.getElementById('ask-browser'); return Boolean(d && d.open)"), { what: 'the window of conversations' });
  const shape = await session.execute(`
    const box = (sel) => document.querySelector('#ask-browser ' + sel).getBoundingClientRect();
    const list = document.querySelector('#ask-browser .ab-list');
    const rows = list.querySelectorAll('.ab-conv');
    rows[rows.length - 1].id = 'e2e-last-row';
    const before = list.scrollTop;
    list.scrollTop = list.scrollHeight;
    const d = box('.ab-body'), left = box('.ab-left'), right = box('.ab-right');
    return {
      listScrolls: list.scrollTop > before,
      listShare: Math.round((left.height / d.height) * 100),
      previewBelowList: right.top >= left.bottom - 1,
      previewInside: right.bottom <= d.bottom + 1 && d.bottom <= innerHeight,
    };`);
  assert.deepEqual(shape, { listScrolls: true, listShare: 45, previewBelowList: true, previewInside: true });
  assert.deepEqual(await session.execute(REACHABLE, ['#e2e-last-row']), { inside: true, hit: true },
    'the last row, scrolled to, takes a click');
  await session.execute("document.getElementById('ask-browser').close()");
});

test('the history list keeps its rows off its edges, and a closed window\'s date and time stay on one line', { skip }, async () => {
  const { session, testEnv } = program;
  await resizeTo(session, 700, 700);
  const at = new Date(2026, 11, 17, 13, 5).getTime();
  const snapshot = { workspaces: [{ rootDir: '/d', tabs: [{ path: '/d/a.md' }, { path: '/d/b.md' }], groups: [] }] };
  const config = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'recent.json'),
    JSON.stringify({ opens: [{ path: '/d/a.md', at }], closedTabs: [], closedWindows: [{ id: 'cw-1', at, snapshot }] }));
  await session.evaluate('TovraRecent.openView()');
  await waitFor(() => session.execute("return document.querySelector('#rv-body .rv-win-head .rv-time') !== null"), { what: 'the closed window listed' });
  const shape = await session.execute(`
    const box = document.querySelector('#recentview .rv-box').getBoundingClientRect();
    const row = document.querySelector('#rv-body .rv-row').getBoundingClientRect();
    const time = document.querySelector('#rv-body .rv-win-head .rv-time');
    const label = document.querySelector('#rv-body .rv-win-head .rv-win-label');
    return {
      time: time.textContent,
      oneLine: time.getBoundingClientRect().height <= label.getBoundingClientRect().height + 1,
      rowOffEdges: row.left - box.left >= 8 && box.right - row.right >= 8,
    };`);
  assert.deepEqual(shape, { time: '12/17 13:05', oneLine: true, rowOffEdges: true });
  await session.execute('TovraRecent.closeView()');
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, createStorage, pointer, setRect } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');
const UI = require('../../src/ui.js');

// Page timers run on node's mocked clock, so a test can step through a toast's life.
function mockedClockGlobals() {
  return {
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (id) => globalThis.clearTimeout(id),
    requestAnimationFrame: (fn) => globalThis.setTimeout(fn, 16),
  };
}

function loadUI(options = {}) {
  return loadPage(Object.assign({ scripts: ['paths.js', 'filetypes.js', 'ui.js'] }, options));
}

test('fmtSize and fmtDateTime', () => {
  const sizes = [
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [10239, '10.0 KB'], [10240, '10 KB'],
    [1048575, '1024 KB'], [1048576, '1.0 MB'], [5 * 1024 ** 4, '5.0 TB'], [2048 * 1024 ** 4, '2048 TB'],
    [NaN, '0 B'], ['12', '0 B'], [undefined, '0 B'],
  ];
  for (const [bytes, shown] of sizes) assert.equal(UI.fmtSize(bytes), shown, String(bytes));

  const at = new Date(2024, 0, 5, 7, 3, 59).getTime();
  for (const [ms, shown] of [[at, '2024-01-05 07:03'], [0, ''], [NaN, ''], ['1700000000000', '']]) {
    assert.equal(UI.fmtDateTime(ms), shown, String(ms));
  }
});

test('a toast fades in at the next frame, out after its duration, and is gone 250 ms later', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { window, document } = loadUI({ globals: mockedClockGlobals() });
  const box = document.getElementById('toasts');
  const cases = [
    { name: 'default duration', options: undefined, life: 2600 },
    { name: 'duration 0 is the default', options: { duration: 0 }, life: 2600 },
    { name: 'own duration, warning', options: { type: 'warn', duration: 5000 }, life: 5000, warn: true },
  ];
  for (const c of cases) {
    window.TovraUI.toast('保存しました', c.options);
    const notice = box.lastElementChild;
    assert.equal(notice.textContent, '保存しました', c.name);
    assert.equal(notice.classList.contains('warn'), Boolean(c.warn), c.name);
    assert.equal(notice.classList.contains('show'), false, c.name);
    t.mock.timers.tick(16);
    assert.equal(notice.classList.contains('show'), true, c.name);
    t.mock.timers.tick(c.life - 17);
    assert.equal(notice.classList.contains('show'), true, c.name);
    t.mock.timers.tick(1);
    assert.equal(notice.classList.contains('show'), false, c.name);
    t.mock.timers.tick(249);
    assert.equal(notice.isConnected, true, c.name);
    t.mock.timers.tick(1);
    assert.equal(notice.isConnected, false, c.name);
  }
});

test('a fourth toast removes the oldest at once; texts stay text', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { window, document } = loadUI({ globals: mockedClockGlobals() });
  const box = document.getElementById('toasts');
  for (const text of ['1', '2', '3', '<b>4</b>']) window.TovraUI.toast(text);
  assert.deepEqual([...box.children].map((n) => n.textContent), ['2', '3', '<b>4</b>']);
  assert.equal(box.querySelector('b'), null);
  t.mock.timers.tick(2600);
  t.mock.timers.tick(250);
  assert.equal(box.children.length, 0);
});

test('file facts: at once, then size and time; only the latest request is shown', async () => {
  const modified = new Date(2025, 4, 6, 9, 8).getTime();
  const answers = new Map();
  const { window, document } = loadUI({
    table: { stat_path: (args) => answers.get(args.path) },
  });
  const field = document.getElementById('status-meta');
  const md = { path: '/d/a.md', kind: 'md', content: '# 見出し\n本文\n' };
  const png = { path: '/d/b.png', kind: 'image', content: '' };

  const cases = [
    { name: 'text kind with its counts and stat', tab: md, stat: { exists: true, size: 1536, modified }, now: '📄 md · 9文字 / 3行', later: '📄 md · 9文字 / 3行 · 1.5 KB · 2025-05-06 09:08' },
    { name: 'no time when it is 0', tab: png, stat: { exists: true, size: 10, modified: 0 }, now: '🖼️ image', later: '🖼️ image · 10 B' },
    { name: 'a missing file gets no size', tab: png, stat: { exists: false, size: 0, modified: 0 }, now: '🖼️ image', later: '🖼️ image' },
    { name: 'a failed stat leaves the facts', tab: png, stat: rejectWith('no'), now: '🖼️ image', later: '🖼️ image' },
  ];
  for (const c of cases) {
    answers.set(c.tab.path, c.stat);
    const pending = window.TovraUI.updateFileMeta(c.tab);
    assert.equal(field.textContent, c.now, c.name);
    await pending;
    assert.equal(field.textContent, c.later, c.name);
  }

  const big = { path: '/d/big.csv', kind: 'csv', content: 'x'.repeat(12345) };
  answers.set(md.path, { exists: true, size: 1, modified: 0 });
  answers.set(big.path, { exists: true, size: 2048, modified: 0 });
  const first = window.TovraUI.updateFileMeta(md);
  const second = window.TovraUI.updateFileMeta(big);
  await Promise.all([first, second]);
  assert.equal(field.textContent, '📊 csv · 12,345文字 / 1行 · 2.0 KB');

  await window.TovraUI.updateFileMeta(null);
  assert.equal(field.textContent, '');
});

test('feedback button and panel placement stay inside the window', () => {
  const win = { width: 800, height: 600 };
  const fab = { width: 36, height: 36 };
  const places = [
    [{ x: 100, y: 100 }, fab, win, { x: 100, y: 100 }],
    [{ x: -50, y: 9999 }, fab, win, { x: 4, y: 560 }],
    [{ x: 9999, y: 0 }, { width: 0, height: 0 }, win, { x: 760, y: 4 }],
    [{ x: 50, y: 50 }, fab, { width: 30, height: 30 }, { x: 4, y: 4 }],
  ];
  for (const [pos, size, view, expected] of places) assert.deepEqual(UI.clampFabPosition(pos, size, view), expected);

  const rect = (left, top) => ({ left, top, right: left + 36, bottom: top + 36 });
  const panels = [
    ['above, right-aligned', rect(700, 500), { width: 300, height: 200 }, win, { left: 436, top: 292 }],
    ['not measured yet counts as 300 by 200', rect(700, 500), { width: 0, height: 0 }, win, { left: 436, top: 292 }],
    ['no room on the left: starts at the button', rect(100, 500), { width: 300, height: 200 }, win, { left: 100, top: 292 }],
    ['no room above: below the button', rect(700, 20), { width: 300, height: 200 }, win, { left: 436, top: 64 }],
    ['corner of a large window', rect(10, 10), { width: 300, height: 200 }, win, { left: 10, top: 54 }],
    ['cramped window: never nearer than 8 to top and left', rect(10, 10), { width: 300, height: 200 }, { width: 200, height: 150 }, { left: 8, top: 8 }],
  ];
  for (const [name, fabRect, size, view, expected] of panels) assert.deepEqual(UI.panelPlacement(fabRect, size, view), expected, name);
});

test('feedback: a 3-pixel drag is a click, a longer drag moves and saves, the click after it is swallowed', async () => {
  const storage = createStorage({ 'tovra2.feedbackFabPos': JSON.stringify({ x: 'bad', y: 1 }) });
  const { window, document } = loadUI({ storage });
  Object.assign(window, { innerWidth: 1000, innerHeight: 700 });
  window.TovraUI.init();
  const fab = document.getElementById('feedback-fab');
  const panel = document.getElementById('feedback-panel');
  assert.equal(fab.style.left, '', 'an unusable stored position keeps the style sheet place');
  setRect(fab, { left: 948, top: 624, width: 36, height: 36 });

  pointer(window, fab, 'pointerdown', { clientX: 960, clientY: 640 });
  pointer(window, fab, 'pointermove', { clientX: 963, clientY: 640 });
  pointer(window, fab, 'pointerup', { clientX: 963, clientY: 640 });
  fab.click();
  assert.equal(panel.classList.contains('hidden'), false, '3 px counts as a click');
  assert.equal(document.activeElement, document.getElementById('feedback-text'));
  assert.equal(storage.getItem('tovra2.feedbackFabPos'), JSON.stringify({ x: 'bad', y: 1 }));

  pointer(window, fab, 'pointerdown', { clientX: 960, clientY: 640 });
  pointer(window, fab, 'pointermove', { clientX: 900, clientY: 600 });
  assert.equal(fab.classList.contains('dragging'), true);
  pointer(window, fab, 'pointermove', { clientX: 5000, clientY: -100 });
  pointer(window, fab, 'pointerup', { clientX: 5000, clientY: -100 });
  fab.click();
  assert.equal(panel.classList.contains('hidden'), false, 'the click ending a drag does not toggle the panel');
  assert.deepEqual(JSON.parse(storage.getItem('tovra2.feedbackFabPos')), { x: 960, y: 4 });
  assert.equal(fab.style.left, '960px');
  fab.click();
  assert.equal(panel.classList.contains('hidden'), true, 'the next click toggles again');
});

test('feedback send: blanks do nothing; success clears and closes; failure keeps the text', async () => {
  let answer = '/cfg/feedback.md';
  const { window, document, fake } = loadUI({ table: { append_feedback: () => answer } });
  window.TovraUI.init();
  const panel = document.getElementById('feedback-panel');
  const text = document.getElementById('feedback-text');
  const send = document.getElementById('feedback-send');
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  document.getElementById('feedback-fab').click();

  text.value = '  \n\t ';
  send.click();
  await settle();
  assert.equal(fake.calls.length, 0);

  answer = rejectWith('Permission denied (os error 13)');
  text.value = '  遅い  ';
  send.click();
  await settle();
  assert.deepEqual(fake.callsOf('append_feedback'), [{ text: '遅い' }]);
  assert.equal(text.value, '  遅い  ');
  assert.equal(panel.classList.contains('hidden'), false);
  const warning = document.querySelector('#toasts .toast.warn');
  assert.equal(warning.textContent, '記録に失敗しました: Permission denied (os error 13)');

  answer = '/cfg/feedback.md';
  send.click();
  await settle();
  assert.equal(text.value, '');
  assert.equal(panel.classList.contains('hidden'), true);
  assert.equal(document.querySelector('#toasts').lastElementChild.textContent, 'フィードバックを記録しました');

  text.value = 'keep me';
  document.getElementById('feedback-fab').click();
  document.getElementById('feedback-cancel').click();
  assert.equal(panel.classList.contains('hidden'), true);
  assert.equal(text.value, 'keep me');
});

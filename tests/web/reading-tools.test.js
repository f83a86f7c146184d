'use strict';
// Image zoom arithmetic, figure and width stores, the assistant's targets and the body's right-click
// menus.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { CORE_SCRIPTS } = require('./helpers/load-script');
const { math } = require('../../src/imgzoom.js');

const near = (a, b) => Math.abs(a - b) < 1e-9;

test('zoom: largest scale and double-click target follow the photo, zooming out snaps to fit', () => {
  // A 4000 px photo shown at 800 px, and one shown at its natural size.
  assert.equal(math.maxScale(4000, 800), 10);
  assert.equal(math.dblTarget(4000, 800), 4);
  assert.equal(math.maxScale(800, 800), 8);
  assert.equal(math.dblTarget(800, 800), 2);
  assert.equal(math.maxScale(100000, 100), 32);
  assert.equal(math.maxScale(100, 0), 8);

  // Zooming out from just above 1 lands on fit, not on 1.004.
  const out = math.wheelZoom({ s: 1.02, x: 0.01, y: 0.01 }, 0.5, 0.5, math.wheelFactor(3, 0), 8);
  assert.deepEqual(out, { s: 1, x: 0, y: 0 });
  // Zooming in never passes the largest scale, but a larger current scale is not reduced.
  assert.equal(math.wheelZoom({ s: 1, x: 0, y: 0 }, 0, 0, 100, 10).s, 10);
  assert.equal(math.wheelZoom({ s: 12, x: 0, y: 0 }, 0, 0, 1.5, 10).s, 12);
  // The point under the pointer stays put.
  const at = math.zoomAt({ s: 1, x: 0, y: 0 }, 0.5, 0.5, 2, 8);
  assert.ok(near(at.x, 0.25) && near(at.y, 0.25));
  // Wheel units: pixels, lines, pages; small deltas count as a pinch.
  assert.ok(near(math.wheelFactor(100, 0), Math.exp(-0.15)));
  assert.ok(near(math.wheelFactor(10, 0), Math.exp(-0.1)));
  assert.ok(near(math.wheelFactor(5, 1), Math.exp(-80 * 0.0015)));
  assert.ok(near(math.wheelFactor(1, 2), Math.exp(-400 * 0.0015)));
});

test('zoom: panning stops at the image edges, and the transform matches the view', () => {
  const view = { s: 2, x: 0.25, y: 0.25 };
  assert.deepEqual(math.panBy(view, 10000, -10000, 400, 300), { s: 2, x: 0, y: 0.5 });
  assert.deepEqual(math.clampView({ s: 0.5, x: 3, y: -1 }), { s: 1, x: 0, y: 0 });
  assert.equal(math.transformOf({ s: 1, x: 0, y: 0 }), '');
  assert.equal(math.transformOf({ s: 3, x: 1 / 3, y: 0.123456789 }), 'translate(-100%, -37.037%) scale(3)');
});

const PAGE_SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js',
  '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'filetypes.js', 'ui.js', 'viewwidth.js',
  'figresize.js', 'theme.js', 'freeze-view.js', ...CORE_SCRIPTS,
];

async function openPage(text, { globals = {}, storage = {} } = {}) {
  const page = await loadPage(PAGE_SCRIPTS, {
    commands: { read_md: text, list_dir: [], stat_path: { exists: false }, open_in_explorer: null },
    globals: Object.assign({ setInterval: () => 0 }, globals),
    storage,
  });
  await page.window.loadFile('/d/doc.md');
  return page;
}

function rightClick(page, element) {
  const event = new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 });
  element.dispatchEvent(event);
  return [...page.$('ctxmenu').children].map((row) => (row.classList.contains('ctxmenu-sep') ? '—' : row.textContent));
}

const LOCATION = ['Claude Code に聞く（このファイル）', 'このファイルの場所を表示', 'タブバーでこのタブを表示', '保存場所を表示', 'パスをコピー'];

function fakes(log) {
  return {
    TovraAsk: { init() {}, follow() {}, askAbout: (a) => log.push(a) },
    TovraRead: { init() {}, onContentRerendered() {}, readFrom: () => {}, stop: () => {}, isActive: () => log.reading === true },
    TovraSplit: { currentPath: () => log.splitPath || null, init() {}, onMainRendered() {}, restore() {}, snapshot: () => null, reloadNotesIfSource() {} },
    addRegionComment: (el) => log.push('region ' + el.tagName),
  };
}

test('the body menu offers what applies where the user right-clicked', async () => {
  const log = [];
  const text = '# T\n\n![pic](pic.png)\n\nA paragraph of text.\n';
  const page = await openPage(text, {
    globals: fakes(log),
    storage: { 'tovra2.figSize.v1': JSON.stringify({ '/d/doc.md|img|/d/pic.png|0': { w: 120, h: 80 } }) },
  });
  const img = page.$('viewer').querySelector('img');
  assert.equal(img.style.width, '', 'sizes go on by animation frame');
  page.window.TovraFigResize.applyStored(false);
  assert.equal(img.style.width, '120px');
  assert.deepEqual(rightClick(page, img), [
    '範囲指定してコメントを追加', '画像を既定のアプリで開く', '図の大きさを元に戻す', '—',
    'ここに文を足す（あいまい編集）', '—', 'ここまでを固定表示する', '—', 'ここから読み上げる', '—', ...LOCATION,
  ]);

  const paragraph = page.$('viewer').querySelector('p:last-of-type');
  log.reading = true;
  assert.deepEqual(rightClick(page, paragraph), [
    'ここに文を足す（あいまい編集）', '—', 'ここまでを固定表示する', '—', 'ここから読み上げる', '読み上げを停止', '—', ...LOCATION,
  ]);

  // A selection in the body brings the comment and question items.
  const range = page.window.document.createRange();
  range.selectNodeContents(paragraph);
  page.window.getSelection().addRange(range);
  const withSelection = rightClick(page, paragraph);
  assert.deepEqual(withSelection.slice(0, 4), ['コメントを追加', 'Claude Code に聞く', 'この表現を直す（あいまい編集）', '—']);
  assert.ok(withSelection.includes('選択範囲から読み上げる'));
  // Which occurrence is selected is read from the text before it (in a long body, every part
  // above) once the comment is asked for, not at the right click.
  const reads = [];
  const read = page.window.textBeforePoint;
  page.window.textBeforePoint = (...args) => { reads.push(args); return read(...args); };
  const asked = [];
  page.window.addCommentWithData = (quote, occurrence) => asked.push([quote, occurrence]);
  rightClick(page, paragraph);
  assert.equal(reads.length, 0, 'nothing read at the right click');
  page.window.getSelection().removeAllRanges();
  [...page.$('ctxmenu').children].find((row) => row.textContent === 'コメントを追加').click();
  assert.equal(asked.length, 1);
  assert.deepEqual([asked[0][0], await asked[0][1]], ['A paragraph of text.', 0]);
  assert.equal(reads.length, 1);

  // An old version: no region comment, the image still opens.
  page.window.activeTab().versionView = { content: text };
  assert.deepEqual(rightClick(page, img).slice(0, 3), ['画像を既定のアプリで開く', '図の大きさを元に戻す', '—']);
  page.window.activeTab().versionView = null;

  // Resetting forgets the stored size.
  const reset = [...page.$('ctxmenu').children].find((row) => row.textContent === '図の大きさを元に戻す');
  reset.click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(img.style.width, '');
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem('tovra2.figSize.v1')), {});
});

test('askTargets: the file, the active tab, then the compare pane, each once', async () => {
  const log = [];
  const page = await openPage('# T\n', { globals: fakes(log) });
  const cases = [
    [undefined, null, ['/d/doc.md']],
    [undefined, '/d/other.md', ['/d/doc.md', '/d/other.md']],
    [undefined, '/d/doc.md', ['/d/doc.md']],
    ['/d/x.md', '/d/other.md', ['/d/x.md', '/d/doc.md', '/d/other.md']],
    ['', '', ['/d/doc.md']],
  ];
  for (const [path, splitPath, expected] of cases) {
    log.splitPath = splitPath;
    assert.deepEqual([...page.window.askTargets(path)], expected, JSON.stringify([path, splitPath]));
  }
});

test('figure store: bad contents count as empty, old bare widths are read, the oldest go past 2,000', async () => {
  const cases = [
    ['not json', {}],
    ['[1,2]', {}],
    [JSON.stringify({ '/d/doc.md|img|/d/pic.png|0': 150 }), { w: '150px', h: 'auto' }],
  ];
  for (const [stored, expected] of cases) {
    const page = await openPage('![pic](pic.png)\n', { storage: { 'tovra2.figSize.v1': stored } });
    page.window.TovraFigResize.applyStored(false);
    const img = page.$('viewer').querySelector('img');
    assert.deepEqual(img.style.width ? { w: img.style.width, h: img.style.height } : {}, expected, stored);
  }
  // A picture is counted among the pictures of its own source, in body order.
  const repeated = await openPage('![a](a.png)\n\n![b](b.png)\n\n![a](a.png)\n\n[![a](a.png)](x.md)\n', {
    storage: { 'tovra2.figSize.v1': JSON.stringify({ '/d/doc.md|img|/d/a.png|1': { w: 90 }, '/d/doc.md|img|/d/b.png|0': { w: 70 } }) },
  });
  repeated.window.TovraFigResize.applyStored(false);
  assert.deepEqual([...repeated.$('viewer').querySelectorAll('img')].map((img) => img.style.width), ['', '70px', '90px', '']);
  const page = await openPage('# T\n');
  const big = {};
  for (let i = 0; i < 2001; i++) big['k' + i] = { w: 100 };
  const next = page.window.TovraFigResize.withEntry(big, 'k5', { w: 200, h: 50 });
  const keys = Object.keys(next);
  assert.equal(keys.length, 2000);
  assert.equal(keys[0], 'k1', 'the oldest is dropped');
  assert.equal(keys.at(-1), 'k5', 'a saved size becomes the newest');
});

test('view width: a stored width below 360 or not a number is automatic; dragging near full width is too', async () => {
  const page = await openPage('# T\n');
  const { parseWidth, widthAfter } = page.window.TovraViewWidth;
  assert.deepEqual(['200', 'abc', '', null, '359', '360', '800.4'].map(parseWidth), [null, null, null, null, null, 360, 800]);
  assert.equal(widthAfter(600, -200, 1200), 360);
  assert.equal(widthAfter(600, 100, 1200), 800);
  assert.equal(widthAfter(600, 289, 1200), null);
});

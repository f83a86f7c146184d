'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, pointer, key, setRect } = require('./helpers/page');
const Toolbar = require('../../src/toolbar.js');

// A row model of the toolbar: padding, the left block's minimum, the gaps and each control's width.
// jsdom has no layout, so the toolbar's content width is computed from what sits in it right now.
const WIDTHS = {
  'btn-open': 50, 'btn-recent': 50, 'edit-group': 70, 'btn-comments': 70, 'btn-ask': 50, 'save-group': 70,
  'btn-history': 50, 'btn-split': 50, 'btn-toc': 50, 'btn-groups': 70, 'btn-read': 36, 'btn-theme': 36,
  'btn-pin': 36, 'btn-settings': 36, 'btn-help': 50, 'btn-more': 30,
};
// With these widths the whole row needs exactly 1,020 px.
const FIXED = 28 + 150 + 12;

function contentWidth(actions) {
  const shown = [...actions.children].filter((c) => !c.classList.contains('hidden'));
  return FIXED + shown.reduce((sum, c) => sum + WIDTHS[c.id || c.classList[0]], 0) + 4 * Math.max(0, shown.length - 1);
}

async function loadToolbar() {
  const page = await loadFramePage();
  const toolbar = page.document.getElementById('toolbar');
  const actions = toolbar.querySelector('.actions');
  let visible = 1020;
  Object.defineProperty(toolbar, 'clientWidth', { get: () => visible });
  Object.defineProperty(toolbar, 'scrollWidth', { get: () => Math.max(visible, contentWidth(actions)) });
  page.resize = (width) => {
    visible = width;
    page.window.innerWidth = width;
    page.window.dispatchEvent(new page.window.Event('resize'));
    page.flushFrames();
  };
  page.inMenu = () => [...page.document.getElementById('toolbar-more').children].map((c) => c.id || c.classList[0]);
  page.inBar = () => [...actions.children].map((c) => c.id || c.classList[0]);
  return page;
}

test('the full row fits at 1,020 px; buttons retreat in their order and come back in toolbar order', async () => {
  const page = await loadToolbar();
  page.flushFrames();
  const more = page.document.getElementById('btn-more');
  const allInBar = page.inBar();
  assert.equal(contentWidth(page.document.querySelector('#toolbar .actions')), 1020, 'the model fits at the default width');
  assert.equal(more.classList.contains('hidden'), true);
  assert.deepEqual(page.inMenu(), []);

  const cases = [
    { width: 1000, menu: ['btn-theme', 'btn-pin'] },
    { width: 900, menu: ['btn-read', 'btn-theme', 'btn-pin', 'btn-help'] },
    { width: 600, menu: ['btn-recent', 'btn-history', 'btn-split', 'btn-toc', 'btn-groups', 'btn-read', 'btn-theme', 'btn-pin', 'btn-help'] },
    { width: 250, menu: RETREAT_IN_TOOLBAR_ORDER() },
  ];
  for (const c of cases) {
    page.resize(c.width);
    assert.deepEqual(page.inMenu(), c.menu, `at ${c.width} px`);
    assert.equal(more.classList.contains('hidden'), false, `at ${c.width} px`);
    assert.ok(contentWidth(page.document.querySelector('#toolbar .actions')) - c.width <= 1, `fits at ${c.width}`);
  }
  page.resize(1020);
  assert.deepEqual(page.inMenu(), []);
  assert.deepEqual(page.inBar(), allInBar);
  assert.equal(more.classList.contains('hidden'), true);
});

function RETREAT_IN_TOOLBAR_ORDER() {
  return ['btn-open', 'btn-recent', 'edit-group', 'btn-comments', 'btn-ask', 'save-group', 'btn-history', 'btn-split',
    'btn-toc', 'btn-groups', 'btn-read', 'btn-theme', 'btn-pin', 'btn-settings', 'btn-help'];
}

test('many resize notices before a frame give one layout', async () => {
  const page = await loadToolbar();
  page.flushFrames();
  for (let i = 0; i < 5; i++) page.window.dispatchEvent(new page.window.Event('resize'));
  assert.equal(page.pendingFrames(), 1);
  page.window.TovraToolbar.relayout();
  assert.equal(page.pendingFrames(), 1);
});

test('the overflow menu: placement, and every way it closes', async () => {
  const page = await loadToolbar();
  const { window, document } = page;
  page.resize(600);
  const more = document.getElementById('btn-more');
  const menu = document.getElementById('toolbar-more');
  setRect(more, { left: 560, top: 8, width: 30, height: 28 });
  setRect(menu, { width: 190, height: 300 });
  const TB = window.TovraToolbar;

  more.click();
  assert.equal(TB.isPanelOpen(), true);
  assert.equal(more.classList.contains('active-toggle'), true);
  assert.deepEqual([menu.style.top, menu.style.left], ['40px', '400px']);

  pointer(window, menu, 'mousedown');
  assert.equal(TB.isPanelOpen(), true, 'a press inside keeps it');
  pointer(window, document.getElementById('viewer'), 'mousedown');
  assert.equal(TB.isPanelOpen(), false, 'a press outside closes it');
  assert.equal(more.classList.contains('active-toggle'), false);

  more.click();
  key(window, document.body, { key: 'Escape' });
  assert.equal(TB.isPanelOpen(), false, 'Escape closes it');

  more.click();
  let ranWhileOpen = null;
  const split = document.getElementById('btn-split');
  split.addEventListener('click', () => { ranWhileOpen = TB.isPanelOpen(); });
  split.click();
  assert.deepEqual([ranWhileOpen, TB.isPanelOpen()], [true, false], 'a chosen button runs first, then the menu closes');

  more.click();
  more.click();
  assert.equal(TB.isPanelOpen(), false, 'the button toggles it');

  more.click();
  page.resize(600);
  assert.equal(TB.isPanelOpen(), true, 'a resize notice that keeps the same buttons in the menu keeps it open');
  assert.equal(more.classList.contains('active-toggle'), true);
  page.resize(900);
  assert.equal(TB.isPanelOpen(), false, 'a resize that brings buttons back to the bar closes it');
});

test('a dropdown opened from a button in the overflow menu stays open while the menu closes', async () => {
  const page = await loadToolbar();
  const { window, document } = page;
  page.resize(250);
  const more = document.getElementById('btn-more');
  more.click();
  const settings = document.getElementById('btn-settings');
  assert.equal(settings.parentElement.id, 'toolbar-more');
  pointer(window, settings, 'mousedown');
  settings.click();
  assert.equal(window.TovraToolbar.isPanelOpen(), false);
  assert.equal(window.ctxMenuVisible(), true);
  assert.ok(document.getElementById('ctxmenu').textContent.includes('ショートカット一覧'));
});

test('menu placement keeps 4 px from the edges; an unmeasured menu counts as 200 wide', () => {
  const rect = { right: 600, bottom: 36 };
  const cases = [
    [rect, 190, 1000, { top: 40, left: 410 }],
    [rect, 0, 1000, { top: 40, left: 400 }],
    [{ right: 100, bottom: 36 }, 190, 1000, { top: 40, left: 4 }],
    [{ right: 1000, bottom: 36 }, 190, 700, { top: 40, left: 506 }],
  ];
  for (const [button, width, windowWidth, expected] of cases) assert.deepEqual(Toolbar.menuPosition(button, width, windowWidth), expected);
});

test('edit-mode and save dropdowns: items, marks, and a second click only closes', async () => {
  const page = await loadToolbar();
  const { window, document } = page;
  const chosen = [];
  window.chooseEditMode = (mode) => chosen.push(mode);
  window.saveFile = () => chosen.push('save');
  window.exportToPdf = () => chosen.push('pdf');
  const editMenu = document.getElementById('btn-toggle-menu');
  const saveMenu = document.getElementById('btn-save-menu');
  editMenu.disabled = false;
  saveMenu.disabled = false;
  const rows = () => [...document.querySelectorAll('#ctxmenu .ctxmenu-item')];

  editMenu.click();
  assert.deepEqual(rows().map((r) => r.textContent), ['● テキスト編集（Markdown ソース）', '\u3000表示まま編集（ブロックをクリック）']);
  pointer(window, editMenu, 'mousedown');
  editMenu.click();
  assert.equal(window.ctxMenuVisible(), false, 'its own press does not reach the closer; the click closes');
  window.TovraTheme.setSetting('editMode', 'block');
  editMenu.click();
  assert.equal(rows()[1].textContent, '● 表示まま編集（ブロックをクリック）');
  rows()[0].click();
  await Promise.resolve();
  assert.deepEqual(chosen, ['text']);

  saveMenu.click();
  assert.equal(window.ctxMenuVisible(), false);
  assert.equal(document.getElementById('status-info').textContent, '先にファイルを開いてください');
  window.ensureWorkspace().tabs.push(window.makeTab('/d/a.md'));
  window.state.active = 0;
  saveMenu.click();
  assert.deepEqual(rows().map((r) => r.textContent), ['上書き保存（.md）', 'PDF として書き出す']);
  rows()[1].click();
  await Promise.resolve();
  assert.deepEqual(chosen, ['text', 'pdf']);
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, key, pointer, setRect } = require('./helpers/page');

const $ = (page, id) => page.document.getElementById(id);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function shown(page, id) {
  return !$(page, id).classList.contains('hidden');
}

test('promptModal preselects a file name without its last extension', async () => {
  const page = await loadFramePage();
  const cases = [
    ['report.final.md', 'report.final'],
    ['.gitignore', '.gitignore'],
    ['README', 'README'],
    ['a.', 'a'],
    ['', ''],
  ];
  for (const [value, selected] of cases) {
    const answer = page.window.promptModal({ title: '名前の変更', defaultValue: value });
    const field = $(page, 'modal-input');
    assert.equal(page.document.activeElement, field, value);
    assert.equal(field.value.slice(field.selectionStart, field.selectionEnd), selected, value);
    assert.equal(field.selectionStart, 0, value);
    key(page.window, field, { key: 'Escape' });
    assert.equal(await answer, null, value);
  }
});

test('which controls a dialog shows, and what it answers', async () => {
  const page = await loadFramePage();
  const { window } = page;
  const cases = [
    {
      name: 'confirmation without a message',
      open: () => window.confirmModal({ title: '削除' }),
      visible: { 'modal-message': false, 'modal-input': false, 'modal-textarea': false },
      focus: 'modal-ok',
      answer: (p) => p.document.getElementById('modal-ok').click(),
      expect: true,
    },
    {
      name: 'dangerous confirmation with a two-line message, cancelled',
      open: () => window.confirmModal({ title: '削除', message: '一行目\n二行目', okLabel: 'ごみ箱へ移動', danger: true }),
      visible: { 'modal-message': true, 'modal-input': false, 'modal-textarea': false },
      focus: 'modal-ok',
      check: (p) => {
        assert.equal($(p, 'modal-message').textContent, '一行目\n二行目');
        assert.equal($(p, 'modal-ok').textContent, 'ごみ箱へ移動');
        assert.ok($(p, 'modal-ok').classList.contains('danger'));
      },
      answer: (p) => $(p, 'modal-cancel').click(),
      expect: false,
    },
    {
      name: 'one-line input, Enter confirms the untrimmed text',
      open: () => window.promptModal({ title: '新規', defaultValue: ' a b ' }),
      visible: { 'modal-message': false, 'modal-input': true, 'modal-textarea': false },
      focus: 'modal-input',
      check: (p) => assert.ok(!$(p, 'modal-ok').classList.contains('danger'), 'danger does not stay from the last dialog'),
      answer: (p) => key(p.window, $(p, 'modal-input'), { key: 'Enter' }),
      expect: ' a b ',
    },
    {
      name: 'multi-line input: Enter is a line break, Ctrl+Enter confirms',
      open: () => window.promptModal({ title: 'メモ', defaultValue: 'abc', multiline: true }),
      visible: { 'modal-message': false, 'modal-input': false, 'modal-textarea': true },
      focus: 'modal-textarea',
      check: (p) => {
        const area = $(p, 'modal-textarea');
        assert.deepEqual([area.selectionStart, area.selectionEnd], [3, 3], 'caret at the end');
        const plain = key(p.window, area, { key: 'Enter' });
        assert.equal(plain.defaultPrevented, false);
        assert.ok(shown(p, 'modal-overlay'));
      },
      answer: (p) => key(p.window, $(p, 'modal-textarea'), { key: 'Enter', ctrlKey: true }),
      expect: 'abc',
    },
    {
      name: 'a press on the dimmed overlay cancels, one on the box does not',
      open: () => window.promptModal({ title: 'x' }),
      visible: { 'modal-message': false, 'modal-input': true, 'modal-textarea': false },
      focus: 'modal-input',
      check: (p) => {
        pointer(p.window, $(p, 'modal'), 'mousedown');
        assert.ok(shown(p, 'modal-overlay'));
      },
      answer: (p) => pointer(p.window, $(p, 'modal-overlay'), 'mousedown'),
      expect: null,
    },
  ];
  for (const c of cases) {
    const answer = c.open();
    assert.ok(shown(page, 'modal-overlay'), c.name);
    assert.equal(window.isUiBlocked(), true, c.name);
    for (const [id, visible] of Object.entries(c.visible)) assert.equal(shown(page, id), visible, `${c.name}: ${id}`);
    assert.equal(page.document.activeElement.id, c.focus, c.name);
    if (c.check) c.check(page);
    c.answer(page);
    assert.equal(await answer, c.expect, c.name);
    assert.equal(shown(page, 'modal-overlay'), false, c.name);
    assert.equal(window.isUiBlocked(), false, c.name);
  }
});

test('Enter confirms a confirmation only from the page body or the box', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  const filter = $(page, 'bc-filter');
  const cases = [
    { name: 'the sidebar filter behind the overlay', target: filter, confirms: false },
    { name: 'the page body', target: document.body, confirms: true },
    { name: 'the OK button', target: $(page, 'modal-ok'), confirms: true },
  ];
  for (const c of cases) {
    let answered = null;
    const answer = window.confirmModal({ title: 't' }).then((v) => { answered = v; });
    const event = key(window, c.target, { key: 'Enter' });
    await settle();
    assert.equal(answered, c.confirms ? true : null, c.name);
    assert.equal(event.defaultPrevented, c.confirms, c.name);
    if (!c.confirms) key(window, document.body, { key: 'Escape' });
    await answer;
  }
  let answered = null;
  window.confirmModal({ title: 'IME' }).then((v) => { answered = v; });
  key(window, document.body, { key: 'Enter', isComposing: true });
  await settle();
  assert.equal(answered, null, 'Enter that ends an input method composition is not an answer');
  key(window, document.body, { key: 'Escape' });
});

test('a field Enter that answers one dialog does not also answer the one its caller opens next', async () => {
  const page = await loadFramePage();
  const { window } = page;
  // In the engine the first answer's continuation runs between two listeners of the same key
  // press (microtasks run whenever the stack empties); jsdom never empties it, so a listener added
  // after the dialog's own opens the next dialog at that moment instead.
  let second = null;
  const field = $(page, 'modal-input');
  const first = window.promptModal({ title: 'name', defaultValue: 'a.md' });
  field.addEventListener('keydown', () => { if (!second) second = window.confirmModal({ title: 'overwrite?' }); });
  key(window, field, { key: 'Enter' });
  assert.equal(await first, 'a.md');
  assert.ok(second, 'the second dialog was opened');
  assert.ok(shown(page, 'modal-overlay'), 'and is still waiting for its answer');
  $(page, 'modal-cancel').click();
  assert.equal(await second, false);
});

test('opening a dialog while one waits answers the first as cancelled; focus goes back', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  const tree = $(page, 'tree');
  tree.focus();
  const first = window.promptModal({ title: 'one', defaultValue: 'x' });
  const second = window.confirmModal({ title: 'two' });
  assert.equal(await first, null);
  assert.equal($(page, 'modal-title').textContent, 'two');
  $(page, 'modal-ok').click();
  assert.equal(await second, true);
  assert.equal(document.activeElement, tree);
});

test('the title drags the box inside the window, and the next dialog is centred again', async () => {
  const page = await loadFramePage();
  const { window } = page;
  Object.assign(window, { innerWidth: 800, innerHeight: 600 });
  const box = $(page, 'modal');
  setRect(box, { left: 190, top: 200, width: 420, height: 200 });
  const answer = window.confirmModal({ title: 'drag me' });
  const title = $(page, 'modal-title');
  pointer(window, title, 'mousedown', { clientX: 200, clientY: 210 });
  pointer(window, title, 'mousemove', { clientX: 300, clientY: 260 });
  assert.deepEqual([box.style.position, box.style.left, box.style.top], ['absolute', '290px', '250px']);
  pointer(window, title, 'mousemove', { clientX: 5000, clientY: -50 });
  assert.deepEqual([box.style.left, box.style.top], ['380px', '0px']);
  pointer(window, title, 'mouseup');
  key(window, page.document.body, { key: 'Escape' });
  await answer;
  const next = window.confirmModal({ title: 'again' });
  assert.deepEqual([box.style.position, box.style.left, box.style.top], ['', '', '']);
  key(window, page.document.body, { key: 'Escape' });
  await next;
});

test('promptCommentModal: trimmed text with the saved images, or nothing', async () => {
  const sessions = [];
  let commit = async () => ['img/a.png', 'img/new.png'];
  const attach = {
    begin: (opts) => { const token = { opts }; sessions.push(token); return token; },
    end: (token) => { if (token) token.ended = true; },
    commit: (...args) => commit(...args),
    bind: () => {},
  };
  const page = await loadFramePage({ globals: { TovraAttach: attach } });
  const { window } = page;
  const ask = (opts) => window.promptCommentModal(Object.assign({ title: 'コメント', path: '/d/doc.md', images: ['img/a.png'] }, opts));
  const type = (text) => {
    $(page, 'modal-input').value = text;
    $(page, 'modal-ok').click();
  };

  let answer = ask();
  assert.deepEqual(JSON.parse(JSON.stringify(sessions[0].opts)), { existing: ['img/a.png'], baseDir: '/d' });
  type('  本文  ');
  assert.deepEqual(JSON.parse(JSON.stringify(await answer)), { text: '本文', images: ['img/a.png', 'img/new.png'] });

  commit = async () => [];
  answer = ask();
  type('   ');
  assert.equal(await answer, null, 'blanks and no image');
  answer = ask({ allowEmpty: true });
  type('   ');
  assert.deepEqual(JSON.parse(JSON.stringify(await answer)), { text: '', images: [] }, 'editing may empty a comment');

  answer = ask();
  $(page, 'modal-cancel').click();
  assert.equal(await answer, null);

  commit = async () => { throw '/d/img: No space left on device (os error 28)'; };
  answer = ask();
  type('text');
  assert.equal(await answer, null);
  assert.equal($(page, 'status-info').textContent, '画像を保存できませんでした: /d/img: No space left on device (os error 28)');
  assert.ok(sessions.every((s) => s.ended), 'every session ends');
});

test('removing a comment image keeps the focus in the dialog, so Ctrl+Enter still confirms', async () => {
  const { CORE_SCRIPTS } = require('./helpers/load-script');
  const page = await loadFramePage({ scripts: ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'toolbar.js', 'comment-attach.js', ...CORE_SCRIPTS] });
  const { window } = page;
  const answer = window.promptCommentModal({ title: 'コメント', path: '/d/doc.md', multiline: true, images: ['img/a.png', 'img/b.png'] });
  const field = $(page, 'modal-textarea');
  field.value = '図を差し替え';
  const remove = () => $(page, 'modal-attach-list').querySelector('.attach-remove');
  // A click on the button focuses it first; the keyboard gets there with Tab.
  remove().focus();
  remove().click();
  assert.equal(page.document.activeElement, field, 'the text field has the focus again');
  assert.equal($(page, 'modal-attach-list').querySelectorAll('.attach-remove').length, 1);
  key(window, page.document.activeElement, { key: 'Enter', ctrlKey: true });
  assert.deepEqual(JSON.parse(JSON.stringify(await answer)), { text: '図を差し替え', images: ['img/b.png'] });
});

test('context menu rows: labels as text, danger and disabled, separators and colour swatches', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  const ran = [];
  window.showContextMenu([
    { label: '<img src=x onerror=alert(1)>.md を開く', onClick: () => ran.push('open') },
    { separator: true },
    { label: '削除', danger: true, onClick: () => ran.push('delete') },
    { label: '無効', disabled: true, onClick: () => ran.push('disabled') },
    { swatches: [{ color: '#cf222e', name: '赤', active: true, onClick: () => ran.push('red') }, { color: '#0969da', name: '"青"', onClick: () => ran.push('blue') }] },
  ], 10, 10);
  const menu = $(page, 'ctxmenu');
  assert.deepEqual([...menu.children].map((c) => c.className), ['ctxmenu-item', 'ctxmenu-sep', 'ctxmenu-item danger', 'ctxmenu-item disabled', 'ctxmenu-swatches']);
  assert.equal(menu.querySelector('img'), null);
  assert.equal(menu.children[0].textContent, '<img src=x onerror=alert(1)>.md を開く');
  const swatches = [...menu.querySelectorAll('.ctx-swatch')];
  assert.deepEqual(swatches.map((s) => [s.className, s.title, s.getAttribute('aria-label')]), [['ctx-swatch active', '赤', '赤'], ['ctx-swatch', '"青"', '"青"']]);

  menu.children[3].click();
  assert.equal(window.ctxMenuVisible(), true, 'a disabled row does nothing');
  swatches[1].click();
  assert.equal(window.ctxMenuVisible(), false);
  assert.equal(menu.children.length, 0, 'closing empties it');
  await settle();
  assert.deepEqual(ran, ['blue']);
});

test('a failing menu action is told in the status line, with the menu already closed', async () => {
  const page = await loadFramePage();
  const { window } = page;
  const failures = [
    ['a thrown Error', () => { throw new Error('壊れた'); }, '操作に失敗しました: 壊れた'],
    ['a rejected command', () => Promise.reject('Permission denied (os error 13)'), '操作に失敗しました: Permission denied (os error 13)'],
  ];
  for (const [name, onClick, status] of failures) {
    let openWhileRunning = null;
    window.showContextMenu([{ label: 'x', onClick: () => { openWhileRunning = window.ctxMenuVisible(); return onClick(); } }], 0, 0);
    $(page, 'ctxmenu').firstElementChild.click();
    await settle();
    assert.equal(openWhileRunning, false, name);
    assert.equal($(page, 'status-info').textContent, status, name);
  }
});

test('context menu placement flips near the right and bottom edges and keeps 4 px', async () => {
  const page = await loadFramePage();
  const place = page.window.contextMenuPlacement;
  const view = { width: 800, height: 600 };
  const size = { width: 200, height: 300 };
  const cases = [
    ['room everywhere', 100, 100, { left: 100, top: 100 }],
    ['bottom-right corner opens up and left', 790, 590, { left: 590, top: 290 }],
    ['exactly at the 8 px margin stays', 592, 292, { left: 592, top: 292 }],
    ['one more flips, and a flip above the top edge stops at 4 px', 593, 293, { left: 393, top: 4 }],
  ];
  for (const [name, x, y, expected] of cases) assert.deepEqual(JSON.parse(JSON.stringify(place(x, y, size, view))), expected, name);
  assert.deepEqual(JSON.parse(JSON.stringify(place(100, 590, { width: 200, height: 700 }, view))), { left: 100, top: 4 });
});

test('the menu closes on a press outside, Escape and losing the focus, not on a press inside', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  const closers = [
    ['a press outside', () => pointer(window, $(page, 'viewer'), 'mousedown'), false],
    ['a press inside', () => pointer(window, $(page, 'ctxmenu').firstElementChild, 'mousedown'), true],
    ['Escape', () => key(window, document.body, { key: 'Escape' }), false],
    ['the window losing the focus', () => window.dispatchEvent(new window.Event('blur')), false],
    ['the tree scrolling', () => $(page, 'tree').dispatchEvent(new window.Event('scroll')), false],
  ];
  for (const [name, act, staysOpen] of closers) {
    window.showContextMenu([{ label: 'a', onClick() {} }], 5, 5);
    act();
    assert.equal(window.ctxMenuVisible(), staysOpen, name);
    window.closeContextMenu();
  }
});

// A small body and tree to point at; the names carry markup that must stay text.
function pointables(page) {
  const { document } = page;
  document.getElementById('viewer').innerHTML = [
    '<a id="l-none">none</a>',
    '<a id="l-anchor" href="#intro">見出し</a>',
    '<a id="l-web" href="HTTPS://example.com/<b>x</b>">web</a>',
    '<a id="l-md" href="docs/%E8%A8%88%E7%94%BB%3Cimg%3E.md#part">md</a>',
    '<a id="l-zip" href="files/a.zip">zip</a>',
    '<a id="l-bad" href="%E0%A4%A.md">bad</a>',
    '<svg><a id="l-svg" xlink:href="notes.md"><text>svg</text></a></svg>',
  ].join('');
  const tree = document.getElementById('tree');
  const row = (id, cls, data) => {
    const el = document.createElement('div');
    el.id = id;
    el.className = 'tree-item ' + cls;
    Object.assign(el.dataset, data);
    el.innerHTML = '<span class="tree-label">label</span>';
    tree.appendChild(el);
  };
  row('t-dir', 'is-dir', { path: '/d/<i>sub</i>', modified: '0', size: '0' });
  row('t-ext', 'is-file is-external', { path: '/d/a.zip', modified: String(new Date(2024, 1, 3, 4, 5).getTime()), size: '2048' });
  row('t-md', 'is-file', { path: '/d/a.md', modified: '0', size: '0' });
  const tabbar = document.getElementById('tabbar');
  tabbar.innerHTML = '<div class="tab" id="tab-1" data-path="/d/&lt;script&gt;.md"><span class="tab-label">x</span></div>';
}

test('hover tips: what a click will do, built as text', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  pointables(page);
  const tip = $(page, 'hovertip');
  const cases = [
    ['l-none', null],
    ['l-anchor', '[クリック] この見出しへ移動'],
    ['l-web', 'HTTPS://example.com/<b>x</b>|[クリック] ブラウザで開く'],
    ['l-md', '📄 計画<img>.md|[クリック] 新規タブで開く\u3000[Ctrl+クリック] 新規ウィンドウで開く'],
    ['l-zip', '📎 a.zip|[クリック] 既定アプリで開く'],
    ['l-bad', '📄 %E0%A4%A.md|[クリック] 新規タブで開く\u3000[Ctrl+クリック] 新規ウィンドウで開く'],
    ['l-svg', '📄 notes.md|[クリック] 新規タブで開く\u3000[Ctrl+クリック] 新規ウィンドウで開く'],
    ['t-dir', '📁 /d/<i>sub</i>|[ダブルクリック] 開閉\u3000[右クリック] メニュー'],
    ['t-ext', '📎 /d/a.zip|{2024-02-03 04:05\u30002.0 KB}|[ダブルクリック] 既定アプリで開く'],
    ['t-md', '📄 /d/a.md|{0 B}|[ダブルクリック] タブで開く'],
    ['tab-1', '📄 /d/<script>.md|[クリック] 切り替え\u3000[ドラッグ] 並べ替え/切り離し\u3000[中クリック] 閉じる'],
    ['filename', null],
  ];
  // kbd as [..], the facts line as {..}, line breaks as |
  const render = () => [...tip.childNodes].map((n) => {
    if (n.nodeType === 3) return n.textContent;
    if (n.tagName === 'BR') return '|';
    if (n.tagName === 'KBD') return `[${n.textContent}]`;
    return n.className === 'tip-meta' ? `{${n.textContent}}` : `?${n.tagName}`;
  }).join('');
  for (const [id, expected] of cases) {
    const target = document.getElementById(id);
    pointer(window, target.firstElementChild || target, 'pointerover', { clientX: 20, clientY: 20 });
    assert.equal(!tip.classList.contains('hidden'), expected !== null, id);
    if (expected !== null) {
      assert.equal(render(), expected, id);
      assert.equal(tip.querySelectorAll('b, i, img, script').length, 0, id);
    }
  }
});

test('hover tips follow the pointer, flip at the edges, and never show over a menu', async () => {
  const page = await loadFramePage();
  const { window, document } = page;
  pointables(page);
  Object.assign(window, { innerWidth: 800, innerHeight: 600 });
  const tip = $(page, 'hovertip');
  setRect(tip, { width: 300, height: 40 });
  const link = document.getElementById('l-md');
  pointer(window, link, 'pointerover', { clientX: 100, clientY: 100 });
  assert.deepEqual([tip.style.left, tip.style.top], ['114px', '114px']);
  pointer(window, link, 'pointermove', { clientX: 700, clientY: 580 });
  assert.deepEqual([tip.style.left, tip.style.top], ['386px', '526px']);
  pointer(window, link, 'pointermove', { clientX: 2, clientY: 2 });
  assert.deepEqual([tip.style.left, tip.style.top], ['16px', '16px']);
  pointer(window, document.documentElement, 'pointerout', { relatedTarget: null });
  assert.equal(tip.classList.contains('hidden'), true, 'leaving the page hides it');

  pointer(window, link, 'pointerover', { clientX: 100, clientY: 100 });
  window.showContextMenu([{ label: 'x', onClick() {} }], 100, 100);
  assert.equal(tip.classList.contains('hidden'), true, 'a menu hides the tip');
  pointer(window, link, 'pointerover', { clientX: 100, clientY: 100 });
  assert.equal(tip.classList.contains('hidden'), true, 'and none shows while it is open');
});

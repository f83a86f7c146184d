'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, key } = require('./helpers/page');

const ACTIONS = ['refreshTree', 'navBack', 'navForward', 'activateTab', 'toggleHistoryBar', 'toggleTabbar', 'saveFile',
  'toggleEditByMode', 'openViaDialog', 'toggleSidebar', 'closeTab', 'setDirty', 'stashActive', 'applyEditingUI', 'showTabView'];

// The frame page with every action the table reaches recorded instead of run, and `tabs` tabs.
async function loadShortcutPage(tabCount = 0) {
  const page = await loadFramePage();
  const { window } = page;
  const calls = [];
  for (const name of ACTIONS) window[name] = (...args) => { calls.push([name, ...args].join(' ')); };
  if (tabCount > 0) {
    const ws = window.ensureWorkspace();
    for (let i = 0; i < tabCount; i++) ws.tabs.push(window.makeTab(`/d/t${i}.md`));
    window.state.active = 0;
  }
  window.bindShortcuts();
  window.bindEditorKeys();
  page.calls = calls;
  return page;
}

test('the central table: which key does what, where, and with how many tabs', async () => {
  const cases = [
    // [name, key, options, expected call or null, default prevented]
    ['F5 anywhere, even in a field', { key: 'F5' }, { field: 'bc-filter' }, 'refreshTree', true],
    ['Shift+F5', { key: 'F5', shiftKey: true }, {}, 'refreshTree', true],
    ['a plain letter', { key: 's' }, {}, null, false],
    ['Ctrl+Z outside fields', { key: 'z', ctrlKey: true }, {}, 'navBack', true],
    ['Ctrl+Z in a field keeps its undo', { key: 'z', ctrlKey: true }, { field: 'editor' }, null, false],
    ['Command+Z', { key: 'z', metaKey: true }, {}, 'navBack', true],
    ['Ctrl+Y', { key: 'y', ctrlKey: true }, {}, 'navForward', true],
    ['Ctrl+Shift+Z', { key: 'Z', ctrlKey: true, shiftKey: true }, {}, 'navForward', true],
    ['Ctrl+Shift+Z in a field', { key: 'Z', ctrlKey: true, shiftKey: true }, { field: 'bc-filter' }, null, false],
    ['Ctrl+Tab from the last tab wraps', { key: 'Tab', ctrlKey: true }, { tabs: 3, active: 2 }, 'activateTab 0', true],
    ['Ctrl+Shift+Tab from the first wraps back', { key: 'Tab', ctrlKey: true, shiftKey: true }, { tabs: 3, active: 0 }, 'activateTab 2', true],
    ['Ctrl+Shift+Tab as X reports it', { key: 'Unidentified', code: 'Tab', ctrlKey: true, shiftKey: true }, { tabs: 3, active: 1 }, 'activateTab 0', true],
    ['Ctrl+Tab in a field', { key: 'Tab', ctrlKey: true }, { tabs: 2, field: 'editor' }, 'activateTab 1', true],
    ['Ctrl+Tab with one tab is consumed', { key: 'Tab', ctrlKey: true }, { tabs: 1 }, null, true],
    ['Ctrl+3 with two tabs', { key: '3', ctrlKey: true }, { tabs: 2 }, 'activateTab 1', true],
    ['Ctrl+1', { key: '1', ctrlKey: true }, { tabs: 5, active: 3 }, 'activateTab 0', true],
    ['Ctrl+9 with five tabs', { key: '9', ctrlKey: true }, { tabs: 5 }, 'activateTab 4', true],
    ['Ctrl+2 without tabs', { key: '2', ctrlKey: true }, {}, null, false],
    ['Ctrl+2 in a field', { key: '2', ctrlKey: true }, { tabs: 3, field: 'bc-filter' }, null, false],
    ['Ctrl+R', { key: 'r', ctrlKey: true }, {}, 'refreshTree', true],
    ['Ctrl+H', { key: 'h', ctrlKey: true }, {}, 'toggleHistoryBar', true],
    ['Ctrl+Shift+H belongs to the history list', { key: 'H', ctrlKey: true, shiftKey: true }, {}, null, false],
    ['Ctrl+Shift+B', { key: 'B', ctrlKey: true, shiftKey: true }, {}, 'toggleTabbar', true],
    ['Ctrl+B', { key: 'b', ctrlKey: true }, {}, 'toggleSidebar', true],
    ['Ctrl+S', { key: 's', ctrlKey: true }, { field: 'editor' }, 'saveFile', true],
    ['Ctrl+Shift+S saves too', { key: 'S', ctrlKey: true, shiftKey: true }, {}, 'saveFile', true],
    ['Ctrl+E with a tab', { key: 'e', ctrlKey: true }, { tabs: 1 }, 'toggleEditByMode', true],
    ['Ctrl+E without one', { key: 'e', ctrlKey: true }, {}, null, false],
    ['Ctrl+O', { key: 'o', ctrlKey: true }, {}, 'openViaDialog', true],
    ['Ctrl+W with a tab', { key: 'w', ctrlKey: true }, { tabs: 3, active: 1 }, 'closeTab 1', true],
    ['Ctrl+Shift+W closes too', { key: 'W', ctrlKey: true, shiftKey: true }, { tabs: 2, active: 1 }, 'closeTab 1', true],
    ['Ctrl+W without one', { key: 'w', ctrlKey: true }, {}, null, false],
    ['Ctrl+F is the find bar\'s', { key: 'f', ctrlKey: true }, {}, null, false],
  ];
  for (const [name, init, opts, expected, prevented] of cases) {
    const page = await loadShortcutPage(opts.tabs || 0);
    const { window, document } = page;
    if (opts.active !== undefined) window.state.active = opts.active;
    const target = opts.field ? document.getElementById(opts.field) : document.body;
    if (opts.field) {
      document.getElementById(opts.field).classList.remove('hidden');
      target.focus();
      assert.equal(document.activeElement, target, `${name}: focus`);
    }
    const event = key(window, target, init);
    assert.deepEqual(page.calls, expected ? [expected] : [], name);
    assert.equal(event.defaultPrevented, prevented, name);
  }
});

test('in a text field Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redo, within the text the user changed', async () => {
  const typed = (window, field, text) => {
    field.dispatchEvent(new window.Event('beforeinput', { bubbles: true }));
    field.value += text;
    field.dispatchEvent(new window.Event('input', { bubbles: true }));
  };
  const cases = [
    // [name, key, field, what happens to the field first, expected editing command]
    ['Ctrl+Z in the editor', { key: 'z', ctrlKey: true }, 'editor', 'typed', 'undo'],
    ['Ctrl+Shift+Z in a filter', { key: 'Z', ctrlKey: true, shiftKey: true }, 'bc-filter', 'typed', 'redo'],
    ['Ctrl+Y in the editor', { key: 'y', ctrlKey: true }, 'editor', 'typed', 'redo'],
    ['Command+Z', { key: 'z', metaKey: true }, 'editor', 'typed', 'undo'],
    ['Ctrl+Z in the dialog field', { key: 'z', ctrlKey: true }, 'modal-input', 'typed', 'undo'],
    ['Ctrl+Z before any change', { key: 'z', ctrlKey: true }, 'editor', 'nothing', null],
    ['Ctrl+Z once the page put another text in', { key: 'z', ctrlKey: true }, 'editor', 'replaced', null],
    ['Ctrl+Y once the page put another text in', { key: 'y', ctrlKey: true }, 'editor', 'replaced', null],
    ['Ctrl+Z back at the text the page put in', { key: 'z', ctrlKey: true }, 'editor', 'undone', null],
    ['Ctrl+Alt+Z is not undo', { key: 'z', ctrlKey: true, altKey: true }, 'editor', 'typed', null],
    ['Ctrl+Shift+Y is not redo', { key: 'Y', ctrlKey: true, shiftKey: true }, 'editor', 'typed', null],
    ['Ctrl+Z outside fields goes back instead', { key: 'z', ctrlKey: true }, null, 'nothing', null],
  ];
  for (const [name, init, field, before, expected] of cases) {
    const page = await loadShortcutPage(1);
    const { window, document } = page;
    const commands = [];
    document.execCommand = (command) => { commands.push(command); return true; };
    if (field === 'modal-input') window.promptModal({ title: 'name' });
    const target = field ? document.getElementById(field) : document.body;
    if (field) {
      target.classList.remove('hidden');
      target.value = 'loaded text';
      target.focus();
    }
    if (before !== 'nothing') typed(window, target, ' and more');
    if (before === 'replaced') target.value = 'the next tab\'s text';
    if (before === 'undone') {
      target.value = 'loaded text';
      target.dispatchEvent(new window.Event('input', { bubbles: true }));
    }
    const event = key(window, target, init);
    assert.deepEqual(commands, expected ? [expected] : [], name);
    const consumed = Boolean(field) && !(init.altKey || (init.key === 'Y' && init.shiftKey));
    assert.equal(event.defaultPrevented, consumed || !field, name);
  }
});

test('while a dialog is open the table waits, the zoom keys do not', async () => {
  const page = await loadShortcutPage(2);
  const { window, document } = page;
  const answer = window.confirmModal({ title: 'q' });
  for (const init of [{ key: 's', ctrlKey: true }, { key: 'F5' }, { key: 'Tab', ctrlKey: true }, { key: 'w', ctrlKey: true }]) {
    key(window, document.body, init);
  }
  assert.deepEqual(page.calls, []);
  key(window, document.body, { key: '=', ctrlKey: true });
  assert.equal(window.TovraTheme.getZoom(), 1.1);
  key(window, document.body, { key: '0', ctrlKey: true });
  assert.equal(window.TovraTheme.getZoom(), 1, 'Ctrl+0 still resets the zoom');
  key(window, document.body, { key: 'Escape' });
  assert.equal(await answer, false);
  key(window, document.body, { key: 's', ctrlKey: true });
  assert.deepEqual(page.calls, ['saveFile'], 'the table acts again once the dialog is gone');
});

test('the editor: dirty by comparison with the saved text; Tab inserts two blanks', async () => {
  const page = await loadShortcutPage(1);
  const { window, document } = page;
  const editor = document.getElementById('editor');
  const tab = window.activeTab();
  tab.savedContent = 'abc';
  const input = (value) => {
    editor.value = value;
    editor.dispatchEvent(new window.Event('input', { bubbles: true }));
  };
  for (const [value, dirty] of [['abcd', true], ['abc', false], ['abd', true], ['', true]]) {
    page.calls.length = 0;
    input(value);
    assert.deepEqual(page.calls, [`setDirty ${dirty}`], value);
  }

  editor.value = 'ab cd';
  editor.setSelectionRange(2, 3);
  page.calls.length = 0;
  const tabKey = key(window, editor, { key: 'Tab' });
  assert.equal(tabKey.defaultPrevented, true);
  assert.equal(editor.value, 'ab  cd');
  assert.deepEqual([editor.selectionStart, editor.selectionEnd], [4, 4]);
  assert.deepEqual(page.calls, ['setDirty true']);
  for (const mod of ['ctrlKey', 'shiftKey', 'altKey', 'metaKey']) {
    const event = key(window, editor, { key: 'Tab', [mod]: true });
    assert.equal(event.defaultPrevented, mod === 'ctrlKey' || mod === 'metaKey', mod);
  }
  assert.equal(editor.value, 'ab  cd', 'a Tab with a modifier inserts nothing');
});

test('PDF export: which tabs, the name and folder offered, the hint before the dialog, the title afterwards', async () => {
  const HINT = '印刷ダイアログで「PDF として保存」を選択してください';
  const ONLY_TEXT = 'PDF書き出しはテキスト系(md/コード/CSV)のタブのみ対応です';
  const cases = [
    { name: 'no tab', path: null, status: 'PDF化するファイルを開いてください', printed: null },
    { name: 'an image tab', path: '/d/a.png', status: ONLY_TEXT, printed: null },
    { name: 'an HTML tab', path: '/d/a.html', status: ONLY_TEXT, printed: null },
    { name: 'Markdown', path: '/d/sub/report.final.md', status: HINT, printed: ['report.final', '/d/sub', 'report.final', HINT] },
    { name: 'code', path: '/d/main.cpp', status: HINT, printed: ['main', '/d', 'main', HINT] },
    { name: 'a name without an extension', path: '/d/Makefile', status: HINT, printed: ['Makefile', '/d', 'Makefile', HINT] },
  ];
  for (const c of cases) {
    const page = await loadShortcutPage(0);
    const { window, document } = page;
    if (c.path) {
      window.ensureWorkspace().tabs.push(window.makeTab(c.path));
      window.state.active = 0;
    }
    let printed = null;
    window.tovraShell.window.printPdf = async (name, folder) => {
      printed = [name, folder, document.title, document.getElementById('status-info').textContent];
    };
    await window.exportToPdf();
    assert.equal(document.getElementById('status-info').textContent, c.status, c.name);
    assert.deepEqual(printed, c.printed, c.name);
    assert.equal(document.title, 'Tovra2', c.name);
  }
});

test('PDF export leaves editing first, and a failing print restores the title and says why', async () => {
  const page = await loadShortcutPage(1);
  const { window, document } = page;
  const tab = window.activeTab();
  tab.editing = true;
  document.getElementById('editor').value = '# 編集中の本文';
  const order = [];
  window.showTabView = async (t) => { order.push('render ' + (t === tab) + ' ' + t.content); };
  window.tovraShell.window.printPdf = async () => { order.push('print ' + document.title); throw new Error('no printer backend'); };
  await window.exportToPdf();
  assert.equal(tab.editing, false);
  assert.deepEqual(page.calls, ['applyEditingUI false']);
  assert.deepEqual(order, ['render true # 編集中の本文', 'print t0']);
  assert.equal(document.title, 'Tovra2');
  assert.equal(document.getElementById('status-info').textContent, 'PDF出力に失敗しました: no printer backend');

  tab.editing = true;
  window.showTabView = async () => { window.state.active = -1; };
  let printed = false;
  window.tovraShell.window.printPdf = async () => { printed = true; };
  await window.exportToPdf();
  assert.equal(printed, false, 'a tab left while it rendered is not printed');
});

test('keys the host reports from a viewer\'s frame act as pressed there, only while a frame has the focus', async () => {
  const heard = {};
  const page = await loadFramePage({ shell: { listen: async (name, handler) => { heard[name] = handler; return () => {}; } } });
  const { window } = page;
  const calls = [];
  for (const name of ACTIONS) window[name] = (...args) => { calls.push(name); };
  window.ensureWorkspace().tabs.push(window.makeTab('/d/a.pdf'));
  window.state.active = 0;
  const report = (payload) => heard['tovra2://frame-key']({ payload });
  const frame = window.document.createElement('iframe');
  frame.className = 'pdf-frame';
  window.document.getElementById('mediaview').append(frame);

  report({ key: 'e', code: 'KeyE', ctrl: true });
  assert.deepEqual(calls, [], 'the page\'s own keydown already acted: the report is ignored');
  frame.focus();
  const cases = [
    [{ key: 'e', code: 'KeyE', ctrl: true }, ['toggleEditByMode']],
    [{ key: 'w', code: 'KeyW', ctrl: true }, ['closeTab']],
    [{ key: 'F5', code: 'F5' }, ['refreshTree']],
    // The frame's own: copying and finding in the PDF.
    [{ key: 'c', code: 'KeyC', ctrl: true }, []],
    [{ key: 'f', code: 'KeyF', ctrl: true }, []],
  ];
  for (const [payload, expected] of cases) {
    calls.length = 0;
    report(payload);
    assert.deepEqual(calls, expected, JSON.stringify(payload));
  }
});

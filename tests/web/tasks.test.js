'use strict';
// Task checkboxes of the rendered body: which line a tick changes, how saves follow each other, and
// how finished steps fold.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage, deferred, settle } = require('./helpers/document-page');
const { rejectWith } = require('./helpers/fake-invoke');

async function openDocument(text, commands = {}) {
  const page = await loadDocumentPage({
    commands: { read_md: text, list_dir: [], stat_path: { exists: false }, save_task_toggle: null, ...commands },
  });
  await page.window.loadFile('/d/doc.md');
  return page;
}

const boxes = (page) => [...page.$('viewer').querySelectorAll('input[type=checkbox]')];
const labelOf = (box) => box.closest('li, p, body').textContent.trim().slice(0, 1);

test('toggleTaskLine sets the n-th task line outside fences and keeps the rest of the line', async () => {
  const { window } = await openDocument('');
  const cases = [
    ['- [ ] a\n- [ ] b', 1, true, '- [ ] a\n- [x] b'],
    ['* [X] a', 0, false, '* [ ] a'],
    ['+ [ ] a\r\n', 0, true, '+ [x] a\r\n'],
    ['- [ ] a\r- [ ] b\r\n- [ ] c\n', 1, true, '- [ ] a\r- [x] b\r\n- [ ] c\n'],
    ['```\n- [ ] in code\n```\n- [ ] a', 0, true, '```\n- [ ] in code\n```\n- [x] a'],
    ['~~~\n- [ ] in code\n~~~\n  - [ ] a', 0, true, '~~~\n- [ ] in code\n~~~\n  - [x] a'],
    ['1. [ ] numbered\n> - [ ] quoted\n-[ ] no blank', 0, true, null],
    ['- [ ] a', 1, true, null],
  ];
  for (const [source, index, checked, expected] of cases) {
    assert.equal(window.toggleTaskLine(source, index, checked), expected, JSON.stringify([source, index, checked]));
  }
});

test('slices marked out of order, as a long body draws its parts, learn the lines they are marked in order with', async () => {
  const { window } = await openDocument('');
  const text = Array.from({ length: 60 }, (_, i) => (i % 10 === 3 ? '```\n- [ ] in code\n```\n' : '') + `- [ ] task ${i}\r\n\npara ${i}\n\n`).join('');
  const parsed = text.replace(/\r\n?/g, '\n');
  const slices = [];
  let at = 0;
  for (const token of window.marked.lexer(text)) {
    slices.push({ start: at, tokens: [token] });
    at += token.raw.length;
  }
  // Handed the text as parsed, read as far as each slice, the marker never reads the whole text.
  const unread = { toString() { throw new Error('the whole text was read'); } };
  const marks = (order, handed = false) => {
    const mark = window.taskTokenMarker(handed ? unread : text);
    const tokens = order.map((i) => slices[i]).map(({ start, tokens }) => {
      const copy = window.marked.lexer(parsed.slice(start, start + tokens[0].raw.length));
      if (handed) mark(copy, start, parsed.slice(0, start + tokens[0].raw.length));
      else mark(copy, start);
      return [start, JSON.stringify(copy)];
    });
    return new Map(tokens);
  };
  const inOrder = marks(slices.map((_, i) => i));
  assert.ok([...inOrder.values()].some((json) => json.includes('"tvrTask":59')), 'the last task is marked with its index');
  const jumping = [slices.length - 1, 5, slices.length - 7, 0, 20, 19, 3].concat(slices.map((_, i) => i).reverse());
  const outOfOrder = marks(jumping);
  for (const [start, json] of outOfOrder) assert.equal(json, inOrder.get(start), 'the slice at ' + start);
  assert.deepEqual(marks(slices.map((_, i) => i), true), inOrder, 'handed the text read so far');
});

// Every checkbox kind a document may hold; only the plain bullet tasks e and f are the parser's
// own bullet lines that a save may change.
const MIXED_LINES = [
  '<input type="checkbox"> html box', '', '1. [ ] a', '', '> - [ ] b', '', '    - [ ] c', '',
  '```', '- [ ] d', '```', '', '* [X] e', '', '+ [ ] f', '',
];

test('only bullet task items tick, each click changes one byte of its own line, CRLF and CR stay', async () => {
  for (const eol of ['\r\n', '\r']) await ticksWithLineEnds(MIXED_LINES.join(eol));
});

async function ticksWithLineEnds(mixed) {
  const page = await openDocument(mixed);
  const shown = boxes(page);
  assert.deepEqual(shown.map((b) => [labelOf(b), b.disabled]),
    [['h', true], ['a', true], ['b', true], ['e', false], ['f', false]]);

  const e = shown[3];
  const f = shown[4];
  e.click();
  await settle();
  f.click();
  await settle();
  await settle();
  const saves = page.fake.callsOf('save_task_toggle');
  assert.equal(saves.length, 2);
  const expectE = mixed.replace('* [X] e', '* [ ] e');
  assert.equal(saves[0].base, mixed);
  assert.equal(saves[0].content, expectE);
  // The second save is built on the text the first one wrote.
  assert.equal(saves[1].base, expectE);
  assert.equal(saves[1].content, expectE.replace('+ [ ] f', '+ [x] f'));
  assert.equal(page.window.activeTab().content, saves[1].content);
  assert.equal(page.window.activeTab().savedContent, saves[1].content);
  assert.match(page.$('status-info').textContent, /^チェックを保存しました /);
}

test('a document cannot forge the mark that ties a checkbox to a line', async () => {
  const page = await openDocument('- [ ] real\n\n<input type="checkbox" data-tvr-task="0:0"> forged\n');
  const [real, forged] = boxes(page);
  assert.equal(real.disabled, false);
  assert.equal(forged.disabled, true);
  // A mark copied from the real box carries the secret, yet only as a document's attribute it could not.
  assert.notEqual(real.getAttribute('data-tvr-task'), forged.getAttribute('data-tvr-task'));
});

test("a document's own element of the end button's class neither ticks the step nor takes the button's place", async () => {
  const page = await openDocument('- [ ] step\n\n  <div class="tvr-fold-end">looks like the button</div>\n');
  const item = page.$('viewer').querySelector('li');
  const forged = [...item.children].find((c) => c.localName === 'div' && c.classList.contains('tvr-fold-end'));
  assert.ok(forged, 'the sanitised body keeps the class');
  assert.ok(item.querySelector('button.tvr-fold-end'), 'the step has a button of its own');
  forged.click();
  await settle();
  assert.deepEqual(page.fake.callsOf('save_task_toggle'), []);
  assert.equal(boxes(page)[0].checked, false);
});

test('a refused tick sets the box back: failed save, unsaved edits, an old version', async () => {
  const cases = [
    ['save fails', (tab) => tab, rejectWith('ファイルがほかで書き換えられています'), '保存に失敗しました: ファイルがほかで書き換えられています', 1],
    ['dirty', (tab) => { tab.dirty = true; }, null, '', 0],
    ['old version', (tab) => { tab.versionView = { content: tab.content }; }, null, '過去の版を表示中はチェックを変更できません', 0],
  ];
  for (const [what, prepare, answer, message, calls] of cases) {
    const page = await openDocument('- [ ] one\n', { save_task_toggle: answer });
    page.$('status-info').textContent = '';
    prepare(page.window.activeTab());
    const [box] = boxes(page);
    box.click();
    await settle();
    await settle();
    assert.equal(box.checked, false, what + ': box shows the file');
    assert.equal(page.$('status-info').textContent, message, what);
    assert.equal(page.fake.callsOf('save_task_toggle').length, calls, what);
    assert.equal(page.window.activeTab().content, '- [ ] one\n', what);
  }
});

test('a ticked step folds to its line, peeks on a click, and its end button ticks after a cached re-show', async () => {
  const text = '- [x] done step\n\n  detail of done\n\n- [ ] open step\n\n  detail of open\n\n- [ ] plain\n';
  const page = await openDocument(text);
  const items = [...page.$('viewer').querySelectorAll('li')];
  const [done, open, plain] = items;
  const drawn = page.$('viewer').innerHTML;
  const hidden = (li) => [...li.children].filter((c) => c.classList.contains('tvr-fold-hidden')).map((c) => c.textContent.trim());
  assert.ok(done.classList.contains('tvr-foldable') && done.classList.contains('tvr-done'));
  assert.deepEqual(hidden(done), ['detail of done', 'この手順を終える ✓']);
  assert.deepEqual(hidden(open), []);
  assert.ok(!plain.classList.contains('tvr-foldable'));
  assert.equal(plain.querySelector('.tvr-fold-end'), null);

  done.querySelector('.tvr-fold-head').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(hidden(done), ['この手順を終える ✓'], 'peeking shows the content');
  done.querySelector('.tvr-fold-head').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(hidden(done), ['detail of done', 'この手順を終える ✓'], 'a second click folds again');

  // The cached HTML comes back without the buttons' handlers.
  const tab = page.window.activeTab();
  assert.ok(tab.renderCache);
  await page.window.renderContent(tab);
  assert.equal(page.$('viewer').innerHTML, drawn, 'the restored body is enabled as the drawn one was');
  const openAgain = page.$('viewer').querySelectorAll('li')[1];
  openAgain.scrollIntoView = () => {};
  openAgain.querySelector('.tvr-fold-end').click();
  await settle();
  await settle();
  const [save] = page.fake.callsOf('save_task_toggle');
  assert.equal(save.content, text.replace('- [ ] open step', '- [x] open step'));
  assert.ok(openAgain.classList.contains('tvr-done'));
  assert.deepEqual(hidden(openAgain), ['detail of open', 'この手順を終える ✓']);
});

test('clicks wait for the save before them', async () => {
  const gate = deferred();
  let calls = 0;
  const page = await openDocument('- [ ] a\n- [ ] b\n', {
    save_task_toggle: async () => { calls += 1; if (calls === 1) await gate.promise; return null; },
  });
  const [a, b] = boxes(page);
  a.click();
  b.click();
  await settle();
  assert.equal(page.fake.callsOf('save_task_toggle').length, 1, 'the second waits');
  gate.resolve();
  await settle();
  await settle();
  const saves = page.fake.callsOf('save_task_toggle');
  assert.equal(saves[1].base, '- [x] a\n- [ ] b\n');
  assert.equal(saves[1].content, '- [x] a\n- [x] b\n');
});

test('the class test read from the attribute answers as the class list does', async () => {
  const { window } = await openDocument('');
  const el = window.document.createElement('li');
  const attributes = [null, '', 'tvr-done', 'x tvr-done', 'tvr-done x', 'a tvr-done-x', 'xtvr-done', 'a\ttvr-done', 'tvr-done\n', 'tvr-donetvr-done tvr-done'];
  for (const value of attributes) {
    if (value === null) el.removeAttribute('class');
    else el.setAttribute('class', value);
    assert.equal(window.hasClass(el, 'tvr-done'), el.classList.contains('tvr-done'), JSON.stringify(value));
    window.setClass(el, 'tvr-done', true);
    assert.ok(el.classList.contains('tvr-done'), 'set on ' + JSON.stringify(value));
    window.setClass(el, 'tvr-done', false);
    assert.ok(!el.classList.contains('tvr-done'), 'cleared on ' + JSON.stringify(value));
  }
});

'use strict';
// A user's own keyboard, through the X server: moving between tabs both ways, the Shift shortcuts,
// and undoing and redoing typing in the source editor and the page's other text fields. Keys
// come as a keyboard gives them (under X, Shift+Tab is a key of its own), not as WebDriver
// spells them.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool } = require('./lib/xinput');
const { waitFor, settled } = require('./lib/wait');

const skip = missingBinary() || missingXdotool();
const NAMES = ['one.md', 'two.md', 'three.md'];

let program;
let hands;
let session;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      NAMES.forEach((name, i) => testEnv.writeDoc(name, `# Document ${i + 1}\n\nA line of text.\nThe last line.\n`));
      return [];
    },
  });
  session = program.session;
  for (const name of NAMES) {
    await session.evaluate('loadFile(arguments[0], { newTab: true })', [program.testEnv.doc(name)]);
  }
  hands = await realInput(program.testEnv.env, session);
});
after(async () => { if (program) await program.close(); });

const page = (script, args) => session.execute(script, args);
const activeName = () => page('return activeTab() ? TovraPaths.basename(activeTab().path) : null');
const blur = () => page('document.activeElement && document.activeElement.blur()');

test('Ctrl+Tab and Ctrl+Shift+Tab move between tabs both ways, around the ends, in the editor too', { skip }, async () => {
  await page('activateTab(0)');
  await blur();
  const steps = [
    // [keys, tab shown after them]
    ['ctrl+Tab', 'two.md'],
    ['ctrl+Tab', 'three.md'],
    ['ctrl+Tab', 'one.md'],
    ['ctrl+shift+Tab', 'three.md'],
    ['ctrl+shift+Tab', 'two.md'],
  ];
  for (const [keys, expected] of steps) {
    await hands.key(keys);
    assert.equal(await settled(activeName, expected), expected, `${keys} to ${expected}`);
  }
  await hands.key('ctrl+e');
  await waitFor(() => page("return document.activeElement === document.getElementById('editor')"), { what: 'the editor focused' });
  await hands.key('ctrl+shift+Tab');
  assert.equal(await settled(activeName, 'one.md'), 'one.md', 'Ctrl+Shift+Tab from inside the editor');
  const editing = await page('return state.tabs.map((t) => Boolean(t.editing))');
  await page('state.tabs.forEach((t) => { t.editing = false; }); return showTabView(activeTab())');
  assert.deepEqual(editing, [false, true, false], 'the tab left keeps its editor');
});

test('the Shift shortcuts act on real key presses', { skip }, async () => {
  await page('activateTab(0)');
  await blur();
  const rows = [
    // [keys, what the page shows afterwards]
    ['ctrl+shift+b', 'return document.getElementById("tabbar").classList.contains("hidden")', true],
    ['ctrl+shift+b', 'return document.getElementById("tabbar").classList.contains("hidden")', false],
    ['ctrl+shift+f', 'return !document.getElementById("search-panel").classList.contains("hidden")', true],
  ];
  for (const [keys, probe, expected] of rows) {
    await blur();
    await hands.key(keys);
    assert.equal(await settled(() => page(probe), expected), expected, keys);
  }
  await hands.key('Escape');
  await blur();

  // Save and close with Shift held, as users often do.
  await page('activateTab(2); return setEditing(true)');
  await hands.key('ctrl+End');
  await hands.type(' Saved.');
  await hands.key('ctrl+shift+s');
  await waitFor(() => fs.readFileSync(program.testEnv.doc('three.md'), 'utf8').endsWith('The last line.\n Saved.'),
    { what: 'Ctrl+Shift+S writing the file' });
  await page('return setEditing(false)');
  await blur();
  await hands.key('ctrl+shift+w');
  assert.deepEqual(await page('return state.tabs.map((t) => TovraPaths.basename(t.path))'), ['one.md', 'two.md']);
});

test('Ctrl+Z brings a deletion back in the editor, Ctrl+Shift+Z and Ctrl+Y redo, in filters too', { skip }, async () => {
  await page('activateTab(0); return setEditing(true)');
  await waitFor(() => page("return document.activeElement === document.getElementById('editor')"), { what: 'the editor focused' });
  const text = () => page('return document.getElementById("editor").value');
  const dirty = () => page('return activeTab().dirty');
  const loaded = await text();
  await hands.key('ctrl+End');
  await hands.key('Return');
  await hands.type('New words');
  const typed = await settled(text, loaded + '\nNew words');
  assert.equal(typed, loaded + '\nNew words');
  // A mistaken deletion of the whole text.
  await hands.key('ctrl+a', 'Delete');
  assert.equal(await settled(text, ''), '');
  const steps = [
    // [keys, the editor's text afterwards, dirty]
    ['ctrl+z', typed, true],
    ['ctrl+z', loaded, false],
    // Past the text the tab was opened with there is nothing more to undo.
    ['ctrl+z', loaded, false],
    ['ctrl+shift+z', typed, true],
    ['ctrl+y', '', true],
    ['ctrl+z', typed, true],
  ];
  for (const [keys, expected, isDirty] of steps) {
    await hands.key(keys);
    assert.equal(await settled(text, expected), expected, keys);
    assert.equal(await dirty(), isDirty, keys + ': dirty');
  }

  // The next tab's text in the same editor has a history of its own: the steps above are not its.
  await hands.key('ctrl+Tab');
  await page('return setEditing(true)');
  await waitFor(() => page("return document.activeElement === document.getElementById('editor')"), { what: 'the editor focused' });
  const next = await text();
  await hands.key('ctrl+z');
  await hands.key('ctrl+z');
  assert.equal(await text(), next, 'Ctrl+Z in another document changes nothing there');
  assert.equal(await dirty(), false);
  await page('state.tabs.forEach((t) => { t.editing = false; }); return showTabView(activeTab())');

  // The breadcrumb's filter and the feedback box are text fields too.
  for (const [open, field] of [['', 'bc-filter'], ['document.getElementById("feedback-fab").click()', 'feedback-text']]) {
    await page(open + `; document.getElementById('${field}').focus()`);
    const value = () => page(`return document.getElementById('${field}').value`);
    await hands.type('abc');
    assert.equal(await settled(value, 'abc'), 'abc', field + ': typed');
    await hands.key('ctrl+z');
    assert.equal(await settled(value, ''), '', field + ': undone');
    await hands.key('ctrl+y');
    assert.equal(await settled(value, 'abc'), 'abc', field + ': redone');
    await page(`document.getElementById('${field}').value = ''`);
  }
});

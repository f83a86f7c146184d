'use strict';
// Documents keep their bytes and keep to their own box: line ends survive tab switches, unchanged
// saves and edits; a document's ids and fixed boxes cannot take over the program's controls.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const CTRL = '\uE009';
const RELEASE = '\uE000';

const open = (file) => program.session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
const run = (script, args) => program.session.execute(script, args);

async function statusStartsWith(prefix) {
  await waitFor(() => run("return document.getElementById('status-info').textContent.startsWith(arguments[0])", [prefix]),
    { timeout: 8000, what: 'the status line starting with ' + prefix });
}

async function typeAtCaret(text) {
  const keys = [...text];
  // Every key goes down in order and comes up in reverse, so a modifier holds for the keys after it.
  const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))];
  await program.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

async function pressOnBody(keys) {
  await program.session.sendKeys(await program.session.findElement('body'), keys);
}

// Each document, and what it must be after its first line gets "X" put before it.
const DOCUMENTS = [
  { name: 'crlf.md', text: '# CRLF\r\n\r\nfirst\r\nsecond\r\n', edited: 'X# CRLF\r\n\r\nfirst\r\nsecond\r\n' },
  { name: 'cr.md', text: '# CR\r\rfirst\rsecond\r', edited: 'X# CR\r\rfirst\rsecond\r' },
  { name: 'mixed.md', text: '# Mixed\r\n\nfirst\r\nsecond\n', edited: 'X# Mixed\r\n\nfirst\r\nsecond\n' },
];

test('line ends are kept through tab switches, an unchanged save and an edit', { skip }, async () => {
  const files = DOCUMENTS.map((doc) => program.testEnv.writeDoc(doc.name, doc.text));
  for (const file of files) assert.equal((await open(file)).rejected, undefined);

  // Round the tabs twice with the keyboard: every switch takes the editor's text back into its tab.
  for (let i = 0; i < 2 * files.length; i++) await pressOnBody(CTRL + '\uE004' + RELEASE);
  const dirty = await run('return state.tabs.map((t) => t.dirty)');
  assert.deepEqual(dirty, [false, false, false], 'a tab switch marks nothing dirty');

  for (const [i, doc] of DOCUMENTS.entries()) {
    await program.session.evaluate('activateTab(arguments[0])', [i]);
    await pressOnBody(CTRL + 's' + RELEASE);
    await statusStartsWith('保存しました');
    assert.equal(JSON.stringify(fs.readFileSync(files[i], 'utf8')), JSON.stringify(doc.text), doc.name + ' saved unchanged');
    await run("document.getElementById('status-info').textContent = ''");
  }

  for (const [i, doc] of DOCUMENTS.entries()) {
    await program.session.evaluate('activateTab(arguments[0]).then(() => setEditing(true))', [i]);
    // Key actions type where the caret is (sending keys to an element first moves it to the end).
    await run('editor.focus(); editor.setSelectionRange(0, 0)');
    await typeAtCaret('X');
    await waitFor(() => run('return activeTab().dirty'), { what: doc.name + ' dirty after typing' });
    await typeAtCaret(CTRL + 's');
    await statusStartsWith('保存しました');
    assert.equal(JSON.stringify(fs.readFileSync(files[i], 'utf8')), JSON.stringify(doc.edited), doc.name + ' after one edited line');
    assert.equal(await run('return activeTab().dirty'), false);
    await program.session.evaluate('setEditing(false)');
    await run("document.getElementById('status-info').textContent = ''");
  }
});

const HOSTILE = `# Hostile

<div id="status-info">document status</div>
<div id="modal-overlay" class="modal-overlay">document overlay</div>
<input id="find-input" value="document field">
<div id="toc-list">document list</div>
<div id="TovraSanitize">module name</div>
<a name="btn-save">old anchor</a>

<div style="position: fixed; inset: 0; z-index: 2147483647; background: rgba(255, 0, 0, 0.2)">cover</div>

<style>.cover { position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 2147483647; }</style>
<div class="cover">sheet cover</div>

## Second heading
`;

test('a document with the program\'s ids and full-window boxes leaves the program working', { skip }, async () => {
  const file = program.testEnv.writeDoc('hostile.md', HOSTILE);
  assert.equal((await open(file)).rejected, undefined);
  await waitFor(() => run("return document.querySelector('#viewer h1') !== null"), { what: 'the document shown' });

  // The document's ids are its own.
  const ids = await run(`return ['status-info', 'modal-overlay', 'find-input', 'toc-list']
    .map((id) => document.getElementById(id).closest('#viewer') === null)
    .concat(document.getElementById('TovraSanitize') === null, typeof TovraSanitize.clean)`);
  assert.deepEqual(ids, [true, true, true, true, true, 'function']);

  // Status, shortcuts, find, the table of contents and a render after it all still work.
  await run("setStatus('program status')");
  assert.equal(await run("return document.getElementById('status-info').textContent"), 'program status');
  await pressOnBody(CTRL + 'f' + RELEASE);
  await waitFor(() => run("return document.activeElement === document.getElementById('find-input') && !document.activeElement.closest('#viewer')"),
    { what: 'the find field focused' });
  await program.session.sendKeys(await program.session.findElement('#find-input'), 'heading');
  await waitFor(() => run("return document.querySelectorAll('#viewer mark, #viewer .find-hit').length > 0 || /1/.test(document.getElementById('find-count').textContent)"),
    { what: 'a find hit counted' });
  await pressOnBody('\uE00C');
  await program.session.evaluate('renderContent(activeTab())');
  assert.equal(await run("return document.querySelectorAll('#viewer h2').length"), 1, 'a later render still works');

  // Nothing the document draws covers the toolbar or the tabs: the point under each control is the control.
  const covered = await run(`return ['#btn-sidebar', '#btn-open', '#tabbar .tab'].filter((css) => {
    const box = document.querySelector(css).getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return !hit || hit.closest('#viewer');
  })`);
  assert.deepEqual(covered, []);
  await program.session.click(await program.session.findElement('#btn-sidebar'));
});

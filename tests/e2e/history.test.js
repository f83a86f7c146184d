'use strict';
// A new user edits and saves a document a few times, steps back through its versions in the history
// bar, restores an old one and saves it, clears the history, then records a version by hand with
// automatic recording off. The files on disk are checked byte for byte along the way.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { realInput, missingXdotool } = require('./lib/xinput');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

const CTRL = '\uE009';
const LEFT = '\uE012';
const RIGHT = '\uE014';
const RELEASE = '\uE000';

const TEXTS = ['# First\n\nThe plan.\n', '# Second\n\nThe plan, revised.\n', '# Third\n\nThe plan, final.\n'];

const pad = (n) => String(n).padStart(2, '0');
function fullStamp(ts) {
  const d = new Date(ts);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

async function statusIs(session, text) {
  await waitFor(() => session.execute('return document.getElementById("status-info").textContent === arguments[0]', [text]),
    { timeout: 8000, what: 'the status line saying ' + text });
}

async function pressOnPage(session, keys) {
  await session.sendKeys(await session.findElement('body'), keys);
}

async function chipLabels(session) {
  return session.execute("return [...document.querySelectorAll('#history-bar .hist-chip')].map((c) => c.textContent)");
}

async function clickBarButton(session, label) {
  const clicked = await session.execute(`
    const b = [...document.querySelectorAll('#history-bar button')].find((x) => x.textContent === arguments[0]);
    if (!b || b.disabled) return false;
    b.click();
    return true;`, [label]);
  assert.equal(clicked, true, 'the bar offers ' + label);
}

async function confirmDialog(session) {
  await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the dialog' });
  await session.click(await session.findElement('#modal-ok'));
}

async function shownHeading(session, text) {
  await waitFor(() => session.execute("const h = document.querySelector('#viewer h1'); return Boolean(h) && h.textContent === arguments[0]", [text]),
    { what: 'the body showing ' + text });
}

// Types the text into the source editor the way an edit would end up, and saves with Ctrl+S.
async function editAndSave(session, text) {
  await session.execute(`
    const editor = document.getElementById('editor');
    editor.value = arguments[0];
    editor.dispatchEvent(new Event('input'));`, [text]);
  await session.sendKeys(await session.findElement('#editor'), CTRL + 's' + RELEASE);
  await waitFor(() => session.execute("return document.getElementById('status-info').textContent.startsWith('保存しました')"), { what: 'the save' });
}

function readIndex(folder) {
  return JSON.parse(fs.readFileSync(path.join(folder, 'index.json'), 'utf8'));
}

async function versionsOnDisk(folder, count) {
  await waitFor(() => fs.existsSync(path.join(folder, 'index.json')) && readIndex(folder).entries.length === count,
    { timeout: 8000, what: count + ' versions in the index' });
  return readIndex(folder);
}

test('versions are recorded, read, restored, cleared and recorded by hand', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('plan.md', TEXTS[0]);
  const folder = path.join(testEnv.docs, '.tovra-history', 'plan.md');
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  assert.equal(opened.rejected, undefined);
  await shownHeading(session, 'First');
  await versionsOnDisk(folder, 1);

  await session.click(await session.findElement('#btn-toggle'));
  await editAndSave(session, TEXTS[1]);
  await versionsOnDisk(folder, 2);
  await editAndSave(session, TEXTS[2]);
  const index = await versionsOnDisk(folder, 3);
  await session.click(await session.findElement('#btn-toggle'));
  await shownHeading(session, 'Third');

  // What is on disk: each version's bytes, and the index as the program writes it.
  assert.deepEqual(index.entries.map((e) => [e.n, e.origin, e.size]), TEXTS.map((t, i) => [i + 1, i ? 'save' : 'open', Buffer.byteLength(t)]));
  index.entries.forEach((e, i) => assert.equal(fs.readFileSync(path.join(folder, e.name), 'utf8'), TEXTS[i]));
  const indexText = fs.readFileSync(path.join(folder, 'index.json'), 'utf8');
  assert.ok(indexText.startsWith('{\n  "version": 1,\n  "file": "plan.md",\n  "entries": [\n    {\n      "n": 1,\n'), indexText);
  assert.ok(indexText.endsWith('\n  ]\n}'), 'no line end after the closing brace');

  // Ctrl+H opens the bar; the arrow keys step back to the first version.
  await pressOnPage(session, CTRL + 'h' + RELEASE);
  await waitFor(async () => (await chipLabels(session)).length === 4, { what: 'three chips and 最新' });
  assert.equal(await session.execute("return document.getElementById('btn-history').classList.contains('active-toggle')"), true);
  for (const heading of ['Third', 'Second', 'First']) {
    await pressOnPage(session, LEFT);
    await shownHeading(session, heading);
  }
  const first = index.entries[0];
  const band = `過去の版 v1（${fullStamp(first.ts)}）を表示中 — 閲覧専用`;
  await waitFor(() => session.execute("const t = document.querySelector('#history-bar .hist-notice-text'); return Boolean(t) && t.textContent === arguments[0]", [band]),
    { what: 'the notice band' });
  await pressOnPage(session, RIGHT);
  await shownHeading(session, 'Second');
  await pressOnPage(session, LEFT);
  await shownHeading(session, 'First');

  // Restored into the editor, saved with Ctrl+S: the file is the first version again.
  await clickBarButton(session, 'この版を復元');
  await confirmDialog(session);
  await statusIs(session, 'v1 を展開しました。Ctrl+S で保存すると確定します');
  assert.equal(fs.readFileSync(file, 'utf8'), TEXTS[2], 'nothing is written before the save');
  await pressOnPage(session, CTRL + 's' + RELEASE);
  await waitFor(() => fs.readFileSync(file, 'utf8') === TEXTS[0], { what: 'the first version saved' });
  const afterRestore = await versionsOnDisk(folder, 4);
  assert.equal(fs.readFileSync(path.join(folder, afterRestore.entries[3].name), 'utf8'), TEXTS[0]);

  await clickBarButton(session, '履歴を全削除');
  await confirmDialog(session);
  await statusIs(session, '履歴を削除しました');
  assert.equal(fs.existsSync(path.join(testEnv.docs, '.tovra-history')), false, 'the empty history folder goes too');

  // Automatic recording off: a save records nothing, the button still does.
  await session.click(await session.findElement('#btn-settings'));
  const toggled = await session.execute(`
    const item = [...document.querySelectorAll('#ctxmenu .ctxmenu-item')].find((x) => x.textContent.includes('バージョン履歴を自動記録'));
    if (!item) return false;
    item.click();
    return JSON.parse(localStorage.getItem('tovra2.settings')).versionHistory === false;`);
  assert.equal(toggled, true, 'the setting is off');
  await session.click(await session.findElement('#btn-toggle'));
  await editAndSave(session, TEXTS[1]);
  await session.click(await session.findElement('#btn-toggle'));
  await shownHeading(session, 'Second');
  assert.equal(fs.existsSync(path.join(testEnv.docs, '.tovra-history')), false, 'no automatic version');

  await clickBarButton(session, '今の内容を版として保存');
  await statusIs(session, 'v1 として記録しました');
  const manual = await versionsOnDisk(folder, 1);
  assert.equal(manual.entries[0].origin, 'manual');
  assert.equal(fs.readFileSync(path.join(folder, manual.entries[0].name), 'utf8'), TEXTS[1]);
  assert.deepEqual(await chipLabels(session), [`v1 ${fullStamp(manual.entries[0].ts).slice(5)}`, '最新']);
});

// A cloned folder carries a link where the history's index goes, pointing out of the folder.
// Opening its README must show the document, take no version, and leave the link's target alone.
test('a document whose history folder holds a planted link opens, and nothing outside is written', { skip }, async () => {
  const { session, testEnv } = program;
  const victim = testEnv.writeDoc('victim.txt', 'precious\n');
  fs.mkdirSync(testEnv.doc('cloned'));
  const readme = testEnv.writeDoc('cloned/README.md', '# Cloned\n\nRead me.\n');
  const perFile = path.join(testEnv.docs, 'cloned', '.tovra-history', 'README.md');
  fs.mkdirSync(perFile, { recursive: true });
  fs.symlinkSync('../../../victim.txt', path.join(perFile, 'index.json'));

  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [readme]);
  assert.equal(opened.rejected, undefined);
  await shownHeading(session, 'Cloned');
  // A snapshot asked for by hand meets the same link and says so.
  const asked = await session.evaluate("invoke('history_snapshot', { path: arguments[0], content: '', origin: 'manual' })", [readme]);
  assert.match(String(asked.rejected), /index\.json: Too many levels of symbolic links \(os error 40\)/);
  assert.equal(await session.execute('return activeTab().path === arguments[0] && !activeTab().dirty', [readme]), true,
    'the tab is open and unchanged');
  assert.equal(fs.readFileSync(victim, 'utf8'), 'precious\n');
  assert.deepEqual(fs.readdirSync(perFile), ['index.json'], 'no version was left beside the link');
  assert.equal(fs.lstatSync(path.join(perFile, 'index.json')).isSymbolicLink(), true);
});

// A document with Windows line ends and a byte-order mark, saved so often that its chips overflow
// the strip: a chip is clicked with the mouse, that version restored and saved, byte for byte.
test('with more versions than the strip shows, a chip takes a click, and a restored CRLF version saves as it was', { skip: skip || missingXdotool() }, async () => {
  const { session, testEnv } = program;
  const BOM = '\uFEFF';
  const version = (i) => BOM + '# Minutes ' + i + '\r\n\r\nItem ' + i + '.\r\n';
  const file = testEnv.doc('minutes.md');
  const folder = path.join(testEnv.docs, '.tovra-history', 'minutes.md');
  for (let i = 1; i <= 10; i++) {
    fs.writeFileSync(file, version(i));
    const taken = await session.evaluate("invoke('history_snapshot', { path: arguments[0], content: '', origin: 'manual' })", [file]);
    assert.equal(taken.rejected, undefined);
  }
  await versionsOnDisk(folder, 10);
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  assert.equal(opened.rejected, undefined);
  await shownHeading(session, 'Minutes 10');
  // The bar lists a document's versions as it opens.
  if (await session.execute("return document.getElementById('btn-history').classList.contains('active-toggle')")) {
    await session.click(await session.findElement('#btn-history'));
  }
  await session.click(await session.findElement('#btn-history'));
  await waitFor(async () => (await chipLabels(session)).length === readIndex(folder).entries.length + 1, { what: 'every chip and 最新' });
  const strip = await session.execute("const s = document.querySelector('#history-bar .hist-chips'); return { scroll: s.scrollWidth, shown: s.clientWidth }");
  assert.ok(strip.scroll > strip.shown, 'the chips overflow the strip: ' + JSON.stringify(strip));

  // The chip of v9, wherever the strip has scrolled: clicked low on its face, where the engine's
  // own scroll bar would take the click.
  const hands = await realInput(testEnv.env, session);
  await hands.click('#history-bar .hist-chip:nth-child(9)', { fy: 0.8 });
  await statusIs(session, `v9（${fullStamp(readIndex(folder).entries[8].ts)}）を表示中 — 閲覧専用`);
  await shownHeading(session, 'Minutes 9');

  await clickBarButton(session, 'この版を復元');
  await confirmDialog(session);
  await statusIs(session, 'v9 を展開しました。Ctrl+S で保存すると確定します');
  await pressOnPage(session, CTRL + 's' + RELEASE);
  await waitFor(() => fs.readFileSync(file, 'utf8') === version(9), { what: 'v9 saved as it was', timeout: 8000 })
    .catch(() => assert.equal(JSON.stringify(fs.readFileSync(file, 'utf8')), JSON.stringify(version(9))));
});

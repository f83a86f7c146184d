'use strict';
// A user asks about one file with a pasted picture, a dropped folder and a file named with "@",
// follows a file link in the answer (the window keeps its page), finds the conversation again
// after a restart and deletes it; two windows ask in one conversation by turns. The `claude` tool
// is the test's fake; nothing reaches the network.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, launch, waitForShell } = require('./lib/program');
const { createTestEnv } = require('./lib/env');
const { waitFor } = require('./lib/wait');
const { realInput, missingXdotool } = require('./lib/xinput');
const { spawnSync } = require('node:child_process');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../fixtures/fake-claude');
const skip = missingBinary() || missingXdotool() || (spawnSync('xclip', ['-version']).error ? 'xclip is not installed' : false);
const json = (value) => JSON.stringify(value);
// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let testEnv;
let app;
let scenario;
let toolLog;
before(async () => {
  if (skip) return;
  testEnv = await createTestEnv();
  scenario = path.join(testEnv.root, 'claude-scenario');
  toolLog = path.join(testEnv.root, 'claude-runs.log');
  fs.mkdirSync(scenario);
  Object.assign(testEnv.env, { PATH: FAKE_CLAUDE_DIR + ':' + testEnv.env.PATH, FAKE_CLAUDE_SCENARIO: scenario, FAKE_CLAUDE_LOG: toolLog });
});
after(async () => {
  if (app) await app.close();
  if (testEnv) await testEnv.dispose();
});

async function start() {
  app = await launch(testEnv);
  await waitForShell(app.session);
  return app.session;
}

function scriptNextAnswer(text) {
  fs.writeFileSync(path.join(scenario, 'ask'), [
    'out ' + json({ type: 'system', subtype: 'init', session_id: 'conv-1' }),
    'out ' + json({ type: 'result', subtype: 'success', is_error: false, result: text, session_id: 'conv-1' }),
    'exit 0',
  ].join('\n') + '\n');
}

function lastToolInput() {
  const fields = fs.readFileSync(toolLog, 'utf8').split('\0');
  let input = null;
  for (let i = 0; i < fields.length && fields[i] === 'run';) {
    const count = Number(fields[i + 2]);
    input = fields[i + 4 + count];
    i += 5 + count;
  }
  return input;
}

const historyFile = () => path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2', 'ask_history.json');

test('attachments and a mention reach the tool, links open tabs, the conversation outlives a restart', { skip }, async () => {
  const notes = testEnv.writeDoc('notes.md', '# Notes\n\n' + 'line\n'.repeat(200));
  const report = testEnv.writeDoc('report.md', '# Report\n');
  const folder = path.join(testEnv.docs, 'data');
  fs.mkdirSync(folder);
  let session = await start();
  await session.evaluate('loadFile(arguments[0], { newTab: true })', [report]);
  await session.evaluate('TovraAsk.setOpen(true)');
  await session.evaluate('new Promise((resolve) => requestAnimationFrame(resolve))');

  // A screenshot on the system clipboard, pasted with the keys; a dropped folder through the
  // panel's drop.
  const shot = path.join(testEnv.root, 'shot.png');
  fs.writeFileSync(shot, Buffer.from(PNG, 'base64'));
  spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shot], { env: testEnv.env, stdio: 'ignore' });
  const hands = await realInput(testEnv.env, session);
  await hands.click('#ask-text');
  await hands.key('ctrl+v');
  const image = await waitFor(() => session.execute(
    "const a = document.querySelector('#ask-attach .ask-att-image'); return a ? a.title : null;",
  ), { timeout: 15000, what: 'the pasted picture attached' });
  assert.match(image, new RegExp('^' + testEnv.env.XDG_DATA_HOME + '/local\\.kelbrin\\.tovra2/ask-attach/\\d{8}/img-[0-9a-f]{12}\\.png$'));
  // The clipboard hands the picture over re-encoded, so only its kind is the same.
  assert.deepEqual([...fs.readFileSync(image).subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  await session.evaluate('TovraAskComposer.addPaths(arguments[0])', [[image, folder, path.join(testEnv.docs, 'gone.md')]]);
  assert.equal(await session.execute("return document.querySelectorAll('#ask-attach .ask-att').length"), 2);

  // "@" and a name, picked with the keys as a user types them.
  await hands.type('see @note');
  await waitFor(() => session.execute("return document.querySelectorAll('#ask-mention .ask-mention-item').length > 0"), { what: 'the mention list' });
  await hands.key('Return');
  assert.equal(await session.execute("return document.getElementById('ask-text').value"), 'see @notes.md ');

  scriptNextAnswer('詳しくは [notes](notes.md:86-155) と [web](https://example.invalid/) を。');
  await session.click(await session.findElement('#ask-send'));
  await waitFor(() => session.execute("return document.querySelectorAll('#ask-log .ask-a:not(.ask-pending) a').length === 2"), { timeout: 15000, what: 'the answer' });
  const sent = lastToolInput();
  for (const line of ['- 画像: ' + image, '- フォルダ: ' + folder, '- ファイル: ' + notes]) assert.ok(sent.includes(line), line + ' in ' + sent);

  // The file link opens a tab; the window keeps the program's page.
  const pageUrl = await session.url();
  await session.click(await session.findElement('#ask-log .ask-a a[href^="notes.md"]'));
  await waitFor(() => session.execute('return activeTab() && activeTab().path === arguments[0]', [notes]), { what: 'notes.md opened' });
  assert.equal(await session.url(), pageUrl);

  await waitFor(() => fs.existsSync(historyFile()), { what: 'the history written' });
  const stored = JSON.parse(fs.readFileSync(historyFile(), 'utf8'));
  assert.equal(stored.v, 1);
  assert.deepEqual(stored.conversations.map((c) => c.owner), [report]);

  await app.close();
  app = null;
  session = await start();
  await session.evaluate('loadFile(arguments[0], { newTab: true })', [report]);
  await session.evaluate('TovraAsk.setOpen(true)');
  await waitFor(() => session.execute("return document.getElementById('ask-log').textContent.includes('see @notes.md')"), { what: 'the conversation after the restart' });

  await session.click(await session.findElement('#ask-all'));
  await waitFor(() => session.execute("const d = document.getElementById('ask-browser'); return Boolean(d && d.open)"), { what: 'the browser' });
  assert.equal(await session.execute("return document.querySelector('#ask-browser .ab-count').textContent"), '1 件・1 ファイル');
  await session.click(await session.findElement('#ask-browser .ab-actions .ab-delete'));
  await session.click(await session.findElement('#ask-browser .ab-delete.danger'));
  await waitFor(() => session.execute("return document.querySelector('#ask-browser .ab-empty') !== null"), { what: 'the list empty' });
  assert.deepEqual(JSON.parse(fs.readFileSync(historyFile(), 'utf8')).conversations, []);
});

test('two windows asking in one conversation keep every exchange, and each shows the other\'s when it shows it again', { skip }, async () => {
  if (app) await app.close();
  app = null;
  const doc = testEnv.writeDoc('b.md', '# B\n');
  const other = testEnv.writeDoc('other.md', '# Other\n');
  const session = await start();
  const run = (expression, args = []) => session.evaluate(expression, args).then((answer) => {
    if ('rejected' in answer) throw new Error(answer.rejected);
    return answer.value;
  });
  const answers = () => session.execute("return Array.from(document.querySelectorAll('#ask-log .ask-a:not(.ask-pending) .ask-md'), (el) => el.textContent.trim())");
  const ask = async (question) => {
    scriptNextAnswer('答え ' + question);
    const before = (await answers()).length;
    await session.sendKeys(await session.findElement('#ask-text'), question);
    await session.click(await session.findElement('#ask-send'));
    await waitFor(async () => (await answers()).length > before, { timeout: 15000, what: 'the answer to ' + question });
    await run('TovraAsk.persistNow()');
  };
  const stored = () => {
    const list = JSON.parse(fs.readFileSync(historyFile(), 'utf8')).conversations.filter((c) => c.owner === doc);
    return list.map((c) => c.messages.map((m) => m.text));
  };
  const pair = (question) => [question, '答え ' + question];

  await run('loadFile(arguments[0], { newTab: true })', [doc]);
  await session.click(await session.findElement('#btn-ask'));
  await ask('q1');
  const first = await session.windowHandle();
  await run('invoke("open_new_window", { path: arguments[0] })', [doc]);
  const second = (await waitFor(async () => { const all = await session.windowHandles(); return all.length === 2 && all; }, { what: 'the second window' }))
    .find((h) => h !== first);

  await session.switchToWindow(second);
  await waitFor(() => session.execute('return typeof TovraAsk === "object" && activeTab() && activeTab().path === arguments[0]', [doc]), { what: 'b.md in the second window' });
  await session.click(await session.findElement('#btn-ask'));
  await waitFor(async () => (await answers()).join() === '答え q1', { what: 'the second window showing the conversation' });
  await ask('q2');

  await session.switchToWindow(first);
  await ask('q3');
  assert.deepEqual(stored(), [[...pair('q1'), ...pair('q2'), ...pair('q3')]]);

  await session.switchToWindow(second);
  await ask('q4');
  const all = [...pair('q1'), ...pair('q2'), ...pair('q3'), ...pair('q4')];
  assert.deepEqual(stored(), [all]);

  // Each window, back on the file after another one, shows what the other added: the first one
  // wrote before the second's last write, the second one wrote last but lacks the first's q3.
  const showAgain = async (what) => {
    await run('loadFile(arguments[0], { newTab: true })', [other]);
    await waitFor(async () => (await answers()).length === 0, { what: what + ' on other.md' });
    await run('activateTab(state.tabs.findIndex((t) => t.path === arguments[0]))', [doc]);
    await waitFor(async () => (await answers()).length === 4, { what: what + ' showing all four answers' });
    assert.deepEqual(await answers(), ['答え q1', '答え q2', '答え q3', '答え q4'], what);
  };
  await session.switchToWindow(first);
  assert.deepEqual(await answers(), ['答え q1', '答え q3']);
  await showAgain('the first window');
  await session.switchToWindow(second);
  assert.deepEqual(await answers(), ['答え q1', '答え q2', '答え q4']);
  await showAgain('the second window');
  await session.closeWindow();
});

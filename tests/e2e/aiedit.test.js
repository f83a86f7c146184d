'use strict';
// A user selects a phrase with the mouse, asks for it to be put better, picks the second of the
// assistant's three candidates, and finds the file changed only there, its comments intact; then
// has a paragraph added after another block; and, with the tool gone, is told so and nothing
// changes. The `claude` tool is the test's fake, first on PATH; nothing reaches the network.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');

const FAKE_CLAUDE = path.resolve(__dirname, '../fixtures/fake-claude/claude');
const skip = missingBinary() || missingXdotool();

const BLOCK = '<!-- tovra-comments:v1\n{\n  "comments": [\n    {\n      "id": "c1",\n      "quote": "効果",\n'
  + '      "line": 3,\n      "body": "根拠は?",\n      "status": "open",\n      "created": ""\n    }\n  ],\n  "reviewer": "kept"\n}\n-->\n';
const DOC = '# 提案\n\n導入の費用は高いが、導入の<!--mc:c1-->効果<!--/mc:c1-->は大きい。\n\n最後の段落です。\n\n' + BLOCK;

let program;
let session;
let hands;
let toolBin;
let scenario;
let toolLog;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      // A folder of the test's own on PATH, so that the tool can be taken away later.
      toolBin = path.join(testEnv.root, 'claude-bin');
      scenario = path.join(testEnv.root, 'claude-scenario');
      toolLog = path.join(testEnv.root, 'claude-runs.log');
      fs.mkdirSync(toolBin);
      fs.mkdirSync(scenario);
      fs.copyFileSync(FAKE_CLAUDE, path.join(toolBin, 'claude'));
      fs.chmodSync(path.join(toolBin, 'claude'), 0o755);
      Object.assign(testEnv.env, { PATH: toolBin + ':' + testEnv.env.PATH, FAKE_CLAUDE_SCENARIO: scenario, FAKE_CLAUDE_LOG: toolLog });
      return [];
    },
  });
  session = program.session;
  hands = await realInput(program.testEnv.env, session);
});
after(async () => { if (program) await program.close(); });

const page = (script, args) => session.execute(script, args);
const env = () => program.testEnv.env;

function scriptCandidates(texts) {
  const reply = JSON.stringify(texts.map((text, i) => ({ text, note: '狙い' + (i + 1) })));
  const result = { type: 'result', is_error: false, result: reply, modelUsage: { 'claude-sonnet-4-5': { outputTokens: 40 } } };
  fs.writeFileSync(path.join(scenario, 'ask'), 'out ' + JSON.stringify(result) + '\nexit 0\n');
}

function toolRuns() {
  const fields = fs.readFileSync(toolLog, 'utf8').split('\0');
  const runs = [];
  for (let i = 0; i < fields.length && fields[i] === 'run';) {
    const count = Number(fields[i + 2]);
    runs.push({ args: fields.slice(i + 3, i + 3 + count), input: fields[i + 4 + count] });
    i += 5 + count;
  }
  return runs;
}

// The viewport box of the `nth` occurrence of `text` in the body's rendered text.
function textBox(text, nth = 0) {
  return page(`
    const viewer = document.getElementById('viewer');
    const walker = document.createTreeWalker(viewer, NodeFilter.SHOW_TEXT);
    let seen = 0;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (let at = n.data.indexOf(arguments[0]); at >= 0; at = n.data.indexOf(arguments[0], at + 1)) {
        if (seen++ !== arguments[1]) continue;
        n.parentElement.scrollIntoView({ block: 'center' });
        const range = document.createRange();
        range.setStart(n, at);
        range.setEnd(n, at + arguments[0].length);
        const r = range.getBoundingClientRect();
        return { left: r.left, right: r.right, y: r.top + r.height / 2 };
      }
    }
    return null;`, [text, nth]);
}

// Presses the left button at one point and lets go at another, as a hand selecting text does.
async function dragSelect(from, to, y) {
  const win = hands.window;
  const at = (x) => [String(Math.round(win.x + x)), String(Math.round(win.y + y))];
  await xdotool(env(), ['mousemove', '--sync', ...at(from)]);
  await xdotool(env(), ['mousedown', '1']);
  await xdotool(env(), ['mousemove', '--sync', ...at((from + to) / 2)]);
  await xdotool(env(), ['mousemove', '--sync', ...at(to)]);
  await xdotool(env(), ['mouseup', '1']);
  await sleep(150);
}

// Right-clicks at a point and chooses the menu entry with the real pointer.
async function chooseFromMenu(x, y, label) {
  await hands.clickAt(x, y, 3);
  const box = await waitFor(() => page(`
    const row = [...document.querySelectorAll('#ctxmenu:not(.hidden) .ctxmenu-item')].find((r) => r.textContent === arguments[0]);
    if (!row) return null;
    const r = row.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [label]), { what: `the menu entry ${label}` });
  await hands.clickAt(box.x, box.y);
}

async function giveInstruction(text) {
  await waitFor(() => page("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the instruction dialog' });
  await session.sendKeys(await session.findElement('#modal-input'), text);
  await hands.key('Return');
}

const panelCards = () => page("return [...document.querySelectorAll('#ai-body .ai-card')].map((c) => c.textContent)");
const status = () => page("return document.getElementById('status-info').textContent");

test('select a phrase, ask, choose the second candidate: only that phrase changes on disk', { skip }, async () => {
  const doc = program.testEnv.writeDoc('提案.md', DOC);
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [doc]);
  assert.equal(opened.rejected, undefined);
  await session.evaluate('new Promise((resolve) => requestAnimationFrame(resolve))');

  // The second 導入 of the paragraph; the first one must stay.
  const word = await textBox('導入', 1);
  assert.ok(word, 'the word is on screen');
  await dragSelect(word.left + 1, word.right - 1, word.y);
  assert.equal(await page('return String(getSelection())'), '導入');

  scriptCandidates(['採用案その一', '設備の導入', '採用案その三']);
  await chooseFromMenu((word.left + word.right) / 2, word.y, 'この表現を直す（あいまい編集）');
  await giveInstruction('もっと具体的に');
  await waitFor(async () => (await panelCards()).length === 3, { timeout: 20000, what: 'three candidates' });
  assert.equal(await page("return document.getElementById('ai-quote').textContent"), '導入');

  const run = toolRuns().at(-1);
  assert.deepEqual(run.args.slice(0, 4), ['-p', '--model', 'sonnet', '--safe-mode']);
  assert.deepEqual(run.args.slice(6, 8), ['--tools', '']);
  assert.ok(run.input.includes('# 書き換える箇所\n導入\n\n# 後の文脈\nの<!--mc:c1-->効果'), run.input);
  assert.ok(run.input.includes('# 指示\nもっと具体的に\n'), run.input);

  await hands.click('#ai-body .ai-card:nth-child(2)');
  await waitFor(async () => (await status()) === '書き換えを適用しました', { what: 'the change applied' });
  assert.equal(fs.readFileSync(doc, 'utf8'), DOC.replace('、導入の<!--mc', '、設備の導入の<!--mc'));
  assert.equal(await page("return document.getElementById('ai-panel').classList.contains('hidden')"), true);
});

test('add a paragraph after a block; with the tool gone the panel says so and nothing changes', { skip }, async () => {
  const doc = program.testEnv.doc('提案.md');
  const before = fs.readFileSync(doc, 'utf8');
  await page('getSelection().removeAllRanges()');
  const last = await textBox('最後の段落です');
  scriptCandidates(['ここで結論をまとめます。', '別の案', '三つ目']);
  await chooseFromMenu(last.right - 4, last.y, 'ここに文を足す（あいまい編集）');
  await giveInstruction('結びの一文');
  await waitFor(async () => (await panelCards()).length === 3, { timeout: 20000, what: 'three candidates' });
  assert.equal(await page("return document.getElementById('ai-note').textContent"), 'この段落の直後に挿入します');
  await hands.click('#ai-body .ai-card:nth-child(1)');
  await waitFor(async () => (await status()) === '文を挿入しました', { what: 'the paragraph inserted' });
  const inserted = before.replace('最後の段落です。\n\n', '最後の段落です。\n\nここで結論をまとめます。\n\n');
  assert.equal(fs.readFileSync(doc, 'utf8'), inserted);

  fs.rmSync(path.join(toolBin, 'claude'));
  const phrase = await textBox('結論');
  await dragSelect(phrase.left + 1, phrase.right - 1, phrase.y);
  await chooseFromMenu((phrase.left + phrase.right) / 2, phrase.y, 'この表現を直す（あいまい編集）');
  await giveInstruction('短く');
  const shown = await waitFor(() => page("return document.querySelector('#ai-body .ai-error')?.textContent || null"), { timeout: 20000, what: 'the failure in the panel' });
  assert.match(shown, /^失敗しました: claude を起動できませんでした\(インストール\/PATHを確認\): /);
  await hands.key('Escape');
  assert.equal(await page("return document.getElementById('ai-panel').classList.contains('hidden')"), true);
  assert.equal(fs.readFileSync(doc, 'utf8'), inserted);
});

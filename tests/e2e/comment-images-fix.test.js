'use strict';
// A reviewer pastes a screenshot into a comment, marks a region of an image, and hands two ticked
// comments to the assistant (the test's fake `claude`, first on PATH); the files on disk are
// checked after each step. Input is real: xclip fills the clipboard, xdotool presses and drags.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor, sleep } = require('./lib/wait');
const { solidPng: png } = require('./lib/media-files');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../fixtures/fake-claude');
const skip = missingBinary() || missingXdotool();

let program;
let hands;
let scenario;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      scenario = path.join(testEnv.root, 'claude-scenario');
      fs.mkdirSync(scenario);
      Object.assign(testEnv.env, { PATH: FAKE_CLAUDE_DIR + ':' + testEnv.env.PATH, FAKE_CLAUDE_SCENARIO: scenario });
      return [];
    },
  });
  hands = await realInput(program.testEnv.env, program.session);
});
after(async () => { if (program) await program.close(); });

const blockOf = (text) => JSON.parse(/<!-- tovra-comments:v1\n([\s\S]*)\n-->/.exec(text)[1]);

async function open(file) {
  const { session } = program;
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
  assert.equal(opened.rejected, undefined);
}

async function dialogShown() {
  await waitFor(() => program.session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"),
    { what: 'the comment dialog' });
}

async function statusIs(text) {
  await waitFor(() => program.session.execute('return document.getElementById("status-info").textContent === arguments[0]', [text]),
    { timeout: 20000, what: 'the status line saying ' + text });
}

test('a screenshot pasted into a comment is saved beside the document and shown on its card', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('report.md', '# Report\n\nThe rate is 5 percent.\n');
  await open(file);
  await waitFor(() => session.execute("return Boolean(document.querySelector('#viewer p'))"), { what: 'the body' });
  const shot = png(40, 30, [200, 30, 30]);
  const shotFile = path.join(testEnv.root, 'shot.png');
  fs.writeFileSync(shotFile, shot);
  // xclip keeps serving the clipboard until another owner takes it.
  execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shotFile], { env: testEnv.env, stdio: 'ignore' });

  session.execute("addCommentWithData('rate', 0); return true");
  await dialogShown();
  await hands.focus();
  await hands.click('#modal-title');
  await hands.key('ctrl+v');
  await waitFor(() => session.execute("return document.querySelectorAll('#modal-attach-list .attach-item').length === 1"),
    { what: 'the pasted preview' });
  assert.equal(fs.existsSync(testEnv.doc('report_コメント画像')), false, 'nothing is written before OK');
  await session.execute("document.getElementById('modal-input').value = 'この図を見て'; return true");
  await session.execute("document.getElementById('modal-ok').click(); return true");
  await statusIs('コメントを追加しました');

  const folder = testEnv.doc('report_コメント画像');
  const saved = fs.readdirSync(folder);
  assert.equal(saved.length, 1);
  assert.match(saved[0], /^img-\d+-[0-9a-f]{8}\.png$/);
  // The clipboard hands the picture over as a PNG of its own making: the same size, other bytes.
  const bytes = fs.readFileSync(path.join(folder, saved[0]));
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [40, 30]);
  const [comment] = blockOf(fs.readFileSync(file, 'utf8')).comments;
  assert.deepEqual(comment.images, ['report_コメント画像/' + saved[0]]);
  await waitFor(() => session.execute(`
    const img = document.querySelector('#comment-list .cc-image img');
    return Boolean(img && img.complete && img.naturalWidth === 40);`), { what: 'the thumbnail on the card' });
});

test('after a pasted picture is taken off with its ×, Ctrl+Enter still confirms the comment', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('two.md', '# Two\n\nThe rate is 7 percent.\n');
  await open(file);
  await waitFor(() => session.execute("return Boolean(document.querySelector('#viewer p'))"), { what: 'the body' });
  const shotFile = path.join(testEnv.root, 'shot2.png');
  fs.writeFileSync(shotFile, png(20, 10, [30, 160, 30]));
  execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shotFile], { env: testEnv.env, stdio: 'ignore' });

  session.execute("addCommentWithData('rate', 0); return true");
  await dialogShown();
  await hands.focus();
  await hands.type('kept');
  await hands.key('ctrl+v');
  await hands.key('ctrl+v');
  await waitFor(() => session.execute("return document.querySelectorAll('#modal-attach-list .attach-item').length === 2"),
    { what: 'two pasted previews' });
  await hands.click('#modal-attach-list .attach-item:first-child .attach-remove');
  await waitFor(() => session.execute("return document.querySelectorAll('#modal-attach-list .attach-item').length === 1"),
    { what: 'one preview left' });
  await hands.key('ctrl+Return');
  await statusIs('コメントを追加しました');
  const [comment] = blockOf(fs.readFileSync(file, 'utf8')).comments;
  assert.equal(comment.body, 'kept');
  assert.equal(comment.images.length, 1);
});

test('a region dragged on an image gets a numbered frame that can be hidden and shown', { skip }, async () => {
  const { session, testEnv } = program;
  fs.writeFileSync(testEnv.doc('chart.png'), png(400, 200, [30, 90, 200]));
  const file = testEnv.writeDoc('figures.md', '# Figures\n\nText <!--mc:c1-->first<!--/mc:c1-->.\n\n![chart](chart.png)\n\n' +
    '<!-- tovra-comments:v1\n{"comments":[{"id":"c1","quote":"first","body":"t","status":"open"}]}\n-->\n');
  await open(file);
  await waitFor(() => session.execute("const i = document.querySelector('#viewer img'); return Boolean(i && i.complete && i.naturalWidth === 400)"),
    { what: 'the image' });
  session.execute("addRegionComment(document.querySelector('#viewer img')); return true");
  await waitFor(() => session.execute("return Boolean(document.querySelector('.mdimg-pick'))"), { what: 'the picker' });
  const box = await session.execute("const r = document.querySelector('#viewer img').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }");
  const win = hands.window;
  const at = (fx, fy) => [String(Math.round(win.x + box.x + box.w * fx)), String(Math.round(win.y + box.y + box.h * fy))];
  const env = testEnv.env;
  await xdotool(env, ['mousemove', '--sync', ...at(0.5, 0.5)]);
  await xdotool(env, ['mousedown', '1']);
  await xdotool(env, ['mousemove', '--sync', ...at(0.75, 0.75)]);
  await sleep(100);
  await xdotool(env, ['mousemove', '--sync', ...at(1, 1)]);
  await xdotool(env, ['mouseup', '1']);
  await dialogShown();
  const message = await session.execute("return document.getElementById('modal-message').textContent");
  assert.match(message, /^対象: 画像「chart」の範囲（左から5\d%・上から5\d%、幅(49|50)%・高さ(49|50)%）$/);
  await session.execute("document.getElementById('modal-textarea').value = '右下を直して'; document.getElementById('modal-ok').click(); return true");
  await statusIs('画像の範囲にコメントを追加しました');

  const region = blockOf(fs.readFileSync(file, 'utf8')).comments[1].region;
  assert.deepEqual([region.src, region.n], ['chart.png', 0]);
  // Whole pixels of the pointer: within a pixel or two of the lower right quarter.
  for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(region[k] - 0.5) < 0.02, k + ' ' + region[k]);
  const frame = "document.querySelector('#viewer .mdimg-region[data-cid=\"c2\"]')";
  await waitFor(() => session.execute(`const f = ${frame}; return Boolean(f && f.querySelector('.mdimg-region-badge').dataset.num === '2')`),
    { what: 'the numbered frame' });
  await session.execute("document.querySelector('.comment-card[data-cid=\"c2\"] [data-cc-action=\"region-toggle\"]').click(); return true");
  await statusIs('画像の枠を隠しました（資料は変わりません）');
  assert.equal(await session.execute(`return getComputedStyle(${frame}).display`), 'none');
  await session.execute("document.querySelector('.comment-card[data-cid=\"c2\"] [data-cc-action=\"region-toggle\"]').click(); return true");
  await statusIs('画像の枠を表示しました');
  assert.notEqual(await session.execute(`return getComputedStyle(${frame}).display`), 'none');
});

test('two ticked comments are worked through by the assistant, with a backup', { skip }, async () => {
  const { session, testEnv } = program;
  const comments = [
    { id: 'c1', quote: '5 percent', body: '6 percent にして', status: 'open', fix: true },
    { id: 'c2', quote: 'rate', body: 'これは何の率？', status: 'open', fix: true },
  ];
  const original = '# Notes\n\nThe <!--mc:c2-->rate<!--/mc:c2--> is <!--mc:c1-->5 percent<!--/mc:c1-->.\n\n' +
    '<!-- tovra-comments:v1\n' + JSON.stringify({ comments }, null, 2) + '\n-->\n';
  const file = testEnv.writeDoc('notes.md', original);
  const answer = { comments: [
    { id: 'c1', status: 'resolved', summary: '6 percent に直しました' },
    { id: 'c2', status: 'resolved', summary: '本文は変えていません。年利です。' },
  ] };
  fs.writeFileSync(path.join(scenario, 'ask'), [
    'edit notes.md\t>5 percent<\t>6 percent<',
    'out ' + JSON.stringify({ type: 'result', is_error: false, result: '```json\n' + JSON.stringify(answer) + '\n```', modelUsage: { 'model-x': { outputTokens: 5 } } }),
    'exit 0',
  ].join('\n') + '\n');
  await open(file);
  await waitFor(() => session.execute("return document.getElementById('cp-fix-btn').textContent === 'Claude Codeで対応 (2件)'"), { what: 'the fix button' });
  await session.execute("document.getElementById('cp-fix-btn').click(); return true");
  await dialogShown();
  await session.execute("document.getElementById('modal-ok').click(); return true");
  await statusIs('直した 1件・質問に答えた 1件(本文は変えていません)。各コメントへの返信を確認してください');

  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith('# Notes\n\nThe <!--mc:c2-->rate<!--/mc:c2--> is <!--mc:c1-->6 percent<!--/mc:c1-->.\n'));
  const [c1, c2] = blockOf(text).comments;
  assert.deepEqual([c1.status, c1.fix, c1.replies.map((r) => r.body)], ['resolved', false, ['6 percent に直しました']]);
  assert.deepEqual([c2.status, c2.fix, c2.replies[0].role, c2.replies[0].model], ['resolved', false, 'claude', 'model-x']);
  const backups = fs.readdirSync(testEnv.doc('.tovra-backups'));
  assert.equal(backups.length, 1);
  assert.match(backups[0], /^notes-\d+\.md$/);
  assert.equal(fs.readFileSync(path.join(testEnv.doc('.tovra-backups'), backups[0]), 'utf8'), original);
  assert.equal(await session.execute("return document.getElementById('cp-fix-btn').disabled"), true, 'nothing ticked any more');
});

'use strict';
// A user opens a document, asks the assistant about it, watches the answer arrive piece by piece,
// stops a second answer half-way, and keeps the first one as a comment in the document. The
// `claude` tool is the test's fake, first on PATH; nothing reaches the network.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../fixtures/fake-claude');
const skip = missingBinary();

let program;
let scenario;
let toolLog;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      scenario = path.join(testEnv.root, 'claude-scenario');
      toolLog = path.join(testEnv.root, 'claude-runs.log');
      fs.mkdirSync(scenario);
      Object.assign(testEnv.env, {
        PATH: FAKE_CLAUDE_DIR + ':' + testEnv.env.PATH,
        FAKE_CLAUDE_SCENARIO: scenario,
        FAKE_CLAUDE_LOG: toolLog,
      });
      return [];
    },
  });
});
after(async () => { if (program) await program.close(); });

const json = (value) => JSON.stringify(value);
const delta = (text) => 'out ' + json({ type: 'stream_event', event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } } });

// The fake tool's next print-mode run plays these lines.
function scriptNextAnswer(lines) {
  fs.writeFileSync(path.join(scenario, 'ask'), lines.join('\n') + '\n');
}

// Each run of the fake: its arguments, working folder and standard input.
function toolRuns() {
  const fields = fs.readFileSync(toolLog, 'utf8').split('\0');
  const runs = [];
  for (let i = 0; i < fields.length && fields[i] === 'run'; ) {
    const count = Number(fields[i + 2]);
    const args = fields.slice(i + 3, i + 3 + count);
    runs.push({ args, cwd: fields[i + 3 + count], input: fields[i + 4 + count] });
    i += 5 + count;
  }
  return runs;
}

const LOG_STATE = `
  const log = document.getElementById('ask-log');
  const pending = log.querySelector('.ask-pending');
  const answers = [...log.querySelectorAll('.ask-a:not(.ask-pending)')];
  const last = answers[answers.length - 1];
  return {
    pending: pending ? pending.querySelector('.ask-md').textContent.trim() : null,
    activity: pending ? pending.querySelector('.ask-activity').textContent : null,
    answers: answers.length,
    last: last ? last.querySelector('.ask-md').textContent.trim() : null,
    send: document.getElementById('ask-send').textContent,
  };`;

async function typeAndSend(session, text) {
  const input = await session.findElement('#ask-text');
  await session.sendKeys(input, text);
  await session.click(await session.findElement('#ask-send'));
}

// Polls the panel until `done` holds, keeping every distinct state seen on the way.
async function watch(session, done, what) {
  const seen = [];
  await waitFor(async () => {
    const now = await session.execute(LOG_STATE);
    if (!seen.length || json(seen[seen.length - 1]) !== json(now)) seen.push(now);
    return done(now);
  }, { timeout: 15000, interval: 50, what });
  return seen;
}

test('ask about the open document, watch the answer stream in, stop one, save one as a comment', { skip }, async () => {
  const { session, testEnv } = program;
  const doc = testEnv.writeDoc('doc.md', '# 報告\n\n売上は 12% 増えました。\n');
  const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [doc]);
  assert.equal(opened.rejected, undefined);
  await session.click(await session.findElement('#btn-ask'));
  await waitFor(() => session.execute("return !document.getElementById('ask-panel').classList.contains('hidden')"), { what: 'the panel open' });

  // The fake holds each step until the test has seen the page show the one before, so however
  // late a loaded machine draws, every state stands until it is seen: the tool line until the first
  // text, the first piece until the rest.
  scriptNextAnswer([
    'out ' + json({ type: 'system', subtype: 'init', session_id: 'e2e-session-1' }),
    'out ' + json({ type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Read', input: { file_path: doc } }] }, session_id: 'e2e-session-1' }),
    'waitfor seen-tool',
    delta('売上は'),
    'waitfor seen-piece',
    delta(' **12%** 増えています。'),
    'out ' + json({ type: 'result', subtype: 'success', is_error: false, result: '売上は **12%** 増えています。', session_id: 'e2e-session-1' }),
    'exit 0',
  ]);
  const seenStep = (name) => fs.writeFileSync(path.join(scenario, name), '');
  await typeAndSend(session, '売上はどう変わった？');
  const toolShown = await watch(session, (s) => s.activity === '読んでいます: doc.md', 'the tool line showing the read');
  assert.ok(toolShown.every((s) => s.pending === 'Claude Code に問い合わせ中…'), 'no text before the tool line: ' + json(toolShown));
  seenStep('seen-tool');
  const firstPiece = await watch(session, (s) => s.pending === '売上は', 'the first piece in the waiting bubble');
  assert.equal(firstPiece[firstPiece.length - 1].activity, '', 'the tool line goes once text arrives');
  seenStep('seen-piece');
  const streamed = await watch(session, (s) => s.pending === null && s.answers === 1, 'the first answer');
  const final = streamed[streamed.length - 1].last;
  assert.equal(final, '売上は 12% 増えています。');
  const pieces = streamed.filter((s) => s.pending).map((s) => s.pending);
  assert.ok(pieces.every((p) => final.startsWith(p)), 'the pieces arrived in order: ' + json(pieces));

  scriptNextAnswer([
    delta('途中まで'),
    'hang',
  ]);
  await typeAndSend(session, 'もっと詳しく');
  await watch(session, (s) => s.pending === '途中まで' && s.send === '停止', 'the second answer streaming');
  const stoppedAt = Date.now();
  await session.click(await session.findElement('#ask-send'));
  const stopped = await watch(session, (s) => s.pending === null && s.answers === 2, 'the stopped answer');
  assert.ok(Date.now() - stoppedAt < 5000, 'the stop ends the run promptly');
  assert.equal(stopped[stopped.length - 1].last, '途中まで\n（ここで停止しました）');
  assert.equal(stopped[stopped.length - 1].send, '送信');

  const runs = toolRuns();
  assert.equal(runs.length, 2);
  assert.equal(runs[0].cwd, testEnv.docs);
  assert.ok(!runs[0].args.includes('--resume'), 'the first question starts a session');
  assert.ok(runs[0].input.includes(doc) && runs[0].input.includes('売上はどう変わった？'), 'the question names the document');
  assert.deepEqual(runs[1].args.slice(runs[1].args.indexOf('--resume'), runs[1].args.indexOf('--resume') + 2), ['--resume', 'e2e-session-1']);
  assert.equal(runs[1].input, 'もっと詳しく', 'a resumed session gets the bare question');

  const save = await session.findElement('#ask-log .ask-a .ask-save button');
  await session.click(save);
  await waitFor(async () => (await session.elementText(save)) === '✓ doc.md に記録しました', { what: 'the answer saved' });
  const saved = fs.readFileSync(doc, 'utf8');
  assert.ok(saved.startsWith('# 報告\n\n売上は 12% 増えました。\n'), 'the document text stays as it was');
  assert.match(saved, /tovra-comments/);
  assert.ok(saved.includes('売上はどう変わった？') && saved.includes('売上は **12%** 増えています。'));
});

// The status the native side gives for the tool, and how a page sees a refusal.
const TOOL_STATUS = `
  const reason = (e) => (e && typeof e === 'object' && 'message' in e ? e.message : String(e));
  return Promise.all([
    invoke('onboarding_status').then((s) => s.claude, (e) => ({ failed: reason(e) })),
    invoke('claude_available').then((v) => ({ version: v }), (e) => ({ refused: reason(e) })),
  ]).then(([status, available]) => ({ status, available }));`;

test('a signed-out tool is reported with the sign-in message', { skip }, async () => {
  const { session } = program;
  fs.writeFileSync(path.join(scenario, 'auth'), [
    'out ' + json({ loggedIn: false, authMethod: 'none' }),
    'exit 1',
  ].join('\n') + '\n');
  try {
    const seen = await session.evaluate('(() => {' + TOOL_STATUS + '})()');
    assert.deepEqual(seen.value, {
      status: { state: 'signed_out', version: '2.1.3', message: 'Claude Codeへのログインが必要です。ログイン後に再確認してください。' },
      available: { refused: 'Claude Codeへのログインが必要です。ログイン後に再確認してください。' },
    });
  } finally {
    fs.rmSync(path.join(scenario, 'auth'));
  }
  // Nothing is cached: signed in again, the next probe says so.
  const again = await session.evaluate('(() => {' + TOOL_STATUS + '})()');
  assert.deepEqual(again.value.available, { version: '2.1.3' });
});

test('without any claude on PATH, asking in the panel says the tool could not be started', { skip }, async () => {
  const PATH = '/usr/bin:/bin';
  for (const dir of PATH.split(':')) assert.ok(!fs.existsSync(path.join(dir, 'claude')), dir + ' must not hold a claude');
  const bare = await openProgram({
    setup: (testEnv) => {
      testEnv.env.PATH = PATH;
      return [];
    },
  });
  try {
    const { session, testEnv } = bare;
    const seen = await session.evaluate('(() => {' + TOOL_STATUS + '})()');
    assert.deepEqual(seen.value, {
      status: { state: 'missing', version: null, message: 'Claude Codeが見つかりません。導入後にTovra2を再起動して再確認してください。' },
      available: { refused: 'Claude Codeが見つかりません。導入後にTovra2を再起動して再確認してください。' },
    });

    const doc = testEnv.writeDoc('doc.md', '# 報告\n');
    const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [doc]);
    assert.equal(opened.rejected, undefined);
    await session.click(await session.findElement('#btn-ask'));
    await waitFor(() => session.execute("return !document.getElementById('ask-panel').classList.contains('hidden')"), { what: 'the panel open' });
    await typeAndSend(session, 'これは何？');
    const error = await waitFor(() => session.execute(
      "const e = document.querySelector('#ask-log .ask-error'); return e ? e.textContent : null;",
    ), { timeout: 15000, what: 'the failure in the panel' });
    assert.equal(error, '失敗しました: claude を起動できませんでした(インストール/PATHを確認): No such file or directory (os error 2)');
    const after = await session.execute(
      "return { pending: document.querySelectorAll('#ask-log .ask-pending').length, send: document.getElementById('ask-send').textContent };",
    );
    assert.deepEqual(after, { pending: 0, send: '送信' }, 'the panel can ask again');
  } finally {
    await bare.close();
  }
});

test('one answer paragraph of 1 MB streams in without freezing the page and is drawn whole at the end', { skip }, async () => {
  const { session, testEnv } = program;
  if (await session.execute("return document.getElementById('ask-panel').classList.contains('hidden')")) {
    await session.evaluate('loadFile(arguments[0], { newTab: true })', [testEnv.writeDoc('long.md', '# Long\n')]);
    await session.click(await session.findElement('#btn-ask'));
    await session.evaluate('new Promise((resolve) => requestAnimationFrame(resolve))');
  }
  const sentence = 'This sentence belongs to one very long paragraph that does not end for a megabyte. ';
  const piece = sentence.repeat(Math.ceil(4096 / sentence.length)).slice(0, 4096);
  const pieces = 256;
  const lines = ['out ' + json({ type: 'system', subtype: 'init', session_id: 'e2e-long' })];
  for (let i = 0; i < pieces; i++) {
    lines.push(delta(piece));
    if (i % 16 === 15) lines.push('sleep 0.2');
  }
  const whole = piece.repeat(pieces);
  // The result waits until the test has seen the whole text in the streaming bubble: on a busy
  // machine the page may still be catching up when the last piece is sent.
  fs.rmSync(path.join(scenario, 'streamed'), { force: true });
  lines.push('waitfor streamed');
  lines.push('out ' + json({ type: 'result', subtype: 'success', is_error: false, result: whole, session_id: 'e2e-long' }), 'exit 0');
  scriptNextAnswer(lines);
  // The page notes the longest time between two frames while the answer streams.
  await session.execute(`
    window.__longestFrame = 0;
    let last = performance.now();
    const tick = (now) => {
      const pending = document.querySelector('#ask-log .ask-pending .ask-md');
      if (pending) window.__longestFrame = Math.max(window.__longestFrame, now - last);
      last = now;
      if (pending || !window.__sawPending) { window.__sawPending = window.__sawPending || Boolean(pending); requestAnimationFrame(tick); }
    };
    requestAnimationFrame(tick);`);
  const started = Date.now();
  await typeAndSend(session, 'Write one long paragraph.');
  const streamed = await waitFor(() => session.execute(`
    const pending = document.querySelector('#ask-log .ask-pending .ask-md');
    return pending && pending.textContent.length >= arguments[0] ? pending.textContent.length : null;`, [whole.length]),
  { timeout: 60000, interval: 250, what: 'the whole text showing while the answer streams' });
  const streamSeconds = (Date.now() - started) / 1000;
  fs.writeFileSync(path.join(scenario, 'streamed'), '');
  const done = await waitFor(() => session.execute(`
    if (document.querySelector('#ask-log .ask-pending')) return null;
    const answers = document.querySelectorAll('#ask-log .ask-a .ask-md');
    const last = answers[answers.length - 1];
    return { chars: last.textContent.trim().length, paragraphs: last.querySelectorAll('p').length,
      plain: last.querySelectorAll('.ask-plain-tail').length, longestFrame: window.__longestFrame };`), { timeout: 120000, interval: 250, what: 'the long answer finished' });
  assert.deepEqual({ chars: done.chars, paragraphs: done.paragraphs, plain: done.plain }, { chars: whole.trim().length, paragraphs: 1, plain: 0 });
  assert.equal(streamed, whole.length, 'the streaming bubble shows exactly the text received');
  // Drawing the whole open paragraph at every paint took 126 s for this answer, each frame longer
  // than the one before; the bounds leave room for a busy machine.
  assert.ok(done.longestFrame < 3000, `a frame took ${Math.round(done.longestFrame)} ms while the answer streamed`);
  assert.ok(streamSeconds < 45, `the answer took ${streamSeconds} s to show`);
});

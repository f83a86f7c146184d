'use strict';
// The assistant panel against a fake streamed question: what the user sees while an answer arrives,
// stopping it, the second try without the tool's old session, the files the tool changed, and
// saving an answer into the document.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { createAskTool } = require('./helpers/fake-ask-tool');
const { createAskHistory } = require('./helpers/fake-ask-history');
const { settle } = require('./helpers/document-page');
const { CORE_SCRIPTS, ASK_PANEL_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js',
  '../node_modules/@highlightjs/cdn-assets/highlight.min.js',
  '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'filetypes.js', 'ui.js', 'theme.js',
  ...ASK_PANEL_SCRIPTS, ...CORE_SCRIPTS,
];

const WAITING = 'Claude Code に問い合わせ中…';

// A page with the given files open (the last one shown) and the panel open. Animation frames wait
// for `flushFrames()`, so a test sees how often the answer is drawn.
async function openPanel(t, { files = ['/d/doc.md'], commands = {}, storage, innerWidth } = {}) {
  const tool = createAskTool();
  const frames = [];
  const page = await loadPage(SCRIPTS, {
    storage,
    commands: Object.assign({
      read_md: '# Doc\n',
      read_text_file: { text: 'plain', truncated: false, size: 5 },
      list_dir: [],
      claude_ask_stream: tool.handle,
      claude_ask_cancel: true,
    }, createAskHistory().commands, commands),
    globals: (window) => {
      window.tovraShell.Channel = tool.Channel;
      if (innerWidth) Object.defineProperty(window, 'innerWidth', { value: innerWidth, configurable: true });
      return {
        setInterval: () => 0,
        requestAnimationFrame: (fn) => { frames.push(fn); return frames.length; },
      };
    },
  });
  t.after(() => page.window.close());
  for (const file of files) await page.window.loadFile(file, { newTab: true });
  page.tool = tool;
  page.frames = frames;
  page.flushFrames = () => { while (frames.length) frames.shift()(); };
  page.log = () => page.$('ask-log');
  page.ask = async (text) => {
    const next = tool.run(tool.runs.length + 1);
    page.$('ask-text').value = text;
    page.$('ask-send').click();
    return next;
  };
  page.window.TovraAsk.setOpen(true);
  return page;
}

const bubbleTexts = (page) => Array.from(page.log().children, (el) => el.className + ': ' + el.textContent);

test('an answer streams into the pending bubble, drawn at most once a frame, then takes its place', async (t) => {
  const page = await openPanel(t);
  const run = await page.ask('what is this?');

  assert.match(run.args.reqId, /^req-[0-9a-z]+$/);
  assert.equal(run.args.cwd, '/d');
  assert.deepEqual(run.args.addDirs, []);
  assert.equal(run.args.resume, null);
  assert.match(run.args.question, /^次のファイルを読んで答えてください:\n- \/d\/doc\.md\n/);
  assert.match(run.args.question, /質問: what is this\?$/);
  assert.equal(page.$('ask-send').textContent, '停止');
  assert.ok(page.$('ask-send').classList.contains('ask-stop'));

  const pending = page.log().querySelector('.ask-pending');
  assert.equal(pending.textContent, WAITING);
  assert.ok(!pending.classList.contains('streaming'));

  page.flushFrames();
  run.send({ kind: 'tool', name: 'Read', detail: '/d/doc.md' });
  page.flushFrames();
  assert.equal(pending.querySelector('.ask-activity').textContent, '読んでいます: doc.md');
  assert.equal(pending.querySelector('.ask-md').textContent, WAITING, 'still waiting for text');

  run.send(
    { kind: 'delta', text: '# Ti' },
    { kind: 'delta', text: 'tle\n\nSee <img src=x onerror="window.hit=1"><script>window.hit=2</script>' },
    { kind: 'tool', name: 'Grep', detail: '' },
    { kind: 'delta', text: ' **done**' },
  );
  assert.equal(page.frames.length, 1, 'four events ask for one frame');
  page.flushFrames();
  assert.ok(pending.classList.contains('streaming'));
  assert.equal(pending.querySelector('h1').textContent, 'Title');
  assert.equal(pending.querySelector('strong').textContent, 'done');
  assert.equal(pending.querySelector('img, script, [onerror]'), null, 'answer markup passes the strict sanitiser');
  assert.ok(pending.querySelector('.ask-activity').classList.contains('hidden'), 'text after a tool clears its line');

  run.answer({ text: '# Title\n\nfinal', session_id: 's-1', model: 'claude-opus-5' });
  await settle();
  assert.equal(page.log().querySelector('.ask-pending'), null);
  assert.deepEqual(bubbleTexts(page).slice(0, 1), ['ask-msg ask-q: what is this?']);
  const answer = page.log().querySelector('.ask-a');
  assert.equal(answer.querySelector('h1').textContent, 'Title');
  assert.equal(run.args.effort, 'high', 'the default effort setting');
  assert.match(answer.querySelector('.ask-sign').textContent, / by Opus-5-high$/);
  assert.equal(page.$('ask-send').textContent, '送信');
  assert.equal(page.window.hit, undefined);

  // A late message of a finished run changes nothing.
  const before = page.log().innerHTML;
  run.send({ kind: 'delta', text: 'late' });
  assert.equal(page.frames.length, 0);
  assert.equal(page.log().innerHTML, before);
});

// While an answer streams, only the blocks that can still change are drawn again; at every step the
// bubble must look exactly as a full drawing of what has arrived, and the finished answer as today.
const STREAMS = [
  { name: 'paragraphs', deltas: ['# Ti', 'tle\n\nFirst para', 'graph.\n', '\nSecond one **bo', 'ld**\n\nThird', ' ends.'] },
  { name: 'a code fence with blank lines split across deltas', deltas: [
    'Intro.\n\n``', '`js\nconst a = 1;\n', '\nnot a paragraph\n\n', '  indented\n``', '`\n\nAfter the fence.\n'] },
  { name: 'fences holding shorter or other fences', deltas: [
    '~~~\n```\n\nstill code\n', '```\n\nmore\n~~~\n\n````md\n```\n\nstill code\n````\n\nDone.\n'] },
  { name: 'backticks that open no fence', deltas: ['```a`b``` is inline.\n\n```\ncode\n\n', 'not a paragraph\n```\n\nEnd.\n'] },
  { name: 'lists that turn loose and continue', deltas: [
    '- one\n- two\n', '\n- three\n\n', 'After the list.\n\n1. a\n', '2. b\n\n   continued\n\nEnd.\n'] },
  { name: 'a table', deltas: ['| a | b |\n|---|', '---|\n| 1 | 2 |\n', '| 3 | 4 |\n\nAfter the table.\n\n| x |\n|---|\n| y |\n'] },
  { name: 'a reference link defined later', deltas: ['See [the docs][d] first.\n\nMore text.\n\n', '[d]: https://example.com/\n\nEnd.\n'] },
  { name: 'indented code and quotes', deltas: ['Text.\n\n    code one\n\n', '    code two\n\n> quoted\n\n> again\n\nAfter.\n'] },
  { name: 'inline markup across a blank line', deltas: ['<b>bold\n\nstill', ' bold</b>\n\nplain\n'] },
];

test('a streaming answer is drawn as a full drawing of what arrived, and the final answer is drawn whole', async (t) => {
  const fullDrawing = (page, text) => {
    const el = page.window.document.createElement('div');
    el.innerHTML = page.window.TovraSanitize.cleanStrict(page.window.marked.parse(text));
    return el.innerHTML;
  };
  const cases = STREAMS.flatMap((s) => [s, { name: s.name + ', one character at a time', deltas: Array.from(s.deltas.join('')) }]);
  for (const c of cases) {
    const page = await openPanel(t);
    const run = await page.ask('explain');
    const body = page.log().querySelector('.ask-pending .ask-md');
    let received = '';
    for (const text of c.deltas) {
      received += text;
      run.send({ kind: 'delta', text });
      page.flushFrames();
      assert.equal(body.innerHTML, fullDrawing(page, received), `${c.name}: after ${JSON.stringify(received)}`);
    }
    run.answer({ text: received, session_id: 's-1' });
    await settle();
    const answer = page.log().querySelector('.ask-a .ask-md');
    const finished = page.window.document.createElement('div');
    page.window.TovraAskLinks.render(finished, received);
    assert.equal(answer.innerHTML, finished.innerHTML, c.name + ': the final answer, as the answer links draw it');
  }
});

test('blocks that arrived whole are not drawn again while the answer goes on', async (t) => {
  const page = await openPanel(t);
  const run = await page.ask('explain');
  run.send({ kind: 'delta', text: 'First.\n\nSecond\n' });
  page.flushFrames();
  const first = page.log().querySelector('.ask-pending .ask-md p');
  run.send({ kind: 'delta', text: ' grows.\n\nThird <img src=x onerror="window.hit=1">.\n' });
  page.flushFrames();
  const paragraphs = page.log().querySelectorAll('.ask-pending .ask-md p');
  assert.equal(paragraphs.length, 3);
  assert.equal(paragraphs[0], first, 'the settled paragraph keeps its node');
  assert.equal(page.log().querySelector('.ask-pending [onerror]'), null, 'the tail passes the strict sanitiser');
});

test('one long paragraph streams at a cost of what arrived, not of all that came before', async (t) => {
  const page = await openPanel(t);
  const run = await page.ask('explain');
  const marked = page.window.marked;
  let parsed = 0;
  let longestParse = 0;
  page.window.marked = Object.create(marked, {
    parse: { value: (text, ...rest) => {
      parsed += String(text).length;
      longestParse = Math.max(longestParse, String(text).length);
      return marked.parse(text, ...rest);
    } },
  });
  const body = page.log().querySelector('.ask-pending .ask-md');
  const sentence = 'A sentence of a very long paragraph that never ends, with **no** blank line. ';
  let received = 'Intro paragraph.\n\n';
  run.send({ kind: 'delta', text: received });
  page.flushFrames();
  let parsedHalfway = 0;
  for (let i = 0; i < 400; i++) {
    if (i === 200) parsedHalfway = parsed;
    const piece = sentence.repeat(20) + (i % 7 === 0 ? '\n' : '');
    received += piece;
    run.send({ kind: 'delta', text: piece });
    page.flushFrames();
  }
  assert.ok(received.length > 600000, 'a long paragraph arrived');
  assert.ok(longestParse < 40 * 1024, `one paint parsed ${longestParse} characters`);
  assert.equal(parsed, parsedHalfway, 'the second half of the paragraph was not parsed while it streamed');
  assert.equal(body.querySelector('p').textContent, 'Intro paragraph.', 'the settled start is drawn as Markdown');
  assert.equal(body.querySelector('.ask-plain-tail').textContent, received.slice('Intro paragraph.\n\n'.length),
    'the open paragraph shows every character that arrived');
  page.window.marked = marked;
  run.answer({ text: received, session_id: 's-1' });
  await settle();
  const answer = page.log().querySelector('.ask-a .ask-md');
  assert.equal(answer.querySelector('.ask-plain-tail'), null);
  assert.equal(answer.querySelectorAll('p').length, 2, 'the finished answer is drawn whole');
  assert.ok(answer.querySelectorAll('strong').length > 1000);
});

test('stopping keeps what arrived, or leaves a note when nothing did', async (t) => {
  const cases = [
    { name: 'after some text', deltas: ['half an ans', 'wer'], shown: ['half an answer', '（ここで停止しました）'], role: 'ask-msg ask-a' },
    { name: 'before any text', deltas: [], shown: ['回答を停止しました'], role: 'ask-thread-note' },
  ];
  for (const c of cases) {
    const page = await openPanel(t);
    const run = await page.ask('long question');
    run.send(...c.deltas.map((text) => ({ kind: 'delta', text })));
    page.$('ask-send').click();
    await settle();
    assert.deepEqual(page.fake.callsOf('claude_ask_cancel'), [{ reqId: run.args.reqId }], c.name);
    run.answer({ text: c.deltas.join(''), stopped: true, session_id: 's-9' });
    await settle();
    const last = page.log().lastElementChild;
    assert.equal(last.className, c.role, c.name);
    const paragraphs = last.querySelectorAll('.ask-md p');
    const shown = paragraphs.length ? Array.from(paragraphs, (p) => p.textContent) : [last.textContent];
    assert.deepEqual(shown, c.shown, c.name);
    assert.equal(page.$('ask-send').textContent, '送信', c.name);
    assert.ok(!page.$('ask-send').classList.contains('ask-stop'), c.name);
    assert.equal(page.tool.runs.length, 1, c.name + ': a stopped run is not tried again');
  }
});

test('a failing resumed question is tried once more without the session, with the context', async (t) => {
  const cases = [
    { name: 'the session expired', failures: 1, stop: false, runs: 2, ends: 'ask-msg ask-a', session: 's-new' },
    { name: 'the second try fails too', failures: 2, stop: false, runs: 2, ends: 'ask-msg ask-a ask-error' },
    { name: 'the user stopped it', failures: 1, stop: true, runs: 1, ends: 'ask-msg ask-a ask-error' },
  ];
  for (const c of cases) {
    const page = await openPanel(t);
    const first = await page.ask('first');
    first.answer({ text: 'one', session_id: 's-old' });
    await settle();

    const resumed = await page.ask('second');
    assert.equal(resumed.args.resume, 's-old', c.name);
    assert.equal(resumed.args.question, 'second', c.name + ': a resumed session already has the context');
    if (c.stop) {
      page.$('ask-send').click();
      await settle();
    }
    resumed.fail('No conversation found');
    await settle();
    assert.equal(page.tool.runs.length - 1, c.runs, c.name);
    if (c.runs === 2) {
      const retry = page.tool.runs[1 + 1];
      assert.equal(retry.args.resume, null, c.name);
      // A fresh session is told what was said so far.
      assert.match(retry.args.question, /^次のファイルを読んで答えてください:\n- \/d\/doc\.md\n\nこの件について、これまでこのようなやりとりをしています:\n"""\n利用者: first\n\nClaude: one\n"""\n\n質問: second$/, c.name);
      assert.notEqual(retry.args.reqId, resumed.args.reqId, c.name);
      if (c.failures === 1) retry.answer({ text: 'two', session_id: 's-new' });
      else retry.fail('still broken');
      await settle();
    }
    const last = page.log().lastElementChild;
    assert.equal(last.className, c.ends, c.name);
    if (c.ends.includes('ask-error')) assert.match(last.textContent, /^失敗しました: /, c.name);

    // The session the next question resumes.
    const next = await page.ask('third');
    assert.equal(next.args.resume, c.session || (c.runs === 2 ? null : 's-old'), c.name);
  }
});

test('a question that fails says why in the panel, stays in the conversation and leaves the panel usable', async (t) => {
  const cases = [
    { name: 'no claude on PATH', message: 'claude を起動できませんでした(インストール/PATHを確認): No such file or directory (os error 2)' },
    { name: 'the tool ends with an error', message: 'Claude がエラー終了しました: not logged in' },
    { name: 'the document folder is gone', message: 'フォルダが存在しません: /d' },
  ];
  for (const c of cases) {
    const page = await openPanel(t, { files: ['/d/doc.md', '/d/other.md'] });
    await page.window.loadFile('/d/doc.md');
    const run = await page.ask('what is this?');
    run.fail(c.message);
    await settle();
    assert.equal(page.tool.runs.length, 1, c.name + ': without a session there is nothing to retry');
    assert.equal(page.log().querySelector('.ask-pending'), null, c.name);
    assert.deepEqual(bubbleTexts(page), [
      'ask-msg ask-q: what is this?',
      'ask-msg ask-a ask-error: 失敗しました: ' + c.message,
    ], c.name);
    assert.equal(page.$('ask-send').textContent, '送信', c.name);
    assert.ok(!page.$('ask-send').classList.contains('ask-stop'), c.name);

    // Kept in the conversation: it is drawn again when the file is shown again.
    await page.window.loadFile('/d/other.md');
    await page.window.loadFile('/d/doc.md');
    assert.equal(page.log().lastElementChild.textContent, '失敗しました: ' + c.message, c.name);

    const next = await page.ask('again');
    assert.equal(next.args.resume, null, c.name + ': a failure leaves no session behind');
    next.answer({ text: 'now it works' });
    await settle();
    assert.equal(page.log().lastElementChild.className, 'ask-msg ask-a', c.name);
    assert.match(page.log().lastElementChild.textContent, /now it works/, c.name);
  }
});

test('files the tool changed are listed under the answer and open in a tab', async (t) => {
  const page = await openPanel(t);
  const opened = [];
  let checks = 0;
  page.window.loadFile = (path, options) => { opened.push([path, options]); return Promise.resolve(); };
  page.window.checkExternalChange = async () => { checks++; };
  const run = await page.ask('fix it');
  run.send({ kind: 'tool', name: 'Edit', detail: '/d/doc.md' });
  run.answer({ text: 'fixed', edited: ['/d/doc.md', '/d/sub/b.md'] });
  await settle();

  const line = page.log().querySelector('.ask-a .ask-edited');
  assert.equal(line.textContent, '書き換えたファイル: doc.md / b.md');
  const buttons = Array.from(line.querySelectorAll('.ask-edited-file'), (b) => b.title);
  assert.deepEqual(buttons, ['/d/doc.md', '/d/sub/b.md']);
  assert.equal(checks, 1, 'the shown document is checked for the outside change at once');
  assert.equal(page.$('status-info').textContent, 'Claude Code が 2 件のファイルを書き換えました: doc.md / b.md');
  line.querySelectorAll('.ask-edited-file')[1].click();
  assert.deepEqual(JSON.parse(JSON.stringify(opened)), [['/d/sub/b.md', { newTab: true }]]);

  const plain = await page.ask('only read');
  plain.answer({ text: 'nothing changed' });
  await settle();
  assert.equal(page.log().lastElementChild.querySelector('.ask-edited'), null);
});

test('an answer\'s code keeps its language for highlighting, and its file: link opens a tab', async (t) => {
  const page = await openPanel(t);
  const opened = [];
  page.window.loadFile = (path, options) => { opened.push([path, options]); return Promise.resolve(); };
  const run = await page.ask('show me');
  // Guessing alone reads this block as shell script.
  run.answer({ text: 'See [notes](file:///d/sub/notes.md).\n\n```python\nfor f in $(ls):\n    echo $f\n```\n' });
  await settle();
  const answer = page.log().lastElementChild;
  const code = answer.querySelector('pre > code');
  assert.ok(code.classList.contains('language-python'), code.className);
  assert.ok(code.querySelector('.hljs-keyword'), 'highlighted: ' + code.innerHTML);
  const link = answer.querySelector('a');
  assert.equal(link.getAttribute('href'), 'file:///d/sub/notes.md');
  link.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
  assert.deepEqual(JSON.parse(JSON.stringify(opened)), [['/d/sub/notes.md', { newTab: true }]]);
});

test('an answer is saved as a comment into the Markdown file the question was about', async (t) => {
  const cases = [
    { name: 'saved', files: ['/d/doc.md'], outcome: true, label: '✓ doc.md に記録しました', disabled: true },
    { name: 'refused', files: ['/d/doc.md'], outcome: false, label: '💬 コメントとして残す', disabled: false },
    { name: 'upper-case extension', files: ['/d/NOTES.MD'], outcome: true, label: '✓ NOTES.MD に記録しました', disabled: true },
  ];
  for (const c of cases) {
    const page = await openPanel(t, { files: c.files });
    const calls = [];
    page.window.saveAskAsComment = async (args) => { calls.push(args); return c.outcome; };
    const run = await page.ask('why?');
    run.answer({ text: 'because', session_id: 's-2', model: 'claude-haiku-4-5' });
    await settle();
    const button = page.log().querySelector('.ask-a .ask-save button');
    assert.equal(button.textContent, '💬 コメントとして残す', c.name);
    button.click();
    assert.equal(button.disabled, true, c.name + ': no second save while the first runs');
    await settle();
    assert.deepEqual(JSON.parse(JSON.stringify(calls)), [{
      path: c.files[0], cid: null, quote: '', sessionId: 's-2', question: 'why?', answer: 'because',
      model: 'claude-haiku-4-5', effort: run.args.effort == null ? '' : run.args.effort,
    }], c.name);
    assert.equal(button.textContent, c.label, c.name);
    assert.equal(button.disabled, c.disabled, c.name);
  }

  const page = await openPanel(t, { files: ['/d/notes.txt'] });
  const run = await page.ask('why?');
  run.answer({ text: 'because' });
  await settle();
  assert.equal(page.log().querySelector('.ask-a .ask-save').textContent, 'この会話は保存先(.md)が無いため残せません');
});

test('an answer that arrives while another file is shown lands in its own conversation', async (t) => {
  const page = await openPanel(t, { files: ['/d/a.md', '/d/b.md'] });
  await page.window.loadFile('/d/a.md');
  const run = await page.ask('about a');
  await page.window.loadFile('/d/b.md');
  await settle(); // the panel follows the tab once pending changes are written and reloaded
  assert.equal(page.log().children.length, 0, 'b has a conversation of its own');
  assert.equal(page.$('ask-send').textContent, '送信');
  run.send({ kind: 'delta', text: 'for a' });
  page.flushFrames();
  run.answer({ text: 'for a' });
  await settle();
  assert.equal(page.log().children.length, 0, 'nothing is drawn into b');
  await page.window.loadFile('/d/a.md');
  await settle();
  assert.deepEqual(bubbleTexts(page).map((s) => s.split(':')[0]), ['ask-msg ask-q', 'ask-msg ask-a']);
  assert.match(page.log().lastElementChild.textContent, /for a/);
});

test('the width grip clamps, stores and forgets the panel width', async (t) => {
  const stored = [
    { name: 'too narrow', value: '100', width: '220px' },
    { name: 'too wide for the window', value: '5000', width: '780px' },
    { name: 'fits', value: '500', width: '500px' },
    { name: 'nothing stored', value: undefined, width: '' },
  ];
  for (const c of stored) {
    const page = await openPanel(t, { storage: c.value === undefined ? {} : { 'tovra2.askWidth': c.value }, innerWidth: 1020 });
    assert.equal(page.$('ask-panel').style.width, c.width, c.name);
  }

  const page = await openPanel(t, { innerWidth: 1020 });
  const { window } = page;
  const grip = page.$('ask-resizer');
  grip.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: 680 }));
  assert.ok(grip.classList.contains('dragging'));
  window.document.dispatchEvent(new window.MouseEvent('mousemove', { bubbles: true, clientX: 600 }));
  assert.equal(page.$('ask-panel').style.width, '420px');
  window.document.dispatchEvent(new window.MouseEvent('mousemove', { bubbles: true, clientX: 10 }));
  assert.equal(page.$('ask-panel').style.width, '780px', 'the main area keeps 240 px');
  window.document.dispatchEvent(new window.MouseEvent('mouseup', { bubbles: true }));
  assert.ok(!grip.classList.contains('dragging'));
  assert.equal(window.localStorage.getItem('tovra2.askWidth'), '780');
  grip.dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
  assert.equal(page.$('ask-panel').style.width, '340px');
  assert.equal(window.localStorage.getItem('tovra2.askWidth'), null);
});

test('opening and closing the panel toggles its grip and the toolbar button', async (t) => {
  const page = await openPanel(t);
  page.window.TovraAsk.setOpen(false);
  for (const open of [true, false]) {
    page.$('btn-ask').click();
    assert.equal(page.window.TovraAsk.isOpen(), open);
    assert.equal(page.$('ask-resizer').classList.contains('hidden'), !open);
    assert.equal(page.$('btn-ask').classList.contains('active-toggle'), open);
  }
  page.$('btn-ask').click();
  await settle();
  assert.match(page.$('ask-context').textContent, /このファイルの会話: doc\.md（d）/);
});

test('a comment thread continued in the panel replays its replies and saves into the same comment', async (t) => {
  const page = await openPanel(t);
  const calls = [];
  page.window.saveAskAsComment = async (args) => { calls.push(args); return true; };
  const comment = {
    id: 'c3', quote: '12%', body: 'なぜ？', created: '2026-01-01T00:00:00Z',
    replies: [
      { role: 'claude', body: '推定です', model: 'claude-opus-5', effort: 'high', created: '2026-01-01T00:01:00Z', sessionId: '' },
      { role: 'user', body: '根拠は？', created: '2026-01-01T00:02:00Z' },
    ],
  };
  page.window.continueAskFromComment('/d/doc.md', comment);
  assert.deepEqual(bubbleTexts(page).map((s) => s.split(': ')[0]),
    ['ask-msg ask-q', 'ask-msg ask-a', 'ask-msg ask-q', 'ask-thread-note']);
  assert.match(page.$('ask-context').textContent, /コメント c3 のスレッドを継続中/);
  assert.equal(page.$('ask-text').placeholder, '続けて質問（Ctrl+Enterで送信）');
  assert.equal(page.log().querySelector('.ask-save'), null, 'replayed answers carry no question to save');

  const run = await page.ask('では次は？');
  run.answer({ text: '次の答え' });
  await settle();
  const button = page.log().querySelector('.ask-a .ask-save button');
  assert.equal(button.textContent, '💬 このやりとりをスレッドに追加');
  button.click();
  await settle();
  assert.equal(calls.length, 1);
  assert.equal(calls[0].cid, 'c3');
  assert.equal(calls[0].quote, '12%');
  assert.equal(calls[0].path, '/d/doc.md');
  assert.equal(button.textContent, '✓ doc.md に記録しました');
});

'use strict';
// What the tool is told when its own session cannot be resumed, and where links in answers lead.

const test = require('node:test');
const assert = require('node:assert/strict');
const X = require('../../src/ask-context.js');
const L = require('../../src/ask-links.js');
const { loadInDom } = require('./helpers/load-script');

test('contextPrompt: the files, the quote and the earlier exchanges, each in its block', () => {
  const conv = {
    targets: ['/d/a.md', '/d/b.md'],
    quote: 'the passage',
    thread: null,
    messages: [
      { role: 'q', text: 'first?' }, { role: 'note', text: 'left out' },
      { role: 'a', text: 'answer one' }, { role: 'error', text: 'left out too' },
    ],
  };
  assert.equal(X.contextPrompt(conv, 'next?'), [
    '次のファイルを読んで答えてください:', '- /d/a.md', '- /d/b.md', '',
    '私が見ている箇所（引用）:', '"""', 'the passage', '"""', '',
    'この件について、これまでこのようなやりとりをしています:', '"""', '利用者: first?\n\nClaude: answer one', '"""', '',
    '質問: next?',
  ].join('\n'));
  assert.equal(X.contextPrompt({ targets: [], messages: [{ role: 'q', text: 'unanswered' }] }, 'q'), '質問: q',
    'no answer yet: no exchanges to repeat');
  const thread = { targets: ['/d/a.md'], quote: '', thread: { path: '/d/a.md', cid: 'c1', transcript: 'T' }, messages: [{ role: 'a', text: 'x' }] };
  assert.equal(X.contextPrompt(thread, 'q'),
    '次のファイルを読んで答えてください:\n- /d/a.md\n\nこの箇所について、以前このようなやりとりをしています:\n"""\nT\n"""\n\n質問: q');
});

test('messagesTranscript keeps the last 6,000 characters, marked with "…"', () => {
  const messages = [];
  for (let i = 0; i < 20; i++) messages.push({ role: 'q', text: 'q' + i + 'x'.repeat(300) }, { role: 'a', text: 'a' + i + 'y'.repeat(300) });
  const full = messages.map((m) => (m.role === 'q' ? '利用者: ' : 'Claude: ') + m.text).join('\n\n');
  const cut = X.messagesTranscript(messages);
  assert.equal(cut, '…' + full.slice(-6000));
  assert.ok(cut.endsWith('a19' + 'y'.repeat(300)));
  assert.equal(X.messagesTranscript([{ role: 'q', text: 'a' }, { role: 'a', text: 'b' }], 17), '利用者: a\n\nClaude: b');
  assert.equal(X.messagesTranscript([{ role: 'q', text: 'a' }, { role: 'a', text: 'b' }], 16), '…用者: a\n\nClaude: b');
});

test('threadTranscript: quote, region, speakers and only the pictures kept beside the document', () => {
  const comment = {
    quote: 'q', body: 'why?', images: ['img/a.png', '/etc/passwd', '../up.png', 'C:\\x.png', 'file:///x.png'],
    region: { src: 'fig.png', x: 0.104, y: 0.2, w: 0.5, h: 0.255 },
    replies: [
      { role: 'claude', body: 'because', sessionId: 's1' },
      { role: 'user', body: 'ok', images: ['b.png'] },
      { role: 'codex', body: 'more', sessionId: '' },
    ],
  };
  assert.equal(X.threadTranscript(comment), [
    '引用: q', '対象の画像: fig.png の範囲(左から10%・上から20%、幅50%・高さ26%)',
    '利用者: why?\n(添付画像: img/a.png)', 'Claude: because', '利用者: ok\n(添付画像: b.png)', 'Codex: more',
  ].join('\n\n'));
  assert.equal(X.lastSessionId(comment), 's1');
  assert.equal(X.lastSessionId({ replies: [{ role: 'claude', body: 'x' }] }), null);
  assert.equal(X.exchange('Q', 'A'), '\n\n利用者: Q\n\nClaude: A');
});

test('targetOf: web and mail links, files relative to the conversation, and what leads nowhere', () => {
  const cases = [
    ['notes.md#L86-155', { kind: 'file', path: '/w/notes.md' }],
    ['notes.md:86', { kind: 'file', path: '/w/notes.md' }],
    ['sub/a.md', { kind: 'file', path: '/w/sub/a.md' }],
    ['my%20doc.md?x=1', { kind: 'file', path: '/w/my doc.md' }],
    ['file:///etc/hosts', { kind: 'file', path: '/etc/hosts' }],
    ['/abs/x.md:3-4', { kind: 'file', path: '/abs/x.md' }],
    ['HTTPS://example.com/a', { kind: 'url', url: 'HTTPS://example.com/a' }],
    ['mailto:a@b.c', { kind: 'url', url: 'mailto:a@b.c' }],
    ['#x', null],
    ['  ', null],
    ['javascript:alert(1)', null],
    ['\\\\server\\share\\x.md', null],
    ['//server/share/x.md', null],
    ['file://server/share/x.md', null],
    ['%E0%A4%A', { kind: 'file', path: '/w/%E0%A4%A' }],
  ];
  for (const [href, want] of cases) assert.deepEqual(L.targetOf(href, '/w'), want, href);
});

test('prepare turns line references into anchors, leaving web addresses alone', () => {
  const cases = [
    ['[n](notes.md:86-155)', '[n](notes.md#L86-155)'],
    ['[n](notes.md:86)', '[n](notes.md#L86)'],
    ['[w](https://x.org:8080)', '[w](https://x.org:8080)'],
    ['[s](a b.md:3)', '[s](a b.md:3)'],
    ['plain notes.md:86', 'plain notes.md:86'],
  ];
  for (const [text, want] of cases) assert.equal(L.prepare(text), want, text);
});

test('an answer drawn again is a copy of its first rendering, untouched by changes to the shown one', () => {
  const window = loadInDom([
    '../node_modules/marked/lib/marked.umd.js', '../node_modules/dompurify/dist/purify.min.js', 'sanitize.js',
    'paths.js', 'links.js', 'ask-links.js',
  ]);
  const sanitize = window.TovraSanitize.cleanStrict;
  let sanitised = 0;
  window.TovraSanitize.cleanStrict = (html) => { sanitised += 1; return sanitize(html); };
  const draw = (text) => {
    const el = window.document.createElement('div');
    window.TovraAskLinks.render(el, text);
    return el;
  };
  const answer = '<details><summary>more</summary>\n\n**hidden** [n](notes.md:86)\n\n</details>';
  const first = draw(answer);
  const html = first.innerHTML;
  assert.match(html, /<details>.*<strong>hidden<\/strong>.*notes\.md#L86/s);
  first.querySelector('details').setAttribute('open', '');
  first.querySelector('strong').textContent = 'changed';
  assert.equal(draw(answer).innerHTML, html);
  assert.equal(sanitised, 1);
  // Only the latest answers are kept.
  for (let i = 0; i < 64; i++) draw('answer ' + i);
  assert.equal(sanitised, 65);
  assert.equal(draw(answer).innerHTML, html);
  assert.equal(sanitised, 66);
});

test('a rendered answer keeps a line-reference link, and clicks never navigate the page', async () => {
  const opened = [];
  const urls = [];
  const window = loadInDom([
    '../node_modules/marked/lib/marked.umd.js', '../node_modules/@highlightjs/cdn-assets/highlight.min.js',
    '../node_modules/dompurify/dist/purify.min.js', 'sanitize.js', 'paths.js', 'links.js', 'ask-links.js',
  ], {
    globals: {
      loadFile: (path, opts) => opened.push([path, opts.newTab]),
      invoke: async (command, args) => urls.push([command, args.url]),
      setStatus: () => {},
    },
  });
  const el = window.document.createElement('div');
  window.document.body.append(el);
  window.TovraAskLinks.render(el, 'See [notes](notes.md:86-155), [x](javascript:alert(1)), [web](https://e.org)\n\n```js\nlet a = 1;\n```');
  const links = [...el.querySelectorAll('a')];
  assert.equal(links[0].getAttribute('href'), 'notes.md#L86-155');
  assert.ok(!links.some((a) => /javascript/i.test(a.getAttribute('href') || '')));
  assert.ok(el.querySelector('pre code.hljs'), 'code blocks are highlighted');

  const click = (a) => {
    const event = new window.MouseEvent('click', { bubbles: true, cancelable: true });
    a.dispatchEvent(event);
    return event;
  };
  el.addEventListener('click', (e) => window.TovraAskLinks.onClick(e, '/w'));
  assert.ok(click(links[0]).defaultPrevented);
  assert.ok(click(links.find((a) => a.textContent === 'web')).defaultPrevented);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(opened, [['/w/notes.md', true]]);
  assert.deepEqual(urls, [['open_url', 'https://e.org']]);
});

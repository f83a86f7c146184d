'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { marked } = require('marked');
const { JSDOM } = require('jsdom');

const SCRIPT = path.join(__dirname, '..', '..', 'src', 'comments.js');
const C = require(SCRIPT);

const BROKEN = 'コメント情報が壊れているか、正しく読み取れません。元のデータを確認してください。';

// The page renders a body the way render() does: markers become highlights, then Markdown.
function renderBody(text) {
  return marked.parse(C.markersToHtml(C.parseDocument(text).body), { gfm: true, breaks: false });
}

function marksIn(html) {
  return [...html.matchAll(/<mark class="tovra-comment" data-cid="(\w+)" data-num="(\d+)">([\s\S]*?)<\/mark>/g)]
    .map((m) => ({ id: m[1], num: Number(m[2]), text: m[3] }));
}

function block(comments, eol = '\n') {
  return '<!-- tovra-comments:v1' + eol + JSON.stringify({ comments }, null, 2).split('\n').join(eol) + eol + '-->' + eol;
}

test('comments.js publishes TovraComments as a page script and as a module', () => {
  const source = fs.readFileSync(SCRIPT, 'utf8');
  const page = { window: {} };
  page.window.window = page.window;
  vm.runInNewContext(source, page.window);
  const bare = {};
  vm.runInNewContext(source, bare);
  for (const [where, api] of [['page', page.window.TovraComments], ['bare', bare.TovraComments], ['module', C]]) {
    assert.equal(typeof api.addComment, 'function', where);
    assert.equal(api.nextCommentId([{ id: 'c2' }]), 'c3', where);
  }
});

test('parseDocument finds the trailing block and keeps anything it cannot read in the body', () => {
  const one = [{ id: 'c1', quote: 'q', line: 1, body: 'b', status: 'open', created: '' }];
  const good = block(one);
  const cases = [
    { name: 'no block', text: '# Title\n\ntext\n', body: '# Title\n\ntext\n', comments: [] },
    { name: 'block', text: 'text\n\n' + good, body: 'text', comments: one },
    { name: 'blank lines and spaces after the block', text: 'text\n\n' + good + '\n \n\t\n', body: 'text', comments: one },
    { name: 'anything else after "-->"', text: 'text\n\n' + good + 'x\n', body: 'text\n\n' + good + 'x\n', comments: [] },
    { name: 'broken JSON', text: 'text\n\n<!-- tovra-comments:v1\n{"comments": [\n-->\n', body: 'text\n\n<!-- tovra-comments:v1\n{"comments": [\n-->\n', comments: [] },
    { name: 'comments not an array', text: 'text\n\n<!-- tovra-comments:v1\n{"comments": {}}\n-->\n', body: 'text\n\n<!-- tovra-comments:v1\n{"comments": {}}\n-->\n', comments: [] },
    { name: 'Windows line breaks', text: 'text\r\n\r\n' + block(one, '\r\n'), body: 'text', comments: one },
    {
      name: 'the format shown in a fenced block before the real block',
      text: 'How it looks:\n\n```\n<!-- tovra-comments:v1\n{ "comments": [] }\n-->\n```\n\n' + good,
      body: 'How it looks:\n\n```\n<!-- tovra-comments:v1\n{ "comments": [] }\n-->\n```',
      comments: one,
    },
    {
      name: 'an old file whose comment text holds a raw "-->"',
      text: 'text\n\n<!-- tovra-comments:v1\n{\n  "comments": [\n    {"id": "c1", "body": "a --> b"}\n  ]\n}\n-->\n',
      body: 'text',
      comments: [{ id: 'c1', body: 'a --> b' }],
    },
  ];
  for (const c of cases) {
    assert.deepEqual(C.parseDocument(c.text), { body: c.body, comments: c.comments }, c.name);
  }
});

test('serializeDocument writes the block layout, and other viewers never show its JSON', () => {
  assert.equal(C.serializeDocument('text \n\u3000\u00a0\n\n', []), 'text\n');
  assert.equal(C.serializeDocument('a\r\nb\r\n\r\n', null), 'a\r\nb\r\n');
  const comments = [{ id: 'c1', quote: 'x', body: 'ends --> here, 日本語 --!> too', status: 'open' }];
  const text = C.serializeDocument('Body\n', comments);
  assert.equal(text, [
    'Body',
    '',
    '<!-- tovra-comments:v1',
    '{',
    '  "comments": [',
    '    {',
    '      "id": "c1",',
    '      "quote": "x",',
    '      "body": "ends --\\u003e here, 日本語 --!\\u003e too",',
    '      "status": "open"',
    '    }',
    '  ]',
    '}',
    '-->',
    '',
  ].join('\n'));
  assert.deepEqual(C.parseDocument(text).comments, comments);
  // A viewer that knows nothing of comments renders the whole file; only the body may show.
  const shown = marked.parse(text).replace(/<!--[\s\S]*?-->/g, '').trim();
  assert.equal(shown, '<p>Body</p>');
});

// One comment's life, byte for byte, with either kind of line break.
for (const eol of ['\n', '\r\n']) {
  test(`adding, answering, resolving and deleting a comment keeps every other byte (${JSON.stringify(eol)})`, () => {
    const lines = (...l) => l.join(eol);
    const original = lines('# Notes', '', 'The plan is simple.', '', '- step one', '- step two', '');
    const added = C.addComment(original, { quote: 'plan', comment: 'Which plan?', created: '2026-01-02T03:04:05.000Z' });
    assert.equal(added.id, 'c1');
    assert.equal(added.matched, true);
    const stored = { id: 'c1', quote: 'plan', line: 3, body: 'Which plan?', status: 'open', created: '2026-01-02T03:04:05.000Z' };
    const withBody = lines('# Notes', '', 'The <!--mc:c1-->plan<!--/mc:c1--> is simple.', '', '- step one', '- step two');
    assert.equal(added.text, withBody + eol + eol + block([stored], eol));

    const reply = { role: 'user', body: 'The one above.', created: '2026-01-02T04:00:00.000Z', source: '', sessionId: '', model: '', effort: '' };
    const answered = C.addReply(added.text, 'c1', { body: '  The one above.  ', created: '2026-01-02T04:00:00.000Z' });
    assert.equal(answered, withBody + eol + eol + block([{ ...stored, replies: [reply] }], eol));

    const resolved = C.updateComment(answered, 'c1', { status: 'resolved' });
    assert.equal(resolved, withBody + eol + eol + block([{ ...stored, status: 'resolved', replies: [reply] }], eol));

    const deleted = C.removeComment(resolved, 'c1');
    assert.equal(deleted, lines('# Notes', '', 'The plan is simple.', '', '- step one', '- step two', ''));
    if (eol === '\r\n') {
      for (const t of [added.text, answered, resolved, deleted]) assert.doesNotMatch(t, /[^\r]\n/);
    }
  });
}

test('a one-line body keeps the block\'s Windows line breaks', () => {
  const text = 'one line\r\n\r\n' + block([{ id: 'c1', body: '' }], '\r\n');
  const next = C.updateComment(text, 'c1', { body: 'x' });
  assert.equal(next, 'one line\r\n\r\n' + block([{ id: 'c1', body: 'x' }], '\r\n'));
});

test('every writer refuses a document whose body still holds a block it could not read', () => {
  const good = block([{ id: 'c1', quote: 'a', line: 1, body: '', status: 'open', created: '' }]);
  const unreadable = [
    { name: 'broken JSON', text: 'a\n\n<!-- tovra-comments:v1\n{"comments": [}\n-->\n' },
    { name: 'text typed after the block', text: 'a\n\n' + good + 'more\n' },
    { name: 'an unread block followed by a readable one', text: 'a\n\n<!-- tovra-comments:v1\n{oops\n-->\n\n' + good },
  ];
  const writers = {
    addComment: (t) => C.addComment(t, { quote: 'a', comment: 'x' }),
    addRegionComment: (t) => C.addRegionComment(t, { region: { src: 'i.png', n: 0, x: 0, y: 0, w: 1, h: 1 } }),
    updateComment: (t) => C.updateComment(t, 'c1', { status: 'resolved' }),
    removeComment: (t) => C.removeComment(t, 'c1'),
    addReply: (t) => C.addReply(t, 'c1', { body: 'x' }),
    addReplyToMany: (t) => C.addReplyToMany(t, ['c1'], { body: 'x' }, { fix: false }),
    updateReply: (t) => C.updateReply(t, 'c1', 0, { body: 'x' }),
  };
  for (const doc of unreadable) {
    for (const [name, write] of Object.entries(writers)) {
      assert.throws(() => write(doc.text), { message: BROKEN }, `${name} on ${doc.name}`);
    }
  }
  // The same opening as an example in code is text, not a block.
  const example = 'a\n\n```\n<!-- tovra-comments:v1\n{oops\n-->\n```\n\n`x`\n\n    <!-- tovra-comments:v1\n    {\n';
  const result = C.addComment(example, { quote: 'a', comment: 'x' });
  assert.equal(result.matched, true);
  assert.equal(C.parseDocument(result.text).body, example.replace(/^a/, '<!--mc:c1-->a<!--/mc:c1-->').trimEnd());
  assert.equal(C.removeComment(result.text, 'c1'), example.trimEnd() + '\n');
});

test('writers keep the block\'s other top-level keys in their places', () => {
  const text = 'x\n\n<!-- tovra-comments:v1\n' + JSON.stringify({ version: 3, comments: [{ id: 'c1' }], owner: { a: 1 } }, null, 2) + '\n-->\n';
  const json = (t) => JSON.parse(t.slice(t.indexOf('{'), t.lastIndexOf('}') + 1));
  const updated = json(C.updateComment(text, 'c1', { fix: true }));
  assert.deepEqual(Object.keys(updated), ['version', 'comments', 'owner']);
  assert.deepEqual(updated.owner, { a: 1 });
  assert.deepEqual(updated.comments, [{ id: 'c1', fix: true }]);
  const added = json(C.addComment(text, { quote: 'x', comment: 'y' }).text);
  assert.deepEqual(Object.keys(added), ['version', 'comments', 'owner']);
  // Removing the last comment keeps the block for the keys that are not ours.
  const emptied = C.removeComment(text, 'c1');
  assert.deepEqual(json(emptied), { version: 3, comments: [], owner: { a: 1 } });
  assert.deepEqual(C.parseDocument(emptied), { body: 'x', comments: [] });
});

// Where a quote lands. `body` is the expected body (markers shown as [ and ]) or null for no markers;
// `line` the stored line.
const QUOTES = [
  { name: 'the second of three in prose', text: 'one cat, two cat, three cat', quote: 'cat', k: 1, body: 'one cat, two [cat], three cat', line: 1 },
  { name: 'an attribute value is not counted', text: 'a <span title="cat">cat</span> cat', quote: 'cat', k: 0, body: 'a <span title="cat">[cat]</span> cat', line: 1 },
  { name: 'an HTML comment is not counted', text: '<!-- cat -->\n\ncat and cat', quote: 'cat', k: 1, body: '<!-- cat -->\n\ncat and [cat]', line: 3 },
  { name: 'a link target is not counted', text: 'see [the cat](cat.md "cat") and a cat', quote: 'cat', k: 1, body: 'see [the cat](cat.md "cat") and a [cat]', line: 1 },
  { name: 'link text carries a marker', text: 'see [the cat](cat.md)', quote: 'the cat', k: 0, body: 'see [[the cat]](cat.md)', line: 1 },
  { name: 'an image is not counted', text: '![a cat](cat.png) cat', quote: 'cat', k: 0, body: '![a cat](cat.png) [cat]', line: 1 },
  { name: 'reference label and definition are not counted', text: 'a [pet][cat] cat\n\n[cat]: https://cat.example', quote: 'cat', k: 0, body: 'a [pet][cat] [cat]\n\n[cat]: https://cat.example', line: 1 },
  { name: 'a code span is counted but not marked', text: 'use `cat` then cat', quote: 'cat', k: 0, body: null, line: 1 },
  { name: 'after the code span', text: 'use `cat` then cat', quote: 'cat', k: 1, body: 'use `cat` then [cat]', line: 1 },
  { name: 'a quote reaching into a code span', text: 'the `cat` sat', quote: 'the `c', k: 0, body: null, line: 1 },
  { name: 'a fenced block', text: 'intro\n\n~~~js\ncat()\n~~~\n\ncat', quote: 'cat', k: 0, body: null, line: 4 },
  { name: 'after a fenced block', text: 'intro\n\n```\ncat\n```\n\ncat', quote: 'cat', k: 1, body: 'intro\n\n```\ncat\n```\n\n[cat]', line: 7 },
  { name: 'an indented code block', text: 'intro\n\n    cat = 1\n\ncat', quote: 'cat', k: 0, body: null, line: 3 },
  { name: 'a list item\'s indented paragraph is text', text: '- item\n\n    more cat', quote: 'cat', k: 0, body: '- item\n\n    more [cat]', line: 3 },
  { name: 'an autolink', text: 'mail <https://cat.example> now', quote: 'cat', k: 0, body: null, line: 1 },
  { name: 'a bare address', text: 'go to https://cat.example/x. A cat.', quote: 'cat', k: 0, body: null, line: 1 },
  { name: 'right after a bare address', text: 'go to https://cat.example/x. A cat.', quote: '. A cat', k: 0, body: 'go to https://cat.example/x[. A cat].', line: 1 },
  { name: 'style content', text: '<style>.cat{}</style>\n\ncat', quote: 'cat', k: 0, body: null, line: 1 },
  { name: 'a stray "<" does not hide later code', text: 'if a<b then\n\n`cat`', quote: 'cat', k: 0, body: null, line: 3 },
  { name: 'a quote across emphasis marks is not found', text: 'a **big** cat', quote: 'big cat', k: 0, body: null, line: 1 },
  { name: 'a quote ending in half a Windows line break ends before it', text: 'a cat\r\nb', quote: 'cat\r', k: 0, body: 'a [cat]\r\nb', line: 1 },
  { name: 'an occurrence that does not exist', text: 'cat', quote: 'cat', k: 1, body: null, line: 1 },
  { name: 'an empty quote', text: 'cat', quote: '', k: 0, body: null, line: 1 },
];

test('addComment marks the chosen occurrence only where a reader sees plain text', () => {
  for (const c of QUOTES) {
    const result = C.addComment(c.text + '\n', { quote: c.quote, occurrenceIndex: c.k, comment: 'n' });
    const doc = C.parseDocument(result.text);
    const shown = doc.body.replace(/<!--mc:c1-->/g, '[').replace(/<!--\/mc:c1-->/g, ']');
    assert.equal(result.matched, c.body !== null, c.name);
    assert.equal(shown, c.body === null ? c.text : c.body, c.name);
    assert.equal(doc.comments[0].line, c.line, c.name);
    assert.equal(doc.comments[0].quote, c.quote, c.name);
    if (!result.matched) continue;
    const html = renderBody(result.text);
    assert.deepEqual(marksIn(html).map((m) => m.text.replace(/<[^>]*>/g, '')), [c.quote.trim()], c.name);
    assert.doesNotMatch(html, /&lt;(mark|!--)/, c.name);
    assert.equal(html.replace(/<\/?mark[^>]*>/g, ''), marked.parse(c.text + '\n'), c.name);
  }
});

// What a reader selects is what the page shows: a hard-wrapped line break reads as a blank, a
// character reference as its character, and a diagram as a drawing, not its source. `body` as in
// QUOTES; the highlight must read, as the page shows it, like the quote.
const READER_QUOTES = [
  { name: 'across a line feed', text: 'one two\nthree four', quote: 'two three', k: 0, body: 'one [two\nthree] four', line: 1 },
  { name: 'across a Windows line break', text: 'one two\r\nthree four\r\n', quote: 'two three', k: 0, body: 'one [two\r\nthree] four', line: 1 },
  { name: 'blanks around the break', text: 'one two \t\n   three', quote: 'two three', k: 0, body: 'one [two \t\n   three]', line: 1 },
  { name: 'across quoted lines', text: '> one two\n> three four', quote: 'two three', k: 0, body: '> one [two\n> three] four', line: 1 },
  { name: 'the second occurrence, counted across breaks', text: 'a b a\nb', quote: 'a b', k: 1, body: 'a b [a\nb]', line: 1 },
  { name: 'white space at the quote\'s ends is not part of it', text: 'one two three', quote: ' two\n', k: 0, body: 'one [two] three', line: 1 },
  { name: 'a named reference', text: 'Tom &amp; Jerry, Tom &amp; Jerry', quote: 'Tom & Jerry', k: 1, body: 'Tom &amp; Jerry, [Tom &amp; Jerry]', line: 1 },
  { name: 'a numeric reference at the start', text: 'made &#169; 2026', quote: '© 2026', k: 0, body: 'made [&#169; 2026]', line: 1 },
  { name: 'a reference split by the quote', text: 'a &amp;&amp; b', quote: '&', k: 1, body: 'a &amp;[&amp;] b', line: 1 },
  { name: 'a diagram\'s source is not counted', text: '```mermaid\ngraph TD\n  Start --> End\n```\n\nStart here.', quote: 'Start', k: 0, body: '```mermaid\ngraph TD\n  Start --> End\n```\n\n[Start] here.', line: 6 },
  { name: 'other code still is', text: '```js\nStart()\n```\n\nStart here.', quote: 'Start', k: 1, body: '```js\nStart()\n```\n\n[Start] here.', line: 5 },
  { name: 'markup between words is no white space', text: 'one <b>two</b> three', quote: 'one two', k: 0, body: null, line: 1 },
];

test('addComment finds a quote as the reader saw it and marks its place in the source', () => {
  const page = new JSDOM('').window.document.createElement('div');
  const readsAs = (t) => t.replace(/\s+/g, ' ').trim();
  for (const c of READER_QUOTES) {
    const result = C.addComment(c.text + '\n', { quote: c.quote, occurrenceIndex: c.k, comment: 'n' });
    const doc = C.parseDocument(result.text);
    const shown = doc.body.replace(/<!--mc:c1-->/g, '[').replace(/<!--\/mc:c1-->/g, ']');
    assert.equal(result.matched, c.body !== null, c.name);
    assert.equal(shown, c.body === null ? c.text.trimEnd() : c.body, c.name);
    assert.equal(doc.comments[0].line, c.line, c.name);
    assert.equal(doc.comments[0].quote, c.quote, c.name + ': the quote is kept as selected');
    if (!result.matched) continue;
    page.innerHTML = renderBody(result.text);
    const marks = page.querySelectorAll('mark.tovra-comment');
    assert.equal(marks.length, 1, c.name);
    assert.equal(readsAs(marks[0].textContent), readsAs(c.quote), c.name);
  }
});

test('new highlights close after highlights that end at the same place', () => {
  const first = C.addComment('a big cat\n', { quote: 'big cat', comment: '1' });
  const second = C.addComment(first.text, { quote: 'cat', comment: '2' });
  assert.equal(C.parseDocument(second.text).body, 'a <!--mc:c1-->big <!--mc:c2-->cat<!--/mc:c1--><!--/mc:c2-->');
  const third = C.addComment(second.text, { quote: 'a', comment: '3' });
  assert.equal(C.parseDocument(third.text).body, '<!--mc:c3-->a<!--/mc:c3--> <!--mc:c1-->big <!--mc:c2-->cat<!--/mc:c1--><!--/mc:c2-->');
});

test('markersToHtml numbers highlights and lifts markers out of attributes', () => {
  const cases = [
    {
      name: 'plain markers are numbered in order',
      body: '<!--mc:c7-->a<!--/mc:c7--> <!--mc:c2-->b<!--/mc:c2-->',
      html: '<p><mark class="tovra-comment" data-cid="c7" data-num="1">a</mark> <mark class="tovra-comment" data-cid="c2" data-num="2">b</mark></p>\n',
    },
    {
      name: 'a marker in an image\'s alt text wraps the image',
      body: 'see <img alt="<!--mc:c1-->cat<!--/mc:c1-->" src="c.png"> here',
      html: '<p>see <mark class="tovra-comment" data-cid="c1" data-num="1"><img alt="cat" src="c.png"></mark> here</p>\n',
    },
    {
      name: 'a marker in an element\'s attribute wraps up to its own closing tag',
      body: '<span title="<!--mc:c1-->x<!--/mc:c1-->">a <span>b</span> c</span> d',
      html: '<p><mark class="tovra-comment" data-cid="c1" data-num="1"><span title="x">a <span>b</span> c</span></mark> d</p>\n',
    },
    {
      name: 'an element that never closes gets an empty highlight before it',
      body: '<b title="<!--mc:c1-->x<!--/mc:c1-->">bold',
      html: '<p><mark class="tovra-comment" data-cid="c1" data-num="1"></mark><b title="x">bold</p>\n',
    },
  ];
  for (const c of cases) assert.equal(marked.parse(C.markersToHtml(c.body)), c.html, c.name);
  assert.equal(C.stripMarkers('a<!--mc:c1-->b<!--/mc:c1--><!--mc:c-1-->'), 'ab<!--mc:c-1-->');
});

test('overlapping highlights cover what their markers enclose, with one badge at each end', () => {
  const UI = require('../../src/comment-ui.js');
  const Region = require('../../src/imgregion.js');
  const root = new JSDOM('').window.document.createElement('div');
  const m = (body) => body.replace(/<(\/?)(\d)>/g, (_, slash, n) => '<!--' + slash + 'mc:c' + n + '-->');
  // [markers as <1> … </1>, text each comment covers, the text with each badge shown as [n]]
  const cases = [
    ['<1>aa <2>bb</1> cc</2>', { c1: 'aa bb', c2: 'bb cc' }, 'aa bb[1] cc[2]'],
    ['<1>aa <2>bb</2> cc</1>', { c1: 'aa bb cc', c2: 'bb' }, 'aa bb[2] cc[1]'],
    ['<1>a <2>b <3>c</1> d</2> e</3>', { c1: 'a b c', c2: 'b c d', c3: 'c d e' }, 'a b c[1] d[2] e[3]'],
    ['<1>big <2>cat</1></2> sat', { c1: 'big cat', c2: 'cat' }, 'big cat[1][2] sat'],
    ['<2>x <1>y</2> z</1>', { c2: 'x y', c1: 'y z' }, 'x y[1] z[2]'],
    ['a</1> <2>b</2>', { c2: 'b' }, 'a b[1]'],
  ];
  for (const [body, covers, badges] of cases) {
    root.innerHTML = marked.parse(C.markersToHtml(m(body)));
    const numbers = Region.install(root, []);
    UI.installBadges(root);
    for (const [cid, text] of Object.entries(covers)) {
      const pieces = [...root.querySelectorAll('mark.tovra-comment')].filter((el) => el.dataset.cid === cid);
      assert.equal(pieces.map((el) => el.textContent).join(''), text, body + ': ' + cid);
      assert.ok(pieces.every((el) => el.dataset.num === String(numbers.get(cid))), body + ': one number for ' + cid);
    }
    for (const badge of root.querySelectorAll('.tovra-comment-badge')) badge.textContent = '[' + badge.dataset.num + ']';
    assert.equal(root.textContent.trim(), badges, body);
  }
});

test('ids, regions and image lists', () => {
  const ids = (...n) => n.map((id) => ({ id }));
  const nextIds = [
    { comments: [], next: 'c1' },
    { comments: ids('c1', 'c2'), next: 'c3' },
    { comments: ids('c1', 'c2'), next: 'c3', name: 'after deleting c3 of c1..c3' },
    { comments: ids('c1', 'c3'), next: 'c4', name: 'after deleting c2 of c1..c3' },
    { comments: [...ids('x9', 'c', 'c2b', 'C5', 7), null, { id: 'c10' }], next: 'c11' },
    { comments: ids('c9007199254740993'), next: 'c9007199254740994' },
  ];
  for (const c of nextIds) assert.equal(C.nextCommentId(c.comments), c.next, c.name);

  const regions = [
    { in: { src: ' p.png ', n: 1.7, x: 0.9, y: '0.25', w: 0.5, h: 0.123456 }, out: { src: 'p.png', n: 1, x: 0.9, y: 0.25, w: 0.1, h: 0.1235 } },
    { in: { src: 'p.png', n: null, x: -1, y: null, w: 2, h: '' }, out: null },
    { in: { src: 'p.png', n: 0, x: -1, y: null, w: 2, h: 1 }, out: { src: 'p.png', n: 0, x: 0, y: 0, w: 1, h: 1 } },
    { in: { src: 'p.png', n: 0, x: 0, y: 0, w: 0, h: 1 }, out: null },
    { in: { src: 'p.png', n: 0, x: 1, y: 0, w: 0.5, h: 1 }, out: null },
    { in: { src: 'p.png', n: -1, x: 0, y: 0, w: 1, h: 1 }, out: null },
    { in: { src: 'p.png', x: 0, y: 0, w: 1, h: 1 }, out: null },
    { in: { src: 'p.png', n: 0, x: 0, y: 0, w: 1 }, out: null },
    { in: { src: '  ', n: 0, x: 0, y: 0, w: 1, h: 1 }, out: null },
  ];
  for (const r of regions) assert.deepEqual(C.normalizeRegion(r.in), r.out, JSON.stringify(r.in));
  assert.throws(() => C.addRegionComment('x', { region: { src: 'p.png', n: 0, x: 0, y: 0, w: 0, h: 1 } }),
    { message: '画像の範囲を読み取れないため、コメントを追加できません。' });
  const region = C.addRegionComment('![](p.png)', { region: regions[0].in, quote: '左上', line: 2.9, comment: 'c', images: ['a.png', 'a.png'] });
  assert.deepEqual(C.parseDocument(region.text), {
    body: '![](p.png)',
    comments: [{ id: 'c1', quote: '左上', line: 2, body: 'c', status: 'open', created: '', region: regions[0].out, images: ['a.png'] }],
  });

  const many = Array.from({ length: 25 }, (_, i) => `img/${i % 22}.png`);
  assert.deepEqual(C.normalizeImages([' a ', 'a', '', 3, null, ...many]), ['a', ...many.slice(0, 19)]);
  assert.deepEqual(C.normalizeImages('a.png'), []);
});

test('replies and patches: what is stored, what is dropped and what is left alone', () => {
  const base = 'x\n\n' + block([{ id: 'c1', quote: 'x', extra: { keep: true }, replies: [{ role: 'robot', body: 'r', created: '', tag: 'old' }] }, 'junk', { id: 'c2' }]);
  assert.equal(C.addReply(base, 'c1', { body: '   ' }), base, 'blank reply');
  assert.equal(C.addReply(base, 'c9', { body: '   ' }), base, 'blank reply, unknown id');
  const imageOnly = C.parseDocument(C.addReply(base, 'c1', { role: 'codex', images: ['s.png'], sessionId: 5 })).comments;
  assert.deepEqual(imageOnly[0].replies[1], { role: 'codex', body: '', created: '', source: '', sessionId: '5', model: '', effort: '', images: ['s.png'] });
  assert.deepEqual(imageOnly[0].extra, { keep: true });
  assert.equal(imageOnly[1], 'junk');

  const toMany = C.parseDocument(C.addReplyToMany(base, ['c1', 'c2', 'c9'], { images: ['s.png'] }, { fix: true, status: 'open' })).comments;
  assert.deepEqual(toMany[2], { id: 'c2', fix: true, status: 'open' });
  assert.equal(toMany[0].replies.length, 1, 'images alone are no reply for many');

  const edited = C.parseDocument(C.updateReply(base, 'c1', 0, { body: ' new ', edited: '2026-02-02' })).comments[0].replies[0];
  assert.deepEqual(edited, { role: 'user', body: 'new', created: '', source: '', sessionId: '', model: '', effort: '', edited: '2026-02-02' });
  for (const [id, index] of [['c1', 1], ['c1', -1], ['c2', 0], ['c9', 0]]) {
    assert.equal(C.updateReply(base, id, index, { body: 'n' }), base, `${id} reply ${index}`);
  }

  const patched = C.parseDocument(C.updateComment(base, 'c1', { body: 'b', images: [' i.png ', 'i.png'] })).comments[0];
  assert.deepEqual(Object.keys(patched), ['id', 'quote', 'extra', 'replies', 'body', 'images']);
  assert.deepEqual(patched.images, ['i.png']);
  const unpictured = C.parseDocument(C.updateComment(C.updateComment(base, 'c1', { images: ['i.png'] }), 'c1', { images: [] })).comments[0];
  assert.equal('images' in unpictured, false);

  const twins = 'x\n\n' + block([{ id: 'c1', n: 1 }, { id: 'c1', n: 2 }, { id: 'c3' }]);
  assert.deepEqual(C.parseDocument(C.updateComment(twins, 'c1', { status: 'resolved' })).comments.map((c) => c.status), ['resolved', 'resolved', undefined]);
  assert.deepEqual(C.parseDocument(C.removeComment(twins, 'c1')).comments, [{ id: 'c3' }]);
  assert.equal(C.updateComment('x  \n\n\n', 'c9', {}), 'x\n', 'an unknown id still gives the normalised text');
});

test('findNth counts overlapping occurrences; lineOf counts line feeds', () => {
  const finds = [['aaaa', 'aa', 0, 0], ['aaaa', 'aa', 2, 2], ['aaaa', 'aa', 3, -1], ['abc', '', 0, -1], [null, 'a', 0, -1]];
  for (const [h, n, k, want] of finds) assert.equal(C.findNth(h, n, k), want, `${h} ${n} ${k}`);
  const lines = [['a\nb\r\nc', -5, 1], ['a\nb\r\nc', 0, 1], ['a\nb\r\nc', 2, 2], ['a\nb\r\nc', 5, 3], ['a\n', 99, 2]];
  for (const [t, pos, want] of lines) assert.equal(C.lineOf(t, pos), want, `${JSON.stringify(t)} ${pos}`);
});

// A small seeded generator, so that a failing case can be run again.
function mulberry32(seed) {
  return function next() {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ['a', 'word ', '猫', '\n', '\r\n', ' ', '\t', '\u3000', '\u00a0', '`', '```', '~~~', '    ', '<!--', '-->', '--!>',
  '<b>', '</b>', '<img alt="x">', '[', '](', ')', '"', '\\', '{', '}', '<!--mc:c1-->', '<!--/mc:c1-->', 'tovra-comments:v1',
  '<!-- tovra-comments:v1\n', '\n-->', '- ', '#', '\u2028', '😀'];

function randomText(rand, pieces, most) {
  let s = '';
  const n = Math.floor(rand() * most);
  for (let i = 0; i < n; i += 1) s += pieces[Math.floor(rand() * pieces.length)];
  return s;
}

test('parse(serialize(body, comments)) gives both back for random texts', () => {
  const rand = mulberry32(20260101);
  for (let i = 0; i < 400; i += 1) {
    const body = randomText(rand, PIECES, 40);
    const comments = Array.from({ length: Math.floor(rand() * 3) }, (_, j) => ({
      id: 'c' + (j + 1),
      quote: randomText(rand, PIECES, 6),
      line: j + 1,
      body: randomText(rand, PIECES, 10),
      replies: [{ role: 'user', body: randomText(rand, PIECES, 5) }],
    }));
    const text = C.serializeDocument(body, comments);
    const eol = /^[^\n]*\r\n/.test(body) ? '\r\n' : '\n';
    assert.doesNotMatch(text.slice(body.trimEnd().length), eol === '\n' ? /\r/ : /[^\r]\n/, `case ${i}: line breaks`);
    if (comments.length === 0) {
      assert.equal(text, body.trimEnd() + eol, `case ${i}: ${JSON.stringify(body)}`);
      continue;
    }
    assert.deepEqual(C.parseDocument(text), { body: body.trimEnd(), comments }, `case ${i}: ${JSON.stringify(body)}`);
  }
});

test('adding and then removing a comment leaves a random text as it was', () => {
  const rand = mulberry32(77);
  // Markers of an id the new comment cannot get, so removing it must leave them alone.
  const pieces = PIECES.filter((p) => !p.includes('tovra') && !p.includes('mc:')).concat(['<!--mc:x1-->', '<!--/mc:x1-->']);
  let marked = 0;
  for (let i = 0; i < 300; i += 1) {
    const body = randomText(rand, pieces, 40).trimEnd() + '\n';
    const clean = C.stripMarkers(body);
    const from = Math.floor(rand() * clean.length);
    const quote = clean.slice(from, from + 1 + Math.floor(rand() * 6));
    const added = C.addComment(body, { quote, occurrenceIndex: Math.floor(rand() * 2), comment: 'n' });
    const after = C.parseDocument(added.text);
    const withoutNew = after.body.split(`<!--mc:${added.id}-->`).join('').split(`<!--/mc:${added.id}-->`).join('');
    assert.equal(withoutNew.trimEnd(), body.trimEnd(), `case ${i}: markers only`);
    if (added.matched) marked += 1;
    const eol = /^[^\n]*\r\n/.test(body) ? '\r\n' : '\n';
    assert.equal(C.removeComment(added.text, added.id), body.trimEnd() + eol, `case ${i}: removed`);
  }
  assert.ok(marked > 50, `only ${marked} of 300 quotes were marked`);
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR, loadInDom, loadInVm } = require('./helpers/load-script');

const B = require(path.join(SRC_DIR, 'blockmap.js'));
const C = require(path.join(SRC_DIR, 'comments.js'));

// The scripts in the page's order, with the same library builds the page gets from vendor/.
const PAGE_SCRIPTS = ['../node_modules/marked/lib/marked.umd.js', '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'comments.js', 'blockmap.js'];

// Renders a document the way the page's render step does and gives its blocks their ranges.
function renderInPage(text) {
  const window = loadInDom(PAGE_SCRIPTS, { html: '<article id="viewer" class="markdown-body"></article>' });
  window.marked.setOptions({ gfm: true, breaks: false });
  const viewer = window.document.getElementById('viewer');
  const { body } = window.TovraComments.parseDocument(text);
  viewer.innerHTML = window.TovraSanitize.clean(window.marked.parse(window.TovraComments.markersToHtml(body)));
  const blocks = window.TovraBlockMap.computeBlocks(body);
  const attached = window.TovraBlockMap.attach(viewer, blocks);
  return { window, viewer, body, blocks, attached, map: window.TovraBlockMap };
}

// What each top-level element carries: its tag, its type, editable or not, and its source text.
function describe(viewer, body) {
  return Array.from(viewer.children, (el) => {
    const start = el.getAttribute('data-md-start');
    if (start === null) return { tag: el.localName };
    return {
      tag: el.localName,
      type: el.getAttribute('data-md-type'),
      editable: el.getAttribute('data-md-editable') === '1',
      // A block's range may end in the line break before the next one; its source is without it.
      text: body.slice(Number(start), Number(el.getAttribute('data-md-end'))).replace(/[\r\n]+$/, ''),
    };
  });
}

const EVERY_BLOCK = [
  '# Title',
  '',
  'Setext heading',
  '--------------',
  '',
  'A paragraph with **bold**, `code`, a [link](other.md) and <kbd>Ctrl</kbd>',
  'over two lines.',
  '',
  '- one',
  '- two',
  '  - nested',
  '',
  '1. first',
  '2. second',
  '',
  '- [ ] open task',
  '- [x] done task',
  '',
  '> quoted',
  '> > nested quote',
  '',
  '```js',
  'const fence = "``` inside";',
  '```',
  '',
  '````md',
  '```',
  'a fence shown as an example',
  '```',
  '````',
  '',
  'Paragraph before indented code.',
  '',
  '    indented code',
  '',
  '| a | b |',
  '|---|:-:|',
  '| 1 | 2 |',
  '',
  '***',
  '',
  '###### Last heading',
  '',
  'Closing paragraph.',
  '',
].join('\n');

const EVERY_BLOCK_WANT = [
  { tag: 'h1', type: 'heading', editable: true, text: '# Title' },
  { tag: 'h2', type: 'heading', editable: true, text: 'Setext heading\n--------------' },
  { tag: 'p', type: 'paragraph', editable: true, text: 'A paragraph with **bold**, `code`, a [link](other.md) and <kbd>Ctrl</kbd>\nover two lines.' },
  { tag: 'ul', type: 'list', editable: true, text: '- one\n- two\n  - nested' },
  { tag: 'ol', type: 'list', editable: true, text: '1. first\n2. second' },
  { tag: 'ul', type: 'list', editable: true, text: '- [ ] open task\n- [x] done task' },
  { tag: 'blockquote', type: 'blockquote', editable: true, text: '> quoted\n> > nested quote' },
  { tag: 'pre', type: 'code', editable: false, text: '```js\nconst fence = "``` inside";\n```' },
  { tag: 'pre', type: 'code', editable: false, text: '````md\n```\na fence shown as an example\n```\n````' },
  { tag: 'p', type: 'paragraph', editable: true, text: 'Paragraph before indented code.' },
  { tag: 'pre', type: 'code', editable: false, text: '    indented code' },
  { tag: 'table', type: 'table', editable: false, text: '| a | b |\n|---|:-:|\n| 1 | 2 |' },
  { tag: 'hr', type: 'hr', editable: false, text: '***' },
  { tag: 'h6', type: 'heading', editable: true, text: '###### Last heading' },
  { tag: 'p', type: 'paragraph', editable: true, text: 'Closing paragraph.' },
];

// The ranges tile the body: outside them there are only the line breaks between blocks.
function gapsBetween(body, blocks) {
  let gaps = '';
  let at = 0;
  for (const b of blocks) {
    gaps += body.slice(at, b.start);
    at = b.end;
  }
  return gaps + body.slice(at);
}

test('every kind of block gets the range of its own source', () => {
  const page = renderInPage(EVERY_BLOCK);
  assert.equal(page.attached, EVERY_BLOCK_WANT.length);
  assert.deepEqual(describe(page.viewer, page.body), EVERY_BLOCK_WANT);
  assert.match(gapsBetween(page.body, page.blocks), /^\n*$/);
  assert.equal(page.blocks[page.blocks.length - 1].end, page.body.length, 'the last block keeps the final line end');
});

test('CRLF documents get ranges in their own bytes', () => {
  const crlf = EVERY_BLOCK.replace(/\n/g, '\r\n');
  const page = renderInPage(crlf);
  assert.equal(page.attached, EVERY_BLOCK_WANT.length);
  const want = EVERY_BLOCK_WANT.map((r) => ({ ...r, text: r.text.replace(/\n/g, '\r\n') }));
  assert.deepEqual(describe(page.viewer, page.body), want);
  assert.match(gapsBetween(crlf, page.blocks), /^(?:\r\n)*$/);
  for (const b of page.blocks) {
    assert.notEqual(crlf[b.start - 1] === '\r' && crlf[b.start] === '\n', true, 'a start never splits CRLF');
    assert.notEqual(crlf[b.end - 1] === '\r' && crlf[b.end] === '\n', true, 'an end never splits CRLF');
  }
});

test('old Mac line ends and mixed line ends keep their ranges', () => {
  for (const [name, doc] of [['lone CR', 'a\r\rb\r'], ['mixed', 'a\r\n\nb\n\r\nc']]) {
    const blocks = B.computeBlocks(doc);
    assert.deepEqual(blocks.map((b) => doc.slice(b.start, b.end).trim()), name === 'mixed' ? ['a', 'b', 'c'] : ['a', 'b'], name);
  }
});

test('a document with comments: ranges cover the body only, markers stay in the source', () => {
  let doc = '# Notes\n\nFirst paragraph mentions the budget.\n\nSecond paragraph is about the plan.\n';
  doc = C.addComment(doc, { quote: 'First paragraph', comment: 'Opening words', created: '2026-01-01 10:00' }).text;
  doc = C.addComment(doc, { quote: 'plan', comment: 'Which plan?', created: '2026-01-01 10:01' }).text;
  assert.match(doc, /<!--mc:c1-->First paragraph<!--\/mc:c1-->/, 'fixture: a paragraph that starts with a marker');
  assert.match(doc, /<!-- tovra-comments:v1/);
  const page = renderInPage(doc);
  assert.equal(page.attached, 3);
  assert.deepEqual(describe(page.viewer, page.body).map((r) => r.text), [
    '# Notes',
    '<!--mc:c1-->First paragraph<!--/mc:c1--> mentions the budget.',
    'Second paragraph is about the <!--mc:c2-->plan<!--/mc:c2-->.',
  ]);
  assert.ok(page.blocks.every((b) => b.end <= page.body.length));
  assert.ok(!page.body.includes('tovra-comments'), 'the comment block is not part of the body');
});

// Fail-closed: `want` lists each top-level element's source text, or null where it has no range.
const FAIL_CLOSED = [
  {
    name: 'an HTML block first: nothing gets a range',
    doc: '<div class="box">\n\nhello\n\n</div>\n\n# Heading\n\ntext\n',
    want: [null, null, null],
  },
  {
    name: 'an HTML block in the middle ends the assignment',
    doc: '# A\n\none\n\n<div>raw</div>\n\ntwo\n',
    want: ['# A', 'one', null, null],
  },
  {
    name: 'a table in the middle keeps its range and the blocks around it stay editable',
    doc: 'before\n\n| x |\n|---|\n| 1 |\n\nafter\n',
    want: ['before', '| x |\n|---|\n| 1 |', 'after'],
  },
  {
    name: 'a <div> inside a paragraph splits it: no range from there on',
    doc: '# A\n\ntext <div>block</div> more\n\nlast\n',
    want: ['# A', null, null, null, null],
  },
  {
    name: 'a stray </p> inside a paragraph',
    doc: 'first\n\nsecond </p> third\n\nfourth\n',
    want: ['first', null, null, null],
  },
  {
    name: 'an unclosed <textarea> swallows the blocks after it',
    doc: 'first\n\nsecond <textarea> open\n\n# later\n',
    want: ['first', null],
  },
  {
    name: 'a closing </ul> inside a list item',
    doc: 'first\n\n- a </ul> b\n- c\n\nlast\n',
    want: ['first', null, null, null],
  },
  {
    name: 'inline tags that stay inside their block keep it editable',
    doc: 'a <span title="x">b</span> <br> <img src="p.png" alt="q"> <kbd>K</kbd> <!-- note -->\n\nnext\n',
    want: ['a <span title="x">b</span> <br> <img src="p.png" alt="q"> <kbd>K</kbd> <!-- note -->', 'next'],
  },
  {
    name: 'link definitions at the end take nothing away',
    doc: 'see [the site][s]\n\n# End\n\n[s]: https://example.com\n',
    want: ['see [the site][s]', '# End'],
  },
  {
    name: 'a closing marker on a line of its own stays inside its paragraph',
    doc: '<!--mc:c1-->foo\n<!--/mc:c1-->\nbar\n\nnext\n',
    want: ['<!--mc:c1-->foo\n<!--/mc:c1-->\nbar', 'next'],
  },
  {
    name: 'a diagram fence is a code block like any other',
    doc: '```mermaid\ngraph TD\n  A --> B\n```\n\nafter\n',
    want: ['```mermaid\ngraph TD\n  A --> B\n```', 'after'],
  },
];

test('blocks whose elements are in doubt get no range', () => {
  for (const row of FAIL_CLOSED) {
    const page = renderInPage(row.doc);
    const got = describe(page.viewer, page.body).map((r) => (r.text === undefined ? null : r.text));
    assert.deepEqual(got, row.want, row.name);
  }
});

test('ranges written by the document itself never count', () => {
  const doc = 'plain <span data-md-start="0" data-md-end="999" data-md-editable="1">forged</span>\n\n'
    + '<p data-md-start="0" data-md-end="5" data-md-type="paragraph" data-md-editable="1">forged block</p>\n';
  const page = renderInPage(doc);
  const span = page.viewer.querySelector('span');
  assert.equal(span.hasAttribute('data-md-start'), false);
  assert.equal(page.viewer.children[1].hasAttribute('data-md-start'), false, 'after the HTML block nothing has a range');
  assert.equal(page.map.blockElementOf(span.firstChild, page.viewer), page.viewer.children[0]);
  assert.deepEqual({ ...page.map.rangeOf(page.viewer.children[0]) }, { start: 0, end: doc.indexOf('\n\n'), type: 'paragraph', editable: true });
  assert.equal(page.map.blockElementOf(page.viewer.children[1].firstChild, page.viewer), null);
});

test('forged ranges go also when the body yields no blocks', () => {
  const unreadable = { lexer: () => { throw new Error('lexer failure'); } };
  const window = loadInDom(['comments.js', 'blockmap.js'], {
    html: '<article id="viewer"><p data-md-start="0" data-md-end="3" data-md-editable="1">x</p></article>',
    globals: { marked: unreadable },
  });
  const viewer = window.document.getElementById('viewer');
  const map = window.TovraBlockMap;
  assert.equal(map.attach(viewer, map.computeBlocks('abc')), 0);
  assert.equal(map.blockElementOf(viewer.firstChild.firstChild, viewer), null);
});

test('when the elements do not match the blocks in number, no block gets a range', () => {
  for (const [name, change] of [
    ['an element too many', (viewer, doc) => viewer.appendChild(doc.createElement('p'))],
    ['an element too few', (viewer) => viewer.lastElementChild.remove()],
  ]) {
    const window = loadInDom(PAGE_SCRIPTS, { html: '<article id="viewer"></article>' });
    const viewer = window.document.getElementById('viewer');
    const body = '# A\n\nb\n\nc\n';
    viewer.innerHTML = window.marked.parse(body);
    change(viewer, window.document);
    assert.equal(window.TovraBlockMap.attach(viewer, window.TovraBlockMap.computeBlocks(body)), 0, name);
    assert.equal(viewer.querySelector('[data-md-start]'), null, name);
  }
  assert.equal(B.attach(null, [{ type: 'paragraph', start: 0, end: 1 }]), 0);
});

// A stand-in lexer shows what computeBlocks does when the library's raw texts are not the source.
const LEXERS = [
  { name: 'raw texts shorter than the body', tokens: [{ type: 'paragraph', raw: 'abc' }] },
  { name: 'raw texts of the right length but other text', tokens: [{ type: 'paragraph', raw: 'abX' }, { type: 'space', raw: '\n\n' }, { type: 'paragraph', raw: 'def' }] },
  { name: 'a raw text that is not a string', tokens: [{ type: 'paragraph' }] },
  { name: 'raw texts longer than the body', tokens: [{ type: 'paragraph', raw: 'abc\n\ndef\n\nghi' }] },
];

test('computeBlocks answers nothing when the lexer does not account for every character', () => {
  const body = 'abc\n\ndef';
  for (const row of LEXERS) {
    const lexer = { lexer: () => row.tokens };
    const map = loadInVm(['comments.js', 'blockmap.js'], { globals: { marked: lexer } }).TovraBlockMap;
    assert.equal(map.computeBlocks(body).length, 0, row.name);
  }
  const throwing = { lexer: () => { throw new Error('lexer failure'); } };
  assert.equal(loadInVm(['blockmap.js'], { globals: { marked: throwing } }).TovraBlockMap.computeBlocks(body).length, 0);
  assert.equal(loadInVm(['blockmap.js']).TovraBlockMap.computeBlocks(body).length, 0, 'no Markdown library at all');
  const honest = { lexer: () => [{ type: 'paragraph', raw: 'abc' }, { type: 'space', raw: '\n\n' }, { type: 'paragraph', raw: 'def' }] };
  const map = loadInVm(['blockmap.js'], { globals: { marked: honest } }).TovraBlockMap;
  assert.deepEqual(Array.from(map.computeBlocks(body), (b) => [b.start, b.end]), [[0, 3], [5, 8]]);
});

// The render step lexes once and hands its tokens on; the blocks must not depend on who lexed.
test('tokens shared by the render step give the same blocks as lexing here', () => {
  const marked = require('marked');
  let lexings = 0;
  const counting = { lexer: (text) => { lexings += 1; return marked.lexer(text); } };
  const map = loadInVm(['comments.js', 'blockmap.js'], { globals: { marked: counting } }).TovraBlockMap;
  const docs = [
    ['every block', EVERY_BLOCK],
    ['every block, CRLF', EVERY_BLOCK.replace(/\n/g, '\r\n')],
    ['lone CR', 'a\r\rb\r'],
    ['mixed line ends', 'a\r\n\nb\n\r\nc'],
    ['"mc:" without a marker', 'see mc:c1 here\n\nnext\n'],
    ...FAIL_CLOSED.map((row) => [row.name, row.doc]),
  ];
  for (const [name, doc] of docs) {
    const { body } = C.parseDocument(doc);
    const rendered = C.markersToHtml(body);
    const tokens = marked.lexer(rendered);
    const own = map.computeBlocks(body);
    lexings = 0;
    const shared = map.computeBlocks(body, rendered === body ? tokens : undefined);
    assert.deepEqual(shared, own, name);
    assert.ok(own.length > 0, name + ': the fixture has blocks');
    // Comment marks make the rendered text another text: its tokens are never shared.
    assert.equal(lexings, rendered === body ? 0 : 1, name + ': lexed here only when the text differs');
  }
});

test('shared tokens that are not those of the body give way to lexing the body here', () => {
  const marked = require('marked');
  let doc = '# Notes\n\nFirst paragraph mentions the budget.\n\nSecond paragraph.\n';
  doc = C.addComment(doc, { quote: 'First paragraph', comment: 'Opening words', created: '2026-01-01 10:00' }).text;
  const { body } = C.parseDocument(doc);
  const wanted = B.computeBlocks(body);
  const cases = [
    ['tokens of the rendered text with its marks', body, marked.lexer(C.markersToHtml(body))],
    ['tokens of another text', 'abc\n\ndef', [{ type: 'paragraph', raw: 'abX' }, { type: 'space', raw: '\n\n' }, { type: 'paragraph', raw: 'def' }]],
    ['tokens that stop short', 'abc\n\ndef', [{ type: 'paragraph', raw: 'abc' }]],
    ['no token list at all', 'abc\n\ndef', { raw: 'abc\n\ndef' }],
    ['a null in place of tokens', 'abc\n\ndef', null],
  ];
  for (const [name, text, tokens] of cases) {
    const want = text === body ? wanted : B.computeBlocks(text);
    assert.ok(want.length > 0, name + ': the fixture has blocks');
    assert.deepEqual(B.computeBlocks(text, tokens), want, name);
  }
});

// ---- editing ranges -------------------------------------------------------------------------------

function editEachBlock(doc) {
  const { body, comments } = C.parseDocument(doc);
  const before = B.computeBlocks(body);
  const results = [];
  for (let i = 0; i < before.length; i += 1) {
    if (!before[i].editable) continue;
    const range = B.trimmedRange(body, before[i]);
    const nextBody = B.replaceRange(body, range.start, range.end, 'Edited text');
    const next = comments.length ? C.serializeDocument(nextBody, comments) : nextBody;
    results.push({ i, range, next, body, before });
  }
  return results;
}

test('replacing one block changes exactly that block\'s bytes', () => {
  const withComments = C.addComment(EVERY_BLOCK, { quote: 'quoted', comment: 'why?', created: 'x' }).text;
  for (const [name, doc] of [['LF', EVERY_BLOCK], ['CRLF', EVERY_BLOCK.replace(/\n/g, '\r\n')], ['with comments', withComments]]) {
    const edits = editEachBlock(doc);
    assert.ok(edits.length >= 8, name);
    for (const { i, range, next, body, before } of edits) {
      assert.equal(next.slice(0, range.start), doc.slice(0, range.start), name + ' block ' + i + ': bytes before');
      assert.equal(next.slice(range.start + 'Edited text'.length), doc.slice(range.end), name + ' block ' + i + ': bytes after');
      const { body: nextBody } = C.parseDocument(next);
      const after = B.computeBlocks(nextBody);
      assert.equal(after.length, before.length, name + ' block ' + i);
      after.forEach((b, j) => {
        const text = nextBody.slice(b.start, b.end).trimEnd();
        if (j === i) assert.equal(text, 'Edited text', name + ' block ' + i);
        else assert.equal(text, body.slice(before[j].start, before[j].end).trimEnd(), name + ' block ' + j + ' after editing ' + i);
      });
    }
  }
});

test('writing a block back unchanged gives the same bytes', () => {
  const doc = C.addComment('# T\r\n\r\nSome words here.\r\n', { quote: 'words', comment: 'c', created: 'x' }).text;
  const { body, comments } = C.parseDocument(doc);
  for (const block of B.computeBlocks(body)) {
    const range = B.trimmedRange(body, block);
    const same = B.replaceRange(body, range.start, range.end, body.slice(range.start, range.end));
    assert.equal(C.serializeDocument(same, comments), doc);
  }
});

const TRIMMED = [
  { name: 'last block with the final line end', body: 'a\n\nlast line\n', range: { start: 3, end: 13 }, want: { start: 3, end: 12, text: 'last line' } },
  { name: 'CRLF and blanks at the end', body: 'x \t\r\n\r\n', range: { start: 0, end: 7 }, want: { start: 0, end: 1, text: 'x' } },
  { name: 'ideographic space at the end', body: '文章\u3000\n', range: { start: 0, end: 4 }, want: { start: 0, end: 2, text: '文章' } },
  { name: 'leading blanks stay', body: '  indented\n', range: { start: 0, end: 11 }, want: { start: 0, end: 10, text: '  indented' } },
  { name: 'only white space', body: 'a\n\n\n', range: { start: 1, end: 4 }, want: { start: 1, end: 1, text: '' } },
  { name: 'no range', body: 'a', range: null, want: null },
  { name: 'a range past the body', body: 'abc', range: { start: 1, end: 9 }, want: null },
  { name: 'a range ending before its start', body: 'abc', range: { start: 2, end: 1 }, want: null },
];

test('trimmedRange drops trailing white space only', () => {
  for (const row of TRIMMED) assert.deepEqual(B.trimmedRange(row.body, row.range), row.want, row.name);
});

const REPLACED = [
  { name: 'middle', args: ['abcdef', 2, 4, 'XY'], want: 'abXYef' },
  { name: 'insert at a position', args: ['abc', 1, 1, '-'], want: 'a-bc' },
  { name: 'whole body', args: ['abc', 0, 3, 'z'], want: 'z' },
  { name: 'missing text deletes', args: ['abc', 0, 1], want: 'bc' },
  { name: 'at the very end', args: ['abc', 3, 3, '!'], want: 'abc!' },
  { name: 'negative start', args: ['abc', -1, 2, 'x'], want: null },
  { name: 'end past the body', args: ['abc', 1, 4, 'x'], want: null },
  { name: 'end before start', args: ['abc', 2, 1, 'x'], want: null },
  { name: 'fractional position', args: ['abc', 0.5, 2, 'x'], want: null },
  { name: 'position as a string', args: ['abc', '1', 2, 'x'], want: null },
  { name: 'a cut inside CRLF', args: ['a\r\nb', 2, 4, 'x'], want: null },
  { name: 'a cut inside a surrogate pair', args: ['a😀b', 2, 3, 'x'], want: null },
  { name: 'around a surrogate pair', args: ['a😀b', 1, 3, 'x'], want: 'axb' },
];

test('replaceRange replaces valid ranges and refuses the rest', () => {
  for (const row of REPLACED) assert.equal(B.replaceRange(...row.args), row.want, row.name);
});

const INSERTED = [
  { name: 'at the end of a body with one line end', args: ['para\n', 5, 'new'], want: 'para\n\nnew\n' },
  { name: 'at the end of a body without a line end', args: ['para', 4, 'new'], want: 'para\n\nnew\n' },
  { name: 'between two blocks, after their blank line', args: ['a\n\nb\n', 3, 'new'], want: 'a\n\nnew\n\nb\n' },
  { name: 'right after a block', args: ['a\n\nb\n', 1, 'new'], want: 'a\n\nnew\n\nb\n' },
  { name: 'after a line end, before a blank line', args: ['a\n\nb\n', 2, 'new'], want: 'a\n\nnew\n\nb\n' },
  { name: 'at the start', args: ['a\n', 0, 'new'], want: 'new\n\na\n' },
  { name: 'into an empty body', args: ['', 0, 'new'], want: 'new\n' },
  { name: 'blank line with blanks on it', args: ['a\n  \nb', 5, 'new'], want: 'a\n  \nnew\n\nb' },
  { name: 'the text is trimmed', args: ['a\n', 2, '  \n new \n'], want: 'a\n\nnew\n' },
  { name: 'an empty text changes nothing', args: ['a\n', 2, '  \n'], want: 'a\n' },
  { name: 'CRLF body gets CRLF line ends', args: ['a\r\n\r\nb\r\n', 8, 'new'], want: 'a\r\n\r\nb\r\n\r\nnew\r\n' },
  { name: 'CRLF body, between blocks', args: ['a\r\n\r\nb\r\n', 1, 'new'], want: 'a\r\n\r\nnew\r\n\r\nb\r\n' },
  { name: 'a position inside CRLF', args: ['a\r\nb', 2, 'new'], want: null },
  { name: 'a position past the body', args: ['a', 2, 'new'], want: null },
  { name: 'a negative position', args: ['a', -1, 'new'], want: null },
];

test('insertParagraphAt keeps blank lines around the new paragraph', () => {
  for (const row of INSERTED) assert.equal(B.insertParagraphAt(...row.args), row.want, row.name);
});

// ---- reading ranges back from elements ------------------------------------------------------------

const RANGE_ATTRS = [
  { name: 'complete and editable', attrs: { 'data-md-start': '4', 'data-md-end': '10', 'data-md-type': 'paragraph', 'data-md-editable': '1' }, want: { start: 4, end: 10, type: 'paragraph', editable: true } },
  { name: 'not editable', attrs: { 'data-md-start': '0', 'data-md-end': '0', 'data-md-type': 'hr' }, want: { start: 0, end: 0, type: 'hr', editable: false } },
  { name: 'type missing', attrs: { 'data-md-start': '1', 'data-md-end': '2' }, want: { start: 1, end: 2, type: '', editable: false } },
  { name: 'editable other than "1"', attrs: { 'data-md-start': '1', 'data-md-end': '2', 'data-md-editable': 'true' }, want: { start: 1, end: 2, type: '', editable: false } },
  { name: 'no start', attrs: { 'data-md-end': '2' }, want: null },
  { name: 'empty start', attrs: { 'data-md-start': '', 'data-md-end': '2' }, want: null },
  { name: 'negative start', attrs: { 'data-md-start': '-1', 'data-md-end': '2' }, want: null },
  { name: 'end before start', attrs: { 'data-md-start': '5', 'data-md-end': '4' }, want: null },
  { name: 'no end', attrs: { 'data-md-start': '5' }, want: null },
  { name: 'not a number', attrs: { 'data-md-start': '1e3', 'data-md-end': 'x' }, want: null },
  { name: 'fraction', attrs: { 'data-md-start': '1.5', 'data-md-end': '3' }, want: null },
];

test('rangeOf reads a range only from well-formed attributes', () => {
  const { document } = loadInDom([]);
  for (const row of RANGE_ATTRS) {
    const el = document.createElement('p');
    for (const [k, v] of Object.entries(row.attrs)) el.setAttribute(k, v);
    assert.deepEqual(B.rangeOf(el), row.want, row.name);
  }
  assert.equal(B.rangeOf(null), null);
});

test('blockElementOf finds the top-level block around a node', () => {
  const page = renderInPage('# Head\n\nSome **bold** text\n\n<div>raw</div>\n');
  const [h1, p, div] = page.viewer.children;
  const bold = p.querySelector('strong');
  assert.equal(page.map.blockElementOf(bold.firstChild, page.viewer), p, 'a text node deep inside');
  assert.equal(page.map.blockElementOf(bold, page.viewer), p, 'an element inside');
  assert.equal(page.map.blockElementOf(h1, page.viewer), h1, 'the block itself');
  assert.equal(page.map.blockElementOf(div.firstChild, page.viewer), null, 'a block without a range');
  assert.equal(page.map.blockElementOf(page.viewer, page.viewer), null, 'the root');
  assert.equal(page.map.blockElementOf(page.window.document.body, page.viewer), null, 'outside the root');
  assert.equal(page.map.blockElementOf(null, page.viewer), null);
});

test('blockmap.js loads as a page script, in a bare context and as a module', () => {
  const marked = require('marked');
  const hosts = {
    page: renderInPage('').map,
    'bare context': loadInVm(['comments.js', 'blockmap.js'], { globals: { marked } }).TovraBlockMap,
    module: B,
  };
  const body = '<!--mc:c1-->Marked<!--/mc:c1--> words\n\n- item\n';
  for (const [where, map] of Object.entries(hosts)) {
    assert.deepEqual(Array.from(map.computeBlocks(body), (b) => [b.type, b.start, b.end, b.editable]),
      [['paragraph', 0, 37, true], ['list', 39, 46, true]], where);
    assert.deepEqual(Array.from(map.EDITABLE).sort(), ['blockquote', 'heading', 'list', 'paragraph'], where);
  }
});

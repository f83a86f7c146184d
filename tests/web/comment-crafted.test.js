'use strict';
// Comments on documents made of shapes that send scans back over the text: comments and tags that
// never close, links, images and code spans that never close, references defined far away, and
// quotes inside code or comments. Each marker lands where the page still reads the same, and only
// the blocks the markers change are read by the Markdown parser.

const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../src/comments.js');
const { loadInVm } = require('./helpers/load-script');

const c1Block = '<!-- tovra-comments:v1\n{"comments":[{"id":"c1","quote":"b","line":3,"body":"","status":"open","created":""}]}\n-->\n';

// `body`: the body afterwards, the new comment's markers written as « and »; null when the
// comment goes without a highlight.
const SHAPES = [
  { name: 'an unclosed comment opening a block hides the rest', doc: '<!-- note\n\nThe needle here.\n', body: null },
  { name: 'an unclosed comment before the quote would end at the marker', doc: 'a <!-- b needle c\n', body: null },
  { name: 'unclosed comments after the quote', doc: 'needle a <!--a <!--a <!--\n', body: '«needle» a <!--a <!--a <!--' },
  { name: 'an unclosed comment in an earlier paragraph', doc: 'a <!-- b\n\nneedle\n', body: 'a <!-- b\n\n«needle»' },
  { name: 'an unclosed tag before the quote', doc: '<b x needle\n', body: '<b x «needle»' },
  { name: 'unclosed tags in an earlier paragraph', doc: '<b x <b x <b x \n\nneedle\n', body: '<b x <b x <b x \n\n«needle»' },
  { name: 'a tag whose quote never closes takes the rest in', doc: '<div class="x\n\nneedle\n', body: null },
  { name: 'a raw-text element left open takes the rest in', doc: 'x <iframe> y\n\nneedle\n', body: null },
  { name: 'a raw link left open before the quote', doc: 'see <a href="x">here\n\nneedle www.example.com\n', body: 'see <a href="x">here\n\n«needle» www.example.com' },
  { name: 'link tails that never close', doc: 'a' + ']((('.repeat(12) + ' needle\n', body: 'a' + ']((('.repeat(12) + ' «needle»' },
  { name: 'images that never close', doc: '!['.repeat(40) + ' needle\n', body: '!['.repeat(40) + ' «needle»' },
  { name: 'references that never resolve', doc: '][]'.repeat(20) + ' needle\n', body: '][]'.repeat(20) + ' «needle»' },
  { name: 'code spans that never close', doc: '` ``'.repeat(20) + ' needle\n', body: '` ``'.repeat(20) + ' «needle»' },
  {
    name: 'a link whose reference is defined far away',
    doc: 'See [the needle][far].\n\n' + 'Filler.\n\n'.repeat(5) + '[far]: http://example.com\n',
    body: 'See [the «needle»][far].\n\n' + 'Filler.\n\n'.repeat(5) + '[far]: http://example.com',
  },
  { name: 'a shortcut reference whose label the markers would change', doc: '[needle]\n\n[needle]: http://example.com\n', body: null },
  { name: 'a definition before the quote', doc: '[far]: http://example.com\n\nThe [needle][far] and needle.\n', k: 1, body: '[far]: http://example.com\n\nThe [needle][far] and «needle».' },
  { name: 'the quote inside a code span', doc: '`needle` and needle\n', body: null },
  { name: 'the quote inside a fenced block', doc: '```\nneedle\n```\n\nneedle\n', body: null },
  { name: 'the quote inside an HTML comment is not counted', doc: '<!-- needle -->\n\nneedle\n', body: '<!-- needle -->\n\n«needle»' },
  // The highlight numbers shift with a new comment before; in code they show.
  { name: 'a later highlight inside a code span', doc: 'needle\n\n`a <!--mc:c1-->b<!--/mc:c1-->`\n\n' + c1Block, body: null },
  { name: 'a later highlight in prose', doc: 'needle\n\nsome <!--mc:c1-->b<!--/mc:c1--> text\n\n' + c1Block, body: '«needle»\n\nsome <!--mc:c1-->b<!--/mc:c1--> text' },
  { name: 'shapes with Windows line breaks', doc: '![![ needle\r\n\r\n<b x \r\n\r\nneedle\r\n', k: 1, body: '![![ needle\r\n\r\n<b x \r\n\r\n«needle»' },
  { name: 'a list item after a list holding a tag', doc: '- one <b>two</b>\n- three\n\n- needle four\n', body: '- one <b>two</b>\n- three\n\n- «needle» four' },
];

test('markers on crafted shapes go where the page reads the same, or not at all', () => {
  for (const row of SHAPES) {
    const made = C.addComment(row.doc, { quote: 'needle', occurrenceIndex: row.k || 0, comment: 'x' });
    const body = C.parseDocument(made.text).body;
    assert.equal(made.matched, row.body !== null, row.name);
    const shown = body.split('<!--mc:' + made.id + '-->').join('«').split('<!--/mc:' + made.id + '-->').join('»');
    assert.equal(shown, row.body === null ? C.parseDocument(row.doc).body.trimEnd() : row.body, row.name);
  }
});

// A page of its own with a parser that notes what it reads inline: the longest text and the sum.
function countingPage() {
  const page = loadInVm(['../node_modules/marked/lib/marked.umd.js', 'sliced-lexer.js', 'changed-blocks.js', 'quote-search.js', 'comments.js']);
  const lexer = page.marked.Lexer.prototype;
  const inlineTokens = lexer.inlineTokens;
  lexer.inlineTokens = function (src, tokens) {
    page.longestInline = Math.max(page.longestInline, src.length);
    page.allInline += src.length;
    return inlineTokens.call(this, src, tokens);
  };
  page.add = (doc) => {
    page.longestInline = 0;
    page.allInline = 0;
    return page.TovraComments.addComment(doc, { quote: 'needle', comment: 'x' });
  };
  return page;
}

test('a comment reads inline only the blocks its markers change, however large the others', () => {
  const page = countingPage();
  // Comments and tags reach the page whole from a paragraph, so nothing stays open after one.
  const crafted = ['!['.repeat(3000), ']((('.repeat(1000), '` ``'.repeat(1000), 'a <!--'.repeat(1000), '<b x '.repeat(1000)];
  for (const shape of crafted) {
    for (const doc of [`Intro with the needle.\n\n${shape}\n\nOutro.\n`, `${shape}\n\nThe needle at the end.\n`]) {
      assert.ok(page.add(doc).matched, shape.slice(0, 12));
      // The quote's paragraph, its markers turned into highlight tags.
      assert.ok(page.longestInline < 200, `${shape.slice(0, 12)}: read ${page.longestInline} characters inline`);
    }
  }
  // A raw link may be left open for the quote's paragraph: that block is read, once for all the
  // places tried.
  const links = '<a href="x">word '.repeat(500);
  assert.ok(page.add(`${links}\n\nThe needle at the end.\n`).matched);
  assert.ok(page.allInline < links.length + 200, `raw links before: read ${page.allInline} characters inline`);
});

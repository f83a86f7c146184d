'use strict';
// Rendering a text one top-level block at a time gives what the library renders for the whole text,
// and two texts that differ in one place share the blocks before and after it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { Marked } = require('marked');
const B = require('../../src/changed-blocks.js');

const library = new Marked({ gfm: true });
const read = (text) => B.readBlocks(library, library.defaults, text);

function blockByBlock(reading) {
  const parts = [];
  let inLink = false;
  reading.blocks.forEach((_, k) => {
    const block = reading.render(k, inLink);
    parts.push(block.html);
    inLink = block.inLink;
  });
  return parts.join('');
}

const TEXTS = [
  ['prose, a heading, a list and a table', '# Title\n\nOne *two*\nthree.\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n'],
  ['a reference used before its definition', 'See [the page][far] and [far].\n\nMore.\n\n[far]: http://example.com "T"\n'],
  ['a raw link left open: the next paragraph\'s address stays text', 'see <a href="x">here\n\nand www.example.com\n'],
  ['a raw link closed again', 'see <a href="x">here</a>\n\nand www.example.com\n'],
  ['a fence with blank lines, a quote, an HTML block', '```js\na\n\nb\n```\n\n> q\n> r\n\n<div>\nx\n\n</div>\n'],
  ['a loose list with a continued item', '- a\n\n- b\n\n  more\n\nafter\n'],
  ['a definition inside a quote', '> [r]: /inside\n\nuse [r]\n'],
  ['tasks and emphasis', '- [ ] open **bold\n  still**\n- [x] done\n'],
  ['Windows line breaks', 'one\r\ntwo\r\n\r\n# three\r\n'],
];

test('rendered block by block, a text reads as the library reads it whole', () => {
  for (const [name, text] of TEXTS) {
    assert.equal(blockByBlock(read(text)), library.parse(text), name);
  }
  // The open raw link is what makes the address above stay text.
  const alone = read('see <a href="x">here\n\nand www.example.com\n');
  assert.match(alone.render(2, false).html, /<a href="http:\/\/www\.example\.com">/);
  assert.equal(alone.render(2, true), null, 'a block is read once, in the state it was first asked in');
});

test('two texts share the blocks before and after the one that changed', () => {
  const rows = [
    // [name, before, after, head, tail, same link definitions]
    ['a word added to the middle paragraph', 'a\n\nb\n\nc\n', 'a\n\nb!\n\nc\n', 2, 2, true],
    ['the last two paragraphs joined', 'a\n\nb\n\nc\n', 'a\n\nb\nc\n', 2, 0, true],
    ['a list made loose', 'one\n\n- x\n- y\n\ntwo\n', 'one\n\n- x\n\n- y\n\ntwo\n', 2, 2, true],
    ['the same text', 'a\n\nb\n', 'a\n\nb\n', 3, 0, true],
    ['a definition changed', '[r]: /a\n\nx\n', '[r]: /b\n\nx\n', 0, 2, false],
  ];
  for (const [name, before, after, head, tail, sameLinks] of rows) {
    const a = read(before);
    const b = read(after);
    assert.deepEqual(B.sharedEnds(a, b), { head, tail }, name);
    assert.equal(B.sameLinks(a, b), sameLinks, name);
  }
});

test('a block tells whether it holds an HTML block, at any depth', () => {
  const rows = [
    // [name, text, whether its first block holds one]
    ['an HTML block', '<div class="x\n\nafter\n', true],
    ['one inside a list item', '- a\n\n  <div>\n  b\n  </div>\n', true],
    ['one inside a quote', '> <!--\n> x\n', true],
    ['inline HTML only', 'a <b>bold</b> <!-- c -->\n', false],
    ['a fence showing HTML', '```\n<div>\n```\n', false],
  ];
  for (const [name, text, holds] of rows) assert.equal(read(text).holdsHtmlBlock(0), holds, name);
});

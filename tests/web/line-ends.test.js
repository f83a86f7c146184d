'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR } = require('./helpers/load-script');

const { forEditor, restore } = require(path.join(SRC_DIR, 'line-ends.js'));

// What a text field makes of a value: it shows every line end as "\n".
const shown = (text) => text.replace(/\r\n?/g, '\n');

// original, how the user changes the shown text, and the bytes that must come back.
const CASES = [
  { name: 'CRLF unchanged', original: 'a\r\nb\r\n', edit: (t) => t, want: 'a\r\nb\r\n' },
  { name: 'CR unchanged', original: 'a\rb\r', edit: (t) => t, want: 'a\rb\r' },
  { name: 'mixed unchanged', original: 'a\r\nb\nc\rd', edit: (t) => t, want: 'a\r\nb\nc\rd' },
  { name: 'CRLF, one line changed', original: 'a\r\nb\r\nc\r\n', edit: (t) => t.replace('b', 'B'), want: 'a\r\nB\r\nc\r\n' },
  { name: 'CRLF, lines added in the middle', original: 'a\r\nc\r\n', edit: (t) => t.replace('a\n', 'a\nb1\nb2\n'), want: 'a\r\nb1\r\nb2\r\nc\r\n' },
  { name: 'CRLF, a line appended without an end', original: 'a\r\nb', edit: (t) => t + '\nc', want: 'a\r\nb\r\nc' },
  { name: 'CRLF, the last line end removed', original: 'a\r\nb\r\n', edit: (t) => t.slice(0, -1), want: 'a\r\nb' },
  { name: 'CRLF, everything deleted', original: 'a\r\nb\r\n', edit: () => '', want: '' },
  { name: 'mixed: unchanged lines keep their own ends, the new one takes the end of the line above',
    original: 'a\r\nb\r\nc\nd\r\n', edit: (t) => t.replace('c\n', 'c\nnew\n'), want: 'a\r\nb\r\nc\nnew\nd\r\n' },
  { name: 'mixed: two edits leave the lines between them alone',
    original: 'a\r\nb\nc\rd\r\ne\n', edit: (t) => t.replace('a', 'A').replace('e', 'E'), want: 'A\r\nb\nc\rd\r\nE\n' },
  { name: 'mixed: an edited line keeps its own end, not the common one',
    original: 'a\r\nb\nc\r\nd\r\n', edit: (t) => t.replace('b', 'B'), want: 'a\r\nB\nc\r\nd\r\n' },
  { name: 'mixed: lines changed and added in one place, one removed in another',
    original: 'a\r\nb\rc\nd\r\ne\n', edit: () => 'a\nB\nB2\nc\ne\n', want: 'a\r\nB\rB2\rc\ne\n' },
  { name: 'mixed: a new first line takes the end of the line below', original: 'a\rb\n', edit: (t) => 'new\n' + t, want: 'new\ra\rb\n' },
  { name: 'a repeated line changed', original: 'x\r\nx\r\nx\r\n', edit: () => 'x\nx\ny\nx\n', want: 'x\r\nx\r\ny\r\nx\r\n' },
  { name: 'LF document stays as typed', original: 'a\nb\n', edit: (t) => t + 'c\n', want: 'a\nb\nc\n' },
  { name: 'a byte-order mark stays', original: '\ufeff# T\r\n', edit: (t) => t + 'x', want: '\ufeff# T\r\nx' },
];

test('text taken back from the editor keeps the document\'s line ends', () => {
  for (const c of CASES) {
    const edited = c.edit(shown(c.original));
    assert.equal(forEditor(c.original), shown(c.original), c.name);
    assert.equal(restore(c.original, edited), c.want, c.name);
    // Taking the text back again, as every tab switch does, changes nothing more.
    assert.equal(restore(c.want, shown(c.want)), c.want, c.name + ' (again)');
  }
});

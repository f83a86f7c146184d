'use strict';
// Which notes file a compared file gets, which part of the folder-wide notes is its own, and where
// a quote chosen in that part stands among the whole file's occurrences.

const test = require('node:test');
const assert = require('node:assert/strict');
const Notes = require('../../src/change-notes.js');
const Comments = require('../../src/comments.js');

const DIR = '/docs';

// A small file system: path -> text, a folder ("<dir>"), or a file that cannot be read ("<bad>").
function fakeFs(files) {
  return {
    stat: async (path) => {
      if (!(path in files)) return { exists: false, is_dir: false };
      return { exists: true, is_dir: files[path] === '<dir>' };
    },
    read: async (path) => {
      if (files[path] === '<bad>') throw 'stream did not contain valid UTF-8';
      return files[path];
    },
  };
}

const FOLDER_NOTES = [
  '# 変更点',
  '',
  '## photo.png',
  '',
  '色を直した。',
  '',
  '### 細部',
  '',
  '影を足した。',
  '',
  '## other.md',
  '',
  'ほかの話。',
].join('\n');

const LOOKUPS = [
  {
    name: 'the stem name wins over the whole name and the folder-wide notes',
    files: { [`${DIR}/photo_変更点.md`]: 'stem', [`${DIR}/photo.png.changes.md`]: 'whole', [`${DIR}/変更点.md`]: FOLDER_NOTES },
    want: { source: `${DIR}/photo_変更点.md`, text: 'stem', section: false },
  },
  {
    name: 'the whole name comes next',
    files: { [`${DIR}/photo.png.changes.md`]: 'whole', [`${DIR}/変更点.md`]: FOLDER_NOTES },
    want: { source: `${DIR}/photo.png.changes.md`, text: 'whole', section: false },
  },
  {
    name: 'a folder or an unreadable file under a per-file name is passed over',
    files: { [`${DIR}/photo_変更点.md`]: '<dir>', [`${DIR}/photo.png.changes.md`]: '<bad>', [`${DIR}/変更点.md`]: FOLDER_NOTES },
    want: { source: `${DIR}/変更点.md`, text: '## photo.png\n\n色を直した。\n\n### 細部\n\n影を足した。', section: true },
  },
  {
    name: 'a level-2 section keeps its level-3 headings and ends at the next level 2',
    files: { [`${DIR}/変更点.md`]: FOLDER_NOTES },
    want: { source: `${DIR}/変更点.md`, text: '## photo.png\n\n色を直した。\n\n### 細部\n\n影を足した。', section: true },
  },
  {
    name: 'a heading naming only the stem starts the section, which runs to the end',
    path: `${DIR}/other.md`,
    files: { [`${DIR}/変更点.md`]: '# 全体\r\n\r\n#### other の件\r\n本文\r\n##### 深い\r\n続き\r\n' },
    want: { source: `${DIR}/変更点.md`, text: '#### other の件\r\n本文\r\n##### 深い\r\n続き', section: true },
  },
  {
    name: 'no heading names the file: nothing',
    path: `${DIR}/none.md`,
    files: { [`${DIR}/変更点.md`]: FOLDER_NOTES },
    want: null,
  },
  {
    name: 'a "#" without white space is no heading',
    path: `${DIR}/x.md`,
    files: { [`${DIR}/変更点.md`]: '#x.md\n本文' },
    want: null,
  },
  { name: 'no notes at all', files: {}, want: null },
];

test('notes are looked up by stem, by whole name, then by section of the folder-wide file', async () => {
  for (const row of LOOKUPS) {
    const found = await Notes.lookup(row.path || `${DIR}/photo.png`, fakeFs(row.files));
    const got = found && { source: found.source, text: found.text, section: found.section };
    assert.deepEqual(got, row.want, row.name);
    if (found) assert.equal(found.fullText, row.files[found.source], row.name + ': every write goes to the whole file');
  }
});

// Which heading's section a file takes from the folder-wide notes: its name or stem as a whole
// word, a heading naming the file exactly first.
test('a section is the file\'s own: its name or stem as a whole word, the exact name first', () => {
  const cases = [
    // [file name, headings of the notes, the heading whose section is shown, or null]
    ['a.md', ['## alpha.md', '## a.md'], '## a.md'],
    ['a.md', ['## alpha.md', '## data.md'], null],
    ['v1.md', ['## v10.md', '## v1.md'], '## v1.md'],
    ['v1.md', ['## v10.md', '## v1 の変更'], '## v1 の変更'],
    ['v1.md', ['## v1 初版', '## v1.md'], '## v1.md'],
    ['v1.md', ['## v1.1.md', '## v1.txt'], null],
    ['設計.md', ['## 基本設計.md', '## 設計.mdについて'], '## 設計.mdについて'],
    ['設計.md', ['## 設計書', '## 設計の変更'], '## 設計の変更'],
    ['photo.png', ['## (photo.png)', '## photo'], '## (photo.png)'],
    ['my-doc.md', ['## old-my-doc.md', '## my-doc.md.bak', '## 「my-doc」'], '## 「my-doc」'],
  ];
  for (const [name, headings, want] of cases) {
    const text = headings.map((h) => h + '\n\nnotes of ' + h).join('\n\n');
    const got = Notes.sectionAbout(text, name);
    assert.equal(got && got.split('\n')[0], want, name + ' in ' + headings.join(' / '));
  }
});

test('a quote chosen in a section counts the occurrences before the section', () => {
  const fullText = '# 変更点\n\n## a.md\n\n同じ語。同じ語。\n\n## b.md\n\n同じ語がここにも。\n';
  const notes = { section: true, fullText, text: Notes.sectionAbout(fullText, 'b.md') };
  const occurrence = Notes.occurrenceInFile(notes, '同じ語', 0);
  assert.equal(occurrence, 2);
  const made = Comments.addComment(fullText, { quote: '同じ語', occurrenceIndex: occurrence, comment: 'ここ', created: '' });
  assert.ok(made.matched);
  const body = Comments.parseDocument(made.text).body;
  assert.equal(body.indexOf('<!--mc:'), body.indexOf('## b.md') + '## b.md\n\n'.length, 'the mark lands in the section of b.md');
  assert.equal(Notes.occurrenceInFile({ section: false, fullText, text: fullText }, '同じ語', 1), 1, 'a whole file counts as it is shown');
});

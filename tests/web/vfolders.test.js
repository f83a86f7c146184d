'use strict';
// Local dates and weekdays depend on the zone: the cases are written for Tokyo.
process.env.TZ = 'Asia/Tokyo';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR } = require('./helpers/load-script');

const V = require(path.join(SRC_DIR, 'vfolders.js'));
const at = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime();
const file = (rel, modified = at(2025, 1, 15)) => ({ rel, name: rel.split('/').pop(), path: '/r/' + rel, modified, size: 1 });

test('a file lands on its day: a date in its name first, else its local modification day', () => {
  const cases = [
    ['a full date in the name wins over the time', file('議事録_20260722.md', at(2024, 3, 1)), '2026/07/22', '22日(水)'],
    ['separators - _ and .', file('x/2026-07-05_memo.md'), '2026/07/05', '5日(日)'],
    ['the first date in the name', file('2026.01.31-to-20260201.md'), '2026/01/31', '31日(土)'],
    ['a one-digit month is no date: placed by its time', file('report-2026-7-5.md', at(2025, 12, 31, 23)), '2025/12/31', '31日(水)'],
    ['just after local midnight stays on the local day', file('a.md', at(2025, 3, 2, 0)), '2025/03/02', '2日(日)'],
    ['no date and no time', file('notes.md', 0), '不明/00/00', '—'],
    ['a day past the month\'s end counts on into the next month', file('20260231.md'), '2026/02/31', '31日(火)'],
    ['month 13 is no month', file('20261301.md', at(2025, 6, 1)), '2025/06/01', '1日(日)'],
  ];
  for (const [what, f, day, dayLabel] of cases) {
    assert.equal(V.dayOf(f), day, what);
    assert.equal(V.labelOf(day), dayLabel, what);
  }
  const labels = [
    ['2026', '2026年'], ['不明', '日付不明'], ['2026/07', '7月'], ['2026/12', '12月'], ['不明/00', '—'],
    ['2026/07/22/議事録', '議事録'],
    // Folders of the user's made on a year or a month show their own name.
    ['2026/資料', '資料'], ['2026/07/資料', '資料'], ['不明/00/15', '15日'],
  ];
  for (const [vpath, label] of labels) assert.equal(V.labelOf(vpath), label, vpath);
});

test('the scan\'s columns become files with their paths, names and days; the store\'s own file is left out', () => {
  const index = V.indexScan({
    base: '/r/',
    rel: ['議事録_20260722.md', 'sub/a\\b 20250101.md', 'x/.tovra-vfolders.json', 'sub/deep/notes.md'],
    modified: [at(2024, 1, 1), 0, 0, at(2025, 3, 2, 0)],
    size: [3, 0, 9, 18],
    truncated: true,
  });
  assert.deepEqual(index.files.map((e) => [e.file.path, e.file.name, e.file.modified, e.file.size, e.day]), [
    ['/r/議事録_20260722.md', '議事録_20260722.md', at(2024, 1, 1), 3, '2026/07/22'],
    ['/r/sub/a\\b 20250101.md', 'a\\b 20250101.md', 0, 0, '2025/01/01'],
    ['/r/sub/deep/notes.md', 'notes.md', at(2025, 3, 2, 0), 18, '2025/03/02'],
  ]);
  assert.equal(index.byRel.get('sub/deep/notes.md'), index.files[2]);
  assert.equal(index.truncated, true);
  const empty = V.indexScan(null);
  assert.deepEqual([empty.files, empty.truncated], [[], false]);
});

function scanned(files) {
  const entries = files.map((f) => ({ file: f, day: V.dayOf(f) }));
  return { entries, byRel: new Map(entries.map((e) => [e.file.rel, e])) };
}

const storeOf = (data) => V.parseStore(JSON.stringify(data));
const tree = (node) => Object.fromEntries([...node.subs].map(([name, sub]) => [name, sub.subs.size ? tree(sub) : sub.files.map((f) => f.rel)]));

test('the store reads whatever is there as far as it makes sense, and writes a clean one', () => {
  const cases = [
    ['not JSON', '{"folders": [', [], {}],
    ['an array', '[1, 2]', [], {}],
    ['a number', '7', [], {}],
    ['parts of the wrong type', '{"folders": "a/b", "assign": ["x"]}', [], {}],
    ['only the texts among the folders', '{"folders": ["2026/07/22/a", 3, null], "assign": {"x.md": 5}}', ['2026/07/22/a'], { 'x.md': 5 }],
  ];
  for (const [what, text, folders, assign] of cases) {
    const store = V.parseStore(text);
    assert.deepEqual(store.folders, folders, what);
    assert.deepEqual({ ...store.assign }, assign, what);
  }
  // A file may be named __proto__: it must stay a key of its own, not reach the object's prototype.
  const store = V.parseStore('{"extra": 1, "assign": {"a\\\\b.md": "2026/07/22/x", "__proto__": "2026/07/22/y"}, "version": 9}');
  assert.equal(V.assignIn(store, new Map([['constructor', { day: '2026/01/01' }]]), ['constructor'], null), 0);
  assert.deepEqual(Object.keys(store.assign), ['a\\b.md', '__proto__'], 'an inherited name is no assignment');
  assert.equal(V.storeText(store), '{\n  "version": 1,\n  "folders": [],\n  "assign": {\n    "a\\\\b.md": "2026/07/22/x",\n    "__proto__": "2026/07/22/y"\n  }\n}');
});

test('the model: the user\'s empty folders stay, a file follows its assignment, a bad one is placed by its day', () => {
  const { entries } = scanned([file('議事録_20260722.md'), file('sub/20260722-b.md'), file('20260101.md'), file('odd.md', 0), file('lost.md', at(2026, 7, 22))]);
  const store = storeOf({
    folders: ['2026/07/22/会議', '2026/07/22/空', '', 'a//b'],
    assign: { 'sub/20260722-b.md': '2026/07/22/会議', 'lost.md': '2026//x', 'gone.md': '2026/07/22/会議' },
  });
  const model = V.buildModel(entries, store);
  assert.deepEqual(tree(model), {
    2026: { '07': { 22: { 会議: ['sub/20260722-b.md'], 空: [] } }, '01': { '01': ['20260101.md'] } },
    不明: { '00': { '00': ['odd.md'] } },
  });
  assert.deepEqual(V.findNode(model, '2026/07/22').files.map((f) => f.rel).sort(), ['lost.md', '議事録_20260722.md']);
  assert.equal(V.findNode(model, '2026').count, 4);
  // Dates newest first with the unknown year ahead of the numbers; user folders in Japanese order.
  assert.deepEqual(V.sortedSubs(model).map((n) => n.vpath), ['不明', '2026']);
  assert.deepEqual(V.sortedSubs(V.findNode(model, '2026/07/22')).map((n) => n.vpath), ['2026/07/22/会議', '2026/07/22/空']);
});

test('store edits: moving, making, renaming and removing folders', () => {
  const { byRel } = scanned([file('議事録_20260722.md'), file('sub/20260722-b.md'), file('c.md', at(2026, 7, 23))]);
  const store = storeOf({ assign: { 'gone.md': '2026/07/22/会議/古い' } });

  assert.equal(V.createFolderIn(store, '2026/07/22', ' 会/議\\ '), '2026/07/22/会議', 'separators go, blanks are trimmed');
  assert.equal(V.createFolderIn(store, '2026/07/22', ' /\\ '), null, 'nothing but blanks and separators');
  assert.equal(V.createFolderIn(store, '2026/07/22', '会議'), '2026/07/22/会議');
  V.createFolderIn(store, '2026/07/22/会議', '資料');
  assert.deepEqual(store.folders, ['2026/07/22/会議', '2026/07/22/会議/資料']);

  const rels = ['議事録_20260722.md', 'sub/20260722-b.md', 'not/scanned.md'];
  assert.equal(V.assignIn(store, byRel, rels, '2026/07/22/会議/資料'), 2, 'a rel the scan does not know is passed over');
  assert.equal(V.assignIn(store, byRel, rels, '2026/07/22/会議/資料'), 0, 'nothing changes twice');
  assert.equal(V.assignIn(store, byRel, ['c.md'], '2026/07/22/会議'), 1);
  assert.deepEqual(V.allFolders(store), ['2026/07/22/会議', '2026/07/22/会議/古い', '2026/07/22/会議/資料']);

  assert.equal(V.renameFolderIn(store, '2026/07/22/会議', '会議'), null, 'an unchanged name');
  assert.equal(V.renameFolderIn(store, '2026/07/22/会議', 'a/b'), '2026/07/22/ab');
  assert.deepEqual(store.folders, ['2026/07/22/ab', '2026/07/22/ab/資料']);
  assert.deepEqual({ ...store.assign }, {
    'gone.md': '2026/07/22/ab/古い',
    '議事録_20260722.md': '2026/07/22/ab/資料',
    'sub/20260722-b.md': '2026/07/22/ab/資料',
    'c.md': '2026/07/22/ab',
  }, 'every assignment to the folder or below follows, also of files not scanned now');

  assert.equal(V.assignIn(store, byRel, ['議事録_20260722.md'], '2026/07/22'), 1, 'moving into its own day');
  assert.equal(V.assignIn(store, byRel, ['c.md'], null), 1, 'back to its day');
  assert.deepEqual(Object.keys(store.assign), ['gone.md', 'sub/20260722-b.md'], 'both dropped the assignment');

  V.createFolderIn(store, '2026/07/22', 'abc');
  V.removeFolderIn(store, '2026/07/22/ab');
  assert.deepEqual(store.folders, ['2026/07/22/abc'], 'a folder whose name only begins the same stays');
  assert.deepEqual({ ...store.assign }, {}, 'the files inside go back to their days');
});

test('a user folder made on a year or a month is managed like a deeper one', () => {
  const store = storeOf({ folders: ['2026/資料'] });
  const cases = [['2026/資料', true], ['2026', false], ['2026/07', false], ['2026/07/22', false], ['2026/07/22/x', true]];
  for (const [vpath, expected] of cases) assert.equal(V.isUserFolder(store, vpath), expected, vpath);
});

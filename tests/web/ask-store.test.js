'use strict';
// The saved conversations as lists: per file, grouped, searched, re-pointed after a move, labelled.

const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('../../src/ask-store.js');

const conv = (id, owner, updated, extra = {}) => Object.assign({ id, owner, updated, title: '', targets: [], cwd: '', addDirs: [], thread: null, messages: [] }, extra);

test('owners, files and groups: newest first, an old conversation belongs to its first file or folder', () => {
  const list = [
    conv('a1', '/w/a.md', '2026-01-01'), conv('b1', '/w/b.md', '2026-01-03'),
    conv('a2', '/w/a.md', '2026-01-02'), conv('old', '', '2026-01-04', { targets: ['/w/a.md'] }),
    conv('dir', '', '2026-01-05', { cwd: '/w' }), conv('A', '/w/A.md', '2026-01-06'),
  ];
  assert.deepEqual(S.forFile(list, '/w/a.md').map((c) => c.id), ['old', 'a2', 'a1']);
  assert.deepEqual(S.forFile(list, ''), []);
  assert.deepEqual(S.groupByFile(list).map((g) => [g.path, g.convs.map((c) => c.id), g.updated]), [
    ['/w/A.md', ['A'], '2026-01-06'], ['/w', ['dir'], '2026-01-05'], ['/w/a.md', ['old', 'a2', 'a1'], '2026-01-04'],
    ['/w/b.md', ['b1'], '2026-01-03'],
  ]);
  assert.deepEqual(list.map((c) => c.id), ['a1', 'b1', 'a2', 'old', 'dir', 'A'], 'the list is left as it was');
});

test('search needs every term somewhere in title, file, quote or messages', () => {
  const list = [
    conv('1', '/w/report.md', '1', { title: 'Budget', messages: [{ role: 'a', text: 'The Total is 5' }] }),
    conv('2', '/w/notes.md', '2', { quote: 'budget line' }),
  ];
  const cases = [['', ['1', '2']], ['budget', ['1', '2']], ['BUDGET total', ['1']], ['report', ['1']], ['none', []]];
  for (const [q, want] of cases) assert.deepEqual(S.search(list, q).map((c) => c.id), want, q);
});

test('retarget moves what was inside the renamed folder and nothing beside it', () => {
  const c = conv('1', '/a/x.md', '1', {
    targets: ['/a/x.md', '/ab/y.md'], cwd: '/a', addDirs: ['/a/sub', '/ab'],
    thread: { path: '/a/x.md', cid: 'c1', transcript: '' },
  });
  const moved = S.retarget(c, '/a', '/b');
  assert.deepEqual([moved.owner, moved.targets, moved.cwd, moved.addDirs, moved.thread.path],
    ['/b/x.md', ['/b/x.md', '/ab/y.md'], '/b', ['/b/sub', '/ab'], '/b/x.md']);
  assert.equal(c.owner, '/a/x.md', 'the conversation given is left as it was');
  const beside = conv('2', '/ab/y.md', '1', { targets: ['/ab/y.md'], cwd: '/ab' });
  assert.equal(S.retarget(beside, '/a', '/b'), beside, 'nothing to move: the same object');
  const win = S.retarget(conv('3', 'D:\\a\\x.md', '1', { cwd: 'D:\\ab' }), 'd:\\A', 'D:\\b');
  assert.deepEqual([win.owner, win.cwd], ['D:\\b\\x.md', 'D:\\ab']);
});

test('file labels tell same-named files apart by their folders', () => {
  assert.deepEqual(S.fileLabel('/home/me/proj/docs/readme.md'),
    { name: 'readme.md', place: 'proj › docs', short: 'readme.md（docs）', full: '/home/me/proj/docs/readme.md' });
  assert.deepEqual(S.fileLabel('C:\\top.md'), { name: 'top.md', place: 'C:\\', short: 'top.md', full: 'C:\\top.md' });
  assert.deepEqual(S.fileLabel('/x.md'), { name: 'x.md', place: '/', short: 'x.md', full: '/x.md' });
});

test('keys and labels stay right for many files asked again and again, and one caller cannot change another\'s label', () => {
  const P = require('../../src/paths.js');
  const many = Array.from({ length: 5000 }, (_, i) => (i % 2 ? `/w/d${i % 7}/f${i}.md` : `D:\\W\\F${i}.md`));
  for (let round = 0; round < 2; round++) {
    for (const path of [...many, 'd:\\w\\f0.md', '/w/./d1/../x.md']) {
      assert.equal(S.keyOf(path), P.pathKey(path), path);
      assert.equal(S.fileLabel(path).full, P.normalizeDir(path), path);
    }
  }
  assert.equal(S.keyOf('D:\\W\\F0.md'), S.keyOf('d:\\w\\f0.md'));
  assert.equal(S.keyOf(''), '');
  assert.throws(() => { S.fileLabel('/w/a.md').name = 'changed'; }, TypeError);
  assert.equal(S.fileLabel('/w/a.md').name, 'a.md');
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

globalThis.TovraPaths = require('../../src/paths.js');
const TovraRecent = require('../../src/recent.js');

const snapshot = (workspaces) => ({ v: 1, workspaces });
const tabs = (...paths) => paths.map((path) => ({ path }));

test('a closed window is labelled by its tab count and its groups, else its roots', () => {
  const cases = [
    ['tabs only', snapshot([{ rootDir: null, tabs: tabs('/a.md', '/b.md') }]), '2 個のタブ'],
    ['groups over roots', snapshot([{ rootDir: '/p/proj', tabs: tabs('/a.md'), groups: [{ name: '仕事' }] }]), '1 個のタブ · 仕事'],
    [
      'more than three groups, across workspaces',
      snapshot([{ tabs: [], groups: [{ name: 'a' }, { name: 'b' }] }, { tabs: tabs('/x.md'), groups: [{ name: 'c' }, { name: 'd' }] }]),
      '1 個のタブ · a・b・c ほか',
    ],
    ['the first two roots', snapshot([{ rootDir: '/p/one', tabs: [] }, { rootDir: '/p/two', tabs: [] }, { rootDir: '/p/three' }]), '0 個のタブ · one・two'],
    ['entries without a path are not counted', snapshot([{ tabs: [{ path: '' }, {}, null, { path: '/a.md' }] }]), '1 個のタブ'],
    ['a snapshot without workspaces', {}, '0 個のタブ'],
  ];
  for (const [what, snap, label] of cases) assert.equal(TovraRecent.windowLabel(snap), label, what);
});

test('day headings, times and cut text', () => {
  const now = new Date(2026, 2, 4, 9, 30).getTime(); // a Wednesday
  const cases = [
    ['today', new Date(2026, 2, 4, 0, 5), '今日 — 2026/3/4（水）'],
    ['yesterday', new Date(2026, 2, 3, 23, 59), '昨日 — 2026/3/3（火）'],
    ['earlier', new Date(2026, 2, 1, 12, 0), '2026/3/1（日）'],
  ];
  for (const [what, at, label] of cases) assert.equal(TovraRecent.dayLabel(at.getTime(), now), label, what);
  assert.equal(TovraRecent.fmtTime(new Date(2026, 0, 2, 7, 5).getTime()), '07:05');
  assert.equal(TovraRecent.fmtWhen(new Date(2026, 0, 2, 17, 45).getTime()), '1/2 17:45');
  assert.equal(TovraRecent.cut('abcdef', 6), 'abcdef');
  assert.equal(TovraRecent.cut('abcdefg', 6), 'abcde…');
});

test('the page keeps only entries it can use, and lists each opened file once', () => {
  const data = TovraRecent.normalize({
    opens: [{ path: '/d/A.md', at: 3 }, { at: 2 }, 'x', { path: '/d/a.md', at: 2 }, { path: '/d/A.md', at: 1 }, { path: 'C:\\X.md' }, { path: 'c:\\x.md' }],
    closedTabs: { path: '/d/a.md' },
    closedWindows: [{ id: 'cw-1', snapshot: {} }, { id: 'cw-2' }, { snapshot: {} }, { id: 5, snapshot: {} }],
  });
  assert.deepEqual(data.closedTabs, []);
  assert.deepEqual(data.closedWindows.map((e) => e.id), ['cw-1']);
  assert.deepEqual(TovraRecent.dedupeOpens(data.opens).map((e) => e.path), ['/d/A.md', '/d/a.md', 'C:\\X.md']);
  assert.deepEqual(TovraRecent.normalize([1, 2]), { opens: [], closedTabs: [], closedWindows: [] });
});

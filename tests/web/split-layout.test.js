'use strict';
// Where a scroll on one side of the split puts the other, and how far the resizer may go.

const test = require('node:test');
const assert = require('node:assert/strict');
const Layout = require('../../src/split-layout.js');

const side = (top, height, clientHeight, left = 0, width = 100, clientWidth = 100) =>
  ({ top, left, height, width, clientHeight, clientWidth });

test('a scroll is mirrored by its share of the scroll range, only along axes that can scroll', () => {
  const cases = [
    { name: 'halfway down stays halfway', from: side(450, 1000, 100), to: side(0, 3100, 100), want: { top: 1500, left: null } },
    { name: 'the end stays the end', from: side(900, 1000, 100), to: side(0, 600, 200), want: { top: 400, left: null } },
    { name: 'a side without range moves the other to its start', from: side(0, 100, 100), to: side(70, 500, 100), want: { top: 0, left: null } },
    { name: 'a side that cannot scroll is left alone', from: side(450, 1000, 100), to: side(0, 100, 100), want: { top: null, left: null } },
    { name: 'both axes', from: side(100, 300, 100, 50, 200, 100), to: side(0, 500, 100, 0, 400, 200), want: { top: 200, left: 100 } },
  ];
  for (const c of cases) assert.deepEqual(Layout.mirroredScroll(c.from, c.to), c.want, c.name);
});

test('the compare pane keeps between 15 and 85 percent of the area', () => {
  const cases = [
    { at: 600, want: 0.4, name: 'the pointer sets the share from the far end' },
    { at: 990, want: 0.15, name: 'near the far edge' },
    { at: 100, want: 0.85, name: 'near the near edge' },
    { at: -50, want: 0.85, name: 'outside the area' },
  ];
  for (const c of cases) assert.ok(Math.abs(Layout.paneShare(c.at, 0, 1000) - c.want) < 1e-9, c.name);
  assert.equal(Layout.paneShare(10, 0, 0), 0.5, 'an area without size');
});

test('the backslash key is known by its value or by the physical key of a Japanese keyboard', () => {
  const yes = [{ key: '\\', code: 'Backslash' }, { key: '¥', code: 'IntlYen' }, { key: '_', code: 'IntlRo' }, { key: '|', code: 'Backslash' }];
  const no = [{ key: '/', code: 'Slash' }, { key: ']', code: 'BracketRight' }];
  for (const k of yes) assert.ok(Layout.isBackslashKey(k), JSON.stringify(k));
  for (const k of no) assert.ok(!Layout.isBackslashKey(k), JSON.stringify(k));
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

// Settings no one has changed: every answer is the default.
const UNSET = { getSetting: (key, fallback) => fallback };
globalThis.TovraPaths = require('../../src/paths.js');
globalThis.TovraTheme = UNSET;
const TovraTabColor = require('../../src/tabcolor.js');

function withSettings(values, fn) {
  globalThis.TovraTheme = { getSetting: (key, fallback) => (key in values ? values[key] : fallback) };
  try {
    return fn();
  } finally {
    globalThis.TovraTheme = UNSET;
  }
}

const tabs = (...paths) => paths.map((path, i) => ({ uid: 't' + i, path }));
const colorsOf = (map) => Object.fromEntries([...map].map(([uid, c]) => [uid, c.color]));

test('the folder hash is 32-bit FNV-1a over UTF-16 code units', () => {
  assert.equal(TovraTabColor.hash(''), 0x811c9dc5);
  assert.equal(TovraTabColor.hash('a'), 0xe40c292c);
  assert.equal(TovraTabColor.hash('foobar'), 0xbf9cf968);
});

test('folder colours: nothing for one folder, a stable colour per folder otherwise', () => {
  const P = TovraTabColor.PALETTE;
  const cases = [
    { what: 'no tabs', tabs: [], colors: {} },
    { what: 'one folder stays plain', tabs: tabs('/d/a.md', '/d/b.md'), colors: {} },
    {
      what: 'two folders: each its hash colour',
      tabs: tabs('/d/f0/a.md', '/d/f1/b.md', '/d/f0/c.md'),
      colors: { t0: P[TovraTabColor.hash('/d/f0') % 10], t1: P[TovraTabColor.hash('/d/f1') % 10], t2: P[TovraTabColor.hash('/d/f0') % 10] },
    },
    {
      what: 'a collision: the later key in code-unit order takes the next free index',
      // "/d/f23" and "/d/f5" both hash to index 0; "/d/f23" sorts first.
      tabs: tabs('/d/f5/x.md', '/d/f23/y.md'),
      colors: { t0: P[1], t1: P[0] },
    },
    {
      what: 'POSIX folders differing only in case are two folders',
      tabs: tabs('/d/A/x.md', '/d/a/y.md'),
      colors: { t0: P[TovraTabColor.hash('/d/A') % 10], t1: P[TovraTabColor.hash('/d/a') % 10] },
    },
    {
      what: 'Windows folders differing only in case are one folder',
      tabs: tabs('C:\\D\\x.md', 'c:\\d\\y.md'),
      colors: {},
    },
  ];
  for (const c of cases) assert.deepEqual(colorsOf(TovraTabColor.assign(c.tabs, null)), c.colors, c.what);
  // The order of the tabs does not change the colours.
  const forward = colorsOf(TovraTabColor.assign(tabs('/d/f5/x.md', '/d/f23/y.md'), null));
  const [a, b] = tabs('/d/f23/y.md', '/d/f5/x.md');
  const backward = colorsOf(TovraTabColor.assign([{ ...a, uid: 't1' }, { ...b, uid: 't0' }], null));
  assert.deepEqual(backward, forward);
});

test('folder colours are off with the setting, and name their folder', () => {
  const two = tabs('/d/one/a.md', '/d/two/b.md');
  assert.equal(withSettings({ tabFolderColors: false }, () => TovraTabColor.assign(two, null)).size, 0);
  const record = TovraTabColor.assign(two, null).get('t1');
  assert.deepEqual({ ...record, color: undefined }, { color: undefined, key: '/d/two', name: 'two', dir: '/d/two' });
});

test('project mode colours by the first folder below the root', () => {
  const cases = [
    {
      what: 'Windows root: deeper folders share the first level; the root itself is one folder',
      root: 'D:\\proj\\',
      tabs: tabs('D:\\proj\\a\\x\\1.md', 'D:\\proj\\a\\y\\z\\2.md', 'D:\\proj\\3.md'),
      dirs: { t0: 'D:\\proj\\a', t1: 'D:\\proj\\a', t2: 'D:\\proj' },
    },
    {
      what: 'POSIX root; a file outside keeps its own folder',
      root: '/p',
      tabs: tabs('/p/q/r/1.md', '/p/q/2.md', '/other/3.md'),
      dirs: { t0: '/p/q', t1: '/p/q', t2: '/other' },
    },
    {
      what: 'without a root, project mode is folder mode',
      root: null,
      tabs: tabs('/p/q/r/1.md', '/p/q/2.md'),
      dirs: { t0: '/p/q/r', t1: '/p/q' },
    },
  ];
  withSettings({ tabFolderColorMode: 'project' }, () => {
    for (const c of cases) {
      const map = TovraTabColor.assign(c.tabs, c.root);
      assert.deepEqual(Object.fromEntries([...map].map(([uid, r]) => [uid, r.dir])), c.dirs, c.what);
    }
  });
});

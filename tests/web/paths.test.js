'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR, loadEverywhere } = require('./helpers/load-script');

const P = require(path.join(SRC_DIR, 'paths.js'));

test('paths.js publishes TovraPaths in the page, in a bare context and as a module', () => {
  const hosts = loadEverywhere('paths.js', 'TovraPaths');
  for (const [where, paths] of Object.entries(hosts)) {
    assert.equal(paths.normalizeDir('E:/Docs/./a/../B.md'), 'E:\\Docs\\B.md', where);
    assert.equal(paths.toFileUrl('/tmp/a b').href, 'file:///tmp/a%20b', where);
  }
  assert.equal(globalThis.TovraPaths, undefined, 'require() must not leak a global');
});

// normalizeDir, pathKey, basename and parentDir of one path.
const DESCRIBED = [
  { path: 'E:/Docs/./a/../B.md', norm: 'E:\\Docs\\B.md', key: 'e:\\docs\\b.md', base: 'B.md', parent: 'E:\\Docs' },
  { path: 'E:', norm: 'E:\\', key: 'e:\\', base: 'E:\\', parent: 'E:\\' },
  { path: 'e:\\X\\', norm: 'e:\\X', key: 'e:\\x', base: 'X', parent: 'e:\\' },
  { path: 'E:\\..\\x', norm: 'E:\\x', key: 'e:\\x', base: 'x', parent: 'E:\\' },
  { path: '//srv/share', norm: '\\\\srv\\share', key: '\\\\srv\\share', base: '\\\\srv\\share', parent: '\\\\srv\\share' },
  { path: '\\\\srv\\share\\', norm: '\\\\srv\\share', key: '\\\\srv\\share', base: '\\\\srv\\share', parent: '\\\\srv\\share' },
  { path: '\\\\Srv\\Share\\x\\Y', norm: '\\\\Srv\\Share\\x\\Y', key: '\\\\srv\\share\\x\\y', base: 'Y', parent: '\\\\Srv\\Share\\x' },
  { path: '\\/srv/share/x', norm: '\\\\srv\\share\\x', key: '\\\\srv\\share\\x', base: 'x', parent: '\\\\srv\\share' },
  { path: '/Usr//Lib/', norm: '/Usr/Lib', key: '/Usr/Lib', base: 'Lib', parent: '/Usr' },
  { path: '/', norm: '/', key: '/', base: '/', parent: '/' },
  { path: '/../x', norm: '/x', key: '/x', base: 'x', parent: '/' },
  { path: '//srv', norm: '/srv', key: '/srv', base: 'srv', parent: '/' },
  // On a POSIX path a backslash is part of the name, never a separator or a UNC prefix.
  { path: '/home/U/a\\B.md', norm: '/home/U/a\\B.md', key: '/home/U/a\\B.md', base: 'a\\B.md', parent: '/home/U' },
  { path: '/home/u/dir\\', norm: '/home/u/dir\\', key: '/home/u/dir\\', base: 'dir\\', parent: '/home/u' },
  { path: '/\\srv\\share', norm: '/\\srv\\share', key: '/\\srv\\share', base: '\\srv\\share', parent: '/' },
  { path: '//srv/a\\b', norm: '\\\\srv\\a\\b', key: '\\\\srv\\a\\b', base: 'b', parent: '\\\\srv\\a' },
  { path: 'D:foo', norm: 'D:foo', key: 'D:foo', base: 'D:foo', parent: '' },
  { path: 'Docs\\Sub/a.md', norm: 'Docs\\Sub\\a.md', key: 'docs\\sub\\a.md', base: 'a.md', parent: 'Docs\\Sub' },
  { path: 'a/b/../../..', norm: '..', key: '..', base: '..', parent: '' },
  { path: '../a/./b', norm: '../a/b', key: '../a/b', base: 'b', parent: '../a' },
  { path: 'a', norm: 'a', key: 'a', base: 'a', parent: '' },
  { path: '', norm: '', key: '', base: '', parent: '' },
];

test('normalizeDir, pathKey, basename and parentDir', () => {
  for (const row of DESCRIBED) {
    const got = {
      path: row.path,
      norm: P.normalizeDir(row.path),
      key: P.pathKey(row.path),
      base: P.basename(row.path),
      parent: P.parentDir(row.path),
    };
    assert.deepEqual(got, row);
  }
  assert.equal(P.normalizeDir(undefined), '');
});

test('breadcrumbSegments runs from the root to the last segment', () => {
  const rows = [
    ['E:\\Docs\\a.md', [['E:', 'E:\\'], ['Docs', 'E:\\Docs'], ['a.md', 'E:\\Docs\\a.md']]],
    ['\\\\srv\\share\\x', [['\\\\srv\\share', '\\\\srv\\share'], ['x', '\\\\srv\\share\\x']]],
    ['/', [['/', '/']]],
    ['/home/u\\v', [['/', '/'], ['home', '/home'], ['u\\v', '/home/u\\v']]],
    ['docs/a', [['docs', 'docs'], ['a', 'docs/a']]],
    ['', []],
  ];
  for (const [input, crumbs] of rows) {
    const expected = crumbs.map(([label, p]) => ({ label, path: p }));
    assert.deepEqual(P.breadcrumbSegments(input), expected, input);
  }
});

test('join', () => {
  const rows = [
    ['E:\\Docs', 'img/a.png', 'E:\\Docs\\img\\a.png'],
    ['/home/u', 'a/../b.md', '/home/u/b.md'],
    ['E:\\', 'x', 'E:\\x'],
    ['E:\\Docs', '..\\..\\..\\up.md', 'E:\\up.md'],
    ['\\\\srv\\share', 'x/y', '\\\\srv\\share\\x\\y'],
    ['/', 'srv/share', '/srv/share', 'a root base must not make a UNC path'],
    ['/home/u', 'a\\b.md', '/home/u/a\\b.md', 'a POSIX base keeps backslashes in names'],
    ['/home/u', '/etc/x', '/etc/x', 'a rooted name wins'],
    ['/home/u', 'E:/x', 'E:\\x', 'a rooted name wins'],
    ['', 'a/./b', 'a/b'],
    ['.', 'a', 'a', 'an empty relative base must not make the name absolute'],
    ['docs', '../../x', '../x'],
    ['/home/u', '', '/home/u'],
  ];
  for (const [base, name, expected, why] of rows) {
    assert.equal(P.join(base, name), expected, why || `${base} + ${name}`);
  }
});

test('resolveLocal', () => {
  const base = 'D:\\Docs\\sub';
  const rows = [
    [base, 'img/a.png', 'D:\\Docs\\sub\\img\\a.png'],
    [base, '\\img\\a.png', 'D:\\img\\a.png'],
    [base, '/img/a.png', '/img/a.png'],
    [base, '..\\..\\up.md', 'D:\\up.md'],
    [base, 'E:/x/y', 'E:\\x\\y'],
    [base, 'E:', 'E:\\'],
    ['\\\\srv\\share\\docs', '\\img\\a.png', '\\\\srv\\share\\img\\a.png'],
    ['/home/u/docs', 'img/../a.png', '/home/u/docs/a.png'],
    ['/home/u/docs', '\\a.png', '/home/u/docs/\\a.png'],
    [null, '/etc/x', '/etc/x'],
    [base, 'https://example.com/a', null],
    [base, 'mailto:a@b', null],
    [base, 'D:foo', null],
    [base, '', null],
    [base, 42, null],
    [base, 'a\u0000b', null],
    [base, 'a\tb', null],
    [base, 'a\u007fb', null],
    ['docs', 'a.md', null],
    [null, 'a.md', null],
    ['/home/u\n', 'a.md', null],
  ];
  for (const [from, link, expected] of rows) {
    assert.equal(P.resolveLocal(from, link), expected, `${JSON.stringify(from)} ${JSON.stringify(link)}`);
  }
});

test('toFileUrl and fromFileUrl round trip', () => {
  const rows = [
    ['E:\\Docs\\a b.md', 'file:///E:/Docs/a%20b.md'],
    ['E:\\Docs\\', 'file:///E:/Docs/'],
    ['E:', 'file:///E:/', 'E:\\'],
    ['\\\\srv\\share\\x y', 'file://srv/share/x%20y'],
    ['\\\\srv\\share', 'file://srv/share'],
    ['\\\\srv\\share\\', 'file://srv/share/'],
    ['/', 'file:///'],
    ['/home/u/', 'file:///home/u/'],
    ['/home/u/a#b?c%.md', 'file:///home/u/a%23b%3Fc%25.md'],
    ['/home/u/a\\b.md', 'file:///home/u/a%5Cb.md'],
    ['/tmp/メモ.md', 'file:///tmp/%E3%83%A1%E3%83%A2.md'],
    ['/tmp/./x/../y', 'file:///tmp/y', '/tmp/y'],
  ];
  for (const [local, href, back = local] of rows) {
    const url = P.toFileUrl(local);
    assert.equal(url.href, href, local);
    assert.equal(P.fromFileUrl(url), back, href);
    assert.equal(P.fromFileUrl(href), back, href);
  }
});

test('fromFileUrl reads hosts and drive letters', () => {
  const rows = [
    ['file://localhost/home/u/x', '/home/u/x'],
    ['file:///C:/x/', 'C:\\x\\'],
    ['file://srv/share/a%20b', '\\\\srv\\share\\a b'],
    ['file:///home/u/a.md#top', '/home/u/a.md'],
  ];
  for (const [href, expected] of rows) assert.equal(P.fromFileUrl(href), expected, href);
});

test('file URL conversions refuse what is not a local absolute path', () => {
  const rows = [
    [() => P.toFileUrl(null), 'ファイルのパスが不正です'],
    [() => P.toFileUrl('/tmp/a\u0000b'), 'ファイルのパスが不正です'],
    [() => P.toFileUrl('docs/a.md'), 'ファイルの絶対パスが必要です'],
    [() => P.toFileUrl('D:foo'), 'ファイルの絶対パスが必要です'],
    [() => P.toFileUrl(''), 'ファイルの絶対パスが必要です'],
    [() => P.fromFileUrl('https://example.com/a'), 'ローカルファイルのURLが必要です'],
    [() => P.fromFileUrl('not a url'), 'ローカルファイルのURLが必要です'],
    [() => P.fromFileUrl(null), 'ローカルファイルのURLが必要です'],
    [() => P.fromFileUrl('file:///tmp/a%0Ab'), 'リンクのパスが不正です'],
    [() => P.fromFileUrl('file:///tmp/a%E3%83'), 'リンクのパスが不正です'],
  ];
  for (const [call, message] of rows) assert.throws(call, { message }, String(call));
});

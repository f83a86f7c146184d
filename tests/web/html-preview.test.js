'use strict';
// The HTML preview's pure steps: where a link leads, how the file's bytes are decoded, and what
// the frame is given.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadInDom } = require('./helpers/load-script');

const PREFIX = 'http://127.0.0.1:5555/tok123/';
const window = loadInDom(['paths.js', 'links.js', 'htmlpreview.js'], {
  globals: { TextDecoder, tovraShell: { convertFileSrc: (p) => PREFIX + String(p).split('/').map(encodeURIComponent).join('/') } },
});
const { resolveHref, decodeHtml, prepareDocument } = window.TovraHtmlPreview;
const SOURCE = '/home/u/資料/page.html';

test('a link resolves to nothing, an anchor, a web address or a local file, or is refused', () => {
  const rows = [
    { name: 'blank', href: '  ', want: { kind: 'none' } },
    { name: 'an anchor', href: '#sec 2', want: { kind: 'anchor', hash: '#sec 2' } },
    { name: 'the previewed file itself', href: 'page.html#top', want: { kind: 'anchor', hash: '#top' } },
    { name: 'a sibling with a fragment', href: 'other.html#part', want: { kind: 'local', path: '/home/u/資料/other.html', hash: '#part' } },
    { name: 'backslashes as separators', href: 'sub\\pic.html', want: { kind: 'local', path: '/home/u/資料/sub/pic.html', hash: '' } },
    { name: 'a name with # % ? and blanks', href: 'file:///home/u/%23%25%3F%20x.md', want: { kind: 'local', path: '/home/u/#%? x.md', hash: '' } },
    { name: 'a written "%" that starts no escape', href: '50%.html', want: { kind: 'local', path: '/home/u/資料/50%.html', hash: '' } },
    { name: 'a drive path', href: 'C:\\docs\\a%20b.html#p', want: { kind: 'local', path: 'C:\\docs\\a b.html', hash: '#p' } },
    { name: 'a UNC path', href: '\\\\server\\share\\f.html', want: { kind: 'local', path: '\\\\server\\share\\f.html', hash: '' } },
    { name: 'the file server with its token', href: PREFIX + '/home/u/b%20c.html#s', want: { kind: 'local', path: '/home/u/b c.html', hash: '#s' } },
    { name: 'a web link', href: 'https://example.com/x?y=1#z', want: { kind: 'external', url: 'https://example.com/x?y=1#z' } },
    { name: 'a mail link', href: 'mailto:a@example.com', want: { kind: 'external', url: 'mailto:a@example.com' } },
    { name: 'relative to a web base', href: 'guide.html', base: 'https://example.com/docs/', want: { kind: 'external', url: 'https://example.com/docs/guide.html' } },
    { name: 'a script', href: 'javascript:alert(1)', error: 'この形式のリンクはプレビューから開けません' },
    { name: 'another scheme', href: 'ftp://example.com/f', error: 'この形式のリンクはプレビューから開けません' },
    { name: 'a user name and password', href: 'https://user:pw@example.com/', error: '認証情報を含むリンクは開けません' },
    { name: 'a control character', href: 'a\u0001b.html', error: 'リンクの形式が不正です' },
    { name: 'a tab', href: 'a\tb.html', error: 'リンクの形式が不正です' },
    { name: 'not a string', href: null, error: 'リンクの形式が不正です' },
    { name: 'the file server without its token', href: 'http://127.0.0.1:5555/other/home/u/x.html', error: 'この形式のリンクはプレビューから開けません' },
  ];
  for (const row of rows) {
    const run = () => resolveHref(row.href, SOURCE, row.base || null, PREFIX);
    if (row.error) assert.throws(run, { message: row.error }, row.name);
    else assert.deepEqual({ ...run() }, row.want, row.name);
  }
});

const bytes = (...list) => new Uint8Array(list.flat());
// 日本語 in each encoding.
const SJIS = [0x93, 0xfa, 0x96, 0x7b, 0x8c, 0xea];
const UTF8 = [...Buffer.from('日本語')];
const ascii = (text) => [...Buffer.from(text, 'latin1')];

test('the bytes are decoded by a byte-order mark, the content type, an early meta, else as UTF-8', () => {
  const late = ascii('<p>' + ' '.repeat(1100) + '</p><meta charset="shift_jis">');
  const rows = [
    { name: 'UTF-16 little-endian mark', input: bytes([0xff, 0xfe], [0xe5, 0x65, 0x2c, 0x67, 0x9e, 0x8a]), want: '日本語' },
    { name: 'UTF-16 big-endian mark', input: bytes([0xfe, 0xff], [0x65, 0xe5, 0x67, 0x2c, 0x8a, 0x9e]), want: '日本語' },
    { name: 'UTF-8 mark wins over the content type', input: bytes([0xef, 0xbb, 0xbf], UTF8), type: 'text/html; charset=Shift_JIS', want: '日本語' },
    { name: 'charset of the content type', input: bytes(SJIS), type: 'text/html; charset="Shift_JIS"', want: '日本語' },
    { name: 'meta within 1,024 bytes', input: bytes(ascii('<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">'), SJIS), type: 'text/html', wantEnd: '日本語' },
    { name: 'meta charset attribute', input: bytes(ascii('<meta charset=shift_jis>'), SJIS), wantEnd: '日本語' },
    { name: 'an unknown charset falls through to the default', input: bytes(UTF8), type: 'text/html; charset=no-such', want: '日本語' },
    { name: 'a meta too late is not looked at', input: bytes(late, UTF8), wantEnd: '日本語' },
    { name: 'the default', input: bytes(UTF8), want: '日本語' },
  ];
  for (const row of rows) {
    const text = decodeHtml(row.input.buffer, row.type || null);
    if (row.want) assert.equal(text, row.want, row.name);
    else assert.ok(text.endsWith(row.wantEnd), `${row.name}: ${text.slice(-12)}`);
  }
});

const prepare = (html, options = {}) => prepareDocument(html, Object.assign({
  path: SOURCE, revision: 7, assetUrl: window.tovraShell.convertFileSrc, linkMark: PREFIX + 'tovra-link/1/7/',
}, options));

test('the frame gets the file with its base fixed, no refresh and every link marked', () => {
  const { html, base } = prepare(`<html><head><base href="sub/"><base href="https://elsewhere.example/">
    <meta http-equiv="REFRESH" content="0;url=https://example.com/"><meta charset="utf-8"></head>
    <body><a href="a.html#x" target="_blank">a</a><area href="b.html"><svg><a xlink:href="c.html"><text>c</text></a></svg>
    <a name="plain">no link</a></body></html>`);
  const doc = new window.DOMParser().parseFromString(html, 'text/html');
  assert.ok(html.startsWith('<!doctype html>\n<html data-tovra-preview="7">'));
  assert.equal(base, 'file:///home/u/%E8%B3%87%E6%96%99/sub/');
  const bases = [...doc.querySelectorAll('base')].map((b) => b.getAttribute('href'));
  assert.deepEqual(bases, [PREFIX + '/home/u/%E8%B3%87%E6%96%99/sub/']);
  assert.equal(doc.head.firstElementChild.tagName, 'BASE');
  assert.equal(doc.querySelectorAll('meta[http-equiv]').length, 0);
  assert.equal(doc.querySelectorAll('meta[charset]').length, 1);
  const links = [...doc.querySelectorAll('[data-tovra-link]')].map((link) => ({
    written: link.getAttribute('data-tovra-href'),
    href: link.getAttribute('href') || link.getAttributeNS('http://www.w3.org/1999/xlink', 'href'),
    target: link.getAttribute('target'),
  }));
  assert.deepEqual(links, [
    { written: 'a.html#x', href: PREFIX + 'tovra-link/1/7/0', target: null },
    { written: 'b.html', href: PREFIX + 'tovra-link/1/7/1', target: null },
    { written: 'c.html', href: PREFIX + 'tovra-link/1/7/2', target: null },
  ]);
});

test('a base that is not a file or web address is refused', () => {
  assert.throws(() => prepare('<base href="javascript:alert(1)"><p>x</p>'), { message: 'HTMLの基準URLが不正です' });
  assert.equal(prepare('<base href="https://example.com/d/"><p>x</p>').base, 'https://example.com/d/');
});

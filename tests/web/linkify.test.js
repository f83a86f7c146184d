'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR, loadInDom, loadInVm, loadEverywhere } = require('./helpers/load-script');

const L = require(path.join(SRC_DIR, 'linkify.js'));
const Links = require(path.join(SRC_DIR, 'links.js'));

// ---- TovraLinks -----------------------------------------------------------------------------------

test('links.js publishes TovraLinks in the page, in a bare context and as a module', () => {
  const hosts = {
    page: loadInDom(['paths.js', 'links.js']).TovraLinks,
    'bare context': loadInVm(['paths.js', 'links.js']).TovraLinks,
    module: Links,
  };
  for (const [where, api] of Object.entries(hosts)) {
    assert.equal(api.resolveLink('a%20b.md#x', '/srv/docs'), '/srv/docs/a b.md', where);
  }
});

const DECODED = [
  { name: 'a valid escape', input: 'my%20file.md', want: 'my file.md' },
  { name: 'UTF-8 escapes', input: '%E8%B3%87%E6%96%99.md', want: '資料.md' },
  { name: 'a literal percent sign', input: '100%.md', want: '100%.md' },
  { name: 'a percent sign before letters', input: '%zz.md', want: '%zz.md' },
  { name: 'a cut escape at the end', input: 'a%2', want: 'a%2' },
  { name: 'an incomplete UTF-8 sequence', input: '%E8%B3.md', want: '%E8%B3.md' },
  { name: 'a lone continuation byte', input: '%80', want: '%80' },
  { name: 'a valid escape beside a malformed one stays undecoded', input: 'a%20b%', want: 'a%20b%' },
  { name: 'no escapes', input: 'plain.md', want: 'plain.md' },
  { name: 'empty', input: '', want: '' },
];

test('safeDecodeURIComponent decodes, and answers malformed input unchanged', () => {
  for (const row of DECODED) assert.equal(Links.safeDecodeURIComponent(row.input), row.want, row.name);
});

const POSIX_BASE = '/home/user/My Notes';
const RESOLVED = [
  { name: 'relative file beside the document', href: 'other.md', base: POSIX_BASE, want: '/home/user/My Notes/other.md' },
  { name: 'escaped blank in the name', href: 'two%20words.md', base: POSIX_BASE, want: '/home/user/My Notes/two words.md' },
  { name: 'literal blank in the name', href: 'two words.md', base: POSIX_BASE, want: '/home/user/My Notes/two words.md' },
  { name: 'fragment is dropped', href: 'sub/page.md#section-2', base: POSIX_BASE, want: '/home/user/My Notes/sub/page.md' },
  { name: 'everything from the first "#" is dropped', href: 'a.md#x#y', base: POSIX_BASE, want: '/home/user/My Notes/a.md' },
  { name: 'escaped "#" belongs to the name', href: 'C%23%20notes.md#top', base: POSIX_BASE, want: '/home/user/My Notes/C# notes.md' },
  { name: 'parent folder', href: '../shared/x.md', base: POSIX_BASE, want: '/home/user/shared/x.md' },
  { name: 'absolute POSIX path with blanks', href: '/srv/team docs/plan.md#goals', base: POSIX_BASE, want: '/srv/team docs/plan.md' },
  { name: 'literal "%" in the name', href: '100%.md', base: POSIX_BASE, want: '/home/user/My Notes/100%.md' },
  { name: 'query stays part of the name', href: 'a.md?raw=1', base: POSIX_BASE, want: '/home/user/My Notes/a.md?raw=1' },
  { name: 'file URL with an escaped blank and a fragment', href: 'file:///tmp/a%20b.md#frag', base: POSIX_BASE, want: '/tmp/a b.md' },
  { name: 'file URL in capitals', href: 'FILE:///tmp/x.md', base: POSIX_BASE, want: '/tmp/x.md' },
  { name: 'file URL with a host is a UNC path', href: 'file://server/share/x.md', base: POSIX_BASE, want: '\\\\server\\share\\x.md' },
  { name: 'file URL with a drive', href: 'file:///C:/Docs/a.md', base: POSIX_BASE, want: 'C:\\Docs\\a.md' },
  { name: 'malformed file URL', href: 'file:///tmp/%zz.md', base: POSIX_BASE, want: null },
  { name: 'file URL with a control character', href: 'file:///tmp/a%0Ab.md', base: POSIX_BASE, want: null },
  { name: 'relative link under a drive folder', href: 'sub/a.md', base: 'C:\\Docs', want: 'C:\\Docs\\sub\\a.md' },
  { name: 'drive path link', href: 'D:/x/y.md', base: POSIX_BASE, want: 'D:\\x\\y.md' },
  { name: 'web link', href: 'https://example.com/a.md', base: POSIX_BASE, want: null },
  { name: 'mail link', href: 'mailto:a@example.com', base: POSIX_BASE, want: null },
  { name: 'script link', href: 'javascript:alert(1)', base: POSIX_BASE, want: null },
  { name: 'anchor only', href: '#intro', base: POSIX_BASE, want: null },
  { name: 'relative link without a folder to start from', href: 'a.md', base: null, want: null },
  { name: 'absolute link without a folder', href: '/etc/hosts', base: null, want: '/etc/hosts' },
  { name: 'empty link', href: '', base: POSIX_BASE, want: null },
];

test('resolveLink names the local file a link points at', () => {
  for (const row of RESOLVED) assert.equal(Links.resolveLink(row.href, row.base), row.want, row.name);
});

// ---- TovraLinkify.tokens ---------------------------------------------------------------------------

const text = (t) => ({ type: 'text', text: t });
const link = (t, href = t) => ({ type: 'link', text: t, href });

const TOKENS = [
  { name: 'plain text', input: 'no links here', want: [text('no links here')] },
  { name: 'null', input: null, want: [] },
  { name: 'undefined', input: undefined, want: [] },
  { name: 'bare address', input: 'see https://example.com/a', want: [text('see '), link('https://example.com/a')] },
  { name: 'trailing full stop', input: 'see https://example.com/a.', want: [text('see '), link('https://example.com/a'), text('.')] },
  { name: 'a run of trailing punctuation', input: 'https://example.com/a?!\'".', want: [link('https://example.com/a'), text('?!\'".')] },
  { name: 'unbalanced ")" and "." are both cut', input: '(https://example.com/a).', want: [text('('), link('https://example.com/a'), text(').')] },
  { name: 'balanced ")" stays, "." goes', input: 'https://en.example.org/wiki/Foo_(bar).', want: [link('https://en.example.org/wiki/Foo_(bar)'), text('.')] },
  { name: 'balanced ")" stays, the extra one goes', input: '(https://en.example.org/wiki/Foo_(bar))', want: [text('('), link('https://en.example.org/wiki/Foo_(bar)'), text(')')] },
  { name: 'search goes on after a cut address', input: 'a https://x.org/1, https://x.org/2; end', want: [text('a '), link('https://x.org/1'), text(', '), link('https://x.org/2'), text('; end')] },
  { name: 'address in angle brackets and quotes', input: '<https://x.org/a> "http://y.org/b"', want: [text('<'), link('https://x.org/a'), text('> "'), link('http://y.org/b'), text('"')] },
  { name: 'scheme alone stays text', input: 'https://... and http://', want: [text('https://... and http://')] },
  { name: 'Japanese brackets end an address', input: '資料「https://example.jp/a」を参照', want: [text('資料「'), link('https://example.jp/a'), text('」を参照')] },
  { name: 'Japanese punctuation ends an address', input: '詳細はhttps://example.jp/a。次にhttps://example.jp/b、最後', want: [text('詳細は'), link('https://example.jp/a'), text('。次に'), link('https://example.jp/b'), text('、最後')] },
  { name: 'full-width parentheses end an address', input: '（https://example.jp/c）', want: [text('（'), link('https://example.jp/c'), text('）')] },
  { name: 'Japanese letters right after an address belong to it', input: 'https://example.jp/aです', want: [link('https://example.jp/aです')] },
  { name: 'Markdown link to the web', input: 'read [the guide](https://example.com/g) now', want: [text('read '), link('the guide', 'https://example.com/g'), text(' now')] },
  { name: 'Markdown link target in capitals', input: '[g](HTTPS://EXAMPLE.COM)', want: [link('g', 'HTTPS://EXAMPLE.COM')] },
  { name: 'Markdown link with parentheses in its target', input: '[w](https://w.org/Foo_(bar)) ok', want: [link('w', 'https://w.org/Foo_(bar)'), text(' ok')] },
  { name: 'Markdown link to an anchor', input: 'see [intro](#intro)', want: [text('see '), link('intro', '#intro')] },
  { name: 'Japanese label', input: '[設計書](#設計)を見て', want: [link('設計書', '#設計'), text('を見て')] },
  { name: 'bare addresses before a Markdown link', input: 'https://a.org/x, [b](https://b.org)', want: [link('https://a.org/x'), text(', '), link('b', 'https://b.org')] },
  { name: 'script target stays text, rest not searched', input: '[x](javascript:alert(1)) https://evil.example', want: [text('[x](javascript:alert(1)) https://evil.example')] },
  { name: 'local path target stays text, rest not searched', input: '[f](C:/secret.md) and https://x.org', want: [text('[f](C:/secret.md) and https://x.org')] },
  { name: 'file URL target stays text', input: '[f](file:///etc/passwd)', want: [text('[f](file:///etc/passwd)')] },
  { name: 'anchor with a second "#" stays text', input: '[a](#x#y)', want: [text('[a](#x#y)')] },
  { name: 'refused link after an allowed one keeps the tail as text', input: '[ok](#a) then [bad](data:x) https://x.org', want: [link('ok', '#a'), text(' then [bad](data:x) https://x.org')] },
  { name: 'label over a line break is no link', input: '[a\nb](https://x.org)', want: [text('[a\nb]('), link('https://x.org'), text(')')] },
];

test('tokens splits comment text into text and links', () => {
  for (const row of TOKENS) assert.deepEqual(L.tokens(row.input), row.want, row.name);
});

test('tokens only ever answers web and anchor targets', () => {
  const hostile = '[a](javascript:x) [b](vbscript:y) [c](data:text/html,z) [d](//evil.org) [e](mailto:q) javascript:alert(1)';
  for (const piece of L.tokens(hostile)) {
    if (piece.type === 'link') assert.match(piece.href, /^(?:https?:\/\/|#)/i);
  }
  assert.equal(L.tokens(hostile).filter((p) => p.type === 'link').length, 0);
});

// ---- TovraLinkify.fill -----------------------------------------------------------------------------

test('fill writes text nodes and links, never parsed markup', () => {
  const window = loadInDom('linkify.js', { html: '<div id="card"><p id="out"><b>old</b></p></div>' });
  const { document } = window;
  const out = document.getElementById('out');
  const opened = [];
  let cardClicks = 0;
  document.getElementById('card').addEventListener('click', () => { cardClicks += 1; });

  const input = '<img src=x onerror="alert(1)"> see https://example.com/a. and [intro](#intro) <b>bold</b>';
  const answered = window.TovraLinkify.fill(out, input, { onOpen: (href) => opened.push(href) });

  assert.equal(answered, out);
  assert.equal(out.querySelector('img, b'), null, 'markup in the text stays text');
  assert.equal(out.textContent, '<img src=x onerror="alert(1)"> see https://example.com/a. and intro <b>bold</b>');
  const kinds = Array.from(out.childNodes, (n) => (n.nodeType === 3 ? '#text' : n.localName));
  assert.deepEqual(kinds, ['#text', 'a', '#text', 'a', '#text']);

  const [web, anchor] = out.querySelectorAll('a');
  assert.deepEqual([web.className, web.getAttribute('href'), web.title, web.getAttribute('data-cc-action')],
    ['cc-link', 'https://example.com/a', 'https://example.com/a を開く', 'noop']);
  assert.deepEqual([anchor.textContent, anchor.getAttribute('href'), anchor.title],
    ['intro', '#intro', 'この資料の該当箇所へ移動']);

  const click = new window.MouseEvent('click', { bubbles: true, cancelable: true });
  anchor.dispatchEvent(click);
  assert.equal(click.defaultPrevented, true, 'the page never navigates');
  assert.equal(cardClicks, 0, 'the card does not see the click');
  assert.deepEqual(opened, ['#intro']);
});

test('fill without an opener still keeps the page where it is', () => {
  const window = loadInDom('linkify.js', { html: '<p id="out"></p>' });
  const out = window.document.getElementById('out');
  window.TovraLinkify.fill(out, 'https://example.com', {});
  const click = new window.MouseEvent('click', { bubbles: true, cancelable: true });
  out.querySelector('a').dispatchEvent(click);
  assert.equal(click.defaultPrevented, true);
  window.TovraLinkify.fill(out, null);
  assert.equal(out.childNodes.length, 0);
});

test('linkify.js publishes a frozen TovraLinkify everywhere', () => {
  for (const [where, api] of Object.entries(loadEverywhere('linkify.js', 'TovraLinkify'))) {
    assert.ok(Object.isFrozen(api), where);
    assert.deepEqual(Object.keys(api).sort(), ['fill', 'tokens'], where);
    assert.deepEqual(Array.from(api.tokens('x https://a.org'), (p) => p.type), ['text', 'link'], where);
  }
});

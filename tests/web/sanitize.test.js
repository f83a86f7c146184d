'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { JSDOM } = require('jsdom');
const { marked } = require('marked');
const createDOMPurify = require('dompurify');
const { loadInDom, loadInVm } = require('./helpers/load-script');

const PURIFY_SCRIPT = '../node_modules/dompurify/dist/purify.min.js';

// The module as the page loads it: after the library's script, in a window whose DOM the library's
// instances of its own are made over.
const S = loadInDom([PURIFY_SCRIPT, 'sanitize.js']).TovraSanitize;

const inspector = new JSDOM('').window.document;

// Everything in `html` that could run script, load a frame or draw a control other than a task
// checkbox. Values are compared the way a browser reads a URL: without blanks and control characters.
function activeParts(html) {
  const box = inspector.createElement('template');
  box.innerHTML = html;
  const found = [];
  for (const el of box.content.querySelectorAll('*')) {
    const tag = el.localName;
    if (['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'svg', 'math', 'meta', 'link',
      'base', 'applet'].includes(tag)) found.push('<' + tag + '>');
    if (tag === 'input' && (el.getAttribute('type') || '').toLowerCase() !== 'checkbox') found.push('text input');
    for (const attr of el.attributes) {
      if (/^on/i.test(attr.name)) found.push(tag + ' ' + attr.name);
      const value = attr.value.replace(/[\x00-\x20]+/g, '');
      if (/^(?:javascript|vbscript|data:text\/html)/i.test(value)) found.push(tag + ' ' + attr.name + '=' + attr.value);
    }
  }
  return found;
}

// Each row is hostile on its own (checked below) and holds the text "keep", which must survive.
const HOSTILE = [
  { name: 'raw script', html: '<p>keep</p><script>alert(1)</script>' },
  { name: 'script inside a table', html: '<table><tr><td>keep<script>alert(1)</script></td></tr></table>' },
  { name: 'iframe', html: '<iframe src="https://example.com"></iframe><p>keep</p>' },
  { name: 'iframe with srcdoc', html: '<iframe srcdoc="<script>alert(1)</script>"></iframe><p>keep</p>' },
  { name: 'img onerror', html: '<img src="x" onerror="alert(1)"><p>keep</p>' },
  { name: 'inline handlers on allowed tags', html: '<p onclick="alert(1)" onmouseover="alert(2)">keep</p>' },
  { name: 'handler on details', html: '<details ontoggle="alert(1)" open><summary>keep</summary></details>' },
  { name: 'javascript: link', html: '<a href="javascript:alert(1)">keep</a>' },
  { name: 'mixed-case script link', html: '<a href="JaVaScRiPt:alert(1)">keep</a>' },
  { name: 'script link hidden by a tab', html: '<a href="java&#x09;script:alert(1)">keep</a>' },
  { name: 'script link with leading blanks', html: '<a href="  &#x0A;javascript:alert(1)">keep</a>' },
  { name: 'vbscript link', html: '<a href="vbscript:msgbox(1)">keep</a>' },
  { name: 'data: html link', html: '<a href="data:text/html,<script>alert(1)</script>">keep</a>' },
  { name: 'script in an image source', html: '<img src="javascript:alert(1)"><p>keep</p>' },
  { name: 'svg with a script link', html: '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg><p>keep</p>' },
  { name: 'svg onload', html: '<svg onload="alert(1)"></svg><p>keep</p>' },
  { name: 'math with a link', html: '<math><mi xlink:href="javascript:alert(1)">x</mi></math><p>keep</p>' },
  { name: 'object and embed', html: '<object data="x.swf"></object><embed src="x.swf"><p>keep</p>' },
  { name: 'form with formaction', html: '<form action="https://x"><button formaction="javascript:alert(1)">keep</button></form>' },
  { name: 'text input', html: '<input type="text" value="x"><input><input type=" checkbox"><p>keep</p>' },
  { name: 'meta refresh and base', html: '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><base href="javascript:alert(1)//"><p>keep</p>' },
  { name: 'style with handler attribute', html: '<style onload="alert(1)">p{}</style><p>keep</p>' },
];

test('every hostile case is hostile before sanitising', () => {
  for (const row of HOSTILE) assert.notDeepEqual(activeParts(row.html), [], row.name);
});

test('clean and cleanStrict leave nothing active and keep the text', () => {
  for (const [fn, sanitize] of [['clean', S.clean], ['cleanStrict', S.cleanStrict]]) {
    for (const row of HOSTILE) {
      const out = sanitize(row.html);
      assert.deepEqual(activeParts(out), [], fn + ': ' + row.name + ' -> ' + out);
      assert.match(out, /keep/, fn + ': ' + row.name);
    }
  }
});

test('a rendered Markdown document with hostile HTML comes out harmless', () => {
  const doc = [
    '# Report',
    '',
    'Intro with <span onclick="alert(1)">inline handler</span> and [a link](javascript:alert(1)).',
    '',
    '<script>alert("block")</script>',
    '',
    '<iframe src="https://example.com/"></iframe>',
    '',
    '<img src="missing.png" onerror="alert(1)">',
    '',
    '- [ ] open task',
    '- [x] done task',
    '',
    '<a href="JAVASCRIPT:alert(1)" onmouseover="alert(2)">hover</a>',
    '',
    '<input type="text" placeholder="password">',
    '',
  ].join('\n');
  const html = marked.parse(doc, { gfm: true, breaks: false });
  assert.notDeepEqual(activeParts(html), [], 'the fixture must render hostile markup');
  const out = S.clean(html);
  assert.deepEqual(activeParts(out), [], out);
  const box = new JSDOM('<article id="viewer"></article>').window.document.getElementById('viewer');
  box.innerHTML = out;
  assert.equal(box.querySelectorAll('input[type="checkbox"]').length, 2, 'task checkboxes stay');
  assert.equal(box.querySelector('h1').textContent, 'Report');
  assert.ok(box.textContent.includes('a link') && box.textContent.includes('hover'));
});

// What a rendered document relies on. `sel` must match in the output; `attr` must keep `value`.
const SURVIVES_CLEAN = [
  { name: 'task checkbox', html: '<ul><li><input type="checkbox" checked disabled> t</li></ul>', sel: 'input[type="checkbox"][checked][disabled]' },
  { name: 'checkbox type in capitals', html: '<input type="CHECKBOX">', sel: 'input' },
  { name: 'open details', html: '<details open><summary>s</summary>t</details>', sel: 'details[open] > summary' },
  { name: 'style element after content', html: '<p>a</p><style>p{color:red}</style>', sel: 'style' },
  { name: 'style element first in the document', html: '<style>p{color:red}</style><p>a</p>', sel: 'style' },
  { name: 'style attribute', html: '<p style="color:red">a</p>', sel: 'p[style="color:red"]' },
  { name: 'heading id, with the document prefix', html: '<h2 id="intro">Intro</h2>', sel: 'h2#user-content-intro' },
  { name: 'data attributes of comment marks', html: '<mark class="tovra-comment" data-cid="c1" data-num="1">x</mark>', sel: 'mark.tovra-comment[data-cid="c1"][data-num="1"]' },
  { name: 'aria attribute', html: '<span aria-label="x">y</span>', sel: 'span[aria-label="x"]' },
  { name: 'image with a drive path', html: '<img src="C:\\Users\\me\\pic 1.png" alt="p">', attr: ['img', 'src', 'C:\\Users\\me\\pic 1.png'] },
  { name: 'image with a forward-slash drive path', html: '<img src="d:/pics/a.png">', attr: ['img', 'src', 'd:/pics/a.png'] },
  { name: 'image with a UNC path', html: '<img src="\\\\server\\share\\a.png">', attr: ['img', 'src', '\\\\server\\share\\a.png'] },
  { name: 'image with an https source', html: '<img src="https://example.com/a.png">', attr: ['img', 'src', 'https://example.com/a.png'] },
  { name: 'relative image with query and fragment', html: '<img src="img/a.png?v=1#x">', attr: ['img', 'src', 'img/a.png?v=1#x'] },
  { name: 'link to a drive path', html: '<a href="C:/docs/a.md">a</a>', attr: ['a', 'href', 'C:/docs/a.md'] },
  { name: 'link to a POSIX path with a blank', html: '<a href="/home/u/my%20notes.md#part">a</a>', attr: ['a', 'href', '/home/u/my%20notes.md#part'] },
  { name: 'anchor link', html: '<a href="#intro">a</a>', attr: ['a', 'href', '#intro'] },
  { name: 'link to a file: address', html: '<a href="file:///home/u/my%20notes.md#part">a</a>', attr: ['a', 'href', 'file:///home/u/my%20notes.md#part'] },
  { name: 'image with a file: address', html: '<img src="FILE:///C:/pics/a.png">', attr: ['img', 'src', 'FILE:///C:/pics/a.png'] },
];

function parse(html) {
  const box = inspector.createElement('template');
  box.innerHTML = html;
  return box.content;
}

test('clean keeps what rendered documents rely on', () => {
  for (const row of SURVIVES_CLEAN) {
    const out = parse(S.clean(row.html));
    if (row.sel) assert.ok(out.querySelector(row.sel), row.name + ': ' + S.clean(row.html));
    if (row.attr) {
      const [sel, name, value] = row.attr;
      assert.equal(out.querySelector(sel)?.getAttribute(name), value, row.name);
    }
  }
});

// cleanStrict serves the assistant's answers: no pictures, styling, ids, classes or data; links to
// drive paths and file: addresses, and a code block's language, are kept.
const STRICT = [
  { name: 'image removed', html: '<img src="C:/a.png"><p>x</p>', absent: 'img' },
  { name: 'style element removed', html: '<p>x</p><style>p{}</style>', absent: 'style' },
  { name: 'checkbox removed', html: '<input type="checkbox"> x', absent: 'input' },
  { name: 'class and id removed', html: '<p class="toolbar" id="btn-toggle">x</p>', absent: '[class],[id]' },
  { name: 'style attribute removed', html: '<p style="position:fixed">x</p>', absent: '[style]' },
  { name: 'data attribute removed', html: '<p data-cc-action="delete">x</p>', absent: '[data-cc-action]' },
  { name: 'image and style gone even with a drive path', html: '<picture><source srcset="C:/a.png"></picture><p>x</p>', absent: 'picture,source' },
  { name: 'drive link kept', html: '<a href="C:\\docs\\a.md">x</a>', present: 'a[href="C:\\\\docs\\\\a.md"]' },
  { name: 'https link kept', html: '<a href="https://example.com/">x</a>', present: 'a[href="https://example.com/"]' },
  { name: 'file: link kept', html: '<a href="file:///home/u/notes.md">x</a>', present: 'a[href="file:///home/u/notes.md"]' },
  { name: 'file: address on a picture still gone', html: '<img src="file:///home/u/a.png"><p>x</p>', absent: 'img,[src]' },
  { name: 'a code block keeps its language', html: '<pre><code class="language-python">x</code></pre>', present: 'code[class="language-python"]' },
  { name: 'a class on code that names no language removed', html: '<code class="toolbar">x</code>', absent: '[class]' },
  { name: 'a language class elsewhere than on code removed', html: '<pre class="language-python"><code>x</code></pre>', absent: '[class]' },
  { name: 'two classes on code removed', html: '<code class="language-js hidden">x</code>', absent: '[class]' },
];

test('cleanStrict applies the narrower list', () => {
  for (const row of STRICT) {
    const out = parse(S.cleanStrict(row.html));
    if (row.absent) assert.equal(out.querySelector(row.absent), null, row.name);
    if (row.present) assert.ok(out.querySelector(row.present), row.name);
    assert.ok(out.textContent.includes('x'), row.name + ': the text stays');
  }
});

// Every input of the tables above, each kind of call once.
const EVERY_ROW = [...HOSTILE, ...SURVIVES_CLEAN, ...STRICT].map((row) => row.html);

test('either kind answers the same whatever the other kind did before', () => {
  const alone = {
    clean: loadInDom([PURIFY_SCRIPT, 'sanitize.js']).TovraSanitize.clean,
    cleanStrict: loadInDom([PURIFY_SCRIPT, 'sanitize.js']).TovraSanitize.cleanStrict,
  };
  const expected = EVERY_ROW.map((html) => ({ clean: alone.clean(html), cleanStrict: alone.cleanStrict(html) }));
  assert.ok(expected.some((out) => out.clean !== out.cleanStrict), 'the fixture must tell the two kinds apart');
  const mixed = loadInDom([PURIFY_SCRIPT, 'sanitize.js']).TovraSanitize;
  // Backwards, the two kinds in turns, so every call follows one of the other kind.
  for (let i = EVERY_ROW.length - 1; i >= 0; i -= 1) {
    const html = EVERY_ROW[i];
    const order = i % 2 ? ['clean', 'cleanStrict'] : ['cleanStrict', 'clean'];
    for (const kind of order) assert.equal(mixed[kind](html), expected[i][kind], kind + ': ' + html);
  }
});

test('each kind is prepared once, and a failed strict call leaves clean as it was', () => {
  const win = new JSDOM('').window;
  const prepared = [];
  // The library's global is also its factory: each instance it makes here counts its preparation.
  const library = Object.assign(() => {
    const real = createDOMPurify(win);
    const counts = { setConfig: 0, addHook: 0 };
    prepared.push(counts);
    return {
      isSupported: real.isSupported,
      setConfig(config) {
        counts.setConfig += 1;
        real.setConfig(config);
      },
      addHook(...args) {
        counts.addHook += 1;
        real.addHook(...args);
      },
      sanitize(html) {
        if (html === 'fail') throw new Error('parser failure');
        return real.sanitize(html);
      },
    };
  }, { isSupported: true });
  const page = loadInVm('sanitize.js', { globals: { DOMPurify: library } }).TovraSanitize;
  // DOMPurify alone drops a drive path; only the hook of clean keeps this one, and only that of
  // cleanStrict keeps the link.
  const drive = '<img src="C:/pics/a.png">';
  assert.match(page.clean(drive), /src="C:\/pics\/a.png"/);
  assert.throws(() => page.cleanStrict('fail'), /parser failure/);
  assert.match(page.clean(drive), /src="C:\/pics\/a.png"/);
  assert.match(page.cleanStrict('<a href="C:/x.md">x</a>'), /href="C:\/x.md"/);
  assert.match(page.cleanStrict('<a href="file:///etc/passwd">x</a>'), /href="file:\/\/\/etc\/passwd"/);
  assert.match(page.clean('<a href="file:///etc/passwd">x</a>'), /href="file:\/\/\/etc\/passwd"/);
  assert.deepEqual(prepared, [{ setConfig: 1, addHook: 2 }, { setConfig: 1, addHook: 1 }],
    'one instance per kind, configured and hooked once, not on every call');
});

function unsupportedPurifier() {
  const win = new JSDOM('').window;
  Object.defineProperty(win.DOMImplementation.prototype, 'createHTMLDocument', { value: undefined });
  const purify = createDOMPurify(win);
  assert.equal(purify.isSupported, false);
  assert.equal(purify.sanitize('<script>x</script>'), '<script>x</script>', 'it passes markup through');
  return purify;
}

test('without a working DOMPurify the markup is escaped, never passed on', () => {
  const hosts = {
    'no DOMPurify': loadInVm('sanitize.js').TovraSanitize,
    'DOMPurify without a window': loadInVm('sanitize.js', { globals: { DOMPurify: createDOMPurify() } }).TovraSanitize,
    // A DOMPurify that finds its DOM lacking answers its input unchanged: that is no sanitising.
    'DOMPurify on an unusable DOM': loadInVm('sanitize.js', { globals: { DOMPurify: unsupportedPurifier() } }).TovraSanitize,
  };
  for (const [where, api] of Object.entries(hosts)) {
    assert.equal(api.clean('<img src=x onerror="a&b">'), '&lt;img src=x onerror="a&amp;b"&gt;', where);
    assert.equal(api.cleanStrict('<script>x</script>'), '&lt;script&gt;x&lt;/script&gt;', where);
    assert.equal(api.clean(null), '', where);
    assert.equal(api.clean(undefined), '', where);
    assert.equal(api.clean(42), '42', where);
  }
});

test('in the page the module works over the vendored DOMPurify global', () => {
  const page = loadInDom([PURIFY_SCRIPT, 'sanitize.js']);
  assert.equal(page.TovraSanitize, page.window.TovraSanitize);
  for (const row of HOSTILE) assert.deepEqual(activeParts(page.TovraSanitize.clean(row.html)), [], row.name);
  assert.match(page.TovraSanitize.clean('<img src="C:/a.png">'), /src="C:\/a.png"/);
});

test('the published configurations cannot be changed by other scripts', () => {
  // The page's own TypeError, not node's: the module runs in the window's realm.
  assert.throws(() => S.ALLOWED_TAGS.push('script'), { name: 'TypeError' });
  assert.throws(() => { S.CONFIG.ALLOWED_ATTR = ['onclick']; }, { name: 'TypeError' });
  assert.ok(!S.STRICT_CONFIG.ALLOWED_TAGS.includes('img') && S.CONFIG.ALLOWED_TAGS.includes('img'));
  assert.equal(S.STRICT_CONFIG.ALLOW_DATA_ATTR, false);
});

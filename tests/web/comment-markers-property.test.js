'use strict';
// Comment markers over generated documents: whatever text a reader picks, adding a comment changes
// the document only by its two markers, the markers land where they highlight exactly the picked
// text (never inside an HTML comment, a tag, a link address or a run of backticks), and the next
// comment can still be written.

const test = require('node:test');
const assert = require('node:assert/strict');
const { marked } = require('marked');
const { JSDOM } = require('jsdom');
const C = require('../../src/comments.js');
const S = require('../../src/quote-search.js');

// A small seeded generator, so that a failing case can be made again from its seed.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const WORDS = ['alpha', 'beta', 'gamma', 'a', 'b', 'ab', '品質', '計画', 'x y', '-->', '"q"'];

function documentFrom(g) {
  const words = () => Array.from({ length: 1 + g.int(3) }, () => g.pick(WORDS)).join(' ');
  const ticks = (n) => '`'.repeat(n);
  const inline = [
    () => words(),
    () => { const n = 1 + g.int(3); return ticks(n) + words() + (g.int(2) ? ticks(n === 1 ? 2 : 1) + 'a' : '') + ticks(n); },
    () => `[${words()}](${g.pick(['a.md', 'http://e.com/alpha_b', 'b.md "alpha beta"', '<c alpha.md>'])})`,
    () => `[${words()}][r1]`,
    () => '<http://e.com/alpha>',
    () => `<!-- ${words()} -->`,
    () => `<span title="${g.pick(['alpha', 'a b', 'gamma'])}">${words()}</span>`,
    () => `<b>${words()}</b>`,
    () => '<br>',
    () => `![${words()}](p.png)`,
    () => `*${words()}*`,
    () => `**${words()}**`,
    () => 'https://e.com/alpha',
    () => ticks(1 + g.int(3)),
  ];
  const line = () => Array.from({ length: 2 + g.int(6) }, () => g.pick(inline)()).join(g.pick([' ', '', ' ']));
  const blocks = [
    () => line(),
    () => '# ' + line(),
    () => '- ' + line() + '\n- ' + line(),
    () => '```\n' + words() + '\n```',
    () => '> ' + line(),
    () => '<!--\n' + words() + '\n-->',
    () => '[r1]: http://e.com/alpha "alpha"',
    () => '    ' + words(),
  ];
  const eol = g.pick(['\n', '\r\n']);
  const text = Array.from({ length: 1 + g.int(5) }, () => g.pick(blocks)()).join('\n\n') + '\n';
  return text.replace(/\n/g, eol);
}

const dom = new JSDOM('<body></body>');
const scratch = dom.window.document.body;
const NodeFilter = dom.window.NodeFilter;

function rendered(body) {
  scratch.innerHTML = marked.parse(C.markersToHtml(body), { gfm: true, breaks: false });
  return scratch;
}

// What a reader might select: a piece of one text node of the rendered page, with its occurrence
// index among the page's visible text as the page counts it.
function pickQuote(g, root) {
  const nodes = [];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let offset = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data.trim()) nodes.push({ node: n, offset });
    offset += n.data.length;
  }
  if (!nodes.length) return null;
  const { node, offset: at } = g.pick(nodes);
  const start = g.int(node.data.length);
  const quote = node.data.slice(start, start + 1 + g.int(Math.min(10, node.data.length - start))).trim();
  if (!quote) return null;
  // A run of white space in a quote stands for any run, line breaks included.
  const all = root.textContent;
  let k = 0;
  while (true) {
    const hit = S.findNth(all, quote, k);
    if (!hit || hit.start >= at + start) break;
    k += 1;
  }
  return { quote, k };
}

// To keep emphasis whole, a highlight may take in a "*", "_" or "~" beside the picked text.
const bareText = (t) => t.replace(/^[*_~]+|[*_~]+$/g, '');

function highlighted(root, id) {
  return [...root.querySelectorAll(`mark[data-cid="${id}"]`)].map((m) => m.textContent).join('');
}

test('a comment on any visible text changes the document by its markers only, and they highlight that text', () => {
  let matched = 0;
  const CASES = 3000;
  for (let seed = 1; seed <= CASES; seed += 1) {
    const g = generator(seed);
    const original = documentFrom(g);
    const before = rendered(original);
    const visibleBefore = before.textContent.trimEnd();
    const pick = pickQuote(g, before);
    if (!pick) continue;
    const where = `seed ${seed}: ${JSON.stringify(pick)} in ${JSON.stringify(original)}`;
    const added = C.addComment(original, { quote: pick.quote, occurrenceIndex: pick.k, comment: 'c' });
    // The comment block goes after the text, which loses its trailing blanks to the separator.
    const originalBody = C.parseDocument(original).body.trimEnd();
    const doc = C.parseDocument(added.text);
    assert.equal(C.stripMarkers(doc.body).trimEnd(), originalBody, 'only markers were added: ' + where);
    if (!added.matched) {
      assert.equal(doc.body.trimEnd(), originalBody, where);
      continue;
    }
    matched += 1;
    const after = rendered(doc.body);
    assert.equal(after.textContent.trimEnd(), visibleBefore, 'the page reads the same: ' + where);
    assert.equal(bareText(highlighted(after, added.id)), bareText(pick.quote), 'the highlight is the picked text: ' + where);
    // A later comment is still written, on top of the first.
    const next = C.addComment(added.text, { quote: pick.quote, occurrenceIndex: pick.k, comment: 'd' });
    assert.equal(C.stripMarkers(C.parseDocument(next.text).body).trimEnd(), originalBody, 'a second comment: ' + where);
    assert.equal(C.parseDocument(next.text).comments.length, 2, where);
  }
  // The generator must keep producing cases where the markers do go in.
  assert.ok(matched > CASES / 3, `${matched} of ${CASES} comments were highlighted`);
});

test('comments on text that users often pick keep the page as it was', () => {
  const rows = [
    // [document, quote, occurrence]
    ['これは**重要**です。\n', '重要', 0],
    ['これは**重要**です。\n', '重', 0],
    ['これは**重要**です。\n', '要', 0],
    ['語の*斜体*と__太字__\n', '太字', 0],
    ['- 一つ目\n- 二つ目\n', '一つ目\n', 0],          // a triple click takes the line break too
    ['> ```\n> code **x**\n> ```\n\nx\n', 'x', 1],     // a fence inside a quote is code
    ['```a``` b\n\n```\nb\n```\n', 'b', 0],           // "```a```" is a code span, not a fence
    ['[リンク](a.md) と [リンク]\n', '[', 0],          // only the unlinked bracket shows
    ['a \\*b\\* c\n', '*b', 0],
    ['AT&amp;T と AT\n', 'AT', 1],
  ];
  for (const [original, quote, k] of rows) {
    const added = C.addComment(original, { quote, occurrenceIndex: k, comment: 'c' });
    const body = C.parseDocument(added.text).body;
    const where = JSON.stringify([original, quote, k, body]);
    assert.ok(added.matched, 'highlighted: ' + where);
    assert.equal(C.stripMarkers(body), original.trimEnd(), where);
    const before = rendered(original).textContent.trimEnd();
    const after = rendered(body);
    assert.equal(after.textContent.trimEnd(), before, 'the page reads the same: ' + where);
    assert.equal(bareText(highlighted(after, added.id)), bareText(quote.trim()), where);
  }
});

// Shapes where Markdown hands text to the browser as raw HTML, and the browser, not Markdown, decides
// what is shown. `body` is the expected body (markers shown as [ and ]) or null for no highlight.
const HIDDEN_TEXT = [
  { name: 'inside an HTML comment', text: 'a <!-- cat --> cat\n', quote: 'cat', k: 0, body: 'a <!-- cat --> [cat]' },
  { name: '"<!-->" is a whole comment', text: '<!--> cat <!-- x --> cat\n', quote: 'cat', k: 0, body: '<!--> [cat] <!-- x --> cat' },
  { name: 'a processing instruction', text: 'a <?php cat ?> cat\n', quote: 'cat', k: 0, body: 'a <?php cat ?> [cat]' },
  { name: 'a declaration block', text: '<!DOCTYPE cat>\n\ncat\n', quote: 'cat', k: 0, body: '<!DOCTYPE cat>\n\n[cat]' },
  { name: 'an inline "<!--" never closed in its paragraph is text', text: 'a <!-- b\n\ncat\n\n<!-- x -->\n\ncat\n', quote: 'cat', k: 0, body: 'a <!-- b\n\n[cat]\n\n<!-- x -->\n\ncat' },
  { name: 'a "<!--" opening a block hides the rest', text: 'cat\n\n<!-- draft\n\ncat\n', quote: 'cat', k: 1, body: null },
  { name: 'inside a tag', text: 'a <span title="cat">cat</span>\n', quote: 'cat', k: 0, body: 'a <span title="cat">[cat]</span>' },
  { name: 'a tag a browser finds in an HTML block', text: '<div>\n<cat"x>\n</div>\n\ncat\n', quote: 'cat', k: 0, body: null },
  { name: 'a tag the blank line cuts in two', text: '<div title="a\n\nb">cat\n\ncat\n', quote: 'cat', k: 0, body: null },
  { name: 'a marker would close a comment left open in a tag', text: 'x <b y <!--- cat?>\n', quote: 'cat', k: 0, body: null },
  { name: 'a code span', text: 'a `` ` cat `` cat\n', quote: 'cat', k: 0, body: null },
  { name: 'after a code span', text: 'a `` ` cat `` cat\n', quote: 'cat', k: 1, body: 'a `` ` cat `` [cat]' },
  { name: 'a fence in a list item', text: '- ```\n  cat\n  ```\n\ncat\n', quote: 'cat', k: 0, body: null },
  { name: 'an indented code block', text: 'a\n\n    cat\n\ncat\n', quote: 'cat', k: 1, body: 'a\n\n    cat\n\n[cat]' },
  { name: 'Windows line breaks in a comment', text: '<!--\r\ncat\r\n-->\r\n\r\ncat\r\n', quote: 'cat', k: 0, body: '<!--\r\ncat\r\n-->\r\n\r\n[cat]' },
  { name: 'Windows line breaks after an unclosed inline "<!--"', text: 'a <!-- b\r\n\r\ncat\r\n', quote: 'cat', k: 0, body: 'a <!-- b\r\n\r\n[cat]' },
];

test('markers never go where a browser hides the text or takes it apart', () => {
  for (const c of HIDDEN_TEXT) {
    const added = C.addComment(c.text, { quote: c.quote, occurrenceIndex: c.k, comment: 'n' });
    const body = C.parseDocument(added.text).body;
    const shown = body.replace(/<!--mc:c1-->/g, '[').replace(/<!--\/mc:c1-->/g, ']');
    assert.equal(shown, c.body === null ? c.text.trimEnd() : c.body, c.name);
    assert.equal(added.matched, c.body !== null, c.name);
    if (!added.matched) continue;
    const before = rendered(c.text).textContent.trimEnd();
    const after = rendered(body);
    assert.equal(after.textContent.trimEnd(), before, 'the page reads the same: ' + c.name);
    assert.equal(highlighted(after, added.id), c.quote, c.name);
  }
});

test('a comment left open before the comment block hides the text after it, and later writes still go in', () => {
  for (const eol of ['\n', '\r\n']) {
    const original = ['intro cat', '', '<!-- draft, never closed', '', 'cat', ''].join(eol);
    const first = C.addComment(original, { quote: 'cat', occurrenceIndex: 0, comment: 'one' });
    assert.equal(C.parseDocument(first.text).body, 'intro <!--mc:c1-->cat<!--/mc:c1-->' + eol + eol + '<!-- draft, never closed' + eol + eol + 'cat');
    const second = C.addComment(first.text, { quote: 'cat', occurrenceIndex: 1, comment: 'two' });
    assert.equal(second.matched, false, 'the second "cat" is inside the comment');
    const third = C.addComment(second.text, { quote: 'intro', comment: 'three' });
    const replied = C.addReply(third.text, 'c2', { body: 'ok' });
    const doc = C.parseDocument(replied);
    assert.deepEqual(doc.comments.map((x) => x.id), ['c1', 'c2', 'c3']);
    assert.equal(doc.comments[1].replies[0].body, 'ok');
    assert.equal(C.stripMarkers(doc.body), original.trimEnd());
    assert.ok(replied.endsWith(eol + '-->' + eol));
    assert.equal(C.removeComment(C.removeComment(C.removeComment(replied, 'c1'), 'c2'), 'c3'), original.trimEnd() + eol);
  }
});

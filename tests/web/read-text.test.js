'use strict';
// What reading aloud reads: sentences, paragraph groups and the text it leaves out.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInDom, loadEverywhere } = require('./helpers/load-script');

const texts = (sentences) => Array.from(sentences, (s) => s.text);

test('sentences end where a reader would pause, and long ones are broken', () => {
  const soft = 'あ'.repeat(170) + '、' + 'い'.repeat(229);
  const rows = [
    { name: 'a decimal, a closing bracket after 。 and a last sentence without an end',
      text: '円周率は3.14です。「はい。」次の文', out: ['円周率は3.14です。', '「はい。」', '次の文'] },
    { name: 'a file name', text: 'a.md を開く', out: ['a.md を開く'] },
    { name: 'a dot before a blank ends it', text: 'One. Two', out: ['One.', 'Two'] },
    { name: 'a line feed ends it; blanks are trimmed and empty ones dropped', text: '  見出し \n\n 本文！？ ', out: ['見出し', '本文！', '？'] },
    { name: 'after 160 characters at the next 、', text: soft, out: ['あ'.repeat(170) + '、', 'い'.repeat(229)] },
    { name: 'at 320 characters without a break', text: 'あ'.repeat(400), out: ['あ'.repeat(320), 'あ'.repeat(80)] },
  ];
  for (const [where, reader] of Object.entries(loadEverywhere('read-text.js', 'TovraReadText'))) {
    for (const row of rows) assert.deepEqual(texts(reader.splitSentences(row.text)), row.out, `${where}: ${row.name}`);
  }
});

test('a hard break never parts a surrogate pair or a letter from its combining mark', () => {
  const { module: reader } = loadEverywhere('read-text.js', 'TovraReadText');
  for (const unit of ['𠮷', 'か\u3099']) {
    const text = unit.repeat(400);
    for (const s of reader.splitSentences(text)) {
      assert.ok(s.text.startsWith(unit[0]) && s.text.length % unit.length === 0, `${JSON.stringify(unit)}: ${s.start}-${s.end}`);
    }
  }
});

test('an ASCII dot ends a sentence exactly when white space follows it', () => {
  const { module: reader } = loadEverywhere('read-text.js', 'TovraReadText');
  const wrong = [];
  for (let code = 0; code < 0x10000; code++) {
    const c = String.fromCharCode(code);
    const ends = reader.splitSentences(`a.${c}b`)[0].text === 'a.';
    if (ends !== /\s/.test(c)) wrong.push(code.toString(16));
  }
  assert.deepEqual(wrong, []);
});

function plan(html, options) {
  const window = loadInDom('read-text.js', { html: `<div id="viewer">${html}</div>` });
  const root = window.document.getElementById('viewer');
  return { plan: window.TovraReadText.buildPlan(root, options), window };
}

test('hidden, diagram, script, marked and code text is not read; code only when asked', () => {
  const html = '<p>一つ目。<span class="hidden">隠し。</span></p><div hidden>隠し二。</div><div class="mermaid">図。</div>' +
    '<p class="no-read">読まない。</p><script>x()</script><pre><code>code();</code></pre><p>二つ目。</p>' +
    '<p class="note\tno-read">読まない二。</p><p class="unhidden no-reader">三つ目。</p>';
  assert.deepEqual(texts(plan(html).plan.sentences), ['一つ目。', '二つ目。', '三つ目。']);
  assert.deepEqual(texts(plan(html, { includePre: true }).plan.sentences), ['一つ目。', 'code();', '二つ目。', '三つ目。']);
  assert.equal(plan('<p>★☆ →</p><p>― 。</p>').plan.sentences.length, 0, 'symbols only give no sentence');
});

test('the text read steps over whole unread subtrees and keeps a line between blocks', () => {
  const rows = [
    { name: 'unread elements inside unread ones', html: '<div hidden><pre>x</pre><p class="no-read">y</p></div><p>一。</p>', text: '一。' },
    { name: 'unread elements side by side', html: '<p>一。</p><pre>a</pre><pre>b</pre><div class="mermaid">c</div><p>二。</p>', text: '一。\n二。' },
    { name: 'unread element deep at the end of a block', html: '<blockquote><p>一。<b>太<span hidden><i>x</i></span></b></p></blockquote>尾。',
      text: '一。太\n尾。' },
    { name: 'unread elements without text, and one at the very end', html: '<pre></pre><p>一<span class="hidden"></span>。</p><pre><code> </code></pre><p class="no-read">z</p>',
      text: '一。' },
    { name: 'inline runs share their block; a nested list item is a block of its own',
      html: '<ul><li>一<b>二</b><i><u>三</u></i><ul><li>四</li></ul>五</li></ul>', text: '一二三\n四\n五' },
  ];
  for (const row of rows) {
    const { plan: p } = plan(row.html);
    assert.equal(p.text, row.text, row.name);
    assert.equal(p.map.map((e) => e.node.data).join(''), p.text.replace(/\n/g, ''), `${row.name}: the map holds exactly the text read`);
  }
  const { plan: p } = plan('<p>前。<span>x</span></p><pre>a</pre><p><b>後</b>。</p>', { includePre: true });
  assert.deepEqual(Array.from(p.map, (e) => [e.node.data, e.block.tagName]), [['前。', 'P'], ['x', 'P'], ['a', 'PRE'], ['後', 'P'], ['。', 'P']]);
});

test('only sentences with a letter or digit are kept, whatever comes before or after them', () => {
  const rows = [
    { html: '<p>★。☆。</p><p>→ 一。</p>', out: ['→ 一。'] },
    { html: '<p>★。a</p><p>。☆</p>', out: ['a'] },
    { html: '<p>😀。𠮷。\u3099。9。</p>', out: ['𠮷。', '9。'] },
    { html: '<p>― 。</p><p>z</p>', out: ['z'] },
  ];
  for (const row of rows) assert.deepEqual(texts(plan(row.html).plan.sentences), row.out, row.html);
});

test('paragraph groups hold up to 600 characters and a heading always starts one', () => {
  const item = (n) => `<li>${'項目'.repeat(20)}${n}。</li>`;  // 43 characters each
  const html = `<h2>最初</h2><ul>${Array.from({ length: 30 }, (_, i) => item(i)).join('')}</ul><h2>次</h2><p>本文。</p>`;
  const { plan: p } = plan(html);
  assert.equal(p.sentences[0].text, '最初');
  const spans = Array.from(p.chunks, (c) => [c.from, c.to]);
  assert.deepEqual(spans[0], [0, 0], 'the heading stands alone before the list');
  for (const c of p.chunks) assert.ok(c.end - c.start <= 600, `chunk ${c.from}-${c.to} is ${c.end - c.start} long`);
  assert.ok(p.chunks.length >= 4, 'the list is split into several groups');
  const last = p.chunks.at(-1);
  assert.equal(p.sentences[last.from].text, '本文。');
  assert.equal(p.sentences[last.from - 1].text, '次', 'the second heading starts its own group');
  assert.deepEqual(Array.from(p.chunks).flatMap((c) => Array.from({ length: c.to - c.from + 1 }, (_, k) => c.from + k)),
    Array.from(p.sentences, (_, i) => i), 'every sentence is in exactly one group, in order');
});

test('a sentence maps back to a DOM range over the same text, across inline elements', () => {
  const { plan: p, window } = plan('<p>前の文。<strong>太字の</strong><a href="#">文</a>です。</p><p>次。</p>');
  const texts2 = Array.from(p.sentences, (s) => s.range().toString());
  assert.deepEqual(texts2, ['前の文。', '太字の文です。', '次。']);
  assert.equal(p.sentences[1].block.tagName, 'P');
  const strong = window.document.querySelector('strong').firstChild;
  assert.equal(window.TovraReadText.sentenceAt(p, window.TovraReadText.offsetOf(p, strong, 1)), 1);
  assert.equal(window.TovraReadText.rangeOf(p.map, p.text.length + 5, p.text.length + 6), null);
});

'use strict';
// The Markdown body as the page builds it, with the real parser, highlighter and sanitiser.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage, deferred, settle } = require('./helpers/document-page');

// A stand-in for the diagram library: records each drawing and puts an svg into the block.
function fakeMermaid(drawn, gate = null) {
  return {
    initialize() {},
    async run({ nodes }) {
      if (gate) await gate.promise;
      for (const node of nodes) {
        drawn.push(node.id);
        node.innerHTML = '<svg class="drawn"></svg>';
      }
    },
  };
}

async function openDocument(text, { globals } = {}) {
  const page = await loadDocumentPage({
    commands: { read_md: text, list_dir: [] },
    globals,
  });
  await page.window.loadFile('/d/doc.md');
  return page;
}

// Anything in the body that could run script, load a frame or draw a control other than a task box.
function activeParts(viewer) {
  const found = [];
  for (const el of viewer.querySelectorAll('*')) {
    const tag = el.localName;
    if (['script', 'iframe', 'object', 'embed', 'form', 'frame'].includes(tag)) found.push('<' + tag + '>');
    if (tag === 'input' && el.getAttribute('type') !== 'checkbox') found.push('input ' + el.getAttribute('type'));
    for (const attr of el.attributes) {
      if (/^on/i.test(attr.name)) found.push(tag + ' ' + attr.name);
      if (/^\s*(?:javascript|vbscript):/i.test(attr.value)) found.push(tag + ' ' + attr.name + '=' + attr.value);
    }
  }
  return found;
}

const HOSTILE = [
  '# Title',
  '',
  '<script>window.__ran = 1</script>',
  '',
  '<iframe src="https://example.com/"></iframe>',
  '',
  '<img src="missing.png" onerror="window.__ran = 2">',
  '',
  '[click](javascript:alert(1)) and <a href="javascript:alert(2)" onclick="alert(3)">this</a>',
  '',
  '<p onmouseover="alert(4)">hover</p> <input type="text" value="fake field">',
  '',
  '- [ ] open task',
  '- [x] done task',
  '',
  '<details open><summary>more</summary>inside</details>',
  '',
].join('\n');

test('a hostile document renders with nothing active, and its harmless parts survive', async () => {
  const { window, $ } = await openDocument(HOSTILE);
  const viewer = $('viewer');
  assert.deepEqual(activeParts(viewer), []);
  assert.equal(window.__ran, undefined);
  assert.equal(viewer.querySelector('h1').textContent, 'Title');
  assert.equal(viewer.querySelectorAll('input[type=checkbox]').length, 2);
  assert.ok(viewer.querySelector('details[open] > summary'));
});

test('top-level blocks carry their source ranges, also past a diagram', async () => {
  const text = '# Head\n\nFirst paragraph.\n\n```mermaid\ngraph TD; A-->B\n```\n\nAfter the diagram.\n';
  const drawn = [];
  const { $ } = await openDocument(text, { globals: () => ({ mermaid: fakeMermaid(drawn) }) });
  const viewer = $('viewer');
  const ranges = [...viewer.children].map((el) => [el.localName, el.dataset.mdType, text.slice(Number(el.dataset.mdStart), Number(el.dataset.mdEnd)).trim()]);
  assert.deepEqual(ranges, [
    ['h1', 'heading', '# Head'],
    ['p', 'paragraph', 'First paragraph.'],
    ['div', 'code', '```mermaid\ngraph TD; A-->B\n```'],
    ['p', 'paragraph', 'After the diagram.'],
  ]);
  assert.equal(drawn.length, 1);
  assert.match(drawn[0], /^mmd-\d+$/);
  assert.ok(viewer.querySelector('div.mermaid > svg.drawn'));
});

test('showing the same text again restores the cached body; one changed character renders afresh', async () => {
  const drawn = [];
  const { window, $ } = await openDocument('# A\n\n```mermaid\ngraph TD; A-->B\n```\n', { globals: () => ({ mermaid: fakeMermaid(drawn) }) });
  const tab = window.activeTab();
  let parses = 0;
  window.marked.use({ hooks: { preprocess: (markdown) => { parses += 1; return markdown; } } });
  const firstBody = $('viewer').innerHTML;
  assert.equal(tab.renderCacheFor, tab.content);

  await window.renderContent(tab);
  assert.equal(parses, 0, 'the cache was used');
  assert.equal(drawn.length, 1, 'no diagram was drawn again');
  assert.equal($('viewer').innerHTML, firstBody);

  tab.content += '!';
  await window.renderContent(tab);
  assert.equal(parses, 1);
  assert.equal(drawn.length, 2);
  assert.equal(tab.renderCacheFor, tab.content);
});

test('a tab shown again gets back the very nodes it showed, unless they changed meanwhile', async () => {
  const text = '# A\n\nSome text.\n\n```js\nlet a = 1;\n```\n\n![pic](pic.png)\n';
  const cases = [
    // [what happens while the body is shown, whether the same nodes come back]
    ['nothing', () => {}, true],
    ['a code block drawn again', (v) => { v.querySelector('pre > code').innerHTML = '<span class="hljs-keyword">let</span> a = 2;'; }, true],
    ['a find hit in a code block', (v) => {
      const code = v.querySelector('pre > code');
      const mark = v.ownerDocument.createElement('mark');
      mark.textContent = 'let';
      code.insertBefore(mark, code.firstChild);
    }, false],
    ['a picture that failed', (v) => { v.querySelector('img').alt = 'missing'; }, true],
    ['a changed text', (v) => { v.querySelector('p').firstChild.data = 'Other text.'; }, false],
    ['a changed attribute', (v) => { v.querySelector('p').className = 'find-hit'; }, false],
    ['an added element', (v) => { v.appendChild(v.ownerDocument.createElement('mark')); }, false],
    ['the cache set aside', (v, tab) => { tab.renderCache = null; }, false],
  ];
  for (const [name, change, same] of cases) {
    const { window, $ } = await openDocument(text);
    const tab = window.activeTab();
    let parses = 0;
    window.marked.use({ hooks: { preprocess: (markdown) => { parses += 1; return markdown; } } });
    const heading = $('viewer').querySelector('h1');
    change($('viewer'), tab);
    const other = window.makeTab('/d/other.md');
    other.content = '# Other\n';
    await window.renderContent(other);
    assert.equal($('viewer').querySelector('h1').textContent, 'Other', name);
    assert.equal(parses, 1, name);
    await window.renderContent(tab);
    assert.equal($('viewer').querySelector('h1') === heading, same, name);
    assert.equal(parses, same ? 1 : 2, name);
    assert.equal($('viewer').querySelector('p').textContent, 'Some text.', name);
    assert.equal($('viewer').querySelector('mark'), null, name);
  }
});

test('a tab keeps its body while it is open in any project tab, and nothing once it is closed', async () => {
  for (const [name, leave, kept] of [
    ['moved to another project tab', (window, tab) => window.state.workspaces.push({ tabs: [tab] }), true],
    ['closed', () => {}, false],
  ]) {
    const { window } = await openDocument('# A\n');
    const tab = window.activeTab();
    window.state.tabs.splice(window.state.tabs.indexOf(tab), 1);
    leave(window, tab);
    const other = window.makeTab('/d/other.md');
    other.content = '# Other\n';
    await window.renderContent(other);
    assert.equal(tab.renderCache instanceof window.DocumentFragment, kept, name);
  }
});

test('a render overtaken while it waits for its diagrams neither caches nor touches the newer body', async () => {
  const gate = deferred();
  const drawn = [];
  const { window, $ } = await openDocument('# Plain\n', { globals: () => ({ mermaid: fakeMermaid(drawn, gate) }) });
  const slow = window.makeTab('/d/slow.md');
  slow.content = '```mermaid\ngraph TD; A-->B\n```\n\n```js\nlet a = 1;\n```\n';
  const fast = window.makeTab('/d/fast.md');
  fast.content = '# Fast\n\n```js\nlet b = 2;\n```\n';
  const slowDone = window.renderContent(slow);
  await settle();
  await window.renderContent(fast);
  const fastBody = $('viewer').innerHTML;
  gate.resolve();
  await slowDone;
  assert.ok(!slow.renderCache, 'the overtaken render stored nothing');
  assert.equal($('viewer').innerHTML, fastBody, 'the newer body is left as it was');
  assert.equal($('viewer').querySelector('svg'), null);
});

test('the large-document class starts one character past 1,048,576', async () => {
  const { window, $ } = await openDocument('x');
  const tab = window.activeTab();
  for (const [length, large] of [[1048576, false], [1048577, true], [10, false]]) {
    tab.content = 'a'.repeat(length);
    await window.renderContent(tab);
    assert.equal($('viewer').classList.contains('tvr-large'), large, `${length} characters`);
  }
});

test('local images go through the local-file address; web images stay as written', async () => {
  const text = [
    '![a](pics/a%20b.png?size=2#top)',
    '![b](C:/img/x.png)',
    '<img src="C:\\img\\y.png">',
    '![c](https://example.com/c.png)',
    '![d](/abs/d.png)',
  ].join('\n\n');
  const { $ } = await openDocument(text);
  const images = [...$('viewer').querySelectorAll('img')].map((img) => [img.getAttribute('src'), img.dataset.mdSrc || null]);
  assert.deepEqual(images, [
    ['http://127.0.0.1:1/token/d/pics/a b.png', 'pics/a%20b.png?size=2#top'],
    ['http://127.0.0.1:1/tokenC:\\img\\x.png', 'C:/img/x.png'],
    ['http://127.0.0.1:1/tokenC:\\img\\y.png', 'C:\\img\\y.png'],
    ['https://example.com/c.png', null],
    ['http://127.0.0.1:1/token/abs/d.png', '/abs/d.png'],
  ]);
});

test('a broken local image tells what is missing', async () => {
  const { $, window } = await openDocument('![p](gone.png)');
  const img = $('viewer').querySelector('img');
  img.dispatchEvent(new window.Event('error'));
  assert.equal(img.alt, '画像が見つかりません: gone.png');
  assert.equal(img.title, '/d/gone.png');
});

test('code fences: a known language is highlighted, an unknown one and a long unlabeled one are not guessed', async () => {
  const long = 'word '.repeat(5000);
  const text = ['```js\nconst a = 1;\n```', '```nosuchlang\nplain\n```', '```\nconst short = 1;\n```', '```\n' + long + '\n```'].join('\n\n');
  const { $ } = await openDocument(text);
  const highlighted = [...$('viewer').querySelectorAll('pre > code')].map((code) => code.classList.contains('hljs'));
  assert.deepEqual(highlighted, [true, false, true, false]);
});

test('text kinds other than Markdown show their text as text, never as markup', async () => {
  const page = await loadDocumentPage({
    commands: { read_text_file: { text: '<b>not markup</b>', truncated: false, size: 17 }, list_dir: [] },
    modules: ['viewers.js'],
  });
  const shown = { '/d/data.csv': '.csv-table th', '/d/code.py': 'pre > code' };
  for (const [name, holder] of Object.entries(shown)) {
    await page.window.loadFile(name, { newTab: true });
    const viewer = page.$('viewer');
    assert.equal(viewer.querySelector(holder).textContent, '<b>not markup</b>', name);
    assert.equal(viewer.querySelector('b'), null, name);
  }
});

test('the parser reads every construct the same with its patterns tried only at the start', async () => {
  const { marked: plainMarked } = require('marked');
  const { window } = await openDocument('x');
  const corpus = [
    'Setext heading\n==============\n\nAnother\n---\n\nplain paragraph\nwith a second line\n',
    '# ATX\n\n## Two ##\n\n- a\n- b\n  - nested\n\n1. one\n2) two\n\n* [ ] task\n* [x] done\n',
    '| a | b |\n|:--|--:|\n| 1 | 2 |\n| x \\| y | z |\n\ntext after\n',
    '```js\nconst a = 1;\n```\n\n~~~\ntilde\n~~~\n\n    indented code\n\n> quote\n> > nested\n\n---\n***\n',
    '<div>\n*html block*\n</div>\n\n<!-- comment -->\n\n<script>x</script>\n\nInline <b>tag</b> and <!--mc:c1-->marker<!--/mc:c1-->\n',
    '[ref]: https://example.com "T"\n\n[link][ref], [inline](a.md "t"), ![img](p.png), <https://auto.link>, www.example.com, a@b.co\n',
    '**strong** *em* ***both*** _u_ __uu__ ~~del~~ `code` ``co`de`` \\*escaped\\* line  \nbreak\n',
    'para\n# heading interrupts\npara\n- list interrupts\npara\n> quote interrupts\n\n\n\ntrailing blank lines\n\n',
    '日本語の段落です。**強調**と`コード`。\n\n見出し\n===\n',
  ];
  const anchored = Object.values(window.marked.Lexer.rules.block.gfm).filter((p) => p instanceof window.RegExp && p.sticky);
  assert.ok(anchored.length > 5, 'the patterns were replaced');
  for (const text of corpus) {
    assert.equal(JSON.stringify(window.marked.lexer(text)), JSON.stringify(plainMarked.lexer(text)), text);
    assert.equal(window.marked.parse(text), plainMarked.parse(text), text);
  }
});

test('Markdown past the drawing limit opens whole as read-only plain text with a note', async () => {
  const limit = 64 * 1024 * 1024;
  const line = '# not a heading, **not bold** [no link](x.md)\n';
  const text = line.repeat(Math.ceil(limit / line.length)).slice(0, limit);
  const { window, $, fake } = await openDocument(text);
  const viewer = $('viewer');
  const tab = window.activeTab();
  assert.equal(tab.readonly, true);
  assert.equal(viewer.querySelector('h1, strong, a'), null, 'the text is not drawn as Markdown');
  const note = viewer.querySelector('.plain-md-note');
  assert.match(note.textContent, /67,108,864 文字以上/);
  const shown = Array.from(viewer.querySelectorAll('pre.plain-md-piece'), (pre) => pre.textContent);
  assert.ok(shown.length > 1, 'the text comes in pieces');
  assert.ok(shown.slice(0, -1).every((piece) => piece.endsWith('\n')), 'pieces are cut at line ends');
  assert.equal(shown.join(''), text, 'the whole text is shown, nothing cut');
  // Neither editing nor saving can write a view that is not the document.
  await window.setEditing(true);
  assert.equal(tab.editing, false);
  await window.saveFile();
  await window.addCommentWithData('not a heading', 0);
  assert.match($('status-info').textContent, /表示専用/, 'a comment is refused before its dialog opens');
  assert.deepEqual(fake.callsOf('save_md'), []);
});

test('a newly shown tab takes its own scroll offset as soon as its body is in place', async () => {
  const gate = deferred();
  const { window, $ } = await openDocument('# Long\n\n' + 'line\n\n'.repeat(50), { globals: () => ({ mermaid: fakeMermaid([], gate) }) });
  const viewer = $('viewer');
  viewer.scrollTop = 72;
  const diagram = window.makeTab('/d/diagram.md');
  diagram.content = '# Diagram\n\n```mermaid\ngraph TD; A-->B\n```\n';
  window.ensureWorkspace();
  window.state.tabs.push(diagram);
  const shown = window.activateTab(window.state.tabs.length - 1);
  await settle();
  // The body is the new one while its diagram is still being drawn, and so is everything naming it.
  assert.equal(viewer.querySelector('h1').textContent, 'Diagram');
  assert.equal(viewer.scrollTop, 0);
  assert.equal(window.document.querySelector('#tabbar .tab.active').dataset.path, '/d/diagram.md');
  assert.match($('status-meta').textContent, new RegExp(`${diagram.content.length}文字 / ${diagram.content.split('\n').length}行`));
  gate.resolve();
  await shown;
  assert.equal(viewer.scrollTop, 0);
  assert.ok(viewer.querySelector('div.mermaid > svg.drawn'));
});

'use strict';
// The core script's shorthands over the path module and for markup that later features call.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage } = require('./helpers/page');

test('the shorthands: names, parents, Markdown names and escaping', async () => {
  const page = await loadFramePage();
  const call = (name, value) => page.run(`${name}(${JSON.stringify(value)})`);
  const rows = [
    ['basename', '/home/u/notes/a.md', 'a.md'],
    ['basename', 'E:\\Docs\\B.md', 'B.md'],
    ['parentDir', '/home/u/notes/a.md', '/home/u/notes'],
    ['parentDir', 'E:\\Docs\\B.md', 'E:\\Docs'],
    ['isMarkdownPath', '/x/Notes.MD', true],
    ['isMarkdownPath', '/x/a.markdown', true],
    ['isMarkdownPath', '/x/a.txt', true],
    ['isMarkdownPath', '/x/a.mdx', false],
    ['isMarkdownPath', '/x/md', false],
    ['escapeHtml', `<a href="x" title='y'>&amp;</a>`, '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;'],
    ['escapeHtml', null, ''],
  ];
  for (const [name, input, expected] of rows) assert.equal(call(name, input), expected, `${name}(${input})`);

  // An escaped value finds its element in a quoted attribute selector, whatever it holds.
  const odd = 'C:\\a "quoted" ]\'.md';
  const el = page.document.createElement('div');
  el.dataset.path = odd;
  page.document.body.append(el);
  assert.equal(page.document.querySelector(`[data-path="${call('cssEscape', odd)}"]`), el);
  // Without the engine's own escaping (as here), a backslash goes before every quote and backslash.
  assert.equal(call('cssEscape', 'a"b\\c'), 'a\\"b\\\\c');
});

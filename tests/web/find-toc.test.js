'use strict';
// Find in page and the table of contents, against the page's real markup.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { loadEverywhere } = require('./helpers/load-script');

test('matches are found case-insensitively, left to right, without overlap, up to a limit', () => {
  const rows = [
    { name: 'mixed case inside a word in capitals', text: 'THREADS and threads', query: 'ReAd', max: 500, offsets: [2, 14] },
    { name: 'no overlap', text: 'aaaaa', query: 'aa', max: 500, offsets: [0, 2] },
    { name: 'the limit', text: 'x'.repeat(10), query: 'x', max: 3, offsets: [0, 1, 2] },
    { name: 'empty query', text: 'abc', query: '', max: 500, offsets: [] },
    // "İ" lower-cases to two characters; offsets must still be those of the original text.
    { name: 'a letter whose lower case is longer', text: 'İstanbul istanbul', query: 'istanbul', max: 500, offsets: [9] },
  ];
  for (const [where, find] of Object.entries(loadEverywhere('findbar.js', 'TovraFind'))) {
    for (const row of rows) {
      assert.deepEqual([...find.matchOffsets(row.text, row.query, row.max)], row.offsets, `${where}: ${row.name}`);
    }
  }
});

test('the counter shows position and count, "+" at the limit, "0件" for nothing', () => {
  const { module: find } = loadEverywhere('findbar.js', 'TovraFind');
  const rows = [
    { index: -1, count: 0, query: '', text: '' },
    { index: -1, count: 0, query: 'x', text: '0件' },
    { index: 0, count: 7, query: 'x', text: '1/7' },
    { index: 499, count: 500, query: 'x', text: '500/500+' },
  ];
  for (const row of rows) assert.equal(find.counterText(row.index, row.count, row.query), row.text, JSON.stringify(row));
  assert.deepEqual([-1, 0, 5, 6].map((i) => find.wrapIndex(i, 6)), [5, 0, 5, 0]);
});

// The page's markup with the two modules started; isUiBlocked is the test's to set.
async function findPage(body) {
  const page = await loadPage(['findbar.js', 'rows-near-view.js', 'row-list.js', 'toc.js'], { globals: { isUiBlocked: () => page.blocked } });
  page.blocked = false;
  const { window, $ } = page;
  const scrolled = [];
  window.Element.prototype.scrollIntoView = function (options) { scrolled.push({ el: this, options: { ...options } }); };
  page.scrolled = scrolled;
  $('viewer').innerHTML = body;
  window.TovraFind.init();
  window.TovraTOC.init();
  page.key = (target, init) => {
    const event = new window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };
  return page;
}

test('find marks at most 500 hits, steps around both ends and leaves the body as it was', async () => {
  const page = await findPage('<p>' + 'Word word '.repeat(300) + '</p><style>.word{}</style>');
  const { window, $ } = page;
  const before = $('viewer').innerHTML;
  window.TovraFind.open('WORD');
  const marks = $('viewer').querySelectorAll('mark.find-hit');
  assert.equal(marks.length, 500);
  assert.equal($('find-count').textContent, '1/500+');
  assert.equal($('viewer').querySelector('style').textContent, '.word{}', 'style text is never marked');
  assert.ok(marks[0].classList.contains('now'));
  assert.equal(page.scrolled.at(-1).options.block, 'center');

  page.key($('find-input'), { key: 'Enter', shiftKey: true });
  assert.equal($('find-count').textContent, '500/500+', 'Shift+Enter from the first goes to the last');
  assert.ok(marks[499].classList.contains('now') && !marks[0].classList.contains('now'));
  page.key($('find-input'), { key: 'Enter', isComposing: true });
  assert.equal($('find-count').textContent, '500/500+', 'Enter that ends a conversion is the input method\'s');
  page.key($('find-input'), { key: 'Enter' });
  assert.equal($('find-count').textContent, '1/500+', 'Enter from the last goes to the first');

  page.key($('find-input'), { key: 'Escape' });
  assert.equal(window.TovraFind.isOpen(), false);
  assert.notEqual(window.document.activeElement, $('find-input'), 'the next key is not the bar\'s');
  assert.equal($('viewer').innerHTML, before);
  assert.equal($('viewer').querySelector('p').childNodes.length, 1, 'the split text is joined again');
  assert.equal($('find-count').textContent, '');
});

test('a new body is searched again while the bar is open', async () => {
  const page = await findPage('<p>alpha</p>');
  const { window, $ } = page;
  window.TovraFind.open('beta');
  assert.equal($('find-count').textContent, '0件');
  $('viewer').innerHTML = '<p>beta and Beta</p>';
  window.TovraFind.onContentRerendered();
  assert.equal($('viewer').querySelectorAll('mark.find-hit').length, 2);
  assert.equal($('find-count').textContent, '1/2');
});

test('in a code file or a CSV drawn near the view, find counts the whole file and draws the hit it goes to', async () => {
  const page = await loadPage(['rows-near-view.js', 'code-view.js', 'csv-view.js', 'filetypes.js', 'viewers.js', 'findbar.js'],
    { globals: { isUiBlocked: () => false } });
  const { window, $ } = page;
  window.TovraFind.init();
  const enter = () => $('find-input').dispatchEvent(new window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: 'Enter' }));
  const code = Array.from({ length: 5000 }, (_, i) => (i % 1000 === 999 ? `needle ${i + 1} and Needle` : `line ${i + 1}`)).join('\n');
  const csv = 'name,note\n' + Array.from({ length: 2999 }, (_, r) => `r${r + 1},${r % 700 === 699 ? 'a needle' : 'hay'}`).join('\n');
  const cases = [
    { name: 'code', draw: () => window.TovraViewers.renderCode({ path: '/d/log.txt', content: code }, $('viewer')),
      count: 10, texts: ['needle 1000 and Needle', 'needle 1000 and Needle', 'needle 2000 and Needle'], drawn: '.code-line' },
    { name: 'CSV', draw: () => window.TovraViewers.renderCsv({ path: '/d/t.csv', content: csv }, $('viewer')),
      count: 4, texts: ['a needle', 'a needle', 'a needle'], drawn: 'tbody tr' },
  ];
  for (const c of cases) {
    c.draw();
    window.TovraFind.open('needle');
    assert.equal($('find-count').textContent, '1/' + c.count, c.name);
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      const now = $('viewer').querySelectorAll('mark.find-hit.now');
      assert.equal(now.length, 1, `${c.name}: one hit is the current one`);
      seen.push(now[0].parentNode.textContent);
      enter();
    }
    assert.deepEqual(seen, c.texts, c.name);
    assert.ok($('viewer').querySelectorAll(c.drawn).length < 200, `${c.name}: only the rows near the hit are drawn`);
    window.TovraFind.close();
    assert.equal($('viewer').querySelectorAll('mark').length, 0, `${c.name}: closing the bar takes the marks away`);
  }
});

test('while editing, Enter selects the next match with the caret kept in the input', async () => {
  const page = await findPage('');
  const { window, $ } = page;
  const editor = $('editor');
  editor.classList.remove('hidden');
  editor.value = 'one Two two';
  window.TovraFind.open('two');
  assert.deepEqual([editor.selectionStart, editor.selectionEnd], [4, 7]);
  page.key($('find-input'), { key: 'Enter' });
  assert.deepEqual([editor.selectionStart, editor.selectionEnd], [8, 11]);
  assert.equal(window.document.activeElement, $('find-input'));
  assert.equal($('viewer').querySelectorAll('mark').length, 0);
  page.key($('find-input'), { key: 'Escape' });
  assert.equal(window.document.activeElement, editor);
});

test('Ctrl+F opens the bar with a short selection unless a dialog blocks it', async () => {
  const page = await findPage('<p id="p">pick me please</p>');
  const { window, $ } = page;
  $('find-input').value = 'older';
  page.blocked = true;
  assert.equal(page.key(window.document.body, { key: 'f', ctrlKey: true }).defaultPrevented, false);
  assert.equal(window.TovraFind.isOpen(), false);
  page.blocked = false;
  const range = window.document.createRange();
  range.selectNodeContents($('p').firstChild);
  range.setStart($('p').firstChild, 5);
  range.setEnd($('p').firstChild, 7);
  window.getSelection().removeAllRanges();
  window.getSelection().addRange(range);
  assert.equal(page.key(window.document.body, { key: 'F', ctrlKey: true }).defaultPrevented, true);
  assert.equal($('find-input').value, 'me');
  window.TovraFind.close();
  window.getSelection().removeAllRanges();
  page.key(window.document.body, { key: 'f', metaKey: true });
  assert.equal($('find-input').value, 'me', 'without a selection the input keeps its text');
  window.TovraFind.close();
  page.key(window.document.body, { key: 'f', ctrlKey: true, shiftKey: true });
  assert.equal(window.TovraFind.isOpen(), false, 'Ctrl+Shift+F is not find');
});

test('the table lists h1 to h4 and scrolls to one; Alt+T toggles it even behind a dialog', async () => {
  const page = await findPage('<h1>Top</h1><h2>Middle <code>x</code></h2><h5>Too deep</h5><h4>Low</h4>');
  const { window, $ } = page;
  window.TovraTOC.refresh();
  assert.equal($('toc-list').children.length, 0, 'a hidden table is not built');
  page.blocked = true;
  assert.equal(page.key(window.document.body, { key: 'T', altKey: true }).defaultPrevented, true);
  assert.equal($('toc-panel').classList.contains('hidden'), false);
  assert.ok($('btn-toc').classList.contains('active-toggle'));
  const items = [...$('toc-list').querySelectorAll('.toc-item')];
  assert.deepEqual(items.map((i) => [i.className, i.textContent, i.title]), [
    ['toc-item toc-h1', 'Top', 'Top'], ['toc-item toc-h2', 'Middle x', 'Middle x'], ['toc-item toc-h4', 'Low', 'Low'],
  ]);
  items[2].dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal(page.scrolled.at(-1).el, $('viewer').querySelector('h4'));
  assert.deepEqual(page.scrolled.at(-1).options, { behavior: 'smooth', block: 'start' });

  $('viewer').innerHTML = '<p>no headings</p>';
  window.TovraTOC.refresh();
  assert.deepEqual([...$('toc-list').querySelectorAll('.toc-item, .toc-empty')].map((i) => [i.className, i.textContent]),
    [['toc-empty', '見出しがありません']]);
  $('toc-close').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal($('toc-panel').classList.contains('hidden'), true);
  assert.equal($('btn-toc').classList.contains('active-toggle'), false);
  window.TovraTOC.toggle(true);
  window.TovraTOC.toggle(true);
  assert.equal($('toc-panel').classList.contains('hidden'), false, 'true always shows');
});

'use strict';
// The viewers drawn into the page: CSV tables within their caps, code with and without
// highlighting, the image zoom steps and the folder playlist of the audio player.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');

const SCRIPTS = [
  '../node_modules/@highlightjs/cdn-assets/highlight.min.js',
  'paths.js', 'links.js', 'filetypes.js', 'ui.js', 'theme.js', 'htmlpreview.js', 'rows-near-view.js', 'code-view.js',
  'csv-view.js', 'viewers.js',
];

const grid = (rows, cols) => Array.from({ length: rows }, (_, r) =>
  Array.from({ length: cols }, (_, c) => `r${r}c${c}`).join(',')).join('\n') + '\n';

test('a CSV shows as one table within 3,000 rows, 120 columns and the cell budget', async () => {
  const { window } = await loadPage(SCRIPTS);
  const body = window.document.createElement('article');
  const rows = [
    { name: '5,000 rows of 50 columns', text: grid(5000, 50), shape: [3000, 20],
      note: '3,000行を表示(3,000行で省略・50列中20列を表示・全体は編集モードで) · Ctrl+E で編集' },
    { name: '2 rows of 300 columns', text: grid(2, 300), shape: [2, 120],
      note: '2行を表示(300列中120列を表示・全体は編集モードで) · Ctrl+E で編集' },
    { name: '10,000 rows of 5 columns', text: grid(10000, 5), shape: [3000, 5],
      note: '3,000行を表示(3,000行で省略・全体は編集モードで) · Ctrl+E で編集' },
    { name: 'a quoted cell holding a comma, a line break and a doubled quote',
      text: 'name,note\r\nx,"a, b\nc ""d"""\r\n', cells: [['name', 'note'], ['x', 'a, b\nc "d"']],
      note: '2行を表示 · Ctrl+E で編集' },
    { name: 'a quote in the middle of a cell, no final line break', text: 'a,b"c,d"e\nlast',
      cells: [['a', 'bc,de'], ['last']] },
    { name: 'a tab-separated file', path: '/d/t.TSV', text: 'a\tb,c\n', cells: [['a', 'b,c']] },
    { name: 'a quote that never closes', text: 'a,"b\nc,d\n', cells: [['a', 'b\nc,d\n']] },
    { name: 'a byte-order mark before the header', text: '\ufeff名前,値\r\nx,1\r\n', cells: [['名前', '値'], ['x', '1']] },
    { name: 'a byte-order mark before a quoted header', text: '\ufeff"id",v\n', cells: [['id', 'v']] },
    { name: 'a byte-order mark inside a cell stays', text: 'a,\ufeffb\n', cells: [['a', '\ufeffb']] },
    { name: '100,000 columns in one row', text: ','.repeat(99999), shape: [1, 120],
      note: '1行を表示(100,000列中120列を表示・全体は編集モードで) · Ctrl+E で編集' },
    { name: 'a 4 MiB single line', text: 'x'.repeat(4 * 1024 * 1024), shape: [1, 1] },
  ];
  for (const row of rows) {
    window.TovraViewers.renderCsv({ path: row.path || '/d/data.csv', content: row.text }, body);
    const view = window.TovraViewers.windowedView(body);
    // Only the rows near the view are drawn: the header and the first screenful.
    const trs = [...body.querySelectorAll('table.csv-table tr:not(.csv-pad)')];
    const cells = trs.map((tr) => [...tr.children].map((cell) => cell.textContent));
    if (row.note) assert.equal(body.querySelector('.csv-note').textContent, row.note, row.name);
    if (row.shape) {
      assert.deepEqual([view.rowCount(), view.columnCount()], row.shape, row.name);
      assert.equal(Math.max(...cells.map((c) => c.length)), row.shape[1], row.name);
      assert.ok(trs.length === Math.min(row.shape[0], trs.length) && trs.length <= 100, `${row.name}: ${trs.length} rows drawn`);
    }
    if (row.cells) assert.deepEqual(cells, row.cells, row.name);
    assert.equal(body.querySelectorAll('thead th').length, cells[0].length, `${row.name}: the first row is the header`);
  }
});

test('a long CSV keeps its even-row shading, header and cut cells while rows come and go', async () => {
  const { window } = await loadPage(SCRIPTS);
  const body = window.document.createElement('article');
  window.document.body.append(body);
  const long = 'h1,h2\n' + Array.from({ length: 2999 }, (_, r) => `a${r + 1},${r === 1500 ? 'x'.repeat(5000) : 'b'}`).join('\n');
  window.TovraViewers.renderCsv({ path: '/d/long.csv', content: long }, body);
  const view = window.TovraViewers.windowedView(body);
  const drawnRows = () => [...body.querySelectorAll('tbody tr:not(.csv-pad)')];
  // Data row r keeps the parity of its place among the body's rows wherever the drawn rows start,
  // as the style sheet's even-row rule needs.
  for (const row of [1, 2, 1501, 2998]) {
    view.scrollToRow(row, 0);
    view.draw();
    const first = drawnRows()[0];
    const number = Number(first.firstChild.textContent.slice(1));
    assert.equal(([...first.parentNode.children].indexOf(first) + 1) % 2, number % 2, `drawn from row ${number}`);
    assert.equal(body.querySelector('thead th').textContent, 'h1');
    assert.ok(drawnRows().length < 100, 'a screenful of rows is drawn');
    if (row === 1501) {
      const cut = drawnRows().find((tr) => tr.firstChild.textContent === 'a1501');
      assert.equal(cut.children[1].textContent.length, window.TovraCsvView.CELL_MAX_CHARS);
    }
  }
});

test('code is highlighted by its language, except a large file; a cut file says so', async () => {
  const { window } = await loadPage(SCRIPTS);
  const body = window.document.createElement('article');
  const large = 'const x = 1;\n'.repeat(16000);
  const rows = [
    { name: 'a small script', tab: { path: '/d/a.js', content: 'const x = "s";\n' }, cls: 'language-javascript', lit: true },
    { name: 'a file of 200 KiB or more', tab: { path: '/d/big.js', content: large }, cls: 'language-javascript', lit: false },
    { name: 'no known language', tab: { path: '/d/notes.log', content: 'if (x) { y }' }, cls: 'language-log', lit: false },
    { name: 'a cut file', tab: { path: '/d/a.py', content: 'def f():\n  pass\n', readonly: true }, cls: 'language-python', lit: true, note: true },
  ];
  const shownText = (code) => [...code.querySelectorAll('.code-line')].map((line) => line.textContent).join('\n');
  for (const row of rows) {
    window.TovraViewers.renderCode(row.tab, body);
    const code = body.querySelector('pre.code-view > code');
    assert.ok(code.classList.contains(row.cls), row.name);
    // A long file has its first screenful of lines drawn, the rest stands as space.
    const shown = shownText(code);
    assert.ok(row.tab.content.startsWith(shown) && shown.length > 0, row.name);
    if (row.tab.content.length < 1000) assert.equal(shown, row.tab.content, row.name);
    else assert.ok(code.querySelectorAll('.code-line').length < 200, row.name);
    assert.equal(code.querySelectorAll('span').length > 0, row.lit, row.name);
    const note = body.firstElementChild.classList.contains('trunc-note') ? body.firstElementChild.textContent : null;
    assert.equal(note, row.note ? 'サイズが大きいため先頭のみ表示しています(編集不可)' : null, row.name);
  }
});

test('the zoom buttons step from 100 % when fitted, the wheel from the fitted factor', async () => {
  const { window } = await loadPage(SCRIPTS);
  const zoom = window.TovraViewers.imageZoom;
  const fitted = zoom.fittedFactor(800, 600, 3200, 1200);
  assert.equal(fitted, 0.25);
  assert.equal(zoom.fittedFactor(800, 600, 100, 50), 1, 'a small picture is never enlarged to fit');
  const rows = [
    ['＋ when fitted', zoom.zoomIn(0), 1.25],
    ['－ when fitted', zoom.zoomOut(0), 0.8],
    ['＋ from 200 %', zoom.zoomIn(2), 2.5],
    ['＋ stops at 800 %', zoom.zoomIn(7), 8],
    ['－ stops at 5 %', zoom.zoomOut(0.06), 0.05],
    ['wheel up when fitted', zoom.wheel(0, fitted, -100), 0.275],
    ['wheel down when fitted', zoom.wheel(0, fitted, 100), 0.225],
    ['wheel down from 150 %', zoom.wheel(1.5, fitted, 3), 1.35],
    ['wheel up stops at 800 %', zoom.wheel(7.9, fitted, -1), 8],
  ];
  for (const [name, got, want] of rows) assert.ok(Math.abs(got - want) < 1e-9, `${name}: ${got}`);
});

test('the playlist is the folder\'s music by name ignoring case, and the buttons wrap around', async () => {
  const listing = ['b.mp3', 'C.flac', 'a.ogg', 'notes.md', 'A2.wav', 'sub.mp3'].map((name) => ({
    name, path: '/music #1/' + name, is_dir: name === 'sub.mp3',
  }));
  const page = await loadPage(SCRIPTS, { commands: { list_dir: listing } });
  const { window } = page;
  const tab = { uid: 't-1', path: '/music #1/b.mp3', kind: 'audio' };
  window.TovraViewers.show(tab);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const tracks = () => [...window.document.querySelectorAll('.audio-track')].map((row) => row.textContent);
  assert.deepEqual(page.fake.callsOf('list_dir'), [{ path: '/music #1' }]);
  assert.deepEqual(tracks(), ['a.ogg', 'A2.wav', '▶ b.mp3', 'C.flac']);
  const audio = window.document.querySelector('.media-audio audio');
  assert.equal(audio.dataset.path, tab.path);
  const press = (label) => [...window.document.querySelectorAll('.audio-controls button')]
    .find((b) => b.textContent === label).click();
  press('次の曲 ⏭');
  press('次の曲 ⏭');
  assert.equal(audio.dataset.path, '/music #1/a.ogg', 'next after the last is the first');
  press('⏮ 前の曲');
  assert.equal(audio.dataset.path, '/music #1/C.flac', 'previous before the first is the last');
  assert.equal(window.document.querySelector('.audio-title').textContent, 'C.flac');
  assert.deepEqual(tracks(), ['a.ogg', 'A2.wav', 'b.mp3', '▶ C.flac']);
});

test('highlighting piece by piece, each ending at the language\'s top level, colours every line as the whole file does', () => {
  const hljs = require('@highlightjs/cdn-assets/highlight.js');
  const { lineStarts, htmlLines, createHighlighter } = require('../../src/code-view.js');
  const repeat = (unit, chars) => unit.repeat(Math.ceil(chars / unit.length));
  // Comments, strings and blocks that run over many lines cross the pieces' first cuts.
  const rows = [
    { name: 'script with comments and template strings over lines', language: 'javascript',
      text: repeat('/* a\n comment */ function f(a) {\n  return `x\n${a}`;\n}\n', 12000) },
    { name: 'Python with CRLF and doc strings', language: 'python',
      text: repeat('def f(a):\r\n    """doc\r\n    string"""\r\n    return a  # note\r\n\r\n', 12000) },
    { name: 'markup with a script inside', language: 'xml',
      text: repeat('<div class="a">\n<script>\nvar x = 1;\n</script>\n<!-- c\n -->\n</div>\n', 12000) },
    { name: 'a comment that never closes', language: 'css', text: 'a { color: red; }\n/* open\n' + repeat('b {}\n', 6000) },
  ];
  for (const row of rows) {
    const starts = lineStarts(row.text);
    const whole = htmlLines(hljs.highlight(row.text.replace(/\r(?=\n|$)/g, ''), { language: row.language, ignoreIllegals: true }).value);
    const pieces = createHighlighter(hljs, row.language, row.text, starts);
    let steps = 0;
    while (pieces.done < starts.length && pieces.step()) steps += 1;
    assert.ok(row.name.startsWith('a comment') ? steps === 1 : steps > 5, `${row.name}: ${steps} pieces`);
    const differing = whole.filter((html, i) => pieces.lineHtml(i) !== html).length;
    assert.equal(differing, 0, row.name);
  }
});

test('going to a line brings the row that holds it, also after cells over several lines; past the shown rows the last', async () => {
  const { window } = await loadPage(SCRIPTS);
  const body = window.document.createElement('article');
  window.document.body.append(body);
  // Row r (from 1) starts on line 1 + r + 2 * (rows before it holding a three-line cell).
  const rows = ['id,note'];
  for (let r = 1; r < 3500; r += 1) rows.push(r % 10 === 0 ? `${r},"a\nb\nc"` : `${r},x`);
  window.TovraViewers.renderCsv({ path: '/d/t.csv', content: rows.join('\r\n') }, body);
  const view = window.TovraViewers.windowedView(body);
  const cases = [
    { name: 'the first data row', line: 2, row: 1 },
    { name: 'inside a three-line cell', line: 1 + 10 + 2, row: 10 },
    { name: 'row 2,500', line: 1 + 2500 + 2 * 249, row: 2500 },
    { name: 'a line past the 3,000 rows shown', line: 1 + 3200 + 2 * 319, row: 2999 },
  ];
  for (const c of cases) {
    const seen = [];
    view.scrollToRow = (row, above) => seen.push([row, above]);
    assert.equal(window.TovraViewers.revealLine(body, c.line, 3), true, c.name);
    assert.deepEqual(seen, [[c.row, 3]], c.name);
  }
  assert.equal(window.TovraViewers.revealLine(window.document.createElement('div'), 5, 3), false, 'a body without a view');
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, key } = require('./helpers/page');
const { rejectWith } = require('./helpers/fake-invoke');
const { CORE_SCRIPTS } = require('./helpers/load-script');
const { inertModule } = require('./helpers/stand-ins');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const HITS = {
  hits: [
    { path: '/r/a.md', line: 3, text: 'the Plan' },
    { path: '/r/log/run.log', line: 40, text: '<img src=x onerror=alert(1)> plan' },
    { path: '/r/a.md', line: 9, text: 'plan b' },
    { path: '/r/data.bin', line: 1, text: 'plan' },
  ],
  truncated: true,
  files_scanned: 12345,
};

async function searchPage({ answer = HITS, findCalls = [], lineCalls = [] } = {}) {
  const page = await loadFramePage({
    scripts: ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'search.js', 'toolbar.js', ...CORE_SCRIPTS],
    table: { list_dir: [], search_in_files: answer },
    globals: {
      TovraFind: { init() {}, open: (q) => findCalls.push(q) },
      // Where the line lands in the drawn view is the viewers' own (their tests and the end-to-end ones).
      TovraViewers: inertModule({ revealLine: (body, line, above) => lineCalls.push([body.id, line, above]) }),
    },
  });
  page.$ = (id) => page.document.getElementById(id);
  page.findCalls = findCalls;
  page.lineCalls = lineCalls;
  return page;
}

test('the pane: shown for a root only, the tree and sort row hidden meanwhile', async () => {
  const page = await searchPage();
  const { window } = page;
  const sortRow = page.document.querySelector('.sidebar-sort');
  page.$('btn-search-pane').click();
  assert.equal(page.$('toasts').textContent, '先にフォルダを開いてください(Ctrl+B)');
  assert.ok(page.$('search-panel').classList.contains('hidden'));

  await window.setRoot('/r');
  window.setSidebarVisible(false);
  const event = key(window, window.document.body, { key: 'F', ctrlKey: true, shiftKey: true });
  assert.equal(event.defaultPrevented, true);
  assert.equal(window.sidebarVisible(), true);
  assert.ok(!page.$('search-panel').classList.contains('hidden'));
  assert.ok(page.$('tree').classList.contains('hidden'));
  assert.ok(sortRow.classList.contains('hidden'));
  assert.ok(page.$('btn-search-pane').classList.contains('active-toggle'));
  assert.equal(window.document.activeElement, page.$('gs-input'));

  key(window, page.$('gs-input'), { key: 'Escape' });
  assert.ok(page.$('search-panel').classList.contains('hidden'));
  assert.ok(!page.$('tree').classList.contains('hidden'));
  assert.ok(!sortRow.classList.contains('hidden'));
  assert.equal(window.document.activeElement, page.$('tree'));

  // With the date view on, the sort row stays hidden when the tree comes back.
  window.TovraDateView = { isActive: () => true };
  window.TovraSearch.showPane('search');
  page.$('gs-close').click();
  assert.ok(sortRow.classList.contains('hidden'));
});

test('results: the count line, hits grouped by file in first-met order, text kept as text', async () => {
  const page = await searchPage();
  const { window } = page;
  await window.setRoot('/r');
  window.TovraSearch.openSearch();
  page.$('gs-input').value = 'plan';
  page.$('gs-case').checked = true;
  key(window, page.$('gs-input'), { key: 'Enter' });
  await settle();
  assert.deepEqual(page.fake.callsOf('search_in_files'), [{ root: '/r', query: 'plan', caseSensitive: true, mdOnly: false }]);
  assert.equal(page.$('gs-status').textContent, '4件(上限で打ち切り) · 12,345ファイル走査');
  const headers = [...page.$('gs-results').querySelectorAll('.gs-file')];
  assert.deepEqual(headers.map((h) => [h.textContent, h.title]), [
    ['📄 a.md (2)', '/r/a.md'], ['📝 run.log (1)', '/r/log/run.log'], ['📎 data.bin (1)', '/r/data.bin'],
  ]);
  const hits = [...page.$('gs-results').querySelectorAll('.gs-hit')];
  assert.deepEqual(hits.map((h) => [h.querySelector('.gs-line').textContent, h.title]),
    [['3', '/r/a.md:3'], ['9', '/r/a.md:9'], ['40', '/r/log/run.log:40'], ['1', '/r/data.bin:1']]);
  assert.equal(page.$('gs-results').querySelector('img'), null);

  headers[0].click();
  assert.notEqual(hits[0].closest('.hidden'), null, 'a header folds its rows');
  assert.equal(hits[2].closest('.hidden'), null, 'only its own rows');
  headers[0].click();
  assert.equal(hits[0].closest('.hidden'), null);
});

test('a blank query is not sent; a second search waits for the first; a failure is told', async () => {
  let release;
  const page = await searchPage({ answer: () => new Promise((resolve) => { release = resolve; }) });
  const { window } = page;
  await window.setRoot('/r');
  page.$('gs-input').value = '   ';
  page.$('gs-run').click();
  assert.equal(page.fake.callsOf('search_in_files').length, 0);

  page.$('gs-input').value = 'x';
  page.$('gs-run').click();
  await settle();
  assert.equal(page.$('gs-status').textContent, '検索中…');
  page.$('gs-run').click();
  await settle();
  assert.equal(page.fake.callsOf('search_in_files').length, 1);
  release({ hits: [], truncated: false, files_scanned: 3 });
  await settle();
  assert.equal(page.$('gs-status').textContent, '0件 · 3ファイル走査');

  const failing = await searchPage({ answer: rejectWith('boom') });
  await failing.window.setRoot('/r');
  failing.$('gs-input').value = 'x';
  failing.$('gs-run').click();
  await settle();
  assert.equal(failing.$('gs-status').textContent, '検索に失敗しました: boom');
  // The failed search ended: the next one is sent.
  failing.$('gs-run').click();
  await settle();
  assert.equal(failing.fake.callsOf('search_in_files').length, 2);
});

test('opening a hit: text kinds scroll near the line, Markdown opens the find bar, others open outside', async () => {
  const page = await searchPage();
  const { window } = page;
  const opened = [];
  const contents = { '/r/log/run.log': 'line\n'.repeat(99), '/r/a.md': '# a\n' };
  window.openExternal = (path) => opened.push('external ' + path);
  window.loadFile = async (path, options) => {
    opened.push(`load ${path} ${options.newTab}`);
    const ws = window.ensureWorkspace();
    const tab = window.makeTab(path);
    tab.content = contents[path];
    ws.tabs.push(tab);
    window.state.active = ws.tabs.length - 1;
  };
  await window.setRoot('/r');
  page.$('gs-input').value = 'plan';
  page.$('gs-run').click();
  await settle();
  const hit = (title) => [...page.$('gs-results').querySelectorAll('.gs-hit')].find((h) => h.title === title);

  hit('/r/log/run.log:40').click();
  await settle();
  // The shown file's line 40, with three lines above it.
  assert.deepEqual(page.lineCalls, [['viewer', 40, 3]]);
  hit('/r/a.md:9').click();
  await settle();
  assert.deepEqual(page.findCalls, ['plan']);
  hit('/r/data.bin:1').click();
  await settle();
  assert.deepEqual(opened, ['load /r/log/run.log true', 'load /r/a.md true', 'external /r/data.bin']);
});

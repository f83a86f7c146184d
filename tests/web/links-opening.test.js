'use strict';
// Links in the rendered body: where each kind of target goes, that the page never follows one
// itself, and the explorer button.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { rejectWith } = require('./helpers/fake-invoke');
const { CORE_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = ['sanitize.js', 'paths.js', 'links.js', 'filetypes.js', ...CORE_SCRIPTS];

test('a link target is routed by its kind', async () => {
  const { window } = await loadPage(SCRIPTS);
  const rows = [
    { name: 'nothing', href: '', route: { action: 'none' } },
    { name: 'an anchor', href: '#intro', route: { action: 'anchor', id: 'intro' } },
    { name: 'an encoded Japanese anchor', href: '#%E8%A6%8B%E5%87%BA%E3%81%97', route: { action: 'anchor', id: '見出し' } },
    { name: 'an anchor with a literal %', href: '#100%', route: { action: 'anchor', id: '100%' } },
    { name: 'a web link in capitals, as written', href: 'HTTPS://Example.com/a b', route: { action: 'url', url: 'HTTPS://Example.com/a b' } },
    { name: 'a mail link', href: 'mailto:someone@example.com', route: { action: 'url', url: 'mailto:someone@example.com' } },
    { name: 'a javascript: target', href: 'javascript:alert(1)', route: { action: 'none' } },
    { name: 'a data: target', href: 'data:text/html,<b>x</b>', route: { action: 'none' } },
    { name: 'another scheme', href: 'ftp://example.com/x.md', route: { action: 'none' } },
    { name: 'a relative Markdown file', href: 'notes.md', route: { action: 'open', path: '/docs/notes.md' } },
    { name: 'a fragment is dropped', href: 'sub/a%20b.md#part-2', route: { action: 'open', path: '/docs/sub/a b.md' } },
    { name: 'a literal % that is no escape', href: '100%.md', route: { action: 'open', path: '/docs/100%.md' } },
    { name: 'a parent folder', href: '../other/pic.png', route: { action: 'open', path: '/other/pic.png' } },
    { name: 'a file URL', href: 'file:///tmp/x.md', route: { action: 'open', path: '/tmp/x.md' } },
    { name: 'an office document', href: 'report.docx', route: { action: 'external', path: '/docs/report.docx' } },
    { name: 'a program (the native side refuses it)', href: 'setup.exe', route: { action: 'external', path: '/docs/setup.exe' } },
  ];
  for (const row of rows) {
    assert.deepEqual({ ...window.linkRoute(row.href, '/docs') }, row.route, row.name);
  }
});

// A page with a Markdown tab in /docs whose body holds `html`; loadFile and openExternal are
// recorded instead of run.
async function pageWithBody(html, commands = {}) {
  const page = await loadPage(SCRIPTS, { commands });
  const { window } = page;
  const scrolled = [];
  window.Element.prototype.scrollIntoView = function (options) { scrolled.push({ id: this.id, options: { ...options } }); };
  const loads = [];
  const externals = [];
  window.loadFile = async (path, options) => { loads.push({ path, options: { ...options } }); };
  window.openExternal = async (path) => { externals.push(path); };
  const ws = window.ensureWorkspace();
  ws.tabs.push(window.makeTab('/docs/now.md'));
  ws.active = 0;
  window.viewer.innerHTML = html;
  return { ...page, scrolled, loads, externals };
}

// Clicks the element and lets the routed action's promises settle.
async function click(window, element, init = {}, type = 'click') {
  const event = new window.MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  element.dispatchEvent(event);
  await new Promise((resolve) => setImmediate(resolve));
  return event;
}

test('every link click stays on the page and goes where its kind belongs', async () => {
  const page = await pageWithBody(`
    <p><a id="web" href="https://example.com/" target="_blank"><b id="inner">site</b></a>
       <a id="mail" href="mailto:a@example.com">mail</a>
       <a id="js" href="javascript:window.__ran=1">js</a>
       <a id="md" href="sub/other.md#frag">md</a>
       <a id="doc" href="report.docx">doc</a>
       <a id="no-href">no target</a>
       <span id="plain">text</span></p>
    <svg><a id="svg" href="#"></a></svg>`,
  { open_url: null });
  const { window, $, fake } = page;
  $('svg').removeAttribute('href');
  $('svg').setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', 'https://diagram.example/');

  for (const id of ['inner', 'mail', 'js', 'md', 'doc', 'no-href', 'svg']) {
    const event = await click(window, $(id));
    assert.equal(event.defaultPrevented, true, `${id}: the web view would have followed it`);
  }
  assert.equal((await click(window, $('plain'))).defaultPrevented, false, 'a click outside links is left alone');
  assert.deepEqual(fake.callsOf('open_url'), [
    { url: 'https://example.com/' }, { url: 'mailto:a@example.com' }, { url: 'https://diagram.example/' },
  ]);
  assert.deepEqual(page.loads, [{ path: '/docs/sub/other.md', options: { newTab: true } }]);
  assert.deepEqual(page.externals, ['/docs/report.docx']);
  assert.equal(window.__ran, undefined);

  await click(window, $('md'), { ctrlKey: true });
  await click(window, $('md'), { metaKey: true });
  assert.deepEqual(page.loads.slice(1).map((l) => l.options), [{ newWindow: true }, { newWindow: true }]);

  // A middle click is a Ctrl+click; another button's click is left to the context menu.
  assert.equal((await click(window, $('md'), { button: 1 }, 'auxclick')).defaultPrevented, true);
  assert.equal((await click(window, $('md'), { button: 2 }, 'auxclick')).defaultPrevented, false);
  assert.deepEqual(page.loads.slice(3).map((l) => l.options), [{ newWindow: true }]);
});

test('a plain xlink:href attribute written in the HTML is not a link target', async () => {
  const page = await pageWithBody('<a id="fake" xlink:href="https://example.com/">x</a>', { open_url: null });
  assert.equal((await click(page.window, page.$('fake'))).defaultPrevented, true);
  assert.deepEqual(page.fake.callsOf('open_url'), []);
});

test('an anchor opens the closed details around its target and scrolls to it', async () => {
  const page = await pageWithBody(`
    <a id="to-inside" href="#%E4%B8%AD">go</a> <a id="to-nowhere" href="#missing">none</a>
    <details id="outer"><summary>s</summary><details id="inner"><p id="中">here</p></details></details>`);
  await click(page.window, page.$('to-inside'));
  assert.equal(page.$('outer').open, true);
  assert.equal(page.$('inner').open, true);
  assert.deepEqual(page.scrolled, [{ id: '中', options: { behavior: 'smooth' } }]);
  await click(page.window, page.$('to-nowhere'));
  assert.equal(page.scrolled.length, 1, 'a missing id does nothing');
});

test('an anchor reaches the id the document gave, never one of the program\'s own elements', async () => {
  // The sanitiser gives every id of a document its prefix: "status-info" there is "user-content-status-info".
  const page = await pageWithBody(`
    <a id="to-doc" href="#status-info">doc</a> <a id="to-old" href="#old">old</a> <a id="to-own" href="#toc-list">own</a>
    <h2 id="user-content-status-info">Status</h2><a name="user-content-old"></a>`);
  await click(page.window, page.$('to-doc'));
  await click(page.window, page.$('to-old'));
  await click(page.window, page.$('to-own'));
  assert.deepEqual(page.scrolled.map((s) => s.id), ['user-content-status-info', '']);
});

test('a refused or failed web link is reported in the status line', async () => {
  const page = await pageWithBody('<a id="bad" href="http:/example.com">x</a>', { open_url: rejectWith('URLの形式が不正です') });
  await click(page.window, page.$('bad'));
  assert.equal(page.$('status-info').textContent, 'リンクを開けませんでした: URLの形式が不正です');
});

test('the explorer button shows the active file, else the root, else asks for one', async () => {
  const rows = [
    { name: 'nothing open', setup: () => {}, calls: [], messages: ['先にファイルかフォルダを開いてください。'] },
    { name: 'only a root', setup: (w) => { w.ensureWorkspace().rootDir = '/docs'; }, calls: [{ path: '/docs' }], messages: [] },
    {
      name: 'an active tab',
      setup: (w) => { const ws = w.ensureWorkspace(); ws.rootDir = '/docs'; ws.tabs.push(w.makeTab('/docs/a.md')); ws.active = 0; },
      calls: [{ path: '/docs/a.md' }],
      messages: [],
    },
    {
      name: 'a failure',
      setup: (w) => { w.ensureWorkspace().rootDir = '/gone'; },
      answer: rejectWith('対象のファイルまたはフォルダが見つかりません。'),
      calls: [{ path: '/gone' }],
      messages: ['保存場所を表示できませんでした:\n対象のファイルまたはフォルダが見つかりません。'],
    },
  ];
  for (const row of rows) {
    const { window, fake, messages } = await loadPage(SCRIPTS, { commands: { open_in_explorer: row.answer || null } });
    row.setup(window);
    await window.revealInExplorer();
    assert.deepEqual(fake.callsOf('open_in_explorer'), row.calls, row.name);
    assert.deepEqual(messages, row.messages, row.name);
  }
});

'use strict';
// An HTML file shown as a preview: its scripts and refresh do not run, its relative picture shows,
// and its links are routed by the page: another file opens in a tab scrolled to the fragment, a
// web link reaches the default browser, a script link is refused; the window stays on its page.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PAGE_URL, missingBinary, openProgram } = require('./lib/program');
const { waitFor, sleep } = require('./lib/wait');
const { installFakeBrowser } = require('./lib/fake-browser');

const skip = missingBinary();
const FOLDER = 'web #1 %';
const filler = (word) => Array.from({ length: 80 }, (_, i) => `<p>${word} ${i}</p>`).join('');
const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<meta http-equiv="refresh" content="0;url=other.html">
<script>document.documentElement.dataset.ran = 'yes';</script>
<script src="ran.js"></script></head>
<body><h1 id="top">見出し</h1><img id="pic" src="picture.png">
<p><a id="to-other" href="other.html#part">別のページ</a> <a id="script" href="javascript:document.title='x'">スクリプト</a>
<a id="web" href="https://example.com/ページ?x=1" target="_blank">外のサイト</a></p>${filler('段落')}</body></html>`;
const OTHER = `<!doctype html><html><body><h1>別のページ</h1>${filler('前置き')}<h2 id="part">ここ</h2>${filler('後')}</body></html>`;

let program;
let record;
before(async () => {
  if (skip) return;
  program = await openProgram({
    fixtures: ['picture.png'],
    setup: (testEnv) => {
      record = installFakeBrowser(testEnv);
      const folder = path.join(testEnv.docs, FOLDER);
      fs.mkdirSync(folder);
      fs.renameSync(testEnv.doc('picture.png'), path.join(folder, 'picture.png'));
      fs.writeFileSync(path.join(folder, 'ran.js'), "document.documentElement.dataset.ranFile = 'yes';");
      fs.writeFileSync(path.join(folder, 'page.html'), PAGE);
      fs.writeFileSync(path.join(folder, 'other.html'), OTHER);
      return [path.join(folder, 'page.html')];
    },
  });
});
after(async () => { if (program) await program.close(); });

// The active tab's preview document, once its file is in the frame.
const PREVIEW = `
  const tab = activeTab();
  const frame = tab && document.querySelector('#mediaview .media-wrap[data-uid="' + tab.uid + '"] iframe.html-frame');
  const doc = frame && frame.contentDocument;
  if (!doc || !doc.documentElement.hasAttribute('data-tovra-preview') || doc.readyState !== 'complete') return null;`;

async function previewOf(session, name) {
  return waitFor(() => session.execute(`${PREVIEW}
    return tab.path.endsWith(arguments[0]) && {
      revision: doc.documentElement.getAttribute('data-tovra-preview'),
      ran: doc.documentElement.dataset.ran || doc.documentElement.dataset.ranFile || null,
      picture: doc.getElementById('pic') ? doc.getElementById('pic').naturalWidth : null,
      scrollY: frame.contentWindow.scrollY,
      partTop: doc.getElementById('part') ? Math.round(doc.getElementById('part').getBoundingClientRect().top) : null,
    };`, [name]), { what: `the preview of ${name}`, timeout: 15000 });
}

// A user's click on an element of the active preview, at its place on the screen.
async function clickInPreview(session, id) {
  const point = await session.execute(`${PREVIEW}
    const link = doc.getElementById(arguments[0]);
    link.scrollIntoView({ block: 'center' });
    const outer = frame.getBoundingClientRect();
    const inner = link.getBoundingClientRect();
    return { x: outer.left + inner.left + inner.width / 2, y: outer.top + inner.top + inner.height / 2 };`, [id]);
  await session.clickAt(point.x, point.y);
}

const lastToast = (session) => session.execute(
  "const t = [...document.querySelectorAll('#toasts .toast')]; return t.length ? t[t.length - 1].textContent : null");

test('a preview runs no script and no refresh, and shows its relative picture', { skip }, async () => {
  const { session } = program;
  const first = await previewOf(session, 'page.html');
  await sleep(1500);
  const later = await previewOf(session, 'page.html');
  assert.deepEqual(later, { ...first, scrollY: later.scrollY });
  assert.equal(first.ran, null);
  assert.equal(first.picture, 24);
  assert.equal(await session.url(), PAGE_URL);
});

test('a link to another HTML file with a fragment opens it in a tab scrolled there', { skip }, async () => {
  const { session } = program;
  await previewOf(session, 'page.html');
  await clickInPreview(session, 'to-other');
  const other = await waitFor(async () => {
    const seen = await previewOf(session, 'other.html');
    return seen.scrollY > 0 && seen;
  }, { what: 'the other file scrolled to its fragment' });
  assert.ok(Math.abs(other.partTop) <= 2, `the fragment is at the top (${other.partTop})`);
  assert.equal(await session.execute("return document.querySelectorAll('.tab').length"), 2);
  assert.equal(await session.url(), PAGE_URL);
});

test('a web link reaches the browser and a script link is refused', { skip }, async () => {
  const { session } = program;
  await session.execute("document.querySelectorAll('.tab')[0].click()");
  await previewOf(session, 'page.html');
  await clickInPreview(session, 'script');
  const refused = await waitFor(() => lastToast(session), { what: 'the refusal' });
  assert.equal(refused, 'リンクを開けませんでした: この形式のリンクはプレビューから開けません');

  await clickInPreview(session, 'web');
  const opened = await waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8'),
    { what: 'the fake browser to be started', timeout: 10000 });
  assert.equal(opened.trim(), new URL('https://example.com/ページ?x=1').href);
  assert.equal(await session.url(), PAGE_URL);
  assert.equal((await previewOf(session, 'page.html')).ran, null);
});

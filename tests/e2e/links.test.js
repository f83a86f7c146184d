'use strict';
// Links in a rendered document: a web link reaches the desktop's default browser (here a fake
// one, declared in the test's own XDG folders, that writes down the address it was given) while
// the window stays on its page; a link to another document opens it in a tab.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PAGE_URL, missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { installFakeBrowser } = require('./lib/fake-browser');

const skip = missingBinary();
const WEB_LINK = 'https://example.com/資料?q=1&r=2#part';

const filler = Array.from({ length: 60 }, (_, i) => `段落 ${i + 1}。`).join('\n\n');
const DOCUMENT = `# リンクの資料\n\n${filler}\n\n[外のサイト](${WEB_LINK}) と [別の資料](other%20doc.md) と [ランチャー](launch.desktop)\n\n${filler}\n`;

let program;
let record;
let ranMarker;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      record = installFakeBrowser(testEnv);
      testEnv.writeDoc('other doc.md', '# 別の資料\n');
      ranMarker = path.join(testEnv.root, 'launcher-ran');
      testEnv.writeDoc('launch.desktop',
        `[Desktop Entry]\nType=Application\nName=x\nExec=/bin/touch ${ranMarker}\n`);
      return [testEnv.writeDoc('links.md', DOCUMENT)];
    },
  });
  await waitFor(() => program.session.execute("return document.querySelector('#viewer h1')?.textContent"),
    { what: 'the document rendered', timeout: 15000 });
});
after(async () => { if (program) await program.close(); });

// Scrolls the link to the middle of the body and gives its element and the body's scroll offset.
async function linkInView(session, text) {
  const top = await session.execute(
    `const link = [...document.querySelectorAll('#viewer a')].find((a) => a.textContent === arguments[0]);
     link.scrollIntoView({ block: 'center' });
     return document.getElementById('viewer').scrollTop;`, [text]);
  const links = await session.execute(
    "return [...document.querySelectorAll('#viewer a')].map((a) => a.textContent)");
  const element = await session.findElement(`#viewer p a:nth-of-type(${links.indexOf(text) + 1})`);
  return { element, top };
}

test('a web link reaches the default browser and the window stays where it is', { skip }, async () => {
  const { session } = program;
  const { element, top } = await linkInView(session, '外のサイト');
  assert.ok(top > 0, 'the link should sit below the first screen');
  await session.click(element);
  const opened = await waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8'),
    { what: 'the fake browser to be started', timeout: 10000 });
  // The Markdown parser writes the address percent-encoded; the browser gets the link as the body has it.
  const href = await session.execute("return document.querySelector('#viewer a[href^=\"https:\"]').getAttribute('href')");
  assert.equal(href, encodeURI(WEB_LINK));
  assert.equal(opened.trim(), href);
  assert.equal(await session.url(), PAGE_URL);
  const after = await session.execute(
    "return { h1: document.querySelector('#viewer h1').textContent, top: document.getElementById('viewer').scrollTop }");
  assert.deepEqual(after, { h1: 'リンクの資料', top });
});

test('a link to a desktop entry is refused, and nothing runs', { skip }, async () => {
  const { session } = program;
  const { element } = await linkInView(session, 'ランチャー');
  await session.click(element);
  const status = await waitFor(() => session.execute(
    "const s = document.getElementById('status-info').textContent; return s.startsWith('既定アプリで') && s"),
  { what: 'the refusal in the status line' });
  assert.equal(status,
    '既定アプリで開けませんでした: プログラム・スクリプト・デスクトップエントリは安全のため開けません。保存場所を表示して確認してください。');
  assert.equal(fs.existsSync(ranMarker), false);
  assert.equal(await session.url(), PAGE_URL);
});

test('a link to another document opens it in a new tab', { skip }, async () => {
  const { session } = program;
  const { element } = await linkInView(session, '別の資料');
  await session.click(element);
  const opened = await waitFor(() => session.execute(
    `const h1 = document.querySelector('#viewer h1');
     return h1 && h1.textContent === '別の資料' && document.querySelectorAll('.tab').length`),
  { what: 'the linked document in a tab' });
  assert.equal(opened, 2);
  assert.equal(await session.url(), PAGE_URL);
});

'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');

// The dialog's markup with the module, over a shell whose raw calls are recorded.
async function openAttach({ clipboardImage = null, failAt = -1 } = {}) {
  const raw = [];
  let urls = 0;
  const revoked = [];
  const page = await loadPage(['paths.js', 'comment-attach.js'], {
    globals: (window) => ({
      clipboardReadImage: async () => clipboardImage,
      URL: Object.assign(window.URL, {
        createObjectURL: () => 'blob:preview-' + ++urls,
        revokeObjectURL: (url) => revoked.push(url),
      }),
    }),
  });
  const { window } = page;
  window.tovraShell.invoke = async (command, args, options) => {
    raw.push({ command, bytes: Array.from(options.rawBody), headers: options.headers });
    if (raw.length - 1 === failAt) throw 'ディスクがいっぱいです';
    return 'doc_コメント画像/img-' + raw.length + '.' + options.headers['x-ext'];
  };
  window.TovraAttach.bind();
  return { ...page, attach: window.TovraAttach, raw, revoked };
}

function imageItem(type, bytes, size = bytes.length) {
  const blob = { size, arrayBuffer: async () => Uint8Array.from(bytes).buffer };
  return { kind: 'file', type, getAsFile: () => blob };
}

// Dispatches a paste on the dialog box; answers whether the default paste was stopped.
function paste(page, { text = '', items = [] } = {}) {
  const event = new page.window.Event('paste', { bubbles: true, cancelable: true });
  event.clipboardData = { getData: (type) => (type === 'text/plain' ? text : ''), items };
  page.$('modal').dispatchEvent(event);
  return event.defaultPrevented;
}

const labels = (page) => [...page.$('modal-attach-list').querySelectorAll('.attach-label')].map((l) => l.textContent);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const plain = (value) => JSON.parse(JSON.stringify(value));

test('a paste session keeps images in memory until commit, then saves them in paste order', async () => {
  const page = await openAttach();
  const { attach } = page;
  assert.ok(page.$('modal-attach').classList.contains('hidden'), 'no area without a session');
  attach.begin({ existing: ['doc_コメント画像/old.png', '', 7], baseDir: '/docs' });
  assert.ok(!page.$('modal-attach').classList.contains('hidden'));
  assert.deepEqual(labels(page), ['old.png'], 'only non-empty paths are kept');

  assert.equal(paste(page, { text: 'A1\tB1', items: [imageItem('image/png', [1])] }), false, 'text with a picture pastes the text');
  assert.equal(paste(page, { items: [imageItem('image/bmp', [9])] }), false, 'no accepted type: the default paste');
  assert.equal(paste(page, { items: [imageItem('image/png', [1, 2]), imageItem('image/tiff', [3]), imageItem('image/jpeg', [4])] }), true);
  assert.deepEqual(labels(page), ['old.png', '貼り付けた画像 1', '貼り付けた画像 2']);
  assert.equal(page.raw.length, 0, 'nothing is written before the dialog is confirmed');

  paste(page, { items: [imageItem('image/gif', [5], 20 * 1024 * 1024 + 1)] });
  assert.equal(page.$('modal-attach-msg').textContent, '20MB を超える画像は貼り付けられません');
  assert.equal(labels(page).length, 3);

  // Removing the old image only drops it from the comment; removing a pasted one frees its preview.
  page.$('modal-attach-list').querySelector('.attach-remove[aria-label="old.png を外す"]').click();
  page.$('modal-attach-list').querySelector('.attach-remove[aria-label="貼り付けた画像 1 を外す"]').click();
  assert.deepEqual(labels(page), ['貼り付けた画像 1']);
  assert.deepEqual(page.revoked, ['blob:preview-1']);

  const saved = await attach.commit('/docs/資料 1.md');
  assert.deepEqual(plain(saved), ['doc_コメント画像/img-1.jpg']);
  assert.deepEqual(plain(page.raw), [{
    command: 'save_comment_image', bytes: [4], headers: { 'x-md-path': '%2Fdocs%2F%E8%B3%87%E6%96%99%201.md', 'x-ext': 'jpg' },
  }]);
});

test('twenty images at most, existing ones counted; a failed save rejects the commit', async () => {
  const page = await openAttach({ failAt: 1 });
  const { attach } = page;
  const existing = Array.from({ length: 18 }, (_, i) => 'f/' + i + '.png');
  attach.begin({ existing, baseDir: '/d' });
  paste(page, { items: [1, 2, 3].map((b) => imageItem('image/png', [b])) });
  assert.equal(page.$('modal-attach-msg').textContent, '画像は 20 枚までです');
  assert.equal(labels(page).length, 20);
  await assert.rejects(attach.commit('/d/a.md'), (e) => e === 'ディスクがいっぱいです');
  assert.equal(page.raw.length, 2, 'the first image was saved and stays');
});

test('a paste with nothing in it takes the shell clipboard image as png', async () => {
  const page = await openAttach({ clipboardImage: Uint8Array.from([0x89, 0x50]) });
  page.window.TovraAttach.begin({ existing: [], baseDir: '/d' });
  paste(page, { text: '  ' });
  await settle();
  assert.deepEqual(labels(page), ['貼り付けた画像 1']);
  assert.deepEqual(plain(await page.window.TovraAttach.commit('/d/a.md')), ['doc_コメント画像/img-1.png']);
  assert.deepEqual(page.raw[0].bytes, [0x89, 0x50]);
});

test('an old dialog cannot end a newer session, and a session with no pastes commits what it had', async () => {
  const page = await openAttach();
  const { attach } = page;
  const first = attach.begin({ existing: ['a.png'], baseDir: '/d' });
  paste(page, { items: [imageItem('image/png', [1])] });
  const second = attach.begin({ existing: ['b.png'], baseDir: '/d' });
  assert.deepEqual(page.revoked, ['blob:preview-1'], 'a new session frees the old previews');
  attach.end(first);
  assert.ok(attach.isActive());
  assert.deepEqual(plain(await attach.commit('/d/a.md')), ['b.png']);
  attach.end(second);
  assert.ok(!attach.isActive());
  assert.deepEqual(plain(await attach.commit('/d/a.md')), [], 'no session');
  assert.equal(page.raw.length, 0);
});

test('thumbnails show only paths inside the document folder and open the joined path', async () => {
  const page = await openAttach();
  const opened = [];
  const row = page.window.TovraAttach.thumbs(['doc_コメント画像/a.png', '../secret.png', '/etc/passwd', 'C:\\x.png', 'sub\\..\\..\\y.png', ''],
    '/docs/', { onOpen: (p) => opened.push(p) });
  const buttons = [...row.querySelectorAll('.cc-image')];
  assert.deepEqual(buttons.map((b) => [b.classList.contains('missing'), b.title]), [
    [false, 'a.png を開く'],
    [true, '画像が見つかりません: ../secret.png'],
    [true, '画像が見つかりません: /etc/passwd'],
    [true, '画像が見つかりません: C:\\x.png'],
    [true, '画像が見つかりません: sub\\..\\..\\y.png'],
  ]);
  assert.equal(buttons[0].querySelector('img').getAttribute('src'), 'http://127.0.0.1:1/token/docs/doc_コメント画像/a.png');
  assert.ok(buttons.slice(1).every((b) => !b.querySelector('img').hasAttribute('src')), 'no request for an outside file');
  for (const b of buttons) b.click();
  assert.deepEqual(opened, ['/docs/doc_コメント画像/a.png']);
  buttons[0].querySelector('img').dispatchEvent(new page.window.Event('error'));
  assert.equal(buttons[0].title, '画像が見つかりません: doc_コメント画像/a.png');
  assert.equal(page.window.TovraAttach.thumbs(['', null], '/d'), null);
});

test('joinPath keeps the folder separator', async () => {
  const { attach } = await openAttach();
  for (const [dir, rel, expected] of [
    ['', 'a/b.png', 'a/b.png'],
    ['/docs//', 'a/b.png', '/docs/a/b.png'],
    ['C:\\docs\\', 'a/b.png', 'C:\\docs\\a\\b.png'],
  ]) assert.equal(attach.joinPath(dir, rel), expected, dir);
});

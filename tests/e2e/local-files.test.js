'use strict';
// Documents show local images and media through the shell's local-file addresses.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const { missingBinary, openProgram } = require('./lib/program');
const { ELEMENT_KEY } = require('./lib/driver');
const { waitFor, sleep } = require('./lib/wait');

const skip = missingBinary();
const RANGE_LIMIT = 1024000;
const BIG_SIZE = 1500000;
// Bytes that differ from their neighbours, so a range served from the wrong offset shows.
const bigContent = Buffer.from(Array.from({ length: BIG_SIZE }, (_, i) => (i * 7 + Math.floor(i / 251)) % 251));
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

let program;
let bigFile;
before(async () => {
  if (skip) return;
  program = await openProgram({
    fixtures: ['picture.png', 'clip.webm', 'page.pdf'],
    setup: (testEnv) => { bigFile = testEnv.writeDoc('large #1.bin', bigContent); return []; },
  });
});
after(async () => { if (program) await program.close(); });

const fileUrl = (file) => program.session.execute('return tovraShell.convertFileSrc(arguments[0])', [file]);

// Answers the element's `read` properties once it fires `ready`, or the media error code.
const LOAD_ELEMENT = `
  const [tag, file, ready, read] = arguments;
  const done = arguments[arguments.length - 1];
  const el = document.createElement(tag);
  // The element is let go once read, so no media pipeline stays open under the later tests.
  const release = () => { el.remove(); if (tag === 'video') { el.removeAttribute('src'); el.load(); } };
  el.addEventListener(ready, () => { const seen = Object.fromEntries(read.map((key) => [key, el[key]])); release(); done(seen); });
  el.addEventListener('error', () => done({ error: el.error ? el.error.code : 'load failed' }));
  if (tag === 'video') el.preload = 'metadata';
  el.src = tovraShell.convertFileSrc(file);
  document.body.append(el);`;

test('a local image and a short video load from their file addresses', { skip }, async (t) => {
  const rows = [
    { name: 'image', tag: 'img', file: 'picture.png', ready: 'load',
      expected: { naturalWidth: 24, naturalHeight: 16 } },
    { name: 'video', tag: 'video', file: 'clip.webm', ready: 'loadedmetadata',
      expected: { videoWidth: 96, videoHeight: 64, duration: 2 } },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const seen = await program.session.executeAsync(
        LOAD_ELEMENT, [row.tag, program.testEnv.doc(row.file), row.ready, Object.keys(row.expected)],
      );
      assert.deepEqual(seen, row.expected);
    });
  }
});

test('the page reads byte ranges of a large file, each at most 1,024,000 bytes', { skip }, async (t) => {
  const url = await fileUrl(bigFile);
  const rows = [
    { range: 'bytes=0-', start: 0, length: RANGE_LIMIT },
    { range: 'bytes=1000000-1000099', start: 1000000, length: 100 },
    { range: 'bytes=1499990-', start: 1499990, length: 10 },
  ];
  for (const row of rows) {
    await t.test(row.range, async () => {
      const { value, rejected } = await program.session.evaluate(
        `fetch(arguments[0], { headers: { Range: arguments[1] } }).then(async (response) => {
           const bytes = await response.arrayBuffer();
           const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
           return { status: response.status, length: bytes.byteLength,
                    sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
         })`,
        [url, row.range],
      );
      assert.equal(rejected, undefined);
      assert.deepEqual(value, {
        status: 206, length: row.length, sha256: sha256(bigContent.subarray(row.start, row.start + row.length)),
      });
    });
  }
});

// What another program on this machine gets from the same server: full headers, own Host header.
function rawGet(url, { headers = {}, method = 'GET' } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers }, (response) => {
      let length = 0;
      response.on('data', (chunk) => { length += chunk.length; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, length }));
    });
    request.on('error', reject);
    request.end();
  });
}

test('the file server answers ranges, missing files and strangers as HTTP says', { skip }, async (t) => {
  const url = new URL(await fileUrl(bigFile));
  const missing = new URL(await fileUrl(program.testEnv.doc('no such file.bin')));
  const wrongToken = new URL(url);
  wrongToken.pathname = url.pathname.replace(/^\/[^/]+/, '/0123456789abcdef0123456789abcdef');
  const rows = [
    { name: 'an open range is cut to the limit', url, headers: { Range: 'bytes=0-' },
      expect: { status: 206, length: RANGE_LIMIT, range: `bytes 0-${RANGE_LIMIT - 1}/${BIG_SIZE}` } },
    { name: 'a range past the end is unsatisfiable', url, headers: { Range: `bytes=${BIG_SIZE + 10}-` },
      expect: { status: 416, range: `bytes */${BIG_SIZE}` } },
    { name: 'no range gives the whole file', url, expect: { status: 200, length: BIG_SIZE } },
    { name: 'a missing file', url: missing, expect: { status: 404 } },
    { name: 'a wrong token', url: wrongToken, refused: true },
    { name: 'another Host name', url, headers: { Host: `attacker.example:${url.port}` }, refused: true },
    { name: 'a write method', url, method: 'PUT', refused: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answer = await rawGet(row.url, row);
      if (row.refused) {
        assert.ok(answer.status >= 400, `answered ${answer.status}`);
        return;
      }
      assert.equal(answer.status, row.expect.status);
      if (row.expect.length !== undefined) assert.equal(answer.length, row.expect.length);
      if (row.expect.range !== undefined) assert.equal(answer.headers['content-range'], row.expect.range);
    });
  }
});

// ---- what a local file can do when it is shown as a document of its own, in a frame

// Switches WebDriver into the page's frame with that id, runs script there, and comes back.
async function inFrame(session, id, script) {
  const frame = await session.findElement(`#${id}`);
  await session.call('POST', '/frame', { id: { [ELEMENT_KEY]: frame } });
  try {
    return await session.execute(script);
  } finally {
    await session.call('POST', '/frame', { id: null });
  }
}

const SHOW_IN_FRAME = `
  const [id, url] = arguments;
  const frame = document.createElement('iframe');
  frame.id = id;
  frame.style.cssText = 'position: fixed; left: 0; top: 0; width: 600px; height: 400px; z-index: 99999';
  frame.src = url;
  document.body.append(frame);`;

test('an HTML file served into a frame runs none of its script and reaches no other server', { skip }, async () => {
  // Another local server, as the HTML file's script would try to reach one.
  const hits = [];
  const other = http.createServer((request, response) => { hits.push(request.url); response.end('ok'); });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const elsewhere = `http://127.0.0.1:${other.address().port}`;
  try {
    const canary = program.testEnv.writeDoc('canary.html', `<!doctype html><html><body>
      <p id="text">canary text</p>
      <img id="own" src="picture.png">
      <script>parent.postMessage('inline script ran', '*'); fetch('${elsewhere}/fetch');</script>
      <img src="missing.png" onerror="parent.postMessage('event handler ran', '*')">
      <img src="${elsewhere}/image">
      <link rel="stylesheet" href="${elsewhere}/style">
      <iframe src="${elsewhere}/frame"></iframe>
      </body></html>`);
    await program.session.execute(
      `window.__canary = []; window.addEventListener('message', (e) => window.__canary.push(String(e.data)));`,
    );
    await program.session.execute(SHOW_IN_FRAME, ['canary', await fileUrl(canary)]);
    // The frame shows the file: its text, and an image beside it from the same server.
    const shown = await waitFor(() => inFrame(program.session, 'canary', `
      const own = document.getElementById('own');
      return own && own.complete ? { text: document.getElementById('text').textContent, image: own.naturalWidth } : null;`),
    { what: 'the HTML file in its frame' });
    assert.deepEqual(shown, { text: 'canary text', image: 24 });
    await sleep(1000);
    assert.deepEqual(await program.session.execute('return window.__canary'), []);
    assert.deepEqual(hits, []);
  } finally {
    await program.session.execute(`document.getElementById('canary')?.remove()`);
    other.close();
  }
});

test('an image, a video and a PDF served into a frame still show', { skip }, async (t) => {
  const rows = [
    { name: 'image', file: 'picture.png',
      read: `const i = document.querySelector('img'); return i && i.complete ? i.naturalWidth : null;`, expected: 24 },
    { name: 'video', file: 'clip.webm',
      read: `const v = document.querySelector('video'); return v && v.readyState >= 1 ? v.videoWidth : null;`, expected: 96 },
    // The engine's own viewer: its toolbar, the page drawn and the PDF's text laid over it.
    { name: 'PDF', file: 'page.pdf', viewer: true,
      read: `const spans = [...document.querySelectorAll('.page .textLayer span')].map((s) => s.textContent).join('');
             return document.querySelector('.page canvas') && spans ? spans : null;`, expected: 'Canary PDF' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const id = `shown-${row.name}`;
      await program.session.execute(SHOW_IN_FRAME, [id, await fileUrl(program.testEnv.doc(row.file))]);
      try {
        const seen = await waitFor(async () => {
          if (!row.viewer) return inFrame(program.session, id, row.read);
          // The viewer lives in a frame of its own inside the PDF's document.
          const frame = await program.session.findElement(`#${id}`);
          await program.session.call('POST', '/frame', { id: { [ELEMENT_KEY]: frame } });
          try {
            const viewer = await program.session.findElement('iframe');
            await program.session.call('POST', '/frame', { id: { [ELEMENT_KEY]: viewer } });
            return await program.session.execute(row.read);
          } catch {
            return null;
          } finally {
            await program.session.call('POST', '/frame', { id: null });
          }
        }, { timeout: 15000, what: `the ${row.name} in its frame` });
        assert.equal(seen, row.expected);
      } finally {
        await program.session.execute(`document.getElementById(arguments[0])?.remove()`, [id]);
      }
    });
  }
});

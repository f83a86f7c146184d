'use strict';
// Bytes the page hands to a raw-body command arrive on disk exactly as they were, whatever kind
// of value held them, and the bridge's own refusals still come first.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');

const skip = missingBinary();

// A PNG signature, then every byte value and a stretch of pseudo-random bytes (NULs, bytes that
// are not UTF-8, quotes and backslashes all occur), long enough to cross several pages.
function imageBytes(length) {
  const out = Buffer.alloc(length);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(out);
  for (let i = 8; i < 264 && i < length; i++) out[i] = i - 8;
  let x = 12345;
  for (let i = 264; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

test('raw bodies reach the disk byte for byte through every kind of holder', { skip }, async (t) => {
  const program = await openProgram();
  const { session, testEnv } = program;
  const doc = testEnv.writeDoc('report.md', '# Report\n');
  const image = imageBytes(1024 * 1024 + 7);
  // Each row builds the body in the page from the same bytes, given as an array of numbers.
  const rows = [
    { name: 'a Uint8Array of its own', body: 'new Uint8Array(bytes)' },
    { name: 'an ArrayBuffer', body: 'new Uint8Array(bytes).buffer' },
    // Only the viewed part may leave, not the whole buffer around it.
    { name: 'a view into a larger buffer',
      body: '(() => { const big = new Uint8Array(bytes.length + 300); big.set(bytes, 100); return big.subarray(100, 100 + bytes.length); })()' },
    { name: 'a DataView', body: '(() => { const big = new Uint8Array(bytes.length + 5); big.set(bytes, 5); return new DataView(big.buffer, 5); })()' },
  ];
  try {
    await session.evaluate('(window.__bytes = Uint8Array.from(arguments[0]), true)', [Array.from(image)]);
    for (const row of rows) {
      await t.test(row.name, async () => {
        const saved = await session.evaluate(`((bytes) => tovraShell.invoke('save_comment_image', null, {
            rawBody: ${row.body}, headers: { 'x-md-path': encodeURIComponent(arguments[0]), 'X-Ext': 'png' } }))(window.__bytes)`, [doc]);
        assert.equal(saved.rejected, undefined, JSON.stringify(saved));
        assert.ok(fs.readFileSync(path.join(testEnv.docs, saved.value)).equals(image), `${saved.value} differs`);
      });
    }
    await t.test('the assistant\'s attachment', async () => {
      const saved = await session.evaluate(
        "tovraShell.invoke('ask_attach_save', null, { rawBody: window.__bytes, headers: { 'x-ext': 'png' } })");
      assert.equal(saved.rejected, undefined, JSON.stringify(saved));
      assert.ok(fs.readFileSync(saved.value).equals(image));
    });
    await t.test('refusals', async () => {
      const refusals = [
        // The bridge refuses before the command runs; the command's own checks follow.
        ["tovraShell.invoke('save_comment_image', null, { rawBody: [1, 2] })", 'command `save_comment_image`: the raw body must be bytes'],
        ["tovraShell.invoke('save_comment_image', null, { rawBody: new Uint8Array(4), headers: { 'x-md-path': 5 } })",
          'command `save_comment_image`: header `x-md-path` must be a string'],
        ["tovraShell.invoke('save_comment_image', null, { rawBody: new Uint8Array(4), headers: { 'x-ext': 'png' } })", 'x-md-path がありません'],
        ["tovraShell.invoke('save_comment_image', null, { rawBody: new Uint8Array(0), headers: { 'x-md-path': encodeURIComponent(arguments[0]), 'x-ext': 'png' } })",
          '画像の中身が空です'],
        ["tovraShell.invoke('save_comment_image', null, { rawBody: new Uint8Array(20 * 1024 * 1024 + 1), headers: { 'x-md-path': encodeURIComponent(arguments[0]), 'x-ext': 'png' } })",
          '画像が大きすぎます(20MBまで)'],
      ];
      for (const [call, refused] of refusals) {
        const outcome = await session.evaluate(call, [doc]);
        assert.equal(outcome.rejected, refused, call);
      }
      // The page's protocol takes the bytes only with the view's token, which frames never see.
      const forged = await session.evaluate(`(async () => {
          const call = { id: 1, kind: 'raw', command: 'save_comment_image', token: 'not-the-token',
            headers: { 'x-md-path': encodeURIComponent(arguments[0]), 'x-ext': 'png' } };
          const response = await fetch('tovra://localhost/.call', { method: 'POST', body: window.__bytes,
            headers: { 'x-tovra-call': encodeURIComponent(JSON.stringify(call)) } });
          return response.status;
        })()`, [doc]);
      assert.equal(forged.value, 403, JSON.stringify(forged));
    });
    // Four saves above, nothing else written beside the document.
    assert.equal(fs.readdirSync(testEnv.doc('report_コメント画像')).length, rows.length);
  } finally {
    await program.close();
  }
});

'use strict';
// The harness itself, against MiniBrowser: if these fail, the program's scenarios say nothing.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { createTestEnv } = require('./lib/env');
const { MINIBROWSER, missingBinary, launch, launchOwned } = require('./lib/program');
const { WebDriverError } = require('./lib/driver');

const skip = missingBinary(MINIBROWSER);
const FORM_PAGE = 'data:text/html;charset=utf-8,' + encodeURIComponent(
  `<title>form</title><input id="name"><button id="go" onclick="document.title='hello ' + document.getElementById('name').value">go</button>`,
);

let testEnv;
before(async () => { if (!skip) testEnv = await createTestEnv(); });
after(async () => { if (testEnv) await testEnv.dispose(); });

test('a driven MiniBrowser types, clicks, runs scripts and takes a screenshot', { skip }, async () => {
  const browser = await launch(testEnv, { binary: MINIBROWSER });
  try {
    const { session } = browser;
    await session.navigate(FORM_PAGE);
    await session.sendKeys(await session.findElement('#name'), 'テスト');
    await session.click(await session.findElement('#go'));
    assert.equal(await session.title(), 'hello テスト');

    assert.deepEqual(await session.execute('return [arguments[0] + 1, typeof window]', [41]), [42, 'object']);
    assert.equal(await session.executeAsync('const done = arguments[0]; setTimeout(() => done("later"), 50)'), 'later');
    assert.deepEqual(await session.evaluate('Promise.reject("refused: x")'), { rejected: 'refused: x' });
    assert.deepEqual(await session.evaluate('Promise.resolve({ a: [1, null] })'), { value: { a: [1, null] } });

    const png = await session.screenshot();
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal((await session.windowHandles()).length, 1);
    await assert.rejects(session.findElement('#absent'), (err) => err instanceof WebDriverError && err.error === 'no such element');
  } finally {
    await browser.close();
  }
});

test('a browser started by the test and attached to exits 0 when its last window is closed', { skip }, async () => {
  const browser = await launchOwned(testEnv, { binary: MINIBROWSER });
  try {
    assert.deepEqual(await browser.session.closeWindow(), []);
    assert.deepEqual(await browser.exited, { code: 0, signal: null });
  } finally {
    await browser.close();
  }
});

'use strict';
// Polling for conditions that the program reaches on its own time (a bus name, a page event).

const { isDeepStrictEqual } = require('node:util');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with the first truthy answer of `check`; rejects naming `what` after `timeout` ms.
async function waitFor(check, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

// The answer of `read` once it equals `expected`, or its last answer after `timeout` ms, for the
// caller to compare: real key presses reach the page a moment after xdotool returns, later still
// on a loaded machine.
async function settled(read, expected, { timeout = 5000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (isDeepStrictEqual(value, expected) || Date.now() > deadline) return value;
    await sleep(interval);
  }
}

module.exports = { waitFor, sleep, settled };

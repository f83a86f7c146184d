'use strict';
// The page asks for a full collection once tabs have closed and it has been quiet for a moment:
// once for a run of closes, never while a body is being drawn, never when nothing closed.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInVm } = require('./helpers/load-script');

function pageWithShell(t, shellWindow) {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const asked = [];
  let now = 0;
  const window = shellWindow === undefined
    ? { label: 'main', collectGarbage: async () => { asked.push(now); return true; } }
    : shellWindow;
  const page = loadInVm('closed-memory.js', {
    globals: {
      tovraShell: { window },
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (id) => globalThis.clearTimeout(id),
    },
  });
  const memory = page.TovraClosedMemory;
  // The clock goes on in steps of 10 ms, so a request is seen at its time to the step.
  const runTo = (at) => {
    while (now < at) {
      now += 10;
      t.mock.timers.tick(10);
    }
  };
  // Runs the page's steps at their times (ms from the start), then lets a minute pass.
  const play = (steps) => {
    for (const [at, step] of steps) {
      runTo(at);
      step(memory);
    }
    runTo(now + 60000);
  };
  return { memory, asked, play, quiet: memory.QUIET_MS };
}

const close = (m) => m.tabsClosed();
const begin = (m) => m.renderBegins();
const end = (m) => m.renderEnds();

test('the collection is asked for once the page has been quiet after closes', async (t) => {
  const cases = [
    { name: 'one close', steps: [[0, close]], asks: (q) => [q] },
    { name: 'closes one after another ask once, after the last', steps: [[0, close], [500, close], [1500, close]], asks: (q) => [1500 + q] },
    { name: 'each close\'s render ends before the quiet time starts',
      steps: [[0, close], [0, begin], [800, end], [900, close], [900, begin], [1200, end]], asks: (q) => [1200 + q] },
    { name: 'a render that outlasts the quiet time holds the request back',
      steps: [[0, close], [100, begin], [9000, end]], asks: (q) => [9000 + q] },
    { name: 'two renders at once: the later end counts', steps: [[0, close], [0, begin], [10, begin], [50, end], [4000, end]], asks: (q) => [4000 + q] },
    { name: 'two runs of closes apart ask twice', steps: [[0, close], [10000, close]], asks: (q) => [q, 10000 + q] },
    { name: 'renders alone never ask', steps: [[0, begin], [300, end], [5000, begin], [5100, end]], asks: () => [] },
  ];
  for (const c of cases) {
    await t.test(c.name, (st) => {
      const page = pageWithShell(st);
      page.play(c.steps);
      assert.deepEqual(page.asked, c.asks(page.quiet));
    });
  }
});

test('a shell without the call leaves collecting to the engine', (t) => {
  for (const shellWindow of [{ label: 'main' }, null]) {
    const page = pageWithShell(t, shellWindow);
    assert.doesNotThrow(() => page.play([[0, close]]));
    t.mock.timers.reset();
  }
});

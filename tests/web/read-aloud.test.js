'use strict';
// The read bar's player over a fake shell: what it asks the host for, and when.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('the voice is loaded when the bar is first shown, once, before any sentence is asked for', async () => {
  const page = await loadPage(['read-text.js', 'read.js'], {
    commands: {
      speech_voices: [{ id: 'gmw/en-US', name: 'English', lang: 'en-us' }, { id: 'jpx/ja', name: 'Japanese', lang: 'ja' }],
      speech_prepare: true,
      speech_cancel: true,
    },
    globals: { activeTab: () => null, isUiBlocked: () => false },
  });
  const { window, fake } = page;
  window.TovraRead.init();
  await settle();
  assert.deepEqual(fake.callsOf('speech_prepare'), [], 'nothing is loaded before the bar is wanted');
  window.TovraRead.toggle(true);
  await settle();
  window.TovraRead.toggle(false);
  window.TovraRead.toggle(true);
  await settle();
  assert.deepEqual(fake.callsOf('speech_prepare'), [{ voice: 'jpx/ja' }], 'the Japanese voice the first sentence will use');
  assert.deepEqual(fake.callsOf('speech_speak'), []);
});

// A page keeps its timers running (the outside-change watcher ticks for the page's whole life), and
// a live timer keeps node from ending the test file. Each page is closed once the test, or the
// file, that opened it is over.
'use strict';

const { after } = require('node:test');

function closeWhenDone(window) {
  after(() => window.close());
  return window;
}

module.exports = { closeWhenDone };

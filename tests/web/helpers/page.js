// The program's own page in jsdom: the real index.html (head and body, without its script tags), a
// chosen list of the page's scripts run in order, and a stand-in for the shell's page interface.
// Storage works only for a tuple origin in jsdom, so the page sits at an http address here.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');
const { SRC_DIR, CORE_SCRIPTS } = require('./load-script');
const { createFakeInvoke } = require('./fake-invoke');
const { closeWhenDone } = require('./close-when-done');
const { standInsFor, withLibraries } = require('./stand-ins');

const INDEX_HTML = fs.readFileSync(path.join(SRC_DIR, 'index.html'), 'utf8').replace(/<script\b[^>]*>\s*<\/script>/g, '');

// A storage object that several pages can share, as the windows of the program share theirs.
function createStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => { items.set(key, String(value)); },
    removeItem: (key) => { items.delete(key); },
  };
}

// A colour-scheme query whose answer the test flips, telling its subscribers as the engine does.
function createSchemeQuery(dark = false) {
  const listeners = new Set();
  const query = {
    matches: dark,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (type, fn) => { if (type === 'change') listeners.add(fn); },
    removeEventListener: (type, fn) => { listeners.delete(fn); },
    setDark(value) {
      query.matches = value;
      for (const fn of listeners) fn({ matches: value, media: query.media });
    },
  };
  return query;
}

function createShell(invoke, overrides = {}) {
  const window = Object.assign({
    label: 'main',
    close: async () => null,
    setTitle: async () => null,
    setAlwaysOnTop: async () => null,
    outerPosition: async () => ({ x: 0, y: 0 }),
    innerSize: async () => ({ width: 1020, height: 700 }),
    scaleFactor: async () => 1,
  }, overrides.window);
  return {
    invoke,
    Channel: class {},
    listen: overrides.listen || (async () => () => {}),
    convertFileSrc: (p) => 'http://127.0.0.1:1/token' + p,
    dialog: { open: async () => null, message: () => {} },
    clipboard: { writeText: async () => null, readImage: async () => null },
    window,
  };
}

// options.scripts: page scripts in load order; options.table: fake command answers; options.globals:
// anything else the page should find (set before the scripts run); options.storage, options.scheme.
function loadPage(options = {}) {
  const scripts = withLibraries(options.scripts || [], options.globals);
  const fake = createFakeInvoke(options.table || {});
  const storage = options.storage || createStorage();
  const scheme = options.scheme || createSchemeQuery(false);
  const dom = new JSDOM(INDEX_HTML, { url: 'http://tovra.test/index.html', runScripts: 'outside-only', pretendToBeVisual: true });
  const window = closeWhenDone(dom.window);
  Object.defineProperty(window, 'localStorage', { value: storage, configurable: true });
  window.matchMedia = (media) => (media === scheme.media ? scheme : { matches: false, media, addEventListener() {} });
  window.tovraShell = createShell(fake.invoke, options.shell);
  // What main.js's handle would be; modules without the core script loaded still find it.
  window.invoke = fake.invoke;
  window.marked = { setOptions() {}, use() {} };
  Object.assign(window, standInsFor(options.scripts || []), options.globals);
  const context = dom.getInternalVMContext();
  for (const script of scripts) {
    const file = path.join(SRC_DIR, script);
    new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  }
  // The page's start runs on the document's ready event, which jsdom fires after this returns.
  const ready = new Promise((resolve) => window.addEventListener('DOMContentLoaded', () => setTimeout(resolve, 0)));
  return { window, document: window.document, fake, storage, scheme, ready, run: (code) => vm.runInContext(code, context) };
}

function key(window, target, init) {
  const event = new window.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, init));
  target.dispatchEvent(event);
  return event;
}

// jsdom has no pointer events; a mouse event carrying the pointer fields stands in for one.
function pointer(window, target, type, init = {}) {
  const event = new window.MouseEvent(type, Object.assign({ bubbles: true, cancelable: true, button: 0 }, init));
  Object.defineProperty(event, 'pointerId', { value: init.pointerId === undefined ? 1 : init.pointerId });
  target.dispatchEvent(event);
  return event;
}

// Gives an element a fixed box, as layout would.
function setRect(element, rect) {
  const r = Object.assign({ left: 0, top: 0, width: 0, height: 0 }, rect);
  const box = { x: r.left, y: r.top, left: r.left, top: r.top, width: r.width, height: r.height, right: r.left + r.width, bottom: r.top + r.height };
  element.getBoundingClientRect = () => box;
  Object.defineProperty(element, 'offsetWidth', { configurable: true, get: () => r.width });
  Object.defineProperty(element, 'offsetHeight', { configurable: true, get: () => r.height });
}

module.exports = { loadPage, createStorage, createSchemeQuery, key, pointer, setRect };

// The frame's scripts with the core script, started as the page starts. Animation frames wait for
// `flushFrames()`, so a test decides when the toolbar lays itself out.
const FRAME_SCRIPTS = ['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'toolbar.js', ...CORE_SCRIPTS];

async function loadFramePage(options = {}) {
  const frames = [];
  const globals = Object.assign({
    requestAnimationFrame: (fn) => { frames.push(fn); return frames.length; },
  }, options.globals);
  const page = loadPage(Object.assign({}, options, { scripts: options.scripts || FRAME_SCRIPTS, globals }));
  await page.ready;
  page.flushFrames = () => {
    while (frames.length) frames.shift()();
  };
  page.pendingFrames = () => frames.length;
  return page;
}

module.exports.loadFramePage = loadFramePage;

// The page as the program shows it: the body markup of src/index.html (its scripts left out) with the
// named page scripts run in order against a fake shell, as the shell's injected global would serve
// them. The core script's start handler runs on the document's ready event, as in the page.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');
const { SRC_DIR } = require('./load-script');
const { createFakeInvoke } = require('./fake-invoke');
const { closeWhenDone } = require('./close-when-done');
const { standInsFor, withLibraries } = require('./stand-ins');

const INDEX_HTML = fs.readFileSync(path.join(SRC_DIR, 'index.html'), 'utf8');

// The index's body without its script elements.
function pageBody() {
  const document = new JSDOM(INDEX_HTML).window.document;
  for (const script of document.querySelectorAll('script')) script.remove();
  return document.body.innerHTML;
}

function memoryStorage(entries = {}) {
  const items = new Map(Object.entries(entries));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
}

// A stand-in for `window.tovraShell`; message boxes are recorded in `messages`.
function fakeShell(invoke) {
  const messages = [];
  const shell = {
    invoke,
    listen: async () => () => {},
    convertFileSrc: (p) => 'http://127.0.0.1:1/token' + p,
    dialog: { open: async () => null, message: (text) => messages.push(String(text)) },
    clipboard: { writeText: async () => {} },
    window: { label: 'main', setTitle: async () => {}, setAlwaysOnTop: async () => {} },
  };
  return { shell, messages };
}

// options.commands: the fake invoke's answer table; options.globals: globals set before the scripts
// run (fake modules, later Parts' functions), or a function of the page's window giving them (for
// fakes that call back into the page); options.storage: local-storage entries, or null for a
// storage that refuses every access (as jsdom's does for the page's own scheme).
// Resolves once the start handler has run.
async function loadPage(given, options = {}) {
  const dom = new JSDOM(`<!doctype html><html lang="ja"><body>${pageBody()}</body></html>`, {
    url: 'tovra://localhost/index.html',
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  const window = closeWhenDone(dom.window);
  const fake = createFakeInvoke(options.commands || {});
  const { shell, messages } = fakeShell(fake.invoke);
  window.tovraShell = shell;
  window.marked = { options: null, setOptions(o) { this.options = o; }, use() {} };
  Object.assign(window, standInsFor(given));
  if (options.storage !== null) {
    Object.defineProperty(window, 'localStorage', { value: memoryStorage(options.storage), configurable: true });
  }
  const globals = (typeof options.globals === 'function' ? options.globals(window) : options.globals) || {};
  Object.assign(window, globals);
  const scripts = withLibraries(given, globals);
  const loaded = new Promise((resolve) => window.addEventListener('load', resolve));
  const context = dom.getInternalVMContext();
  for (const script of scripts) {
    const file = path.join(SRC_DIR, script);
    new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  }
  await loaded;
  // The start handler's steps are promise continuations; let them settle.
  await new Promise((resolve) => setImmediate(resolve));
  return { window, fake, messages, $: (id) => window.document.getElementById(id) };
}

module.exports = { INDEX_HTML, pageBody, loadPage };

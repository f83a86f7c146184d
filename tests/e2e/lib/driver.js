'use strict';
// A small W3C WebDriver client over fetch, and the WebKitWebDriver process it talks to.
// One driver serves one session at a time, so every test file starts its own.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const { waitFor } = require('./wait');
const { coreFolder, allowingCores, crashStacks } = require('./crash-stacks');

const DRIVER_BINARY = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value.error || 'webdriver error'}: ${value.message || ''} (HTTP ${status})`);
    this.error = value.error;
  }
}

// A port the kernel just handed out and released; the driver binds it right after.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A driver or page that never answers must fail the test, not stall the whole run.
const REQUEST_TIMEOUT_MS = Number(process.env.TOVRA2_DRIVER_TIMEOUT_MS) || 180000;

async function request(base, method, path, body, timeout = REQUEST_TIMEOUT_MS) {
  const response = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(timeout),
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path}: not JSON (HTTP ${response.status}): ${text.slice(0, 200)}`);
  }
  if (!response.ok) throw new WebDriverError(response.status, json.value || {});
  return json.value;
}

// Starts WebKitWebDriver with the test's environment; with `target` ("127.0.0.1:PORT") it attaches
// to a program that was started with WEBKIT_INSPECTOR_SERVER instead of starting one itself.
async function startDriver({ env, target } = {}) {
  const port = await freePort();
  const args = [`--port=${port}`];
  if (target) args.push(`--target=${target}`);
  // A group of its own, so that a program it started and lost touch with can be ended with it; a
  // folder of its own, where the cores of what crashes under it are written.
  const cores = coreFolder();
  const [command, commandArgs] = allowingCores(DRIVER_BINARY, args);
  const child = spawn(command, commandArgs, { env, cwd: cores, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let log = '';
  // The driver's output carries the program's own output too; TOVRA2_E2E_LOG=1 shows it as it comes.
  const keep = (chunk) => {
    log = (log + chunk).slice(-20000);
    if (process.env.TOVRA2_E2E_LOG) process.stderr.write(chunk);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let gone = null;
  exited.then((how) => { gone = how; });
  exited.then(() => fs.rmSync(cores, { recursive: true, force: true }));
  // The crashed threads' stacks of the cores written so far (each told once), or ''.
  const crashes = () => crashStacks(cores);

  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    if (gone) throw new Error(`WebKitWebDriver ended (${JSON.stringify(gone)}): ${log}`);
    try {
      return (await request(base, 'GET', '/status')).ready === true;
    } catch (err) {
      if (err.cause && err.cause.code === 'ECONNREFUSED') return false;
      throw err;
    }
  }, { timeout: 10000, what: 'WebKitWebDriver /status ready' });

  return {
    base,
    log: () => log,
    crashes,
    async newSession(browserOptions, { timeout } = {}) {
      const alwaysMatch = browserOptions ? { 'webkitgtk:browserOptions': browserOptions } : {};
      const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch } }, timeout);
      return new Session(base, value.sessionId, value.capabilities, () => log, crashes);
    },
    // With `everything`, what the driver started goes too, at once.
    // Ends at once whatever the driver started that is still running, even after the driver ended.
    killStarted() {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* nothing left */ }
    },
    async stop({ everything = false } = {}) {
      if (gone) return;
      if (everything) this.killStarted();
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

class Session {
  constructor(base, id, capabilities, driverLog = () => '', crashes = () => '') {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
    this.driverLog = driverLog;
    this.crashes = crashes;
    this.lossTold = false;
  }

  async call(method, path, body) {
    try {
      return await request(this.base, method, `/session/${this.id}${path}`, body);
    } catch (err) {
      // The driver lost the program or its page, or a request failed as a process crashed (the
      // driver may answer that it could not read the script's result): what they printed last, and
      // the crashed thread's stack, are all there is to tell why.
      if (!this.lossTold) {
        const stacks = this.crashes();
        if (err.error === 'invalid session id' || stacks) {
          this.lossTold = true;
          process.stderr.write(`the session failed (${err.message}). The driver said:\n${this.driverLog()}\n${stacks}\n`);
        }
      }
      throw err;
    }
  }

  navigate(url) { return this.call('POST', '/url', { url }); }
  url() { return this.call('GET', '/url'); }
  title() { return this.call('GET', '/title'); }

  // `script` is a function body; `args` arrive as arguments[0..].
  execute(script, args = []) { return this.call('POST', '/execute/sync', { script, args }); }

  // The last argument is the callback that ends the script.
  executeAsync(script, args = []) { return this.call('POST', '/execute/async', { script, args }); }

  // Awaits a promise made by the page; a rejection comes back as {rejected: reason}.
  evaluate(expression, args = []) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ value }), (reason) => done({ rejected: String(reason) }));`,
      args,
    );
  }

  setTimeouts(timeouts) { return this.call('POST', '/timeouts', timeouts); }

  async findElement(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT_KEY];
  }

  click(elementId) { return this.call('POST', `/element/${elementId}/click`, {}); }
  sendKeys(elementId, text) { return this.call('POST', `/element/${elementId}/value`, { text }); }
  elementText(elementId) { return this.call('GET', `/element/${elementId}/text`); }

  // A user's pointer click at a point of the viewport, with keys held and a button (0 left, 1 middle).
  async clickAt(x, y, { button = 0, keys = [] } = {}) {
    const pointer = [
      { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
      { type: 'pointerDown', button },
      { type: 'pointerUp', button },
    ];
    // Tick by tick: the keys go down first and up only after the button was released.
    const sources = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [...keys.map(() => ({ type: 'pause', duration: 0 })), ...pointer] }];
    if (keys.length > 0) {
      sources.unshift({ type: 'key', id: 'keyboard', actions: [
        ...keys.map((value) => ({ type: 'keyDown', value })),
        ...pointer.map(() => ({ type: 'pause', duration: 0 })),
        ...keys.map((value) => ({ type: 'keyUp', value })),
      ] });
    }
    await this.call('POST', '/actions', { actions: sources });
    await this.call('DELETE', '/actions');
  }

  // PNG bytes of the viewport.
  async screenshot() { return Buffer.from(await this.call('GET', '/screenshot'), 'base64'); }

  windowHandle() { return this.call('GET', '/window'); }
  windowHandles() { return this.call('GET', '/window/handles'); }
  switchToWindow(handle) { return this.call('POST', '/window', { handle }); }
  // Answers the handles still open.
  closeWindow() { return this.call('DELETE', '/window'); }

  delete() { return request(this.base, 'DELETE', `/session/${this.id}`); }
}

module.exports = { startDriver, freePort, WebDriverError, ELEMENT_KEY };

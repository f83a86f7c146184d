'use strict';
// Asks a program's windows to close as a window manager's close button does (a WM_DELETE_WINDOW
// client message), speaking just enough of the X protocol over the display's socket. Under a bare
// Xvfb there is no window manager to do it, and no tool for it is installed.

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const pad4 = (n) => (4 - (n % 4)) % 4;

function displayNumber(display) {
  const match = /^:(\d+)(?:\.\d+)?$/.exec(display || '');
  if (!match) throw new Error(`only local displays are supported, not ${display}`);
  return match[1];
}

// The MIT-MAGIC-COOKIE-1 for this display from the Xauthority file, when the server wants one.
function authCookie(number) {
  const file = process.env.XAUTHORITY || path.join(os.homedir(), '.Xauthority');
  let data;
  try { data = fs.readFileSync(file); } catch { return null; }
  let at = 0;
  const field = () => { const len = data.readUInt16BE(at + 0); const value = data.subarray(at + 2, at + 2 + len); at += 2 + len; return value; };
  while (at + 2 <= data.length) {
    at += 2; // family
    field(); // address
    const entryNumber = field().toString();
    const name = field().toString();
    const cookie = field();
    if (name === 'MIT-MAGIC-COOKIE-1' && (entryNumber === number || entryNumber === '')) return { name, cookie };
  }
  return null;
}

class Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    socket.on('data', (chunk) => { this.buffer = Buffer.concat([this.buffer, chunk]); this.pump(); });
    socket.on('error', (err) => this.fail(err));
    socket.on('close', () => this.fail(new Error('the X server closed the connection')));
  }

  fail(err) {
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) waiting.reject(err);
  }

  // Hands the next complete packet of `size(buffer)` bytes to whoever waits.
  pump() {
    while (this.waiting) {
      const size = this.waiting.size(this.buffer);
      if (size === null || this.buffer.length < size) return;
      const packet = this.buffer.subarray(0, size);
      this.buffer = this.buffer.subarray(size);
      const waiting = this.waiting;
      this.waiting = null;
      waiting.resolve(packet);
    }
  }

  next(size) {
    return new Promise((resolve, reject) => { this.waiting = { size, resolve, reject }; this.pump(); });
  }

  // Sends a request and answers its reply; events in between are skipped, errors reject.
  async request(bytes) {
    this.socket.write(bytes);
    for (;;) {
      const packet = await this.next((b) => {
        if (b.length < 32) return null;
        return b[0] === 1 ? 32 + 4 * b.readUInt32LE(4) : 32;
      });
      if (packet[0] === 0) throw new Error(`X error ${packet[1]} for request ${bytes[0]}`);
      if (packet[0] === 1) return packet;
    }
  }

  async setup(number) {
    const auth = authCookie(number);
    const name = auth ? Buffer.from(auth.name) : Buffer.alloc(0);
    const cookie = auth ? auth.cookie : Buffer.alloc(0);
    const head = Buffer.alloc(12);
    head.write('l', 0);
    head.writeUInt16LE(11, 2);
    head.writeUInt16LE(name.length, 6);
    head.writeUInt16LE(cookie.length, 8);
    this.socket.write(Buffer.concat([head, name, Buffer.alloc(pad4(name.length)), cookie, Buffer.alloc(pad4(cookie.length))]));
    const reply = await this.next((b) => (b.length < 8 ? null : 8 + 4 * b.readUInt16LE(6)));
    if (reply[0] !== 1) throw new Error(`the X server refused the connection: ${reply.subarray(8, 8 + reply[1])}`);
    const vendorLength = reply.readUInt16LE(24);
    const formats = reply[29];
    this.root = reply.readUInt32LE(40 + vendorLength + pad4(vendorLength) + 8 * formats);
  }

  async atom(name) {
    const bytes = Buffer.from(name);
    const req = Buffer.alloc(8 + bytes.length + pad4(bytes.length));
    req[0] = 16; // InternAtom
    req.writeUInt16LE(req.length / 4, 2);
    req.writeUInt16LE(bytes.length, 4);
    bytes.copy(req, 8);
    return (await this.request(req)).readUInt32LE(8);
  }

  async children(window) {
    const req = Buffer.alloc(8);
    req[0] = 15; // QueryTree
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(window, 4);
    const reply = await this.request(req);
    return Array.from({ length: reply.readUInt16LE(16) }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  async isViewable(window) {
    const req = Buffer.alloc(8);
    req[0] = 3; // GetWindowAttributes
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(window, 4);
    return (await this.request(req))[26] === 2;
  }

  // The first 32-bit value of a property, or null.
  async cardinal(window, property) {
    const req = Buffer.alloc(24);
    req[0] = 20; // GetProperty
    req.writeUInt16LE(6, 2);
    req.writeUInt32LE(window, 4);
    req.writeUInt32LE(property, 8);
    req.writeUInt32LE(1, 20); // one 32-bit unit
    const reply = await this.request(req);
    return reply[1] === 32 && reply.readUInt32LE(16) >= 1 ? reply.readUInt32LE(32) : null;
  }

  async sendDeleteWindow(window, protocols, deleteWindow) {
    const req = Buffer.alloc(44);
    req[0] = 25; // SendEvent, no propagation, to the window's owner
    req.writeUInt16LE(11, 2);
    req.writeUInt32LE(window, 4);
    req[12] = 33; // ClientMessage
    req[13] = 32;
    req.writeUInt32LE(window, 16);
    req.writeUInt32LE(protocols, 20);
    req.writeUInt32LE(deleteWindow, 24);
    this.socket.write(req);
    const sync = Buffer.alloc(4);
    sync[0] = 43; // GetInputFocus: its reply shows the event went through (or brings the error)
    sync.writeUInt16LE(1, 2);
    await this.request(sync);
  }
}

// Sends a close request to every shown top-level window of process `pid`; answers how many.
async function closeWindowsOf(pid, display = process.env.DISPLAY) {
  const number = displayNumber(display);
  const socket = net.connect(`/tmp/.X11-unix/X${number}`);
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  const x = new Connection(socket);
  try {
    await x.setup(number);
    const [pidAtom, protocols, deleteWindow] = [
      await x.atom('_NET_WM_PID'), await x.atom('WM_PROTOCOLS'), await x.atom('WM_DELETE_WINDOW'),
    ];
    let closed = 0;
    for (const window of await x.children(x.root)) {
      if ((await x.cardinal(window, pidAtom)) !== pid || !(await x.isViewable(window))) continue;
      await x.sendDeleteWindow(window, protocols, deleteWindow);
      closed++;
    }
    return closed;
  } finally {
    socket.destroy();
  }
}

module.exports = { closeWindowsOf };

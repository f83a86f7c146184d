'use strict';
// The page's image loading while another program on the machine tries to hold 1,000 idle
// connections to the local-file server, against the same loading with no such program. The
// other program knows only the loopback port (any program can find it): it opens its
// connections, sends nothing, and opens a new one whenever the server ends one, so the 1,000
// attempts go on for the whole measurement. Loopback only; it stops with the run.
// Target: the throughput with the idle connections at least 0.9x of that without.
//   node bench/local-file-idle-connections.js [runs]
//   BENCH_IDLE=3000 node bench/local-file-idle-connections.js
//   BUILD_DIR=build-mine node bench/local-file-idle-connections.js

const crypto = require('crypto');
const net = require('net');
const { callInPage, runPageBench } = require('./lib/page-bench');

const RUNS = Number(process.argv[2]) || 5;
const IDLE_CONNECTIONS = Number(process.env.BENCH_IDLE) || 1000;
// A document with many pictures: 40 of 512 KiB each, asked for at once as the view does.
const IMAGES = 40;
const IMAGE_BYTES = 512 * 1024;
const TARGET_RATIO = 0.9;
// Each load comes after a pause longer than the server's idle limit (5 s), so the page's own
// connections from the load before are gone and it must open new ones, as when a user opens a
// document after a while of reading: that is when a crowd of other connections could shut it out.
const PAUSE_MS = 6000;
// The other program may open this many connections in all over the run (the server ends most
// of them at once past its cap, and each is opened again).
const MAX_CONNECTIONS_IN_ALL = 2000000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Idle connections from this process, each opened again as soon as it ends.
class IdleConnections {
  constructor(port, count) {
    this.port = port;
    this.count = count;
    this.sockets = new Set();
    this.opened = 0;
    this.connected = 0;
    this.endedByServer = 0;
    this.running = false;
  }

  start() {
    this.running = true;
    for (let i = 0; i < this.count; i++) this.open();
  }

  open() {
    if (!this.running || this.opened >= MAX_CONNECTIONS_IN_ALL) return;
    this.opened++;
    const socket = net.connect({ host: '127.0.0.1', port: this.port });
    this.sockets.add(socket);
    socket.on('connect', () => { this.connected++; });
    socket.on('error', () => {});
    socket.on('close', () => {
      this.sockets.delete(socket);
      if (!this.running) return;
      this.endedByServer++;
      setImmediate(() => this.open());
    });
  }

  stop() {
    this.running = false;
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
  }
}

// Runs inside the page: every image asked for at once, each body read whole; the time until the
// last one is in. `no-store` keeps the engine's cache out of it, so every run reaches the server.
async function loadImages(paths) {
  const started = performance.now();
  const sizes = await Promise.all(paths.map((p) =>
    fetch(tovraShell.convertFileSrc(p), { cache: 'no-store' }).then((res) => {
      if (!res.ok) throw new Error(`${p}: ${res.status}`);
      return res.arrayBuffer();
    }).then((body) => body.byteLength)));
  return { ms: performance.now() - started, bytes: sizes.reduce((a, b) => a + b, 0) };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mibPerSecond = (m) => m.bytes / 1048576 / (m.ms / 1000);

runPageBench('local-file idle connections', async ({ session, testEnv }) => {
  const paths = [];
  for (let i = 0; i < IMAGES; i++) paths.push(testEnv.writeDoc(`picture-${i}.png`, crypto.randomBytes(IMAGE_BYTES)));
  const address = new URL(await callInPage(session, (p) => tovraShell.convertFileSrc(p), [paths[0]]));
  if (address.hostname !== '127.0.0.1') throw new Error(`the local-file server is at ${address.host}, not on loopback`);
  const port = Number(address.port);

  const load = async () => {
    const m = await callInPage(session, loadImages, [paths]);
    if (m.bytes !== IMAGES * IMAGE_BYTES) throw new Error(`the page read ${m.bytes} bytes of ${IMAGES * IMAGE_BYTES}`);
    return m;
  };
  const quiet = [];
  const crowded = [];
  let attempts = 0;
  let ended = 0;
  await load(); // warm-up: files in the page cache, the engine's connections made
  for (let r = 0; r < RUNS; r++) {
    await sleep(PAUSE_MS);
    quiet.push(mibPerSecond(await load()));
    const idle = new IdleConnections(port, IDLE_CONNECTIONS);
    idle.start();
    try {
      await sleep(PAUSE_MS);
      if (idle.connected < IDLE_CONNECTIONS) throw new Error(`only ${idle.connected} idle connections were made`);
      crowded.push(mibPerSecond(await load()));
    } finally {
      idle.stop();
      attempts += idle.opened;
      ended += idle.endedByServer;
    }
  }

  const ratio = median(crowded) / median(quiet);
  const spread = (values) => `${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)}`;
  console.log(`${IMAGES} files of ${IMAGE_BYTES / 1024} KiB fetched at once, each load ${PAUSE_MS / 1000} s after ` +
    `the last, median of ${RUNS} runs after one warm-up`);
  console.log(`no other connections:      ${median(quiet).toFixed(1)} MiB/s (runs ${spread(quiet)})`);
  console.log(`${IDLE_CONNECTIONS} idle connections tried: ${median(crowded).toFixed(1)} MiB/s (runs ${spread(crowded)}); ` +
    `${attempts} opened in all, ${ended} ended by the server`);
  console.log(`ratio ${ratio.toFixed(2)}x (target >= ${TARGET_RATIO}x)`);
  if (ratio < TARGET_RATIO) process.exitCode = 1;
});

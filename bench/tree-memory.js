'use strict';
// The memory of the whole process tree (the program, its web process, its network process and
// whatever else it started) while it opens a generated document given at start, beside a Markdown
// editor with a live preview from Debian (ghostwriter) opening the same file with its preview
// shown. Both are watched the same way from their start: the tree's memory summed every 100 ms
// (Pss and Rss), its peak taken, until the tree has used under 5 % of one processor for 4 s.
// Target: for 1 MiB, the program's tree at most half the peer's. A 4 KiB document first shows what
// each tree costs whatever it opens.
//   node bench/tree-memory.js [sizes]
//   BUILD_DIR=build-mine node bench/tree-memory.js 1048576

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { benchDocument } = require('./render-documents');
const { findBelow, watchTree } = require('./lib/process-tree');

const PEER = 'ghostwriter';
const DOC_NAME = 'long.md';

// Installs the peer from Debian when it is missing, as the other benchmarks install theirs.
function havePeer() {
  const yardsticks = path.join(__dirname, 'lib', 'yardsticks.sh');
  const installed = spawnSync('bash', ['-c', 'source "$1" && need_yardsticks ghostwriter=ghostwriter', 'bash', yardsticks],
    { stdio: ['ignore', 'inherit', 'inherit'] });
  return installed.status === 0;
}

// The program started by the end-to-end harness with the document as its launch file. The
// document must be shown once the tree has settled, or the run says so.
async function measureOurs(text) {
  const { launch } = require('../tests/e2e/lib/program');
  const { createTestEnv } = require('../tests/e2e/lib/env');
  const { waitFor } = require('../tests/e2e/lib/wait');
  const testEnv = await createTestEnv();
  const watch = watchTree((table) => findBelow(table, 'tovra2'));
  let app;
  try {
    app = await launch(testEnv, { args: [testEnv.writeDoc(DOC_NAME, text)] });
    const result = await watch.done;
    await waitFor(() => app.session.execute(
      "const v = document.getElementById('viewer'); return Boolean(v) && v.textContent.includes('Benchmark') && !v.classList.contains('hidden');",
    ).catch(() => false), { timeout: 60000, what: 'the launch document shown' });
    return result;
  } finally {
    watch.stop();
    if (app) await app.close();
    await testEnv.dispose();
  }
}

// The peer in an environment of its own (home, display, bus), its preview switched on in its
// settings. Run as root, its web engine needs its sandbox switched off.
async function measurePeer(text) {
  const { createTestEnv } = require('../tests/e2e/lib/env');
  const testEnv = await createTestEnv();
  const settings = path.join(testEnv.env.XDG_CONFIG_HOME, PEER);
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, `${PEER}.conf`), '[Preview]\nhtmlPreviewOpen=true\n');
  const file = testEnv.writeDoc(DOC_NAME, text);
  const env = { ...testEnv.env };
  if (process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const child = spawn(PEER, [file], { cwd: testEnv.docs, env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const watch = watchTree(() => child.pid);
  try {
    const result = await watch.done;
    if (child.exitCode !== null) throw new Error(`${PEER} ended by itself (${child.exitCode})`);
    return result;
  } finally {
    watch.stop();
    child.kill('SIGTERM');
    await exited;
    await testEnv.dispose();
  }
}

// One row per size: { size, ours, peer } (peer null when it could not be installed).
async function treeMemoryRows(sizes) {
  const peer = havePeer();
  if (!peer) console.error(`${PEER} could not be installed: its column stays empty`);
  const rows = [];
  for (const size of sizes) {
    const text = benchDocument(size);
    // A size that fails is said and left out; the others are still measured.
    try {
      const row = { size, ours: await measureOurs(text), peer: peer ? await measurePeer(text) : null };
      console.error(`tree memory ${size}: ${JSON.stringify(row)}`);
      rows.push(row);
    } catch (err) {
      console.error(`tree memory ${size} not measured: ${err.stack || err}`);
    }
  }
  return rows;
}

function printTreeMemory(rows) {
  const mb = (v) => (v == null ? '-' : (v / 1e6).toFixed(0)).padStart(9);
  const ratio = (a, b) => (a == null || !b ? '-' : (a / b).toFixed(2) + 'x').padStart(8);
  console.log(`whole process tree, the document opened at start (peak from the start until settled), beside ${PEER} with its live preview`);
  console.log('size          ours Pss MB  peer Pss MB  ours/peer  ours Rss MB  peer Rss MB  ours/peer  processes  settled s');
  for (const { size, ours, peer } of rows) {
    const settled = (r) => (r ? r.seconds.toFixed(0) + (r.timedOut ? '!' : '') : '-');
    console.log(`${(size / 1024 + ' KiB').padEnd(13)} ${mb(ours.peakPss)}    ${mb(peer && peer.peakPss)}   ${ratio(ours.peakPss, peer && peer.peakPss)}`
      + `    ${mb(ours.peakRss)}    ${mb(peer && peer.peakRss)}   ${ratio(ours.peakRss, peer && peer.peakRss)}`
      + `    ${String(ours.processes).padStart(3)}/${String(peer ? peer.processes : '-').padEnd(3)}  ${settled(ours)}/${settled(peer)}`);
  }
  const names = (r) => Object.entries(r.atPeak).map(([name, m]) => `${name} ${(m.rss / 1e6).toFixed(0)}`).join(', ');
  for (const { size, ours, peer } of rows) {
    console.log(`${size / 1024} KiB at the Rss peak, MB per process name: ours ${names(ours)}${peer ? `; peer ${names(peer)}` : ''}`);
  }
  console.log(`target: ours/peer <= 0.5x for 1 MiB (Pss shares a page with every process that maps it, other runs of the same engine on the machine too; Rss counts it in each process of the tree); "!" marks a tree that had not settled when the watch gave up`);
}

if (require.main === module) {
  const sizes = (process.argv[2] || '4096,1048576,4194304').split(',').filter(Boolean).map(Number);
  const { missingBinary } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`tree memory benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
  } else {
    treeMemoryRows(sizes).then(printTreeMemory).catch((err) => {
      console.error(err);
      process.exitCode = 1;
    });
  }
}

module.exports = { treeMemoryRows, printTreeMemory };

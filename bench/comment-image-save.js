'use strict';
// Saving a pasted comment image: `save_comment_image` of a 20 MiB PNG, its bytes sent through the
// page's bridge and written beside the document, against a `fetch()` of the same file from the
// local-file server in the same view (the bytes coming the other way). Target: at most 2x.
// While each save runs, a chain of zero-delay timers on the page's thread notes the longest gap
// between two of them: the page's longest stall (target: at most 100 ms), beside the same for the
// fetch. Runs alternate, so drift in the machine's load falls on both; one warm-up, then the median.
//   node bench/comment-image-save.js [runs]
//   BUILD_DIR=build-mine node bench/comment-image-save.js

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { callInPage, runPageBench } = require('./lib/page-bench');

const RUNS = Number(process.argv[2]) || 5;
const IMAGE_BYTES = 20 * 1024 * 1024;
const TARGET_RATIO = 2;
const TARGET_STALL_MS = 100;

// The host checks only the signature; random bytes after it stand for pixel data that does not
// compress, as a screenshot's does not once it is a PNG.
function benchPng() {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, crypto.randomBytes(IMAGE_BYTES - signature.length)]);
}

// Runs inside the page. The pasted image is already in memory as bytes when it is saved, as the
// fetched file is once its body is read: both clocks stop with the bytes at their far end.
async function measure(mdPath, pngPath, runs) {
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  const url = tovraShell.convertFileSrc(pngPath);
  // Started before the work it watches, so a stall in the work's own first, synchronous part counts.
  const watchStalls = () => {
    let last = performance.now();
    let longest = 0;
    let on = true;
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (on) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    return () => { on = false; tick(); return longest; };
  };
  const times = { fetch: [], save: [], fetchStall: [], saveStall: [] };
  const names = [];
  let fetchedBytes = 0;
  for (let r = 0; r <= runs; r++) {
    let stop = watchStalls();
    let started = performance.now();
    const bytes = await fetch(url, { cache: 'no-store' }).then((res) => res.arrayBuffer());
    const fetchMs = performance.now() - started;
    const fetchStall = stop();
    fetchedBytes = bytes.byteLength;
    stop = watchStalls();
    started = performance.now();
    const name = await tovraShell.invoke('save_comment_image', null, {
      rawBody: bytes,
      headers: { 'x-md-path': encodeURIComponent(mdPath), 'x-ext': 'png' },
    });
    const saveMs = performance.now() - started;
    const saveStall = stop();
    if (r > 0) {
      times.fetch.push(fetchMs);
      times.save.push(saveMs);
      times.fetchStall.push(fetchStall);
      times.saveStall.push(saveStall);
    }
    names.push(name);
  }
  return {
    fetch: median(times.fetch), save: median(times.save), fetchStall: median(times.fetchStall),
    saveStall: median(times.saveStall), saveStallMax: Math.max(...times.saveStall), fetchedBytes, names,
  };
}

runPageBench('comment image', async ({ session, testEnv }) => {
  const mdPath = testEnv.writeDoc('bench.md', '# Image comments\n\nA paragraph to comment on.\n');
  const png = benchPng();
  const pngPath = testEnv.writeDoc('screenshot.png', png);
  const m = await callInPage(session, measure, [mdPath, pngPath, RUNS]);
  if (m.fetchedBytes !== png.length) throw new Error(`the fetch read ${m.fetchedBytes} bytes of ${png.length}`);
  // Every save must have put the whole image on disk, byte for byte, or its time means nothing.
  for (const name of m.names) {
    const saved = fs.readFileSync(path.join(path.dirname(mdPath), name));
    if (!saved.equals(png)) throw new Error(`${name} on disk differs from the image sent`);
  }
  const ratio = m.save / m.fetch;
  console.log(`${(png.length / 1048576).toFixed(0)} MiB PNG, median of ${RUNS} runs after one warm-up, ` +
    `${m.names.length} saved copies checked on disk`);
  console.log(`fetch() from the local-file server: ${m.fetch.toFixed(1)} ms`);
  console.log(`save_comment_image through the bridge: ${m.save.toFixed(1)} ms`);
  console.log(`ratio ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x)`);
  console.log(`the page's longest stall during the save: ${m.saveStall.toFixed(1)} ms (worst run ${m.saveStallMax.toFixed(1)} ms; ` +
    `during the fetch ${m.fetchStall.toFixed(1)} ms) (target <= ${TARGET_STALL_MS} ms)`);
  if (ratio > TARGET_RATIO || m.saveStall > TARGET_STALL_MS) process.exitCode = 1;
});

'use strict';
// Drawing region comments, in the program's own web view: `TovraImgRegion.install` of 100 region
// comments on 50 images (finding each image again, numbering, the frames and their badges) against
// creating the same positioned spans with plain DOM calls on the same images. Both end with a
// forced layout. Target: at most 1.5x.
// The page's clock counts whole milliseconds, so each sample is a block of calls; blocks of the two
// kinds alternate, so drift in the machine's load falls on both alike. One warm-up block each, then
// the median.
//   node bench/region-install.js [blocks]
//   BUILD_DIR=build-mine node bench/region-install.js

const { callInPage, runPageBench } = require('./lib/page-bench');

const BLOCKS = Number(process.argv[2]) || 7;
const BLOCK = 50;
const IMAGES = 50;
const PER_IMAGE = 2;
const TARGET_RATIO = 1.5;

// Runs inside the page.
async function measure(images, perImage, blocks, block) {
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  // Images as the view holds them: each in its own paragraph and frame, each a file of its own,
  // all loaded before the clock starts.
  const host = document.createElement('div');
  host.style.cssText = 'position:absolute;left:0;top:0;width:800px';
  document.body.appendChild(host);
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 200;
  const context = canvas.getContext('2d');
  const loads = [];
  for (let i = 0; i < images; i++) {
    context.fillStyle = `hsl(${(i * 37) % 360}, 60%, 60%)`;
    context.fillRect(0, 0, canvas.width, canvas.height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const p = document.createElement('p');
    const frame = document.createElement('span');
    frame.className = 'mdimg-frame';
    const img = document.createElement('img');
    img.alt = 'figure ' + i;
    loads.push(new Promise((resolve, reject) => { img.onload = resolve; img.onerror = reject; }));
    img.src = URL.createObjectURL(blob);
    frame.appendChild(img);
    p.appendChild(frame);
    host.appendChild(p);
  }
  await Promise.all(loads);
  const imgs = Array.from(host.querySelectorAll('img'));
  const comments = [];
  for (let i = 0; i < images; i++) {
    for (let k = 0; k < perImage; k++) {
      comments.push({
        id: 'r' + (i * perImage + k + 1), status: k % 2 ? 'resolved' : 'open', body: 'region comment ' + i + '.' + k,
        region: { src: TovraImgRegion.keyOf(imgs[i]), n: 0, x: 0.1 + 0.4 * k, y: 0.2, w: 0.3, h: 0.25 },
      });
    }
  }
  const opts = { interactive: true, isHidden: () => false };
  const percent = (v) => Math.round(v * 1000000) / 10000 + '%';
  // The same spans, made directly: no search for the images, no numbering pass, no sorting.
  function plainDom() {
    let num = 0;
    for (let i = 0; i < imgs.length; i++) {
      const frameHost = imgs[i].parentElement;
      for (const old of Array.from(frameHost.querySelectorAll('.mdimg-regions'))) old.remove();
      const layer = document.createElement('span');
      layer.className = 'mdimg-regions';
      for (let k = 0; k < perImage; k++) {
        const c = comments[i * perImage + k];
        const r = c.region;
        const frame = document.createElement('span');
        frame.className = 'mdimg-region';
        if (c.status === 'resolved') frame.classList.add('resolved');
        frame.setAttribute('data-cid', c.id);
        frame.style.left = percent(r.x);
        frame.style.top = percent(r.y);
        frame.style.width = percent(r.w);
        frame.style.height = percent(r.h);
        const badge = document.createElement('button');
        badge.type = 'button';
        badge.className = 'tovra-comment-badge mdimg-region-badge';
        badge.setAttribute('data-cid', c.id);
        badge.setAttribute('data-num', String(++num));
        badge.setAttribute('aria-label', 'コメント ' + num + ' を開く');
        badge.title = 'コメント ' + num + ' を開く: ' + c.body;
        frame.appendChild(badge);
        layer.appendChild(frame);
      }
      frameHost.appendChild(layer);
    }
  }
  const kinds = {
    install: () => TovraImgRegion.install(host, comments, opts),
    plain: plainDom,
  };
  const times = { install: [], plain: [] };
  for (let b = 0; b <= blocks; b++) {
    for (const [name, run] of Object.entries(kinds)) {
      const started = performance.now();
      for (let i = 0; i < block; i++) {
        run();
        void host.offsetHeight;
      }
      if (b > 0) times[name].push((performance.now() - started) / block);
    }
  }
  // What install drew is what the plain calls drew: every comment framed once, numbered 1..n.
  TovraImgRegion.install(host, comments, opts);
  const frames = host.querySelectorAll('.mdimg-region').length;
  const numbers = Array.from(host.querySelectorAll('.mdimg-region-badge')).map((b) => Number(b.dataset.num));
  plainDom();
  const plainFrames = host.querySelectorAll('.mdimg-region').length;
  host.remove();
  return { install: median(times.install), plain: median(times.plain), frames, plainFrames, maxNumber: Math.max(...numbers) };
}

runPageBench('region comments', async ({ session }) => {
  const m = await callInPage(session, measure, [IMAGES, PER_IMAGE, BLOCKS, BLOCK]);
  const expected = IMAGES * PER_IMAGE;
  if (m.frames !== expected || m.plainFrames !== expected || m.maxNumber !== expected) {
    throw new Error(`drew ${m.frames} frames numbered up to ${m.maxNumber} (plain ${m.plainFrames}), expected ${expected}`);
  }
  const ratio = m.install / m.plain;
  console.log(`${expected} region comments on ${IMAGES} images, ${BLOCKS} blocks of ${BLOCK} calls after one warm-up block`);
  console.log(`plain DOM calls: ${m.plain.toFixed(3)} ms per call, install: ${m.install.toFixed(3)} ms per call`);
  console.log(`ratio ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x)`);
  if (ratio > TARGET_RATIO) process.exitCode = 1;
});

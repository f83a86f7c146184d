'use strict';
// The viewers in the program's own web engine, each against the least any viewer pays there.
// CSV: renderCsv of 5,000 rows by 50 columns (3,000 x 20 cells shown) against building the same
// table with createElement and textContent in one fragment (target: at most 1.5x). Code:
// renderCode of 200,000 characters of JavaScript against hljs.highlight of the same text and
// inserting its HTML (target: at most 1.2x). HTML preview: mount of a 2 MiB file until the
// preview's document has loaded, against a sandboxed iframe whose source is that file's local-file
// address, until its load event (target: at most 2x). Each measure forces layout before the clock
// stops. One warm-up, then the median of three runs, alternating ours and the anchor.
// At the viewers' limits (a CSV of 10,000 rows by 20 columns, code of 204,000 characters
// highlighted, code of 4 MiB plain), each opened as the user does: the first screen, from drawing
// the body to the frame after it (target: at most 100 ms), and the frames while scrolling through
// it a screen and a half per frame and jumping about (target: no gap over 50 ms). One warm-up,
// then the median of three.
//   node bench/viewers.js
//   BUILD_DIR=build-mine node bench/viewers.js
//   BENCH_ONLY=html node bench/viewers.js
//   BENCH_ONLY=limits node bench/viewers.js

const RUNS = 3;
const ONLY = process.env.BENCH_ONLY; // one of csv, code, html, or limits (the rows at the limits alone)
const HTML_BYTES = 2 * 1024 * 1024;

// Runs inside the page; answers the time of one run of `stage` in milliseconds.
async function measure(stage, htmlPath) {
  const box = document.getElementById('viewer');
  const settle = () => box.offsetHeight + document.body.offsetHeight;
  if (!window.__bench) {
    const csv = Array.from({ length: 5000 }, (_, r) =>
      Array.from({ length: 50 }, (_, c) => (c % 7 === 3 ? `"q ${r}, ${c}"` : `v${r}_${c}`)).join(',')).join('\n');
    const line = (i) => `function f${i}(a, b) { const s = "text ${i}"; return a * ${i} + b.length; } // note ${i}\n`;
    let code = '';
    for (let i = 0; code.length < 200000; i++) code += line(i);
    window.__bench = {
      csvTab: { path: '/bench/data.csv', content: csv },
      rows: TovraViewers.parseCsv(csv, ',', 3001),
      codeTab: { path: '/bench/code.js', content: code.slice(0, 200000) },
    };
  }
  const b = window.__bench;
  const frameHost = () => {
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:600px;z-index:5';
    document.body.append(host);
    return host;
  };
  const started = performance.now();
  if (stage === 'csv') {
    TovraViewers.renderCsv(b.csvTab, box);
    settle();
  } else if (stage === 'csv-anchor') {
    const fragment = document.createDocumentFragment();
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (let r = 0; r < 3000; r++) {
      const tr = document.createElement('tr');
      for (let c = 0; c < 20; c++) {
        const cell = document.createElement(r === 0 ? 'th' : 'td');
        cell.textContent = b.rows[r][c];
        tr.append(cell);
      }
      body.append(tr);
    }
    table.append(body);
    fragment.append(table);
    box.replaceChildren(fragment);
    settle();
  } else if (stage === 'code') {
    TovraViewers.renderCode(b.codeTab, box);
    settle();
  } else if (stage === 'code-anchor') {
    const pre = document.createElement('pre');
    const code = document.createElement('code');
    code.innerHTML = hljs.highlight(b.codeTab.content, { language: 'javascript', ignoreIllegals: true }).value;
    pre.append(code);
    box.replaceChildren(pre);
    settle();
  } else if (stage === 'html' || stage === 'html-anchor') {
    const host = frameHost();
    const frame = document.createElement('iframe');
    frame.style.cssText = 'width:100%;height:100%';
    frame.setAttribute('sandbox', 'allow-same-origin');
    host.append(frame);
    if (stage === 'html') {
      await new Promise((resolve, reject) => {
        const onLoad = () => {
          const doc = frame.contentDocument;
          if (!doc || !doc.documentElement.hasAttribute('data-tovra-preview')) return;
          frame.removeEventListener('load', onLoad);
          resolve();
        };
        frame.addEventListener('load', onLoad);
        TovraHtmlPreview.mount(frame, {
          path: htmlPath, content: '', assetUrl: tovraShell.convertFileSrc,
          openExternal() {}, openLocal() {}, onError: reject,
        });
      });
      frame.contentDocument.body.offsetHeight;
      TovraHtmlPreview.dispose(frame);
    } else {
      await new Promise((resolve) => {
        frame.addEventListener('load', resolve, { once: true });
        frame.src = tovraShell.convertFileSrc(htmlPath);
      });
    }
    const elapsed = performance.now() - started;
    host.remove();
    return elapsed;
  }
  const elapsed = performance.now() - started;
  box.replaceChildren();
  return elapsed;
}

// Runs inside the page: opens the file as the user does, then times the first screen (from the
// call that draws the body to the first frame after it) and scrolls the body a screen and a half
// per frame (or in at most 120 strides) to the end, jumps to the middle and back to the top,
// timing every frame meanwhile.
// With `plain`, the anchor: the same body holding the file's first 2,000 lines as plain text in
// one pre, built before the clock starts for the scrolling and with it for the first screen of
// a screenful of those lines; what the engine pays to paint and scroll text at all.
async function openAndScroll(filePath, plain) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const viewer = document.getElementById('viewer');
  const tab = activeTab();
  if (!tab || tab.path !== filePath) await loadFile(filePath, { newTab: true });
  await frame();
  const shown = activeTab();
  const lines = String(shown.content).split('\n');
  let started = performance.now();
  if (plain) {
    const pre = document.createElement('pre');
    pre.textContent = lines.slice(0, 40).join('\n');
    viewer.replaceChildren(pre);
  } else if (shown.kind === 'csv') {
    TovraViewers.renderCsv(shown, viewer);
  } else {
    TovraViewers.renderCode(shown, viewer);
  }
  viewer.getBoundingClientRect();
  const firstScreen = (await frame()) - started;
  if (plain) {
    const pre = document.createElement('pre');
    pre.textContent = lines.slice(0, 2000).join('\n');
    viewer.replaceChildren(pre);
    viewer.getBoundingClientRect();
    await frame();
  }
  const gaps = [];
  let last = await frame();
  const step = () => frame().then((now) => { gaps.push(now - last); last = now; });
  viewer.scrollTop = 0;
  // At most 120 steps: a long file is crossed in larger strides, each still a new screenful.
  const stride = Math.max(viewer.clientHeight * 1.5, viewer.scrollHeight / 120);
  while (viewer.scrollTop + viewer.clientHeight < viewer.scrollHeight - 1) {
    const before = viewer.scrollTop;
    viewer.scrollTop += stride;
    await step();
    if (viewer.scrollTop === before) break;
  }
  for (const place of [viewer.scrollHeight / 2, 0, viewer.scrollHeight]) {
    viewer.scrollTop = place;
    await step();
    await step();
  }
  gaps.sort((a, b) => a - b);
  return { firstScreen, frames: gaps.length, worstGap: gaps[gaps.length - 1], p95: gaps[Math.floor(gaps.length * 0.95)] };
}

// The files of the viewers' own limits: a CSV of the cell budget, code just under the highlighting
// limit, and code of the read limit, shown plain.
function writeLimitFiles(dir) {
  const fs = require('node:fs');
  const path = require('node:path');
  const csv = Array.from({ length: 10000 }, (_, r) =>
    Array.from({ length: 20 }, (_, c) => (c % 7 === 3 ? `"q ${r}, ${c}"` : `v${r}_${c}`)).join(',')).join('\n');
  fs.writeFileSync(path.join(dir, 'limit.csv'), csv);
  const line = (i) => `function f${i}(a, b) { const s = "text ${i}"; /* note\n ${i} */ return a * ${i} + b.length; }\n`;
  let code = '';
  for (let i = 0; code.length < 204000; i++) code += line(i);
  fs.writeFileSync(path.join(dir, 'limit.js'), code.slice(0, 204000));
  const log = [];
  let size = 0;
  for (let i = 0; size < 4194000 - 200; i++) {
    const entry = `2026-07-22T10:${String(i % 60).padStart(2, '0')}:00 INFO request ${i} served in ${i % 97} ms from worker ${i % 8}\n`;
    log.push(entry);
    size += entry.length;
  }
  fs.writeFileSync(path.join(dir, 'limit.log'), log.join(''));
  return { csv: path.join(dir, 'limit.csv'), code: path.join(dir, 'limit.js'), log: path.join(dir, 'limit.log') };
}

function writeLargeHtml(file) {
  const fs = require('node:fs');
  const parts = ['<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head><body>'];
  let size = parts[0].length;
  for (let i = 0; size < HTML_BYTES; i++) {
    const picture = i % 500 === 0 ? '<img src="picture.png" alt="x"> ' : '';
    const piece = `<h2 id="s${i}">Section ${i}</h2><p>Paragraph ${i} with <a href="other.html#s${i}">a link</a>, ` +
      `<b>bold</b> text and ${picture}more words to fill the line.</p>\n`;
    parts.push(piece);
    size += piece.length;
  }
  parts.push('</body></html>');
  fs.writeFileSync(file, parts.join(''));
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const path = require('node:path');
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`viewers benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  let htmlPath;
  let limits;
  const program = await openProgram({
    fixtures: ['picture.png'],
    setup: (testEnv) => {
      htmlPath = path.join(testEnv.docs, 'large.html');
      writeLargeHtml(htmlPath);
      limits = writeLimitFiles(testEnv.docs);
      return [];
    },
  });
  try {
    await program.session.setTimeouts({ script: 600000 });
    const run = async (stage) => {
      const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1])`, [stage, htmlPath]);
      if (answer.rejected) throw new Error(answer.rejected);
      return answer.value;
    };
    const rows = [
      ['CSV 5,000 x 50 (3,000 x 20 shown)', 'csv', 1.5],
      ['code 200,000 characters', 'code', 1.2],
      ['HTML preview of 2 MiB', 'html', 2],
    ];
    console.log('viewer                              ours ms  anchor ms  ratio  target');
    for (const [name, stage, target] of rows.filter((row) => !ONLY || row[1] === ONLY)) {
      await run(stage);
      await run(stage + '-anchor');
      const ours = [];
      const anchor = [];
      for (let r = 0; r < RUNS; r++) {
        ours.push(await run(stage));
        anchor.push(await run(stage + '-anchor'));
      }
      const ratio = median(ours) / median(anchor);
      console.log(`${name.padEnd(34)} ${median(ours).toFixed(1).padStart(8)} ${median(anchor).toFixed(1).padStart(10)} ${ratio.toFixed(2).padStart(5)}x  <= ${target}x`);
    }
    const limitRows = [
      ['CSV 10,000 x 20 (3,000 x 20 shown)', 'csv', limits.csv],
      ['code 204,000 characters, highlighted', 'code', limits.code],
      ['code 4 MiB, plain', 'code', limits.log],
    ];
    console.log('\nat the limits                        first screen ms (<= 100)  scrolling: frames, worst gap ms (<= 50), 95th');
    for (const [name, stage, file] of limitRows.filter((row) => !ONLY || ONLY === 'limits' || row[1] === ONLY)) {
      const runs = { ours: [], plain: [] };
      for (let r = 0; r <= RUNS; r++) {
        for (const side of ['ours', 'plain']) {
          const answer = await program.session.evaluate(`(${openAndScroll.toString()})(arguments[0], arguments[1])`, [file, side === 'plain']);
          if (answer.rejected) throw new Error(answer.rejected);
          if (r > 0) runs[side].push(answer.value);
        }
      }
      for (const side of ['ours', 'plain']) {
        const list = runs[side];
        const first = median(list.map((run) => run.firstScreen));
        const worst = median(list.map((run) => run.worstGap));
        const p95 = median(list.map((run) => run.p95));
        const label = side === 'ours' ? name : '  anchor: plain text in one pre';
        console.log(`${label.padEnd(37)} ${first.toFixed(1).padStart(8)}                  ${String(list[0].frames).padStart(5)}, ` +
          `${worst.toFixed(1).padStart(6)}, ${p95.toFixed(1).padStart(6)}`);
      }
    }
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

'use strict';
// A long streamed answer in the assistant panel, in the program's own web view, through the whole
// path a real answer takes: the fake `claude` of tests/fixtures (first on PATH) plays 5,000 text
// deltas of 10 characters (a 50,000-character Markdown answer, paced in bursts of 20 deltas every
// 20 ms), the native run reads them and sends each one over the page's channel, and the panel
// paints. In the page a requestAnimationFrame loop times every frame: the gap to the previous frame
// and the frame's work (from its first animation-frame callback, which is this loop's, to a task
// posted there, so the panel's paint, the rendering update and any deltas handled in between
// count), and a MutationObserver counts the paints of the streaming bubble per frame. For
// comparison it also times one paint of the whole answer on its own.
// Targets: at most one paint per frame; the median frame's work under 16 ms (printed beside an
// empty frame of the same window with the panel open).
//   node bench/ask-stream.js
//   BUILD_DIR=build-mine node bench/ask-stream.js

const fs = require('node:fs');
const path = require('node:path');
const { waitFor } = require('../tests/e2e/lib/wait');

const DELTAS = 5000;
const DELTA_CHARS = 10;
const BURST = 20;
const BURST_PAUSE_S = 0.02;
const EMPTY_FRAMES = 120;

function answerText() {
  const parts = ['# START of the answer\n\n'];
  for (let i = 0; parts.join('').length < DELTAS * DELTA_CHARS; i++) {
    parts.push(`Paragraph ${i} explains a point with **bold words**, \`code\` and a plain sentence that runs on.\n\n`);
    if (i % 5 === 4) parts.push(`- item ${i}.1 of a list\n- item ${i}.2 of a list\n\n`);
  }
  const end = '\n\nEND-OF-ANSWER\n';
  const text = parts.join('').slice(0, DELTAS * DELTA_CHARS - end.length) + end;
  return text;
}

function scenarioLines(text) {
  const json = (value) => JSON.stringify(value);
  const lines = ['out ' + json({ type: 'system', subtype: 'init', session_id: 'bench-session-1' })];
  for (let i = 0; i < DELTAS; i++) {
    const piece = text.slice(i * DELTA_CHARS, (i + 1) * DELTA_CHARS);
    lines.push('out ' + json({ type: 'stream_event', event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: piece } } }));
    if (i % BURST === BURST - 1) lines.push('sleep ' + BURST_PAUSE_S);
  }
  lines.push('out ' + json({ type: 'result', subtype: 'success', is_error: false, result: text, session_id: 'bench-session-1' }));
  lines.push('exit 0');
  return lines;
}

// Runs in the page: starts the frame clock and the paint counter; `phase` says which of the two
// measurements a frame belongs to.
function installSampler() {
  const sampler = { phase: 'empty', running: true, frame: 0, frames: [], paints: [] };
  const afterFrame = new MessageChannel();
  let open = null;
  afterFrame.port1.onmessage = () => {
    if (open) open.work = performance.now() - open.started;
    open = null;
  };
  let last = 0;
  function tick(timestamp) {
    if (!sampler.running) return;
    sampler.frame += 1;
    // The posted task has not run yet: the frame's work lasted at least until this next frame.
    if (open) open.work = performance.now() - open.started;
    open = { f: sampler.frame, phase: sampler.phase, gap: last ? timestamp - last : null, started: performance.now(), work: null };
    sampler.frames.push(open);
    last = timestamp;
    afterFrame.port2.postMessage(0);
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
  // A paint of text replaces the bubble body's children with rendered Markdown elements; the
  // waiting line before the first text is a bare text node and is not counted.
  new MutationObserver((records) => {
    for (const record of records) {
      const target = record.target;
      if (!(target instanceof Element) || !target.classList.contains('ask-md') || !target.closest('.ask-pending')) continue;
      if ([...record.addedNodes].some((node) => node.nodeType === Node.ELEMENT_NODE)) sampler.paints.push(sampler.frame);
    }
  }).observe(document.getElementById('ask-log'), { childList: true, subtree: true });
  window.__askStreamBench = sampler;
}

// Runs in the page: what one paint of the whole answer costs on its own (rendering the Markdown,
// cleaning it, inserting it and laying the log out), as the panel's last frames pay it.
function paintOnce(text) {
  const bubble = document.createElement('div');
  bubble.className = 'ask-msg ask-a';
  const body = document.createElement('div');
  body.className = 'ask-md';
  bubble.append(body);
  document.getElementById('ask-log').append(bubble);
  const times = { markdown: [], clean: [], total: [] };
  for (let r = 0; r < 4; r++) {
    const started = performance.now();
    const raw = marked.parse(text);
    const parsed = performance.now();
    const html = TovraSanitize.cleanStrict(raw);
    const cleaned = performance.now();
    body.innerHTML = html;
    void document.getElementById('ask-log').scrollHeight;
    if (r > 0) {
      times.markdown.push(parsed - started);
      times.clean.push(cleaned - parsed);
      times.total.push(performance.now() - started);
    }
  }
  bubble.remove();
  const mid = (values) => values.sort((a, b) => a - b)[1];
  return { markdown: mid(times.markdown), clean: mid(times.clean), total: mid(times.total) };
}

const median = (values) => (values.length ? [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] : NaN);
const percentile = (values, p) => (values.length ? [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] : NaN);
const ms = (value) => (Number.isFinite(value) ? value.toFixed(1) : '-');

async function main() {
  const { missingBinary } = require('../tests/e2e/lib/program');
  const { openWithFakeClaude } = require('./fake-claude-program');
  const skip = missingBinary();
  if (skip) {
    console.log(`ask stream benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const text = answerText();
  const { program, scenarioDir: scenario, run } = await openWithFakeClaude();
  const { session, testEnv } = program;
  try {
    await session.setTimeouts({ script: 120000 });
    fs.writeFileSync(path.join(scenario, 'ask'), scenarioLines(text).join('\n') + '\n');
    await run('loadFile(arguments[0], { newTab: true })', [testEnv.writeDoc('doc.md', '# Report\n\nSales grew by 12%.\n')]);
    await session.click(await session.findElement('#btn-ask'));
    await waitFor(() => session.execute("return !document.getElementById('ask-panel').classList.contains('hidden')"), { what: 'the panel open' });
    // A driven window's first animation frame can come seconds after its start.
    await run('new Promise((resolve) => requestAnimationFrame(resolve))');
    await session.execute(`(${installSampler.toString()})()`);
    await waitFor(() => session.execute(`return window.__askStreamBench.frames.length > ${EMPTY_FRAMES}`), { timeout: 30000, interval: 50, what: 'the empty frames' });
    await session.execute("window.__askStreamBench.phase = 'stream'");
    const input = await session.findElement('#ask-text');
    await session.sendKeys(input, 'Explain the report at length.');
    await session.click(await session.findElement('#ask-send'));
    await waitFor(() => session.execute(`
      const log = document.getElementById('ask-log');
      return !log.querySelector('.ask-pending') && log.querySelectorAll('.ask-a').length === 1;`),
    { timeout: 120000, interval: 100, what: 'the whole answer' });
    const result = await session.execute(`
      const sampler = window.__askStreamBench;
      sampler.running = false;
      const body = document.querySelector('#ask-log .ask-a .ask-md');
      return { frames: sampler.frames, paints: sampler.paints, shown: body ? body.textContent : '' };`);
    const paintCost = await session.execute(`return (${paintOnce.toString()})(arguments[0])`, [text]);

    const empty = result.frames.filter((f) => f.phase === 'empty' && f.gap !== null && f.work !== null);
    const paintFrames = new Map();
    for (const f of result.paints) paintFrames.set(f, (paintFrames.get(f) || 0) + 1);
    const first = Math.min(...result.paints);
    const lastPaint = Math.max(...result.paints);
    const streaming = result.frames.filter((f) => f.phase === 'stream' && f.f >= first && f.f <= lastPaint && f.gap !== null && f.work !== null);
    const most = Math.max(...paintFrames.values());
    const doubled = [...paintFrames.values()].filter((n) => n > 1).length;
    const spanMs = streaming.reduce((sum, f) => sum + f.gap, 0);
    const complete = result.shown.includes('START of the answer') && result.shown.includes('END-OF-ANSWER');

    console.log(`answer: ${text.length} characters in ${DELTAS} deltas through the fake tool and the native run`);
    console.log(`stream: ${streaming.length} frames over ${Math.round(spanMs)} ms from the first text paint to the last, ${result.paints.length} paints`);
    console.log(`paints per frame: at most ${most}; frames with more than one: ${doubled}`);
    console.log(`frame work   median ${ms(median(streaming.map((f) => f.work)))} ms, p95 ${ms(percentile(streaming.map((f) => f.work), 0.95))} ms, max ${ms(Math.max(...streaming.map((f) => f.work)))} ms;` +
      ` empty frame median ${ms(median(empty.map((f) => f.work)))} ms`);
    console.log(`frame gap    median ${ms(median(streaming.map((f) => f.gap)))} ms, p95 ${ms(percentile(streaming.map((f) => f.gap), 0.95))} ms, max ${ms(Math.max(...streaming.map((f) => f.gap)))} ms;` +
      ` empty frame median ${ms(median(empty.map((f) => f.gap)))} ms (${empty.length} empty frames)`);
    console.log(`one paint of the whole answer on its own: ${ms(paintCost.total)} ms (Markdown ${ms(paintCost.markdown)} ms, cleaning ${ms(paintCost.clean)} ms)`);
    console.log(`final answer shown whole: ${complete ? 'yes' : 'NO'} (${result.shown.length} characters of text)`);
    console.log('targets: at most 1 paint per frame; median frame work under 16 ms');
    if (!complete || most > 1) process.exitCode = 1;
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

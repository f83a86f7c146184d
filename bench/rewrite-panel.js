'use strict';
// The rewriting panel's share of a frame, in the program's own web view. A passage of a generated
// document is selected and `TovraAiEdit.rewriteSelection` is called as the context menu does; the
// instruction dialog is answered with its OK button, and the fake `claude` of tests/fixtures (first
// on PATH) answers through the native run with three candidates. Timed in the page:
//   open  from the OK click to the panel laid out (closing the dialog, building the prompt, sending
//         the request, showing the panel), caught by a MutationObserver that forces the layout;
//   draw  `TovraAiEdit.renderCandidates` (the function the run calls with the answer) given the
//         native answer of the same prompt, into the panel reset to its waiting line, until the
//         cards are laid out. The answer's own arrival cannot be marked from the page, so the draw
//         is timed this way, after the real run has shown its three cards.
// Each is followed by the rendering update of the frame that shows it (from its animation-frame
// callback to a task posted there). Target: open and draw with both their frames, summed, within
// one frame of 16.7 ms. Two cases: a phrase (short candidates) and a selection across markup, which
// rewrites the whole paragraph (long candidates). One warm-up, then medians of seven runs.
//   node bench/rewrite-panel.js
//   BUILD_DIR=build-mine node bench/rewrite-panel.js

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { benchDocument } = require('./render-documents');

const RUNS = 7;
const FRAME_MS = 1000 / 60;
const FILLER_BYTES = 256 * 1024;

const PARAGRAPH = '導入の費用は高いが、**導入の効果**は大きい。初年度は設備と研修に予算を割き、二年目からは'
  + '運用の改善に重点を移す。現場の声を聞きながら、段階的に範囲を広げていく計画である。';
const DOC = '# 提案書\n\n' + PARAGRAPH + '\n\n最後に、費用の内訳を別表に示す。\n\n' + benchDocument(FILLER_BYTES);

const CASES = [
  {
    name: 'phrase',
    quote: '段階的に範囲を広げていく',
    candidates: ['少しずつ対象を広げていく', '段階を踏んで適用範囲を拡大する', '順を追って範囲を広げる'],
  },
  {
    // Across the bold markup: the quote is not in the source as it stands, so the paragraph is rewritten.
    name: 'paragraph',
    quote: '高いが、導入の効果',
    candidates: [1, 2, 3].map((n) => `案${n}として段落全体を書き直す。` + '初期費用はかさむものの、導入による効果はそれを上回る。'.repeat(8)),
  },
];

function scenario(candidates) {
  const reply = JSON.stringify(candidates.map((text, i) => ({ text, note: '狙い' + (i + 1) })));
  const result = { type: 'result', is_error: false, result: reply, modelUsage: { 'model-a': { outputTokens: 40 } } };
  return 'out ' + JSON.stringify(result) + '\nexit 0\n';
}

// Runs in the page: one rewrite through the panel, with the open and the draw timed.
async function panelRun(quote, instruction) {
  const $ = (id) => document.getElementById(id);
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const frameWork = () => new Promise((resolve) => requestAnimationFrame(() => {
    const started = performance.now();
    const after = new MessageChannel();
    after.port1.onmessage = () => resolve(performance.now() - started);
    after.port2.postMessage(0);
  }));
  const until = async (check, what, ms = 20000) => {
    const limit = performance.now() + ms;
    for (;;) {
      const value = check();
      if (value) return value;
      if (performance.now() > limit) throw new Error('no ' + what + ' within ' + ms + ' ms');
      await frame();
    }
  };

  const viewer = $('viewer');
  const walker = document.createTreeWalker(viewer, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  // The quote may run across elements (the bold one): its first and last characters are found in
  // the block's text nodes.
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  const joined = nodes.map((n) => n.data).join('');
  const at = joined.indexOf(quote);
  if (at < 0) throw new Error('the quote is not on screen: ' + quote);
  let offset = 0;
  for (const n of nodes) {
    if (at >= offset && at < offset + n.data.length) range.setStart(n, at - offset);
    if (at + quote.length > offset && at + quote.length <= offset + n.data.length) range.setEnd(n, at + quote.length - offset);
    offset += n.data.length;
  }
  const block = TovraBlockMap.blockElementOf(range.startContainer, viewer);
  getSelection().removeAllRanges();
  getSelection().addRange(range);

  // The dialog takes the focus and with it the selection: the menu's quote is kept.
  const menuQuote = String(getSelection());
  const asked = TovraAiEdit.rewriteSelection(block, menuQuote);
  await until(() => isModalOpen(), 'instruction dialog');
  $('modal-input').value = instruction;
  await frame();

  const panel = $('ai-panel');
  let waitingLine = null;
  const opened = new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (panel.classList.contains('hidden')) return;
      void panel.offsetHeight;
      const done = performance.now();
      waitingLine = $('ai-body').firstElementChild.cloneNode(true);
      watch.disconnect();
      resolve(done);
    });
    watch.observe(panel, { attributes: true, attributeFilter: ['class'] });
  });
  const clicked = performance.now();
  $('modal-ok').click();
  const open = (await opened) - clicked;
  const openFrame = await frameWork();

  await until(() => $('ai-body').querySelectorAll('.ai-card').length === 3 || $('ai-body').querySelector('.ai-error'), 'candidates');
  const shownAfter = performance.now() - clicked;
  await asked;
  const shown = [...$('ai-body').querySelectorAll('.ai-card-text')].map((c) => c.textContent);
  const note = $('ai-note').textContent;

  // The same prompt once more, so that the draw gets the answer the native run gives.
  const tab = activeTab();
  const found = TovraAiEdit.resolveSelection(block, menuQuote);
  const body = TovraComments.parseDocument(tab.content).body;
  const prompt = TovraAiEdit.rewritePrompt({
    before: body.slice(Math.max(0, found.start - TovraAiEdit.CONTEXT_CHARS), found.start),
    passage: found.text,
    after: body.slice(found.end, found.end + TovraAiEdit.CONTEXT_CHARS),
    instruction,
  });
  const answer = await invoke('claude_rewrite', { prompt, model: 'sonnet' });

  $('ai-body').replaceChildren(waitingLine);
  $('ai-foot').textContent = '';
  await frame();
  await frame();
  const started = performance.now();
  TovraAiEdit.renderCandidates(answer);
  void panel.offsetHeight;
  const draw = performance.now() - started;
  const drawFrame = await frameWork();
  const drawn = $('ai-body').querySelectorAll('.ai-card').length;
  const emptyFrame = await frameWork();

  TovraAiEdit.close();
  getSelection().removeAllRanges();
  await frame();
  return { open, openFrame, draw, drawFrame, emptyFrame, shownAfter, shown, drawn, note };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

async function main() {
  const { missingBinary } = require('../tests/e2e/lib/program');
  const { openWithFakeClaude } = require('./fake-claude-program');
  const skip = missingBinary();
  if (skip) {
    console.log(`rewrite panel benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const { program, scenarioDir, run } = await openWithFakeClaude();
  const { session, testEnv } = program;
  try {
    await session.setTimeouts({ script: 120000 });
    console.log(`load average at the start: ${load()}`);
    const opened = await run('loadFile(arguments[0], { newTab: true })', [testEnv.writeDoc('提案書.md', DOC)]);
    if (opened && opened.rejected) throw new Error(opened.rejected);
    // A driven window's first animation frame can come seconds after its start.
    await run('new Promise((resolve) => requestAnimationFrame(resolve))');
    console.log(`document: ${DOC.length} characters; ${RUNS} runs per case after one warm-up, medians in ms`);
    console.log('case        open  +frame    draw  +frame     sum  empty frame  shown after  target');
    for (const c of CASES) {
      fs.writeFileSync(path.join(scenarioDir, 'ask'), scenario(c.candidates));
      const runs = [];
      for (let r = 0; r <= RUNS; r++) {
        const result = await run(`(${panelRun.toString()})(arguments[0], arguments[1])`, [c.quote, 'もっと具体的に']);
        if (result.shown.join('\n') !== c.candidates.join('\n') || result.drawn !== 3) {
          throw new Error(`${c.name}: the panel did not show the three candidates: ${JSON.stringify(result)}`);
        }
        if (r > 0) runs.push(result);
      }
      const m = (key) => median(runs.map((x) => x[key]));
      const sums = runs.map((x) => x.open + x.openFrame + x.draw + x.drawFrame);
      const sum = median(sums);
      console.log(`${c.name.padEnd(10)} ${m('open').toFixed(1).padStart(5)} ${m('openFrame').toFixed(1).padStart(7)} ${m('draw').toFixed(1).padStart(7)}`
        + ` ${m('drawFrame').toFixed(1).padStart(7)} ${sum.toFixed(1).padStart(7)} ${m('emptyFrame').toFixed(1).padStart(12)} ${m('shownAfter').toFixed(0).padStart(12)}`
        + `  sum <= ${FRAME_MS.toFixed(1)}: ${sum <= FRAME_MS ? 'within' : 'OVER'} (slowest sum ${Math.max(...sums).toFixed(1)}`
        + `${runs[0].note ? '; ' + runs[0].note : ''})`);
    }
    console.log('sum: the median of each run\'s open + frame + draw + frame; the page\'s clock counts whole milliseconds');
    console.log('open: OK click to the panel laid out; draw: the three cards laid out; +frame: the rendering update that shows it;');
    console.log('shown after: OK click to the frame the real run\'s cards were seen in (the tool\'s start and the native run included, for information)');
    console.log(`load average at the end: ${load()}`);
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

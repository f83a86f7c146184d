'use strict';
// Saving one conversation into a shared history of about 6 MB (300 conversations of 20 KB), in
// the program's own web view, through the real path: `ask_history_apply` with the one changed
// conversation, as the panel sends it 400 ms after an answer. Meanwhile the page asks the host for
// a trivial answer (`ask_history_stamp`, which runs on the UI thread) again and again; the slowest
// of those round trips while the save runs is how long the UI thread was held. The anchor is the
// slowest round trip of the same loop for as long with no save. Also printed: the save's own round
// trip and the size of its answer. Target: the UI thread held at most 50 ms.
// One warm-up, then the median of five saves.
//   node bench/ask-save-stall.js
//   BUILD_DIR=build-mine node bench/ask-save-stall.js

const { callInPage, runPageBench } = require('./lib/page-bench');
const { conversations, stamp, writeHistory } = require('./lib/ask-history-fixture');

const RUNS = Number(process.env.RUNS) || 5;
const TARGET_MS = 50;

// Runs inside the page.
async function measure(runs) {
  const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const stored = await invoke('ask_history_load', {});
  const conv = stored.conversations[stored.conversations.length - 1];
  // Pings until `until` settles; answers the slowest round trip and how many there were.
  const pingWhile = async (until) => {
    let settled = false;
    until.then(() => { settled = true; }, () => { settled = true; });
    let slowest = 0;
    let count = 0;
    while (!settled) {
      const started = performance.now();
      await invoke('ask_history_stamp', {});
      slowest = Math.max(slowest, performance.now() - started);
      count += 1;
    }
    return { slowest, count };
  };
  const out = { held: [], idle: [], save: [], answerBytes: 0, pings: [] };
  for (let r = 0; r <= runs; r++) {
    conv.updated = new Date(Date.UTC(2027, 0, 1) + r * 60000).toISOString();
    conv.messages.push({ role: 'q', text: 'もう一度 ' + r, model: '', effort: '', created: conv.updated });
    const started = performance.now();
    const saving = invoke('ask_history_apply', { upserts: [conv], deletes: [], max: 300 });
    const timedSave = saving.then((answer) => ({ answer, ms: performance.now() - started }));
    const [busy, saved] = await Promise.all([pingWhile(saving), timedSave]);
    const quiet = await pingWhile(new Promise((resolve) => setTimeout(resolve, saved.ms)));
    if (r === 0) continue;
    out.held.push(busy.slowest);
    out.idle.push(quiet.slowest);
    out.save.push(saved.ms);
    out.pings.push(busy.count);
    out.answerBytes = JSON.stringify(saved.answer).length;
  }
  return { held: median(out.held), heldMax: Math.max(...out.held), idle: median(out.idle), save: median(out.save),
    pings: median(out.pings), answerBytes: out.answerBytes };
}

runPageBench('conversation save', async ({ session }) => {
  const m = await callInPage(session, measure, [RUNS]);
  const ok = m.held <= TARGET_MS;
  console.log(`saving one conversation: round trip ${m.save.toFixed(1)} ms; answer ${(m.answerBytes / 1024).toFixed(1)} KiB`);
  console.log(`UI thread held during the save: ${m.held.toFixed(1)} ms (slowest of ${m.pings} pings; worst run ${m.heldMax.toFixed(1)} ms); ` +
    `the same pings with no save: ${m.idle.toFixed(1)} ms (target <= ${TARGET_MS} ms) ${ok ? 'ok' : 'OVER'}`);
}, {
  setup: (testEnv) => {
    const list = conversations({ count: 300, answerLines: 21 });
    list[list.length - 1].updated = stamp(0);
    const bytes = writeHistory(testEnv, list);
    console.log(`${list.length} conversations, ${(bytes / 1e6).toFixed(1)} MB on file; medians of ${RUNS} saves`);
    return [];
  },
});

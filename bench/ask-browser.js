'use strict';
// Opening the window of all assistant conversations on 300 of them (40 files), in the program's
// own web view, against building the same rows (file headers, folder lines, one row per
// conversation) with createElement and textContent in the same kind of dialog. Both are timed to a
// forced layout of the shown dialog. Target: at most 1.5x. The preview's answers are rendered as
// they come into view and kept for the next opening, so the opening is timed twice: on a file whose
// conversation was previewed before (the same one each run) and on one previewed for the first
// time (another file each run). For information it also times the opening on a conversation the
// panel has drawn but the window never previewed (its answers rendered as the panel does, before
// the clock starts), the same opening with the preview's answers as plain text (what their
// Markdown costs), and the whole click on "一覧": the history read from the host (only when the
// file changed), its normalising and the same opening.
// One warm-up, then the median of five runs, ours and the anchor alternating.
//   node bench/ask-browser.js
//   BUILD_DIR=build-mine node bench/ask-browser.js

const { conversations, writeHistory } = require('./lib/ask-history-fixture');

const CONVERSATIONS = 300;
const FILES = 40;
const MESSAGES = 12;
const RUNS = Number(process.env.RUNS) || 5;

const benchConversations = () => conversations({ count: CONVERSATIONS, files: FILES, messages: MESSAGES });

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: the module's open against plain rows, alternating; each shown and laid out, then closed.
const OPEN = `
  const [runs, activePath, firstTimePaths, panelIds] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    const stored = await invoke('ask_history_load', {});
    const list = stored.conversations.map((c) => TovraAsk.normalizeConv(c));
    const S = TovraAskStore;
    // The anchor's texts are ready before its clock starts: it pays only for the elements.
    const groups = S.groupByFile(list).map((g) => ({
      label: S.fileLabel(g.path),
      rows: g.convs.map((c) => [c.title, TovraAskBrowser.dateText(c.updated) + '・質問 ' + c.messages.filter((m) => m.role === 'q').length]),
    }));
    const el = (tag, cls, text) => {
      const node = document.createElement(tag);
      node.className = cls;
      if (text !== undefined) node.textContent = text;
      return node;
    };
    const plain = () => {
      const dialog = el('dialog', 'ask-browser');
      const listBox = el('div', 'ab-list');
      for (const g of groups) {
        const box = el('div', 'ab-group');
        const file = el('div', 'ab-file');
        file.append(el('span', 'ab-file-name', g.label.name), el('span', 'ab-file-count', g.rows.length + '件'));
        box.append(file, el('div', 'ab-file-dir', g.label.place));
        for (const [title, meta] of g.rows) {
          const row = el('button', 'ab-conv');
          row.append(el('div', 'ab-conv-title', title), el('div', 'ab-conv-meta', meta));
          box.append(row);
        }
        listBox.append(box);
      }
      const body = el('div', 'ab-body');
      const left = el('div', 'ab-left');
      left.append(listBox);
      body.append(left, el('div', 'ab-right'));
      dialog.append(body);
      document.body.append(dialog);
      dialog.showModal();
      dialog.getBoundingClientRect();
      return dialog;
    };
    const markdown = (node, text) => TovraAskLinks.render(node, text);
    const plainText = (node, text) => { node.textContent = text; };
    const ours = (renderAnswer, path = activePath, currentId = '') => {
      TovraAskBrowser.open({ list, currentId, activePath: path, renderAnswer });
      document.getElementById('ask-browser').getBoundingClientRect();
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = { ours: [], plain: [], text: [], first: [], panel: [] };
    let rows = 0;
    // The panel draws its conversation some time before the window is opened on it: all of them
    // here, before the runs, so that collecting what drawing them left behind falls in no timing.
    const panelShown = panelIds.map((id) => list.find((c) => c.id === id));
    for (const conv of panelShown) for (const m of conv.messages) if (m.role === 'a') markdown(document.createElement('div'), m.text);
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 500));
    for (let i = 0; i <= runs; i += 1) {
      const shown = panelShown[i];
      let started = performance.now();
      ours(markdown);
      const oursMs = performance.now() - started;
      rows = document.querySelectorAll('#ask-browser .ab-conv').length;
      document.getElementById('ask-browser').close();
      await frame();
      started = performance.now();
      ours(plainText);
      const textMs = performance.now() - started;
      document.getElementById('ask-browser').close();
      await frame();
      started = performance.now();
      ours(markdown, firstTimePaths[i]);
      const firstMs = performance.now() - started;
      document.getElementById('ask-browser').close();
      await frame();
      started = performance.now();
      ours(markdown, shown.owner, shown.id);
      const panelMs = performance.now() - started;
      document.getElementById('ask-browser').close();
      await frame();
      started = performance.now();
      const dialog = plain();
      const plainMs = performance.now() - started;
      dialog.close();
      dialog.remove();
      await frame();
      if (i > 0) { times.ours.push(oursMs); times.plain.push(plainMs); times.text.push(textMs); times.first.push(firstMs); times.panel.push(panelMs); }
    }
    return { times, rows, groups: groups.length };
  })().then(done, (e) => done({ error: String(e && e.stack || e) }));`;

// In the page: the click's whole path, from the button's handler to the laid-out dialog.
const CLICK = `
  const runs = arguments[0];
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i <= runs; i += 1) {
      const started = performance.now();
      await TovraAsk.openBrowser();
      document.getElementById('ask-browser').getBoundingClientRect();
      if (i > 0) times.push(performance.now() - started);
      if (document.querySelectorAll('#ask-browser .ab-conv').length !== ${CONVERSATIONS}) throw new Error('rows missing');
      document.getElementById('ask-browser').close();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
    return times;
  })().then(done, (e) => done({ error: String(e && e.stack || e) }));`;

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`skipped (${skip}; set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const list = benchConversations();
  const program = await openProgram({
    setup: (testEnv) => {
      const bytes = writeHistory(testEnv, list);
      console.log(`${CONVERSATIONS} conversations, ${(bytes / 1e6).toFixed(1)} MB on file; medians of ${RUNS} runs`);
      return [];
    },
  });
  try {
    const { session } = program;
    // On a loaded machine the runs take longer than the driver's default 30 s for one script.
    await session.setTimeouts({ script: 300000 });
    // Files other than the first, whose newest conversations no run has previewed.
    const firstTimePaths = Array.from({ length: RUNS + 1 }, (_, i) => list[1 + i].owner);
    // Conversations of further files, none of them previewed by another case.
    const panelIds = Array.from({ length: RUNS + 1 }, (_, i) => list[RUNS + 2 + i].id);
    const result = await session.executeAsync(OPEN, [RUNS, list[0].owner, firstTimePaths, panelIds]);
    if (result.error) throw new Error(result.error);
    if (result.rows !== CONVERSATIONS) throw new Error(`the browser showed ${result.rows} of ${CONVERSATIONS} rows`);
    const ours = median(result.times.ours);
    const plain = median(result.times.plain);
    console.log(`opening the browser, ${result.rows} conversations in ${result.groups} files, its preview shown before: ${ours.toFixed(1)} ms; ` +
      `plain rows ${plain.toFixed(1)} ms; ratio ${(ours / plain).toFixed(2)}x (target <= 1.5x)`);
    const first = median(result.times.first);
    console.log(`the same opening on a conversation previewed for the first time: ${first.toFixed(1)} ms; ` +
      `ratio ${(first / plain).toFixed(2)}x (target <= 1.5x)`);
    const panel = median(result.times.panel);
    console.log(`on the panel's conversation, drawn there but never previewed: ${panel.toFixed(1)} ms; ratio ${(panel / plain).toFixed(2)}x`);
    const text = median(result.times.text);
    console.log(`the same opening with the preview's answers as plain text: ${text.toFixed(1)} ms; ratio ${(text / plain).toFixed(2)}x`);
    const click = await session.executeAsync(CLICK, [RUNS]);
    if (click.error) throw new Error(click.error);
    console.log(`the whole click (history read from the host, normalised, opened): ${median(click).toFixed(1)} ms`);
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

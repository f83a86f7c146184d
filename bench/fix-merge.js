'use strict';
// The end of a fix run, in the program's own web view: once the assistant has edited a 1 MiB
// document with 300 comments (20 of them ticked), the page reads the file back, merges one reply
// per ticked comment into its comment block, saves it and shows it again. Against a plain render
// of the same document. Target: at most 1.5x. The assistant's own edit is made before the clock
// starts, as it is the assistant's time, not ours. One warm-up, then the median of three runs.
//   node bench/fix-merge.js [runs]
//   BUILD_DIR=build-mine node bench/fix-merge.js

const { callInPage, runPageBench } = require('./lib/page-bench');

const RUNS = Number(process.argv[2]) || 3;
const DOC_CHARS = 1024 * 1024;
const DOC_COMMENTS = 300;
const TICKED = 20;
const TARGET_RATIO = 1.5;

const PROSE = 'The quick brown fox jumps over the lazy dog, with **bold words** and `code` here. ';
const EDITED = 'The assistant rewrote this sentence as the comment asked, keeping its anchor. ';

// Ticked comments spread over the whole document, so the merge cannot stop early.
const tickedIndex = (i) => i % Math.floor(DOC_COMMENTS / TICKED) === 0;

function benchDocuments() {
  const { serializeDocument } = require('../src/comments.js');
  const before = ['# Fix run benchmark\n\n'];
  const after = [before[0]];
  let length = before[0].length;
  for (let i = 0; length < DOC_CHARS; i++) {
    const commented = i < DOC_COMMENTS ? `<!--mc:c${i + 1}-->passage ${i}<!--/mc:c${i + 1}--> ` : '';
    const paragraph = (prose) => `## Part ${i}\n\n${commented}${prose}\n\n- item one\n- item two\n\n`;
    before.push(paragraph(PROSE.repeat(6)));
    after.push(paragraph(i < DOC_COMMENTS && tickedIndex(i) ? EDITED + PROSE.repeat(5) : PROSE.repeat(6)));
    length += before[before.length - 1].length;
  }
  const comments = Array.from({ length: DOC_COMMENTS }, (_, i) => ({
    id: 'c' + (i + 1), quote: 'passage ' + i, line: 1, body: 'comment ' + i, status: 'open', created: '',
    fix: tickedIndex(i),
    replies: [{ role: 'user', body: 'an earlier reply to ' + i, created: '' }],
  }));
  const ticked = comments.filter((c) => c.fix);
  // What the assistant answers: most fixed, some questions answered without a change, some left open.
  const answer = '```json\n' + JSON.stringify({
    comments: ticked.map((c, k) => ({
      id: c.id,
      status: k % 5 === 4 ? 'open' : 'resolved',
      summary: k % 5 === 3 ? '本文は変えていません。質問への答えです。' : k % 5 === 4 ? '一部対応です。残りは要確認です。' : '指摘どおり文を直しました。',
    })),
  }, null, 2) + '\n```\n';
  return {
    before: serializeDocument(before.join(''), comments),
    after: serializeDocument(after.join(''), comments),
    answer,
  };
}

// Each run is its own call into the page, so that a slow machine does not hit the driver's limit on
// one script. Both run inside the page with the document already open in the active tab.
async function plainRender() {
  const tab = activeTab();
  tab.renderCache = null;
  const started = performance.now();
  await renderContent(tab);
  return performance.now() - started;
}

async function fixMerge(before, after, answer) {
  const tab = activeTab();
  const path = tab.path;
  // The run starts where a real one does: the view shows the text before the run, the file on disk
  // holds the assistant's edit.
  keepSavedText(tab, before);
  editor.value = before;
  await renderContent(tab);
  await invoke('save_md', { path, content: after });
  const ticked = commentsOfText(tab.content).filter((c) => c.fix);
  const started = performance.now();
  await mergeFixOutcome(tab, path, ticked, { text: answer, model: 'bench-model' }, 'high');
  const time = performance.now() - started;
  const merged = commentsOfText(tab.content);
  const replies = merged.filter((c) => c.replies.some((reply) => reply.source === 'fix')).length;
  if (replies !== ticked.length) throw new Error(`${replies} comments got a reply, ${ticked.length} were ticked`);
  if (!tab.content.includes('The assistant rewrote')) throw new Error('the merged text lost the assistant\'s edit');
  const onDisk = await invoke('read_md', { path });
  if (onDisk !== tab.content) throw new Error('the file on disk is not the merged text the view shows');
  return { time, replies, chars: tab.content.length, comments: merged.length };
}

const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];

runPageBench('fix run', async ({ session, testEnv }) => {
  const docs = benchDocuments();
  const file = testEnv.writeDoc('bench.md', docs.before);
  await callInPage(session, (path) => loadFile(path, { newTab: true }), [file]);
  const plain = [];
  const merges = [];
  let m = null;
  for (let r = 0; r <= RUNS; r++) {
    const p = await callInPage(session, plainRender);
    m = await callInPage(session, fixMerge, [docs.before, docs.after, docs.answer]);
    if (r > 0) {
      plain.push(p);
      merges.push(m.time);
    }
  }
  const ratio = median(merges) / median(plain);
  console.log(`fix run merge on ${(m.chars / 1048576).toFixed(2)} MiB with ${m.comments} comments, ${m.replies} ticked ` +
    `(median of ${RUNS} after one warm-up)`);
  console.log(`plain render ${median(plain).toFixed(1)} ms, read + merge + save + render ${median(merges).toFixed(1)} ms, ` +
    `ratio ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x)`);
  if (ratio > TARGET_RATIO) process.exitCode = 1;
});

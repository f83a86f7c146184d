'use strict';
// Comments in the program's own web engine. (1) Adding a comment to a 1 MiB document that already
// holds 300: building the new text, the guarded write (read back, save) and the re-render, against a
// plain render of the same document. Target: at most 1.5x. (2) The comment panel for 500 comments
// with 2,000 replies against an empty panel, until it returns with its first cards shown. Target: at
// most 50 ms more (the ratio is printed too, and for information the time until every card is in).
// (3) Adding a comment to 80 KB documents made of shapes that make scans go back over the text
// (tags, comments, links and code spans that never close) against 80 KB of plain prose, in the page
// and under node. Target: at most 5x. One plain parse of each document is printed beside it, to
// compare with a write, which renders only the blocks the comment changes. One warm-up, then the
// median of three runs (of seven for these short writes, which a busy machine disturbs more).
//   node bench/comments.js
//   BUILD_DIR=build-mine node bench/comments.js

const RUNS = 3;
const CRAFTED_RUNS = 7;
const DOC_CHARS = 1024 * 1024;
const DOC_COMMENTS = 300;
const PANEL_COMMENTS = 500;
const PANEL_REPLIES = 2000;
const CRAFTED_CHARS = 80 * 1024;

// Runs inside the page with the document already open in the active tab.
async function measureAdd(runs) {
  const clock = performance;
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  const tab = activeTab();
  const plain = [];
  for (let r = 0; r <= runs; r++) {
    tab.renderCache = null;
    const started = clock.now();
    await renderContent(tab);
    if (r > 0) plain.push(clock.now() - started);
  }
  const adding = [];
  for (let r = 0; r <= runs; r++) {
    const started = clock.now();
    const base = tab.content;
    // A new occurrence each time, so every run adds a highlight of its own.
    const made = TovraComments.addComment(base, { quote: 'lazy dog', occurrenceIndex: 400 + r, comment: 'bench ' + r, created: nowStamp() });
    await applyDocChange(made.text, 'bench', tab, base);
    if (r > 0) adding.push(clock.now() - started);
    if (tab.content !== made.text) throw new Error('the write was refused: ' + document.getElementById('status-info').textContent);
  }
  return { plain: median(plain), add: median(adding), chars: tab.content.length, comments: TovraComments.parseDocument(tab.content).comments.length };
}

async function measurePanel(runs, commentCount, replyCount) {
  const clock = performance;
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  const perComment = Math.floor(replyCount / commentCount);
  const comments = Array.from({ length: commentCount }, (_, i) => ({
    id: 'c' + (i + 1), quote: 'quoted text number ' + i, line: i + 1,
    body: 'A comment with a link https://example.com/' + i + ' and some words to wrap.',
    status: i % 3 ? 'open' : 'resolved', created: '2026-01-01T00:00:00.000Z',
    replies: Array.from({ length: perComment }, (_, k) => ({
      role: k % 2 ? 'claude' : 'user', body: 'Reply ' + k + ' '.repeat(k % 2) + 'x'.repeat(k % 2 ? 600 : 40),
      created: '2026-01-01T00:00:00.000Z', source: k % 2 ? 'ask' : '', sessionId: '', model: k % 2 ? 'claude-opus-5' : '', effort: k % 2 ? 'high' : '',
    })),
  }));
  async function timed(fn) {
    const times = [];
    for (let r = 0; r <= runs; r++) {
      const started = clock.now();
      fn();
      // Layout of the new list belongs to the cost the user waits for.
      void document.getElementById('comment-list').offsetHeight;
      if (r > 0) times.push(clock.now() - started);
    }
    return median(times);
  }
  toggleCommentPanel(true);
  const empty = await timed(() => renderCommentPanel([]));
  const full = await timed(() => renderCommentPanel(comments));
  // The later cards follow a batch per task; until the last one is in, for information.
  const completes = [];
  for (let r = 0; r <= runs; r++) {
    const started = clock.now();
    renderCommentPanel(comments);
    while (pendingCards) await new Promise((resolve) => setTimeout(resolve, 0));
    void document.getElementById('comment-list').offsetHeight;
    if (r > 0) completes.push(clock.now() - started);
  }
  renderCommentPanel([]);
  return { empty, full, complete: median(completes), replies: comments.reduce((n, c) => n + c.replies.length, 0) };
}

// Self-contained, so that it also runs in the page. Each document starts with the quoted words.
function craftedDocuments(size) {
  const fill = (unit) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
  const prose = 'The quick brown fox jumps over the lazy dog, and the cat sleeps in the sun. ';
  const shapes = {
    'plain prose': fill(prose.repeat(6) + '\n\n'),
    'one unclosed "<b x "': '<b x ' + fill(prose),
    'many "<b x "': fill('<b x '),
    'many "]((("': fill(']((('),
    'many "<!--"': fill('<!--'),
    'many "a <!--"': fill('a <!--'),
    'many "!["': fill('!['),
    'many "][]"': fill('][]'),
    'many "` ``"': fill('` ``'),
  };
  const out = {};
  for (const [name, text] of Object.entries(shapes)) out[name] = 'Intro line with the needle word.\n\n' + text + '\n';
  return out;
}

function measureCrafted(runs, size, make, comments, parse) {
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  const rows = [];
  for (const [name, text] of Object.entries(make(size))) {
    const adding = [];
    for (let r = 0; r <= runs; r++) {
      const started = performance.now();
      const made = comments.addComment(text, { quote: 'needle', comment: 'bench' });
      if (r > 0) adding.push(performance.now() - started);
      if (!made.matched) throw new Error('no highlight in ' + name);
    }
    const started = performance.now();
    parse(text);
    rows.push({ name, add: median(adding), parse: performance.now() - started });
  }
  return rows;
}

function printCrafted(where, rows) {
  const plain = rows[0].add;
  console.log(`adding a comment to 80 KB, ${where}:`);
  for (const row of rows) {
    console.log(`  ${row.name.padEnd(22)} ${row.add.toFixed(1).padStart(8)} ms, ${(row.add / plain).toFixed(1).padStart(5)}x plain prose` +
      ` (one parse of it ${row.parse.toFixed(1)} ms)`);
  }
  console.log('  target: at most 5x plain prose');
}

function benchDocument() {
  const prose = 'The quick brown fox jumps over the lazy dog, with **bold words** and `code` here. ';
  const parts = ['# Comments benchmark\n\n'];
  let length = parts[0].length;
  for (let i = 0; length < DOC_CHARS; i++) {
    const commented = i < DOC_COMMENTS ? `<!--mc:c${i + 1}-->passage ${i}<!--/mc:c${i + 1}--> ` : '';
    const paragraph = `## Part ${i}\n\n${commented}${prose.repeat(6)}\n\n- item one\n- item two\n\n`;
    parts.push(paragraph);
    length += paragraph.length;
  }
  const comments = Array.from({ length: DOC_COMMENTS }, (_, i) => ({
    id: 'c' + (i + 1), quote: 'passage ' + i, line: 1, body: 'comment ' + i, status: 'open', created: '',
  }));
  return require('../src/comments.js').serializeDocument(parts.join(''), comments);
}

async function main() {
  const { marked } = require('marked');
  printCrafted('under node', measureCrafted(CRAFTED_RUNS, CRAFTED_CHARS, craftedDocuments, require('../src/comments.js'), (t) => marked.parse(t)));
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`page figures skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  try {
    const { session, testEnv } = program;
    await session.setTimeouts({ script: 600000 });
    const file = testEnv.writeDoc('bench.md', benchDocument());
    const opened = await session.evaluate('loadFile(arguments[0], { newTab: true })', [file]);
    if (opened.rejected) throw new Error(opened.rejected);
    const add = await session.evaluate(`(${measureAdd.toString()})(arguments[0])`, [RUNS]);
    if (add.rejected) throw new Error(add.rejected);
    const panel = await session.evaluate(`(${measurePanel.toString()})(arguments[0], arguments[1], arguments[2])`, [RUNS, PANEL_COMMENTS, PANEL_REPLIES]);
    if (panel.rejected) throw new Error(panel.rejected);
    const crafted = await session.evaluate(`(${measureCrafted.toString()})(arguments[0], arguments[1], ${craftedDocuments.toString()}, TovraComments, (t) => marked.parse(t))`, [CRAFTED_RUNS, CRAFTED_CHARS]);
    if (crafted.rejected) throw new Error(crafted.rejected);
    const a = add.value;
    const p = panel.value;
    console.log(`add a comment to ${(a.chars / 1048576).toFixed(2)} MiB with ${a.comments} comments: plain render ${a.plain.toFixed(1)} ms, ` +
      `add + write + render ${a.add.toFixed(1)} ms, ratio ${(a.add / a.plain).toFixed(2)}x (target <= 1.5x)`);
    console.log(`panel with ${PANEL_COMMENTS} comments and ${p.replies} replies: ${p.full.toFixed(1)} ms, empty panel ${p.empty.toFixed(2)} ms, ` +
      `difference ${(p.full - p.empty).toFixed(1)} ms (target <= 50 ms), ratio ${(p.full / Math.max(p.empty, 0.01)).toFixed(1)}x; ` +
      `every card in place after ${p.complete.toFixed(0)} ms`);
    printCrafted('in the page', crafted.value);
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

'use strict';
// Reading aloud's plan in the program's own web engine: TovraReadText.buildPlan over a rendered
// 1 MiB (UTF-8) Japanese document (gathering the readable text, splitting it into sentences and
// grouping them into chunks) against a TreeWalker pass that only gathers the same text nodes'
// text (target: at most 3x), with the time of its two main steps. One warm-up, then the median
// of 21 runs (single runs swing with collection), the two alternating.
//   node bench/read-plan.js
//   TOVRA2_BINARY=/path/to/tovra2 node bench/read-plan.js

const os = require('node:os');

const SIZE = 1024 * 1024;
const RUNS = 21;

// Japanese prose in the shapes a document has: headings, paragraphs with inline marks, lists,
// quotes and now and then a code block, which the plan leaves out.
function japaneseDocument(bytes) {
  const sentences = [
    '今日は良い天気なので、私たちは近くの公園まで歩いて行きました。',
    '池のほとりでは子供たちが**楽しそうに**遊んでいます。',
    '午後からは雨が降るかもしれないと、天気予報が伝えています。',
    '図書館で借りた『星の話』を読みながら、静かな時間を過ごしました。',
    '円周率は3.14です。「はい。」と彼は答えました！',
    '設定ファイルは `config.json` に保存されます。',
  ];
  let text = '';
  for (let i = 0; Buffer.byteLength(text) < bytes; i++) {
    const s = (k) => sentences[(i + k) % sentences.length];
    text += `## 第${i + 1}節\n\n${s(0)}${s(1)}${s(2)}\n${s(3)}${s(4)}\n\n`;
    text += `- ${s(5)}\n- ${s(1)}\n\n> ${s(2)}${s(3)}\n\n`;
    if (i % 10 === 0) text += '```js\nconst 値 = 読み込み("設定");\n```\n\n';
  }
  return text;
}

async function measure(text, runs) {
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const tab = makeTab('/bench/japanese.md');
  tab.content = text;
  ensureWorkspace();
  state.tabs.push(tab);
  state.active = state.tabs.length - 1;
  await render(text);
  const gather = () => {
    const walker = document.createTreeWalker(viewer, NodeFilter.SHOW_TEXT);
    const parts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) parts.push(node.data);
    return parts.join('');
  };
  const ours = [];
  const anchor = [];
  let plan = TovraReadText.buildPlan(viewer);
  gather();
  for (let r = 0; r < runs; r++) {
    let started = performance.now();
    plan = TovraReadText.buildPlan(viewer);
    ours.push(performance.now() - started);
    started = performance.now();
    gather();
    anchor.push(performance.now() - started);
  }
  // Where the plan's time goes, for information: gathering with the node map, then the split.
  const collect = [];
  const split = [];
  for (let r = 0; r < runs; r++) {
    let started = performance.now();
    const gathered = TovraReadText.collect(viewer);
    collect.push(performance.now() - started);
    started = performance.now();
    TovraReadText.splitSentences(gathered.text);
    split.push(performance.now() - started);
  }
  const result = {
    collect: median(collect), split: median(split),
    ours: median(ours), anchor: median(anchor), characters: plan.text.length, sentences: plan.sentences.length,
    chunks: plan.chunks.length, nodes: plan.map.length, allText: gather().length,
  };
  state.tabs.pop();
  state.active = state.tabs.length - 1;
  viewer.replaceChildren();
  return result;
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`read-plan benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const text = japaneseDocument(SIZE);
  const program = await openProgram();
  try {
    await program.session.setTimeouts({ script: 600000 });
    const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1])`, [text, RUNS]);
    if (answer.rejected) throw new Error(answer.rejected);
    const r = answer.value;
    console.log(`load average: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
    console.log(`document: ${Buffer.byteLength(text)} bytes; plan: ${r.characters} characters, ${r.sentences} sentences, ${r.chunks} chunks, ${r.nodes} text nodes (all text ${r.allText})`);
    console.log(`buildPlan ${r.ours.toFixed(1)} ms   TreeWalker text ${r.anchor.toFixed(1)} ms   ${(r.ours / r.anchor).toFixed(2)}x  (target: at most 3x)`);
    console.log(`  of which collect ${r.collect.toFixed(1)} ms, splitSentences ${r.split.toFixed(1)} ms`);
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

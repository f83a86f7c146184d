'use strict';
// The compare pane in the program's own web engine, with a generated 1 MiB Markdown document:
// - drawing it in the pane against the safe-render anchor (parse, sanitise, insert) into the same
//   element (target: at most 1.5x);
// - one mirrored scroll event with both sides showing the document, against a scroll handler that
//   does nothing, and whether the other side has moved by the next frame;
// - the notes lookup of a file (at most three stat_path, then the reads) against one stat_path.
// The median of five runs each.
//   node bench/compare-pane.js

const fs = require('node:fs');
const path = require('node:path');
const { benchDocument } = require('./render-documents');

const SIZE = 1024 * 1024;
const RUNS = 5;

async function measure(makeText, size, runs, dir) {
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const text = makeText(size);
  const paneBody = document.getElementById('viewer-b');
  const time = async (work) => {
    const times = [];
    for (let r = 0; r < runs; r++) {
      const started = performance.now();
      await work();
      times.push(performance.now() - started);
    }
    return median(times);
  };
  const anchor = await time(() => { paneBody.innerHTML = DOMPurify.sanitize(marked.parse(text)); });
  const pane = await time(() => TovraSplitRender.renderPaneMarkdown(text, paneBody, dir + '/doc.md', () => true));

  // Both sides hold the document; the pane open with sync on.
  const tab = makeTab(dir + '/doc.md');
  tab.content = text;
  ensureWorkspace();
  state.tabs.push(tab);
  await activateTab(state.tabs.length - 1);
  await TovraSplit.openPath(dir + '/doc.md');
  const main = document.getElementById('viewer');
  const idle = document.createElement('div');
  idle.addEventListener('scroll', () => {}, { passive: true });
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const eventTimes = [];
  const idleTimes = [];
  const ratioOf = (el) => el.scrollTop / Math.max(1, el.scrollHeight - el.clientHeight);
  let movedByNextFrame = 0;
  for (let r = 0; r < runs * 4; r++) {
    main.scrollTop = ((r % 4) + 1) * (main.scrollHeight - main.clientHeight) / 5;
    await frame();
    if (Math.abs(ratioOf(main) - ratioOf(paneBody)) < 0.01) movedByNextFrame += 1;
    // The guard against mirroring back is let go on this frame.
    await frame();
    let started = performance.now();
    main.dispatchEvent(new Event('scroll'));
    eventTimes.push(performance.now() - started);
    started = performance.now();
    idle.dispatchEvent(new Event('scroll'));
    idleTimes.push(performance.now() - started);
    await frame();
  }
  const stat = await time(() => tovraShell.invoke('stat_path', { path: dir + '/doc.md' }));
  const lookup = await time(() => TovraChangeNotes.lookup(dir + '/doc.md', {
    stat: (p) => tovraShell.invoke('stat_path', { path: p }),
    read: (p) => tovraShell.invoke('read_md', { path: p }),
  }));
  return {
    anchor, pane, mirrored: median(eventTimes), idle: median(idleTimes), moved: movedByNextFrame, scrolls: runs * 4, stat, lookup,
  };
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`compare pane benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  let dir;
  const program = await openProgram({
    setup: (testEnv) => {
      dir = testEnv.docs;
      fs.writeFileSync(path.join(dir, 'doc.md'), benchDocument(SIZE));
      fs.writeFileSync(path.join(dir, '変更点.md'), '# 変更点\n\n## doc.md\n\n' + 'ノート。\n'.repeat(200));
      return [];
    },
  });
  let r;
  try {
    await program.session.setTimeouts({ script: 1800000 });
    const answer = await program.session.evaluate(`(${measure.toString()})(${benchDocument.toString()}, arguments[0], arguments[1], arguments[2])`,
      [SIZE, RUNS, dir]);
    if (answer.rejected) throw new Error(answer.rejected);
    r = answer.value;
  } finally {
    await program.close();
  }
  const x = (a, b) => (b > 0 ? (a / b).toFixed(2) + 'x' : '-');
  console.log(`1 MiB in the pane: ${r.pane.toFixed(1)} ms against the anchor's ${r.anchor.toFixed(1)} ms: ${x(r.pane, r.anchor)} (target <= 1.5x)`);
  console.log(`one mirrored scroll event: ${r.mirrored.toFixed(3)} ms against an idle handler's ${r.idle.toFixed(3)} ms: ${x(r.mirrored, r.idle)}; ` +
    `the pane had followed by the next frame in ${r.moved} of ${r.scrolls} scrolls`);
  console.log(`notes lookup: ${r.lookup.toFixed(2)} ms against one stat_path round trip of ${r.stat.toFixed(2)} ms: ${x(r.lookup, r.stat)}`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

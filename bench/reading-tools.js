'use strict';
// The reading tools in the program's own web engine, each against the least the same work costs
// there. A task click in a 1 MiB document with 2,000 steps: the page's work before the save
// against a plain split and join of the text (target at most 2x). Enabling 2,000 steps' checkboxes
// of a freshly restored body against a loop adding one class to each checkbox of the same (at most
// 3x); "again" is a second pass over a body already enabled, for information. One Ctrl+wheel event over a zoomed 4000 px
// photo against one frame of 16.7 ms (within it). Freezing the top of a 1 MiB document against
// cloneNode of the same blocks (at most 2x). Medians of five runs after one warm-up.
//   node bench/reading-tools.js
//   BUILD_DIR=build-mine node bench/reading-tools.js

const RUNS = 5;

async function measure(stage, runs) {
  const median = (times) => times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
  // `prepare` runs before each run, outside the time.
  const time = async (fn, prepare = () => {}) => {
    prepare();
    await fn();
    const times = [];
    for (let r = 0; r < runs; r++) {
      prepare();
      const started = performance.now();
      await fn();
      times.push(performance.now() - started);
    }
    return median(times);
  };
  const filler = 'Prose that fills the document, with **bold** words and `code` in it. '.repeat(6);
  let text = '# Steps\n\n';
  for (let i = 0; i < 2000; i++) text += `- [ ] step ${i}\n\n  ${filler}\n\n`;
  while (text.length < 1024 * 1024) text += filler + '\n\n';
  const tab = makeTab('/bench/steps.md');
  tab.content = text;
  ensureWorkspace();
  state.tabs.push(tab);
  state.active = state.tabs.length - 1;
  await render(text);
  const boxes = Array.from(viewer.querySelectorAll('input[type=checkbox]'));
  const last = boxes[boxes.length - 1];
  const result = {};
  if (stage === 'task') {
    result.work = await time(() => {
      const index = taskIndexOf(last);
      applyTaskFold(last);
      return toggleTaskLine(tab.content, index, true).length;
    });
    result.anchor = await time(() => tab.content.split('\n').join('\n').length);
    result.boxes = boxes.length;
  } else if (stage === 'enable') {
    // The program enables a body just drawn, never one it has enabled already: each run gets a
    // copy of the drawn body (a copy's end buttons lack their flag).
    const drawn = document.createDocumentFragment();
    for (const node of viewer.childNodes) drawn.appendChild(node.cloneNode(true));
    const fresh = () => {
      viewer.replaceChildren(drawn.cloneNode(true));
      void viewer.offsetHeight;
    };
    result.work = await time(() => enableTaskCheckboxes(), fresh);
    result.anchor = await time(() => { for (const box of viewer.querySelectorAll('input')) box.classList.add('bench-mark'); }, fresh);
    result.again = await time(() => enableTaskCheckboxes());
  } else if (stage === 'wheel') {
    const canvas = document.createElement('canvas');
    canvas.width = 4000;
    canvas.height = 3000;
    const ctx = canvas.getContext('2d');
    for (let i = 0; i < 40; i++) {
      ctx.fillStyle = `hsl(${i * 9}, 70%, 50%)`;
      ctx.fillRect(i * 100, 0, 100, 3000);
    }
    const blob = await new Promise((resolve) => canvas.toBlob(resolve));
    viewer.innerHTML = '<p>photo</p>';
    const img = document.createElement('img');
    img.style.width = '800px';
    img.src = URL.createObjectURL(blob);
    viewer.appendChild(img);
    await img.decode();
    const r = img.getBoundingClientRect();
    const wheel = (delta) => img.dispatchEvent(new WheelEvent('wheel', {
      bubbles: true, cancelable: true, ctrlKey: true, deltaY: delta, clientX: r.left + 300, clientY: r.top + 200,
    }));
    wheel(-300);
    let flip = 1;
    result.work = await time(async () => {
      wheel(flip * 40);
      flip = -flip;
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    });
    result.anchor = await time(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    result.zoom = img.parentElement.dataset.zoomLabel;
  } else if (stage === 'freeze') {
    viewer.scrollTop = 0;
    const target = viewer.children[Math.min(40, viewer.children.length - 1)];
    const y = target.getBoundingClientRect().bottom - 1;
    result.work = await time(() => TovraFreeze.pin(viewer, target, y));
    TovraFreeze.clear();
    const top = viewer.getBoundingClientRect().top;
    const blocks = Array.from(viewer.children).filter((c) => c.getBoundingClientRect().top < y && c.getBoundingClientRect().bottom > top);
    result.anchor = await time(() => blocks.map((b) => b.cloneNode(true)).length);
    result.blocks = blocks.length;
  }
  state.tabs.pop();
  state.active = state.tabs.length - 1;
  viewer.replaceChildren();
  return result;
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`reading-tools benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  const targets = { task: 'at most 2x a split and join', enable: 'at most 3x a class loop', wheel: 'within one frame (about 1x an empty frame)', freeze: 'at most 2x cloneNode' };
  try {
    await program.session.setTimeouts({ script: 600000 });
    console.log('stage    work ms  anchor ms   ratio  target');
    for (const stage of ['task', 'enable', 'wheel', 'freeze']) {
      const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1])`, [stage, RUNS]);
      if (answer.rejected) throw new Error(answer.rejected);
      const r = answer.value;
      const extra = Object.entries(r).filter(([k]) => k !== 'work' && k !== 'anchor').map(([k, v]) => `${k} ${v}`).join(', ');
      console.log(`${stage.padEnd(7)} ${r.work.toFixed(2).padStart(8)} ${r.anchor.toFixed(2).padStart(10)} ${(r.work / r.anchor).toFixed(2).padStart(7)}x  ${targets[stage]}${extra ? ' (' + extra + ')' : ''}`);
    }
  } finally {
    await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

'use strict';
// Dragging one tab across a bar of 200 tabs, in the program's own web view. The page's real
// handlers get the pointer events (dispatched to them); each move goes to the next tab, so it runs
// the hit test, the live reorder and the bar's redraw, and a forced layout ends it. The anchor
// re-appends the same 200 tab elements with plain DOM calls and forces the same layout. Targets: at
// most 1.5x, and within one frame. A last pass makes one move per animation frame and prints the
// frame gaps. One warm-up drag, then the median of three drags, ours and the anchor alternating.
//   node bench/tab-drag.js
//   TOVRA2_BINARY=/path/to/tovra2 node bench/tab-drag.js

const TABS = 200;
const FOLDERS = 20;
const RUNS = 3;
const MOVES = 120;
const FRAME_MS = 1000 / 60;

async function measure(tabCount, folders, runs, moves) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const bar = document.getElementById('tabbar');
  const layout = () => bar.lastElementChild.getBoundingClientRect().right;

  // Files spread over folders so that the folder tints are worked out on every redraw; the last 20
  // tabs form two groups, so the redraw builds group boxes as well.
  const ws = ensureWorkspace();
  ws.groups.push({ id: 'g-a', name: 'グループ A', color: '#1a73e8', collapsed: false },
    { id: 'g-b', name: 'グループ B', color: '#e8710a', collapsed: false });
  for (let i = 0; i < tabCount; i++) {
    const groupId = i >= tabCount - 20 ? (i < tabCount - 10 ? 'g-a' : 'g-b') : null;
    ws.tabs.push(makeLazyTab(`/bench/folder-${i % folders}/ノート-${String(i).padStart(3, '0')}.md`, groupId));
  }
  ws.active = 0;
  renderTabs();
  layout();

  const pointer = (type, x, y) => new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,
    button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y,
  });
  const barRect = bar.getBoundingClientRect();
  const y = barRect.top + barRect.height / 2;
  const firstRect = bar.querySelector('.tab').getBoundingClientRect();
  const tabWidth = firstRect.width;
  // The tabs the bar shows whole; the pointer goes from the centre of one to the next and back, so
  // every move lands on a neighbour and reorders (the hit test alone runs on every move anyway).
  const shown = Math.max(2, Math.floor((Math.min(barRect.right, window.innerWidth) - firstRect.left) / tabWidth));
  const centre = (slot) => firstRect.left + tabWidth * (slot + 0.5);
  const slotAt = (i) => {
    const period = 2 * (shown - 1);
    const k = (i + 1) % period;
    return k < shown ? k : period - k;
  };

  // Each drag starts from the bar as it was built: the first tab in front, the groups at the end.
  const original = ws.tabs.map((tab) => ({ tab, groupId: tab.groupId }));
  const reset = () => {
    ws.tabs = original.map(({ tab, groupId }) => {
      if (groupId == null) delete tab.groupId;
      else tab.groupId = groupId;
      return tab;
    });
    ws.active = 0;
    renderTabs();
    layout();
  };

  // The page's clock counts whole milliseconds, so a drag's moves are timed together. `paced`
  // makes each move wait for the next frame and answers the gaps between frames instead.
  // `jitter` keeps the pointer on the dragged tab: the hit test runs, nothing reorders.
  async function drag({ paced = false, jitter = false } = {}) {
    reset();
    const first = bar.querySelector('.tab');
    const uid = first.dataset.uid;
    first.querySelector('.tab-label').dispatchEvent(pointer('pointerdown', centre(0), y));
    window.dispatchEvent(pointer('pointermove', centre(0) + 8, y));
    layout();
    const live = Boolean(TovraTabDnd.active() && TovraTabDnd.active().started);
    const stamps = [];
    let reordered = 0;
    let at = 0;
    const started = performance.now();
    for (let i = 0; i < moves; i++) {
      if (paced) stamps.push(await frame());
      const x = jitter ? centre(0) + 8 + (i % 2 ? 3 : -3) : centre(slotAt(i));
      window.dispatchEvent(pointer('pointermove', x, y));
      layout();
      if (!paced) continue;
      const now = ws.tabs.findIndex((tab) => tab.uid === uid);
      if (now !== at) reordered += 1;
      at = now;
    }
    const elapsed = performance.now() - started;
    if (paced) stamps.push(await frame());
    window.dispatchEvent(pointer('pointerup', centre(0), y));
    return { perMove: elapsed / moves, gaps: stamps.slice(1).map((t, i) => t - stamps[i]), reordered, live };
  }

  async function anchor({ paced = false } = {}) {
    reset();
    const stamps = [];
    const started = performance.now();
    for (let i = 0; i < moves; i++) {
      if (paced) stamps.push(await frame());
      const elements = [...bar.querySelectorAll('.tab')];
      bar.replaceChildren();
      for (const element of elements) bar.appendChild(element);
      layout();
    }
    const elapsed = performance.now() - started;
    if (paced) stamps.push(await frame());
    return { perMove: elapsed / moves, gaps: stamps.slice(1).map((t, i) => t - stamps[i]) };
  }

  await drag();
  await anchor();
  const ours = [];
  const theirs = [];
  const hits = [];
  for (let r = 0; r < runs; r++) {
    ours.push(await drag());
    theirs.push(await anchor());
    hits.push(await drag({ jitter: true }));
  }
  const pacedOurs = await drag({ paced: true });
  const pacedTheirs = await anchor({ paced: true });
  const max = (xs) => Math.max(...xs);
  return {
    moves,
    shown,
    tabWidth,
    ours: median(ours.map((r) => r.perMove)),
    oursRuns: ours.map((r) => r.perMove),
    theirs: median(theirs.map((r) => r.perMove)),
    theirsRuns: theirs.map((r) => r.perMove),
    hitOnly: median(hits.map((r) => r.perMove)),
    reordered: pacedOurs.reordered,
    live: ours.every((r) => r.live) && pacedOurs.live,
    gapOurs: median(pacedOurs.gaps),
    gapOursMax: max(pacedOurs.gaps),
    gapTheirs: median(pacedTheirs.gaps),
    gapTheirsMax: max(pacedTheirs.gaps),
    tabs: ws.tabs.length,
    elements: bar.querySelectorAll('.tab').length,
  };
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`tab drag benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  let r;
  try {
    await program.session.setTimeouts({ script: 600000 });
    const answer = await program.session.evaluate(`(${measure.toString()})(arguments[0], arguments[1], arguments[2], arguments[3])`, [TABS, FOLDERS, RUNS, MOVES]);
    if (answer.rejected) throw new Error(answer.rejected);
    r = answer.value;
  } finally {
    await program.close();
  }
  const ms = (v) => v.toFixed(3) + ' ms';
  const ratio = r.ours / r.theirs;
  const runs = (xs) => xs.map((v) => v.toFixed(3)).join(', ');
  console.log(`bar of ${r.tabs} tabs (${r.elements} tab elements, ${r.tabWidth.toFixed(0)} px each, ${r.shown} shown whole); ` +
    `a drag is ${r.moves} moves from tab to tab, each reordering`);
  console.log(`per move (hit test, reorder, redraw, layout): median ${ms(r.ours)}  (${runs(r.oursRuns)})`);
  console.log(`re-appending the 200 elements + layout:      median ${ms(r.theirs)}  (${runs(r.theirsRuns)})`);
  console.log(`ratio ${ratio.toFixed(2)}x (target <= 1.5x) ${ratio <= 1.5 ? 'ok' : 'OVER'}; ` +
    `a move is ${(r.ours / FRAME_MS).toFixed(2)} of a frame (target <= 1.0) ${r.ours <= FRAME_MS ? 'ok' : 'OVER'}`);
  console.log(`a move that stays on the dragged tab (hit test only): ${ms(r.hitOnly)}`);
  console.log(`one move per frame (${r.reordered} of ${r.moves} reordered): frame gap median ${ms(r.gapOurs)}, longest ${ms(r.gapOursMax)}; ` +
    `the anchor's median ${ms(r.gapTheirs)}, longest ${ms(r.gapTheirsMax)}`);
  // A drag that never started or did not reorder on every move measured something else.
  if (!r.live || r.reordered !== r.moves) {
    console.log('FAULT: the drag did not start or a move did not reorder');
    process.exitCode = 1;
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

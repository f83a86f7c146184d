'use strict';
// Where a fresh render of a long Markdown body spends its time, task by task, in the program's own
// web view: the render's steps (lexing, parsing to HTML, sanitising, inserting, the closing walks)
// are timed where they are called, every task the page runs and every frame is
// noted, and the time between a frame's callbacks and the next task counts as the engine's own
// rendering (style, layout, paint). Prints the frame gaps over 100 ms with what filled them, the
// whole render's time per step beside the safe-render anchor's parse, sanitise and insert, and
// the time the render spent waiting.
//   BENCH_SIZES=131072,1048576 node bench/render-tasks.js
//   BUILD_DIR=build-old BENCH_SIZES=1048576 node bench/render-tasks.js

const { benchDocument } = require('./render-documents');

const SIZES = (process.env.BENCH_SIZES || '131072,1048576').split(',').map(Number);
const GAP_SHOWN_MS = 100;

// Runs inside the page. Answers the noted spans ([step, start, end], nested spans inside their
// callers), the frames' times and the render's start and end; then the anchor's three steps.
async function traceRender(makeText, size, forceLayout) {
  const text = makeText(size);
  const tab = makeTab('/bench/tasks.md');
  tab.content = text;
  viewer.classList.remove('hidden');
  // Once untimed first, so that the timed render meets compiled code, as a reader's later tabs do.
  await renderContent(tab);
  tab.renderCache = null;
  viewer.replaceChildren();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const spans = [];
  const undo = [];
  const timed = (owner, key, step) => {
    const original = owner[key];
    owner[key] = function timedStep(...args) {
      const started = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        spans.push([step, started, performance.now()]);
      }
    };
    undo.push(() => { owner[key] = original; });
  };
  const timedSetter = (proto, key, step) => {
    const described = Object.getOwnPropertyDescriptor(proto, key);
    Object.defineProperty(proto, key, Object.assign({}, described, {
      set(value) {
        const started = performance.now();
        try {
          described.set.call(this, value);
        } finally {
          spans.push([step, started, performance.now()]);
        }
      },
    }));
    undo.push(() => Object.defineProperty(proto, key, described));
  };
  const timedGetter = (proto, key, step) => {
    const described = Object.getOwnPropertyDescriptor(proto, key);
    Object.defineProperty(proto, key, Object.assign({}, described, {
      get() {
        const started = performance.now();
        try {
          return described.get.call(this);
        } finally {
          spans.push([step, started, performance.now()]);
        }
      },
    }));
    undo.push(() => Object.defineProperty(proto, key, described));
  };
  // A task's start, for timers and frames alike: the work after an await runs in the same task.
  const tasks = [];
  const frames = [];
  const noteTasks = (key, kind) => {
    const original = window[key];
    window[key] = function notedTask(callback, ...rest) {
      const wrapped = typeof callback === 'function'
        ? (...a) => { (kind === 'frame' ? frames : tasks).push(performance.now()); return callback(...a); }
        : callback;
      return original.call(window, wrapped, ...rest);
    };
    undo.push(() => { window[key] = original; });
  };
  noteTasks('setTimeout', 'task');
  noteTasks('requestAnimationFrame', 'frame');
  const slicer = TovraSlicedLexer.createSlicer;
  TovraSlicedLexer.createSlicer = (...args) => {
    const started = performance.now();
    const made = slicer(...args);
    spans.push(['start: lexer', started, performance.now()]);
    timed(made, 'next', 'lex');
    timed(made, 'relex', 'lex again');
    return made;
  };
  undo.push(() => { TovraSlicedLexer.createSlicer = slicer; });
  const cursorOf = TovraBlockMap.lexedBlockCursor;
  TovraBlockMap.lexedBlockCursor = (...args) => {
    const started = performance.now();
    const made = cursorOf(...args);
    spans.push(['start: block map', started, performance.now()]);
    if (made) timed(made, 'add', 'block map');
    return made;
  };
  undo.push(() => { TovraBlockMap.lexedBlockCursor = cursorOf; });
  timed(marked.Parser.prototype, 'parse', 'to HTML');
  timed(TovraComments, 'parseDocument', 'start: comments');
  timed(window, 'taskTokenMarker', 'start: tasks');
  timed(window, 'claimViewer', 'start: claim');
  timed(TovraSanitize, 'clean', 'sanitise');
  timed(DOMParser.prototype, 'parseFromString', 'sanitise: parse');
  timedSetter(Element.prototype, 'innerHTML', 'parse into holder');
  timed(window, 'prepareDrawn', 'prepare');
  timed(viewer, 'appendChild', 'insert');
  timed(viewer, 'replaceChildren', 'insert');
  // What the page makes the engine lay out at once.
  timedGetter(HTMLElement.prototype, 'offsetHeight', 'style and layout');
  if (forceLayout) {
    // Style and layout of what each insertion added, done at once so that they are timed.
    for (const key of ['appendChild', 'replaceChildren']) {
      const inserting = viewer[key];
      viewer[key] = function insertingThenLayout(...args) {
        const answer = inserting.apply(this, args);
        let at = performance.now();
        getComputedStyle(viewer).color;
        spans.push(['style after insert', at, performance.now()]);
        at = performance.now();
        void viewer.scrollHeight;
        spans.push(['layout after insert', at, performance.now()]);
        return answer;
      };
    }
  }
  timed(TovraBlockMap, 'attach', 'close: block ranges');
  if (typeof TovraCommentUI !== 'undefined') timed(TovraCommentUI, 'installBadges', 'close: badges');
  timed(window, 'takeDiagramBlocks', 'close: diagrams');
  timed(window, 'watchLazyBlocks', 'close: lazy watch');
  timed(window, 'enableTasks', 'close: tasks');
  timed(window, 'refreshNavigation', 'find and contents');
  let running = true;
  const frameLoop = () => { if (running) requestAnimationFrame(frameLoop); };
  requestAnimationFrame(frameLoop);
  const started = performance.now();
  try {
    await renderContent(tab);
  } finally {
    running = false;
    for (const restore of undo.reverse()) restore();
  }
  const ended = performance.now();
  viewer.replaceChildren();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const anchor = {};
  let at = performance.now();
  const html = marked.parse(text);
  anchor.parse = performance.now() - at;
  at = performance.now();
  const clean = DOMPurify.sanitize(html);
  anchor.sanitise = performance.now() - at;
  at = performance.now();
  viewer.innerHTML = clean;
  anchor.insert = performance.now() - at;
  at = performance.now();
  void viewer.scrollHeight;
  anchor.layout = performance.now() - at;
  viewer.replaceChildren();
  return { spans, tasks, frames, started, ended, anchor };
}

// Time per step without the steps called inside it, within [from, to).
function ownTimes(spans, from = -Infinity, to = Infinity) {
  const sorted = spans.filter(([, s, e]) => e > from && s < to)
    .map(([step, s, e]) => [step, Math.max(s, from), Math.min(e, to)])
    .sort((a, b) => a[1] - b[1] || b[2] - a[2]);
  const own = new Map();
  const open = [];
  for (const [step, s, e] of sorted) {
    while (open.length && open[open.length - 1].end <= s) open.pop();
    const parent = open[open.length - 1];
    if (parent) own.set(parent.step, (own.get(parent.step) || 0) - (e - s));
    own.set(step, (own.get(step) || 0) + (e - s));
    open.push({ step, end: e });
  }
  return own;
}

const sum = (m) => [...m.values()].reduce((a, b) => a + b, 0);
const fmt = (m) => [...m].filter(([, v]) => v >= 0.5).sort((a, b) => b[1] - a[1])
  .map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');

// The render cut where each task or frame began: a frame's piece beyond its timed steps is the
// engine's style, layout and paint (and the frame callbacks); a task's, script outside the timed
// steps, a timer's wait or a collection.
function pieces(trace) {
  const { tasks, frames, started, ended } = trace;
  const starts = [...tasks.map((t) => ['task', t]), ...frames.map((t) => ['frame', t])]
    .filter(([, t]) => t > started && t < ended).sort((a, b) => a[1] - b[1])
    .filter(([kind, t], i, all) => i === 0 || kind !== all[i - 1][0] || t - all[i - 1][1] > 1);
  const cuts = [['start', started], ...starts, ['end', ended]];
  const out = [];
  for (let i = 0; i + 1 < cuts.length; i++) {
    const [kind, from] = cuts[i];
    const to = cuts[i + 1][1];
    const own = ownTimes(trace.spans, from, to);
    out.push({ kind, from, to, own, rest: to - from - sum(own) });
  }
  return out;
}

function report(size, trace) {
  const { started, ended, anchor } = trace;
  const all = pieces(trace);
  const frameTimes = all.filter((p) => p.kind === 'frame').map((p) => p.from);
  const whole = ownTimes(trace.spans, started, ended);
  const restOf = (kind) => all.filter((p) => p.kind === kind).reduce((a, p) => a + p.rest, 0);
  console.log(`\n== ${size / 1024} KiB: whole render ${(ended - started).toFixed(0)} ms, ${frameTimes.length} frames, ${all.filter((p) => p.kind === 'task').length} timer tasks`);
  console.log(`anchor: parse ${anchor.parse.toFixed(0)}, sanitise ${anchor.sanitise.toFixed(0)}, insert ${anchor.insert.toFixed(0)} = ${(anchor.parse + anchor.sanitise + anchor.insert).toFixed(0)} ms; the layout after it ${anchor.layout.toFixed(0)} ms`);
  console.log(`render's steps: ${fmt(whole)} (sum ${sum(whole).toFixed(0)})`);
  console.log(`beyond the steps: in frames (style, layout, paint) ${restOf('frame').toFixed(0)} ms; in tasks (untimed script, timers' wait, collection) ${(restOf('task') + restOf('start')).toFixed(0)} ms`);
  const marks = [started, ...frameTimes, ended];
  for (let i = 1; i < marks.length; i++) {
    const gap = marks[i] - marks[i - 1];
    if (gap <= GAP_SHOWN_MS) continue;
    const inside = all.filter((p) => p.from >= marks[i - 1] - 0.01 && p.from < marks[i]);
    const parts = inside.map((p) => `${p.kind} ${(p.to - p.from).toFixed(0)}${p.own.size ? ` (${fmt(p.own)}; rest ${p.rest.toFixed(0)})` : ''}`);
    console.log(`gap ${gap.toFixed(0)} ms at +${(marks[i - 1] - started).toFixed(0)}: ${parts.join(' | ')}`);
  }
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  if (skip) {
    console.log(`render task trace skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
    return;
  }
  const program = await openProgram();
  try {
    await program.session.setTimeouts({ script: 1800000 });
    for (const size of SIZES) {
      await program.session.evaluate(
        `(window.__trace = null, (${traceRender.toString()})(${benchDocument.toString()}, arguments[0], arguments[1])
          .then((value) => { window.__trace = { value }; }, (e) => { window.__trace = { rejected: String(e && e.stack || e) }; }), true)`,
        [size, Boolean(process.env.BENCH_FORCE_LAYOUT)]);
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        const answer = (await program.session.evaluate('window.__trace')).value;
        if (!answer) continue;
        if (answer.rejected) throw new Error(answer.rejected);
        if (process.env.BENCH_TRACE_OUT) {
          require('node:fs').writeFileSync(`${process.env.BENCH_TRACE_OUT}/trace-${size}.json`, JSON.stringify(answer.value));
        }
        report(size, answer.value);
        break;
      }
    }
  } finally {
    await program.close();
  }
}

if (process.argv[2]) {
  // An earlier trace written with BENCH_TRACE_OUT, read again.
  const trace = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8'));
  report(Number(/(\d+)\.json$/.exec(process.argv[2])[1]), trace);
} else main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});

'use strict';
// The program ends while the assistant's tool runs (a streamed question, a one-shot question, a
// fix and a rewrite): by SIGTERM, and by its WebDriver session ending. The fake tool ignores
// SIGTERM and leaves a grandchild in a session of its own; no process of any run may outlive the
// program.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, launch, launchOwned, waitForShell } = require('./lib/program');
const { createTestEnv } = require('./lib/env');
const { waitFor } = require('./lib/wait');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../fixtures/fake-claude');
const skip = missingBinary();
const RUNS = 4;

async function toolEnv() {
  const testEnv = await createTestEnv();
  const scenario = path.join(testEnv.root, 'claude-scenario');
  fs.mkdirSync(scenario);
  fs.writeFileSync(path.join(scenario, 'ask'), 'ignoreterm\nspawnaway\nhang\n');
  const files = { log: path.join(testEnv.root, 'claude-runs.log'), pids: path.join(testEnv.root, 'claude-pids') };
  Object.assign(testEnv.env, {
    PATH: FAKE_CLAUDE_DIR + ':' + testEnv.env.PATH,
    FAKE_CLAUDE_SCENARIO: scenario,
    FAKE_CLAUDE_LOG: files.log,
    FAKE_CLAUDE_PIDS: files.pids,
  });
  return { testEnv, files };
}

const readOr = (file, fallback) => { try { return fs.readFileSync(file, 'utf8'); } catch { return fallback; } };

// The tools the log names and what they spawned. Runs at the same time interleave their records
// (one's header may land inside another's input), so only each header's "run", pid is looked for.
function processes(files) {
  const tools = [...readOr(files.log, '').matchAll(/run\0(\d+)\0/g)].map((m) => Number(m[1]));
  const spawned = readOr(files.pids, '').split('\n').filter(Boolean).map(Number);
  return { tools, spawned, all: [...tools, ...spawned] };
}

function stat(pid) {
  const text = readOr(`/proc/${pid}/stat`, null);
  if (text === null) return null;
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { state: fields[0], ppid: Number(fields[1]) };
}
// Gone, or a zombie nobody reaps (this machine's init does not).
const ended = (pid) => { const s = stat(pid); return s === null || s.state === 'Z'; };

// A test that fails must not leave its sleepers behind; only processes that still look like the
// fake's are signalled, since a pid may have passed to someone else by then.
function killLeftovers(files) {
  for (const pid of processes(files).all) {
    const cmdline = readOr(`/proc/${pid}/cmdline`, '');
    if (ended(pid) || !/sleep\u00001000|fake-claude/.test(cmdline)) continue;
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone meanwhile */ }
  }
}

// Starts the four kinds of run from the page and waits until every tool has spawned its two.
async function startRuns(session, testEnv, files) {
  const doc = testEnv.writeDoc('fix.md', '# 直す\n');
  await session.execute(`
    const [cwd, doc] = arguments;
    window.__runOutcomes = [];
    const quiet = (p) => p.then((v) => window.__runOutcomes.push(['answered', v]), (e) => window.__runOutcomes.push(['refused', String(e)]));
    quiet(tovraShell.invoke('claude_ask_stream', { reqId: 'exit-1', question: 'q', cwd, addDirs: [], onEvent: new tovraShell.Channel() }));
    quiet(tovraShell.invoke('claude_ask', { question: 'q', cwd, addDirs: [] }));
    quiet(tovraShell.invoke('claude_fix_file', { path: doc, prompt: 'p' }));
    quiet(tovraShell.invoke('claude_rewrite', { prompt: 'p' }));`, [testEnv.docs, doc]);
  try {
    await waitFor(() => {
      const p = processes(files);
      return p.tools.length === RUNS && p.spawned.length === 2 * RUNS;
    }, { timeout: 60000, what: `${RUNS} tool runs and their children` });
  } catch (err) {
    const outcomes = await session.execute('return window.__runOutcomes').catch((e) => String(e));
    err.message += ` (seen: ${JSON.stringify(processes(files))}; the page's calls: ${JSON.stringify(outcomes)})`;
    throw err;
  }
  const p = processes(files);
  assert.ok(p.all.every((pid) => !ended(pid)), 'every process of the runs is running');
  return p;
}

// The program: the parent of the tools' keeper.
const programOf = (tool) => stat(stat(tool).ppid).ppid;

test('SIGTERM ends every process of every run before the program exits', { skip, timeout: 120000 }, async () => {
  const { testEnv, files } = await toolEnv();
  let app;
  try {
    app = await launchOwned(testEnv);
    await waitForShell(app.session);
    const { all, tools } = await startRuns(app.session, testEnv, files);
    assert.equal(programOf(tools[0]), app.child.pid);
    app.child.kill('SIGTERM');
    const how = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
    // Looked at as soon as the program is gone: nothing may have been left to end later.
    const left = all.filter((pid) => !ended(pid));
    assert.deepEqual(how, { code: 0, signal: null });
    assert.deepEqual(left, []);
  } finally {
    if (app) await app.close();
    killLeftovers(files);
    await testEnv.dispose();
  }
});

test('the WebDriver session ending ends every process of every run with the program', { skip, timeout: 120000 }, async () => {
  const { testEnv, files } = await toolEnv();
  let app;
  try {
    app = await launch(testEnv);
    await waitForShell(app.session);
    const { all, tools } = await startRuns(app.session, testEnv, files);
    const program = programOf(tools[0]);
    await app.close();
    app = null;
    await waitFor(() => ended(program), { timeout: 15000, what: 'the program gone' });
    // The driver may end the program before it is done ending the runs; the runs' keepers then end
    // what is left themselves, within their grace.
    await waitFor(() => all.every(ended), { timeout: 5000, what: 'every process of the runs ended' });
  } finally {
    if (app) await app.close();
    killLeftovers(files);
    await testEnv.dispose();
  }
});

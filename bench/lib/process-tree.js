'use strict';
// A program and every process it started (its web, network and other helpers), as Linux reports
// them in /proc: finding them, their memory summed and their processor time, and a watch over
// them that takes the peak of that memory until they have settled.

const fs = require('node:fs');

const CLOCK_TICKS_PER_S = 100;

// pid -> { ppid, comm, cpuTicks } of every process now running.
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      // The fields after the name, from the state on: ppid is the second, utime and stime the
      // twelfth and thirteenth.
      const fields = stat.slice(close + 2).split(' ');
      table.set(Number(entry), {
        ppid: Number(fields[1]),
        comm: stat.slice(stat.indexOf('(') + 1, close),
        cpuTicks: Number(fields[11]) + Number(fields[12]),
      });
    } catch {
      // Gone meanwhile.
    }
  }
  return table;
}

function descendsFrom(table, pid, ancestor) {
  for (let p = pid; p > 1; p = table.get(p) ? table.get(p).ppid : 0) if (p === ancestor) return true;
  return false;
}

// `root` and every process below it.
function treeOf(table, root) {
  return [...table.keys()].filter((pid) => descendsFrom(table, pid, root));
}

// The first process named `comm` (its first 15 characters, as the kernel keeps it) below `ancestor`.
function findBelow(table, comm, ancestor = process.pid) {
  for (const [pid, info] of table) if (info.comm === comm.slice(0, 15) && descendsFrom(table, pid, ancestor)) return pid;
  return null;
}

// { pss, rss, byName } in bytes, summed over `pids` of `table`, and per process name. Pss counts
// a page shared by several processes once among them, also with processes outside the tree
// (libraries another run of the same engine maps too); Rss counts it in every process.
function memoryOf(table, pids) {
  const total = { pss: 0, rss: 0, byName: {} };
  for (const pid of pids) {
    let rollup;
    try {
      rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    const pss = Number((/^Pss:\s+(\d+) kB/m.exec(rollup) || [0, 0])[1]) * 1024;
    const rss = Number((/^Rss:\s+(\d+) kB/m.exec(rollup) || [0, 0])[1]) * 1024;
    total.pss += pss;
    total.rss += rss;
    const name = table.get(pid).comm;
    const mine = total.byName[name] || (total.byName[name] = { pss: 0, rss: 0 });
    mine.pss += pss;
    mine.rss += rss;
  }
  return total;
}

// Samples the tree under `findRoot(table)` (null until it has started) every `everyMs`, until it
// has used less than `idleShare` of one processor over the last `quietMs`, and not before
// `minMs` from now, or until `maxMs`. Answers the peaks, the memory per process name when the Rss
// peaked, how long it took and the largest number of processes seen; `stop()` ends the watch early
// with what it has.
function watchTree(findRoot, { everyMs = 100, quietMs = 4000, idleShare = 0.05, minMs = 8000, maxMs = 180000 } = {}) {
  const started = Date.now();
  const recent = []; // { at, ticks } over the last quietMs
  let root = null;
  let peakPss = 0;
  let peakRss = 0;
  let atPeak = {};
  let processes = 0;
  let finish;
  const done = new Promise((resolve) => { finish = resolve; });
  const answer = (timedOut) => {
    clearInterval(timer);
    finish({ peakPss, peakRss, atPeak, processes, seconds: (Date.now() - started) / 1000, timedOut, root });
  };
  const sample = () => {
    const table = processTable();
    if (root === null) root = findRoot(table);
    if (root === null || !table.has(root)) {
      if (Date.now() - started > maxMs) answer(true);
      return;
    }
    const pids = treeOf(table, root);
    const memory = memoryOf(table, pids);
    peakPss = Math.max(peakPss, memory.pss);
    if (memory.rss > peakRss) atPeak = memory.byName;
    peakRss = Math.max(peakRss, memory.rss);
    processes = Math.max(processes, pids.length);
    const at = Date.now();
    recent.push({ at, ticks: pids.reduce((sum, pid) => sum + table.get(pid).cpuTicks, 0) });
    while (recent.length > 1 && at - recent[1].at >= quietMs) recent.shift();
    const span = at - recent[0].at;
    const busy = (recent[recent.length - 1].ticks - recent[0].ticks) / CLOCK_TICKS_PER_S * 1000;
    if (at - started >= minMs && span >= quietMs && busy < idleShare * span) answer(false);
    else if (at - started > maxMs) answer(true);
  };
  const timer = setInterval(sample, everyMs);
  return { done, stop: () => answer(true) };
}

module.exports = { processTable, treeOf, findBelow, memoryOf, watchTree, descendsFrom };

'use strict';
// The memory of the program's processes in one test environment: the proportional set size (PSS,
// so shared pages count once) summed over the processes whose environment carries the
// environment's own configuration folder, as Linux reports it in /proc.

const fs = require('node:fs');

// `field` is a line of smaps_rollup: "Pss", or "Pss_Anon" for the heap alone (what the program
// allocated, untouched by the kernel dropping mapped file pages when the machine runs short).
function pssKiB(pid, field = 'Pss') {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// The processes named `comm` (its first 15 characters, as the kernel keeps it) whose environment
// carries `marker`.
function processesOf(comm, marker) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!fs.readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith(comm.slice(0, 15))) continue;
      if (!fs.readFileSync(`/proc/${entry}/environ`, 'utf8').includes(marker)) continue;
      found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

// The marker that tells this environment's processes from every other run's.
function markerOf(testEnv) {
  return `XDG_CONFIG_HOME=${testEnv.env.XDG_CONFIG_HOME}`;
}

// { processes, mib, anonMib } of the web processes (not the network process), or of the processes
// named `comm`.
function measure(marker, comm = 'WebKitWebProcess') {
  const pids = processesOf(comm, marker);
  const sum = (field) => pids.reduce((total, pid) => total + pssKiB(pid, field), 0) / 1024;
  return { processes: pids.length, mib: sum('Pss'), anonMib: sum('Pss_Anon') };
}

module.exports = { markerOf, measure, processesOf, pssKiB };

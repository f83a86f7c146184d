// A stand-in for the shell's command call. Answers come from a table keyed by command name; like the
// real bridge, arguments and answers cross as JSON (so a test cannot share objects with the page) and
// failures reject with the command's message string, not an Error.
'use strict';

const REJECTION = Symbol('rejection');

// A table entry (or a handler's result) that makes the call fail with `message`.
function rejectWith(message) {
  return { [REJECTION]: String(message) };
}

function viaJson(value) {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

// The host answers a folder's names and kinds (list_dir_names) from the same reading as its full
// listing: a table that lists folders answers both, unless it gives the names itself.
function namesOf(listDir) {
  return async (args, callIndex) => {
    const answer = typeof listDir === 'function' ? await listDir(args, callIndex) : listDir;
    if (answer && typeof answer === 'object' && REJECTION in answer) return answer;
    const entries = Array.isArray(answer) ? answer : [];
    return { names: entries.map((e) => e.name), dirs: entries.map((e) => Boolean(e.is_dir)) };
  };
}

// table: { command: answer | rejectWith(msg) | (args, callIndex) => answer | Promise of answer }.
function createFakeInvoke(table = {}) {
  const calls = [];
  const has = (name) => Object.prototype.hasOwnProperty.call(table, name);

  async function invoke(command, args = {}) {
    calls.push({ command, args: viaJson(args) });
    const derived = command === 'list_dir_names' && !has(command) && has('list_dir');
    if (!derived && !has(command)) {
      throw `fake invoke: no answer for ${command}`;
    }
    const entry = derived ? namesOf(table.list_dir) : table[command];
    const answer = typeof entry === 'function' ? await entry(viaJson(args), calls.length - 1) : entry;
    if (answer && typeof answer === 'object' && REJECTION in answer) throw answer[REJECTION];
    return viaJson(answer);
  }

  function callsOf(command) {
    return calls.filter((call) => call.command === command).map((call) => call.args);
  }

  return { invoke, calls, callsOf };
}

module.exports = { createFakeInvoke, rejectWith };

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

// table: { command: answer | rejectWith(msg) | (args, callIndex) => answer | Promise of answer }.
function createFakeInvoke(table = {}) {
  const calls = [];

  async function invoke(command, args = {}) {
    calls.push({ command, args: viaJson(args) });
    if (!Object.prototype.hasOwnProperty.call(table, command)) {
      throw `fake invoke: no answer for ${command}`;
    }
    const entry = table[command];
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

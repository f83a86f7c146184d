// A stand-in for the streamed question on the native side: the page's channel object crosses the fake
// bridge as the real one does (as a JSON reference), and each run waits for the test to send its
// events on that channel and then to answer or fail it.
'use strict';

const { rejectWith } = require('./fake-invoke');

function createAskTool() {
  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage;
      channels.set(this.id, this);
    }
    toJSON() { return { __tovraChannel: this.id }; }
  }

  const runs = [];
  const waiting = [];

  // The table entry for `claude_ask_stream`.
  function handle(args) {
    const channel = channels.get(args.onEvent && args.onEvent.__tovraChannel);
    let settle;
    const answered = new Promise((resolve) => { settle = resolve; });
    const run = {
      args,
      // Messages cross as JSON, in order, before the answer, as the shell delivers them.
      send(...events) {
        for (const event of events) channel.onmessage(JSON.parse(JSON.stringify(event)));
      },
      answer(result) {
        settle(Object.assign({ text: '', session_id: '', model: '', stopped: false, can_edit: true, edited: [] }, result));
      },
      fail(message) { settle(rejectWith(message)); },
    };
    runs.push(run);
    for (const w of waiting.filter((x) => x.count <= runs.length)) {
      waiting.splice(waiting.indexOf(w), 1);
      w.resolve(runs[w.count - 1]);
    }
    return answered;
  }

  // Resolves with the run numbered `count` (1 = the first) once the page has started it.
  function run(count) {
    if (runs.length >= count) return Promise.resolve(runs[count - 1]);
    return new Promise((resolve) => waiting.push({ count, resolve }));
  }

  return { Channel, handle, runs, run };
}

module.exports = { createAskTool };

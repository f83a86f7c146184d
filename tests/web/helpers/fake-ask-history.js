// A stand-in for the shared conversation file: ask_history_load and ask_history_apply over one
// in-memory list, merged as the native side merges (deletes win, a later `updated` wins but keeps
// the messages only the other copy has, newest first). Several pages given the same history share
// one file, as windows do.
'use strict';

const { rejectWith } = require('./fake-invoke');

// The stored copy's messages first, then the upsert's that it lacks: the native order when the
// copies part only at their ends.
function mergedCopies(stored, upsert) {
  const kept = String(stored.updated) > String(upsert.updated) ? stored : upsert;
  const key = (m) => [m.role, m.created, m.text].join('\0');
  const known = new Set((stored.messages || []).map(key));
  const messages = (stored.messages || []).concat((upsert.messages || []).filter((m) => !known.has(key(m))));
  return Object.assign({}, kept, { messages });
}

function createAskHistory(initial = []) {
  const history = { conversations: JSON.parse(JSON.stringify(initial)), applies: [], failNext: '' };

  function apply({ upserts, deletes, max }) {
    history.applies.push({ upserts, deletes, max });
    if (history.failNext) {
      const message = history.failNext;
      history.failNext = '';
      return rejectWith(message);
    }
    const before = stamp();
    const gone = new Set(deletes);
    const list = history.conversations.filter((c) => typeof c.id === 'string' && c.id && !gone.has(c.id));
    for (const u of upserts) {
      if (!u.id || gone.has(u.id)) continue;
      const at = list.findIndex((c) => c.id === u.id);
      if (at < 0) list.push(u);
      else list[at] = mergedCopies(list[at], u);
    }
    list.sort((a, b) => (String(b.updated) > String(a.updated) ? 1 : String(b.updated) < String(a.updated) ? -1 : 0));
    history.conversations = list.slice(0, Math.max(1, Math.min(1000, max)));
    const sent = new Set(upserts.map((u) => u.id));
    return {
      v: 1,
      order: history.conversations.map((c) => c.id),
      changed: history.conversations.filter((c) => sent.has(c.id)),
      before,
      stamp: stamp(),
    };
  }

  // Changes with the content, so a test that edits the list directly is seen as another writer.
  function stamp() {
    return JSON.stringify(history.conversations);
  }

  history.loads = 0;
  history.commands = {
    ask_history_load: () => {
      history.loads += 1;
      return { conversations: history.conversations, v: 1 };
    },
    ask_history_apply: apply,
    ask_history_stamp: stamp,
  };
  return history;
}

module.exports = { createAskHistory };

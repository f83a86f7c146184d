'use strict';
// Generated assistant conversations as the page stores them (questions and Markdown answers in
// Japanese and ASCII), and writing them as the run's ask_history.json.

const fs = require('node:fs');
const path = require('node:path');

function stamp(n) {
  return new Date(Date.UTC(2025, 0, 1) + n * 60000).toISOString();
}

// count conversations over `files` owner files, each of `messages` messages; an answer holds
// `answerLines` lines of about 110 bytes.
function conversations({ count = 300, files = 40, messages = 12, answerLines = 18 } = {}) {
  const line = '- 見出しの構成を見直し、**段落** を分けると読みやすくなります。`code` と [link](sub/a.md) を含む行\n';
  return Array.from({ length: count }, (_, i) => {
    const owner = `/home/u/docs/proj${i % 8}/notes-${i % files}.md`;
    const list = Array.from({ length: messages }, (_, m) => (m % 2 === 0
      ? { role: 'q', text: `この節の論点を三つにまとめてください（${m}）`, model: 'sonnet', effort: '', created: stamp(i * 100 + m) }
      : { role: 'a', text: `## まとめ ${i}-${m}\n\n` + line.repeat(answerLines), model: 'sonnet', effort: '', created: stamp(i * 100 + m), edited: [] }));
    return {
      id: `c${100000 + i}`, created: stamp(i * 100), updated: stamp(i * 100 + messages), title: `会議メモの要約 ${i}`,
      owner, sessionId: `s-${i}`, cwd: path.posix.dirname(owner), addDirs: [], quote: i % 3 ? '' : `引用された段落 ${i}`,
      targets: [owner], thread: null, messages: list,
    };
  });
}

// Writes the list where the program run by the harness keeps its conversations; answers the bytes.
function writeHistory(testEnv, list) {
  const folder = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2');
  fs.mkdirSync(folder, { recursive: true });
  const text = JSON.stringify({ conversations: list, v: 1 }, null, 2);
  fs.writeFileSync(path.join(folder, 'ask_history.json'), text);
  return Buffer.byteLength(text);
}

module.exports = { stamp, conversations, writeHistory };

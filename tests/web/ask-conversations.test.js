'use strict';
// Conversations per file: which one the panel shows as tabs switch, going back to earlier ones,
// deleting, following renames, and what reaches the shared file when.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { createAskTool } = require('./helpers/fake-ask-tool');
const { createAskHistory } = require('./helpers/fake-ask-history');
const { settle } = require('./helpers/document-page');
const { CORE_SCRIPTS, ASK_PANEL_SCRIPTS } = require('./helpers/load-script');

const SCRIPTS = [
  '../node_modules/marked/lib/marked.umd.js', '../node_modules/dompurify/dist/purify.min.js',
  'sanitize.js', 'paths.js', 'links.js', 'comments.js', 'blockmap.js', 'filetypes.js', 'ui.js', 'theme.js',
  ...ASK_PANEL_SCRIPTS, ...CORE_SCRIPTS,
];

const saved = (id, owner, updated, question = 'q of ' + id) => ({
  id, created: updated, updated, title: question, owner, sessionId: null, cwd: '/d', addDirs: [], quote: '',
  targets: [owner], thread: null,
  messages: [{ role: 'q', text: question, model: '', effort: '', created: updated }, { role: 'a', text: 'a of ' + id, question, model: '', effort: '', created: updated }],
});

async function openPage(t, history, { files = ['/d/a.md', '/d/b.md'], commands = {}, globals = () => ({}) } = {}) {
  const tool = createAskTool();
  const timers = [];
  const page = await loadPage(SCRIPTS, {
    commands: Object.assign({
      read_md: '# Doc\n', list_dir: [], claude_ask_stream: tool.handle, claude_ask_cancel: true,
      stat_path: { exists: true, is_dir: false, size: 1, modified: 0 },
    }, history.commands, commands),
    globals: (window) => {
      window.tovraShell.Channel = tool.Channel;
      return Object.assign({ setInterval: () => 0, requestAnimationFrame: () => 0 }, globals(window));
    },
  });
  t.after(() => page.window.close());
  for (const file of files) await page.window.loadFile(file, { newTab: true });
  page.tool = tool;
  page.timers = timers;
  page.A = page.window.TovraAsk;
  page.A.setOpen(true);
  await settle();
  page.logText = () => page.$('ask-log').textContent;
  return page;
}

async function until(check) {
  for (let i = 0; i < 50 && !check(); i++) await settle();
  assert.ok(check());
}

test('normalizeConv keeps what a conversation is made of and drops what is not', () => {
  const A = require('../../src/ask.js');
  assert.equal(A.normalizeConv(null), null);
  assert.equal(A.normalizeConv({ title: 'no id' }), null);
  const c = A.normalizeConv({
    id: 'x', created: 'c', targets: ['/d/t.md', 3], cwd: '/d', sessionId: '', thread: { path: '/d/t.md' },
    messages: [
      { text: 'no role' }, 'junk',
      { role: 'q', text: 'q', attachments: [{ path: '' }, { path: '/i.png', kind: 'image' }, { path: '/f', kind: 'odd' }], edited: 'no' },
      { role: 'a', text: 'a', question: 'q', edited: ['/x', '', 5] },
    ],
  });
  assert.deepEqual(JSON.parse(JSON.stringify(c)), {
    id: 'x', created: 'c', updated: 'c', title: '', owner: '/d/t.md', sessionId: null, cwd: '/d', addDirs: [], quote: '',
    targets: ['/d/t.md'], thread: null,
    messages: [
      { role: 'q', text: 'q', model: '', effort: '', created: '', attachments: [{ path: '/i.png', kind: 'image' }, { path: '/f', kind: 'file' }] },
      { role: 'a', text: 'a', question: 'q', model: '', effort: '', created: '', edited: ['/x'] },
    ],
  });
});

test('each file shows its own conversation, and a quick A → B → A ends on A', async (t) => {
  const history = createAskHistory([saved('a1', '/d/a.md', '2026-01-02'), saved('b1', '/d/b.md', '2026-01-01')]);
  // B's reload answers after A's: the switch to B, which began earlier, must not win.
  let slowLoads = 0;
  const load = history.commands.ask_history_load;
  const commands = {
    ask_history_load: () => (slowLoads-- > 0 ? new Promise((r) => setTimeout(() => r(load()), 30)) : load()),
    // No stamp to go by: every switch reads the file, as when other windows keep writing.
    ask_history_stamp: () => '',
  };
  const page = await openPage(t, history, { commands });
  assert.match(page.logText(), /q of b1/);
  page.A.follow('/d/a.md');
  await until(() => /q of a1/.test(page.logText()));
  slowLoads = 1;
  page.A.follow('/d/b.md');
  await settle();
  page.A.follow('/d/a.md');
  await new Promise((r) => setTimeout(r, 60));
  assert.match(page.logText(), /q of a1/);
  assert.doesNotMatch(page.logText(), /b1/);
});

test('Up in the empty question box recalls the shown conversation\'s questions, then every saved one\'s', async (t) => {
  // c1 is another window's, about a file this window never opened.
  const two = saved('b1', '/d/b.md', '2026-01-03', 'q of b1');
  two.messages.push({ role: 'q', text: 'again about b', model: '', effort: '', created: '' }, { role: 'a', text: 'x', question: 'again about b', model: '', effort: '', created: '' });
  const history = createAskHistory([
    saved('c1', '/elsewhere/c.md', '2026-01-04', 'q of c1'), two, saved('a1', '/d/a.md', '2026-01-02', 'q of c1'),
  ]);
  const page = await openPage(t, history);
  assert.match(page.logText(), /again about b/);
  const input = page.$('ask-text');
  input.value = '';
  const recalled = [];
  for (let i = 0; i < 4; i++) {
    input.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    recalled.push(input.value);
  }
  assert.deepEqual(recalled, ['again about b', 'q of b1', 'q of c1', 'q of c1'], 'each text once, the oldest stays');
});

test('a conversation continued in another window shows its later copy here', async (t) => {
  const history = createAskHistory([saved('a1', '/d/a.md', '2026-01-02T00:00:00.000Z')]);
  const here = await openPage(t, history, { files: ['/d/b.md', '/d/a.md'] });
  assert.match(here.logText(), /q of a1/);
  const there = await openPage(t, history, { files: ['/d/a.md'] });
  const run = there.tool.run(1);
  there.$('ask-text').value = 'from the other window';
  there.$('ask-send').click();
  (await run).answer({ text: 'answered there' });
  await settle();
  await there.A.persistNow();

  here.A.follow('/d/b.md');
  await settle();
  here.A.follow('/d/a.md');
  await until(() => /answered there/.test(here.logText()));
});

test('a window that asked without reading the other window\'s exchange shows both when it shows the conversation again', async (t) => {
  const history = createAskHistory([saved('a1', '/d/a.md', '2026-01-02T00:00:00.000Z')]);
  const here = await openPage(t, history, { files: ['/d/b.md', '/d/a.md'] });
  const there = await openPage(t, history, { files: ['/d/a.md'] });
  const ask = async (page, count, question) => {
    const run = page.tool.run(count);
    page.$('ask-text').value = question;
    page.$('ask-send').click();
    (await run).answer({ text: 'answer to ' + question });
    await settle();
    await page.A.persistNow();
  };
  await ask(there, 1, 'asked there');
  await ask(here, 1, 'asked here');
  assert.doesNotMatch(here.logText(), /asked there/, 'not read yet');

  here.A.follow('/d/b.md');
  await settle();
  here.A.follow('/d/a.md');
  await until(() => /answer to asked there/.test(here.logText()));
  const log = here.logText();
  const at = ['q of a1', 'answer to asked there', 'answer to asked here'].map((text) => log.indexOf(text));
  assert.deepEqual(at.slice().sort((x, y) => x - y), at, 'in the order they were asked: ' + log);
});

test('deleting the shown conversation shows the next of its file, and no later write brings it back', async (t) => {
  const history = createAskHistory([saved('new', '/d/a.md', '2026-01-03'), saved('old', '/d/a.md', '2026-01-01')]);
  const page = await openPage(t, history, { files: ['/d/a.md'] });
  assert.match(page.logText(), /q of new/);
  assert.equal(await page.A.deleteById('new'), true);
  assert.match(page.logText(), /q of old/);
  assert.equal(page.$('status-info').textContent, '会話を削除しました');
  assert.deepEqual(history.conversations.map((c) => c.id), ['old']);
  // Another window writes its stale copy back; this window's next write deletes it again.
  history.conversations.push(saved('new', '/d/a.md', '2026-01-03'));
  const run = page.tool.run(1);
  page.$('ask-text').value = 'more';
  page.$('ask-send').click();
  (await run).answer({ text: 'ok' });
  await settle();
  await page.A.persistNow();
  assert.deepEqual(history.applies.at(-1).deletes, ['new']);
  assert.deepEqual(history.conversations.map((c) => c.id), ['old']);
});

test('a failed write is reported and taken again by the next one', async (t) => {
  const history = createAskHistory();
  const page = await openPage(t, history, { files: ['/d/a.md'] });
  const run = page.tool.run(1);
  page.$('ask-text').value = 'keep me';
  page.$('ask-send').click();
  (await run).answer({ text: 'kept' });
  await settle();
  history.failNext = '会話履歴のファイルの形が想定と違うため、保存を止めました（ファイルは変更していません）';
  await page.A.persistNow();
  assert.match(page.$('status-info').textContent, /^会話を保存できませんでした: 会話履歴のファイルの形/);
  assert.equal(history.conversations.length, 0);
  page.window.dispatchEvent(new page.window.Event('blur'));
  await settle();
  await page.A.persistNow();
  assert.deepEqual(history.conversations.map((c) => c.messages.map((m) => m.text)), [['keep me', 'kept']]);
});

test('a rename re-points shown and saved conversations, keeping their `updated`', async (t) => {
  const history = createAskHistory([saved('x', '/d/a.md', '2026-01-02'), saved('y', '/dd/a.md', '2026-01-01')]);
  const page = await openPage(t, history, { files: ['/d/a.md'] });
  await page.A.retarget('/d', '/e');
  const byId = Object.fromEntries(history.conversations.map((c) => [c.id, c]));
  assert.deepEqual([byId.x.owner, byId.x.cwd, byId.x.targets, byId.x.updated], ['/e/a.md', '/e', ['/e/a.md'], '2026-01-02']);
  assert.equal(byId.y.owner, '/dd/a.md');
  assert.match(page.$('ask-context').textContent, /a\.md（e）/);
});

test('the history menu lists twenty of a file\'s conversations and counts the rest', async (t) => {
  const list = Array.from({ length: 25 }, (_, i) => saved('c' + i, '/d/a.md', '2026-01-' + String(i + 1).padStart(2, '0')));
  const page = await openPage(t, createAskHistory(list), { files: ['/d/a.md'] });
  page.$('ask-hist').click();
  await until(() => !page.$('ctxmenu').classList.contains('hidden'));
  const labels = [...page.$('ctxmenu').children].map((el) => el.textContent);
  assert.equal(labels[0], 'このファイルの会話（25件）: a.md（d）');
  assert.match(labels[1], /^● q of c24 · 1\/25 /);
  assert.equal(labels.filter((l) => / · /.test(l)).length, 20);
  assert.ok(labels.includes('　ほか 5 件は「一覧」から'));
  assert.ok(labels.includes('すべてのファイルの会話を一覧で見る…（25件）'));
});

async function openBrowserOf(page) {
  page.$('ask-all').click();
  await until(() => page.$('ask-browser') && page.$('ask-browser').open);
  const dialog = page.$('ask-browser');
  const shown = { rows: dialog.querySelectorAll('.ab-conv').length, preview: dialog.querySelector('.ab-log').textContent };
  dialog.removeAttribute('open'); // jsdom's dialog has no close()
  return shown;
}

test('the browser reads the shared file again only when it changed since it was read or written', async (t) => {
  const history = createAskHistory([saved('a1', '/d/a.md', '2026-01-02'), saved('b1', '/d/b.md', '2026-01-01')]);
  const page = await openPage(t, history);
  assert.equal((await openBrowserOf(page)).rows, 2);
  const reads = history.loads;
  assert.equal((await openBrowserOf(page)).rows, 2);
  assert.equal(history.loads, reads);
  // Another window's write.
  history.conversations.unshift(saved('c1', '/d/c.md', '2026-01-03'));
  assert.equal((await openBrowserOf(page)).rows, 3);
  assert.equal(history.loads, reads + 1);
  const askHere = async (n, question, answer) => {
    const run = page.tool.run(n);
    page.$('ask-text').value = question;
    page.$('ask-send').click();
    (await run).answer({ text: answer });
    await settle();
    return openBrowserOf(page);
  };
  // This window's own pending answer is written by the click, whose answer tells what it wrote.
  const after = await askHere(1, 'asked here', 'answered here');
  assert.equal(history.applies.length, 1);
  assert.equal(after.rows, 3);
  assert.match(after.preview, /asked here.*answered here/s);
  assert.equal(history.loads, reads + 1);
  // Another window writes just before this one's next write, whose answer names only the ids and
  // this window's copy: the other window's conversation is read from the file, once.
  history.conversations.unshift(saved('d1', '/d/d.md', '2026-01-04'));
  const last = await askHere(2, 'asked again', 'answered again');
  assert.equal(history.applies.length, 2);
  assert.equal(last.rows, 4);
  assert.equal(history.loads, reads + 2);
});

test('the browser renders the preview\'s answers as they come into view, each as the panel does', async (t) => {
  const messages = [];
  for (let i = 0; i < 6; i++) {
    messages.push({ role: 'q', text: 'question ' + i, model: '', effort: '', created: '2026-01-02' },
      { role: 'a', text: '## part ' + i + '\n\n**bold ' + i + '** and [a link](sub/x' + i + '.md)\n\n- one\n- two', question: 'q', model: '', effort: '', created: '2026-01-02' });
  }
  const history = createAskHistory([Object.assign(saved('a1', '/d/a.md', '2026-01-02'), { messages })]);
  const watchers = [];
  const page = await openPage(t, history, {
    files: ['/d/a.md'],
    globals: (window) => {
      // The preview is 500 px high and each answer 300 px: the first two are in view.
      const rect = (top, height) => ({ top, bottom: top + height, left: 0, right: 100, width: 100, height });
      window.HTMLElement.prototype.getBoundingClientRect = function () {
        if (this.classList.contains('ab-right')) return rect(0, 500);
        const answers = [...window.document.querySelectorAll('#ask-browser .ask-md')];
        return answers.includes(this) ? rect(answers.indexOf(this) * 300, 300) : rect(0, 0);
      };
      class FakeObserver {
        constructor(callback) {
          this.callback = callback;
          this.watched = new Set();
          watchers.push(this);
        }
        observe(el) { this.watched.add(el); }
        unobserve(el) { this.watched.delete(el); }
        disconnect() { this.watched.clear(); }
      }
      return { IntersectionObserver: FakeObserver };
    },
  });
  // The panel has drawn the conversation of a.md already: the browser shows copies of its answers.
  const panelAnswers = [...page.$('ask-log').querySelectorAll('.ask-md')].map((b) => b.innerHTML);
  assert.equal(panelAnswers.length, 6);
  assert.match(panelAnswers[5], /<strong>bold 5<\/strong>/);
  const links = page.window.TovraAskLinks;
  let renders = 0;
  page.window.TovraAskLinks = Object.assign({}, links, { render: (...args) => { renders += 1; return links.render(...args); } });
  const sanitize = page.window.TovraSanitize.cleanStrict;
  let sanitised = 0;
  page.window.TovraSanitize.cleanStrict = (...args) => { sanitised += 1; return sanitize(...args); };
  page.$('ask-all').click();
  await until(() => page.$('ask-browser') && page.$('ask-browser').open);
  const bodies = [...page.$('ask-browser').querySelectorAll('.ab-log .ask-md')];
  assert.deepEqual(bodies.map((b) => b.innerHTML !== ''), [true, true, false, false, false, false]);
  assert.equal(renders, 2);
  assert.ok(bodies.slice(2).every((b) => parseFloat(b.style.minHeight) > 0));
  const [watch] = watchers;
  assert.deepEqual([...watch.watched], bodies.slice(2));

  watch.callback([...watch.watched].map((target) => ({ target, isIntersecting: true })));
  assert.equal(watch.watched.size, 0);
  assert.equal(renders, 6);
  const rendered = () => [...page.$('ask-browser').querySelectorAll('.ab-log .ask-md')].map((b) => b.innerHTML);
  assert.deepEqual(rendered(), panelAnswers);
  assert.ok(bodies.every((b) => b.style.minHeight === ''));

  // Shown again, the answers are the same, and none was parsed and sanitised again.
  page.$('ask-browser').removeAttribute('open');
  page.$('ask-all').click();
  await until(() => page.$('ask-browser').open);
  watch.callback([...watch.watched].map((target) => ({ target, isIntersecting: true })));
  assert.deepEqual(rendered(), panelAnswers);
  assert.equal(sanitised, 0);
});

test('in the browser a click on a row previews it and a double click continues it in the panel', async (t) => {
  const history = createAskHistory([saved('a1', '/d/a.md', '2026-01-02'), saved('a0', '/d/a.md', '2026-01-01')]);
  const page = await openPage(t, history, { files: ['/d/a.md'] });
  page.$('ask-all').click();
  await until(() => page.$('ask-browser') && page.$('ask-browser').open);
  const dialog = page.$('ask-browser');
  const row = dialog.querySelector('.ab-conv[data-id="a0"]');
  row.querySelector('.ab-conv-title').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
  assert.ok(row.classList.contains('selected'));
  assert.equal(dialog.querySelector('.ab-prev-title').textContent, 'q of a0');
  dialog.close = () => dialog.removeAttribute('open'); // jsdom's dialog has no close()
  row.dispatchEvent(new page.window.MouseEvent('dblclick', { bubbles: true }));
  await until(() => /q of a0/.test(page.logText()));
  assert.equal(dialog.open, false);
});

'use strict';
// Comment operations as the user runs them from the page: each dialog answered, each write checked
// byte for byte in the file it leaves.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, answerDialog, settle, STAMP } = require('./helpers/comment-page');

const DOC = '# Notes\n\nThe rate is 5 percent. The rate was 4 percent.\n';

const ADDED = `# Notes

The rate is 5 percent. The <!--mc:c1-->rate<!--/mc:c1--> was 4 percent.

<!-- tovra-comments:v1
{
  "comments": [
    {
      "id": "c1",
      "quote": "rate",
      "line": 3,
      "body": "Which year?",
      "status": "open",
      "created": "${STAMP}"
    }
  ]
}
-->
`;

// The same file after one hand-written reply.
const REPLIED = ADDED.replace(`"created": "${STAMP}"\n    }`, `"created": "${STAMP}",
      "replies": [
        {
          "role": "user",
          "body": "2025 --> see the table",
          "created": "${STAMP}",
          "source": "",
          "sessionId": "",
          "model": "",
          "effort": ""
        }
      ]
    }`);

test('add, reply, resolve and delete leave exactly these bytes in the file', async () => {
  const page = await openCommentPage({ '/d/notes.md': DOC });
  const tab = await openDoc(page, '/d/notes.md');
  const { window } = page;
  const file = () => page.disk.get('/d/notes.md');

  // The second "rate" on screen is the one selected.
  const adding = window.addCommentWithData('rate', 1);
  await answerDialog(page, '  Which year?  ');
  await adding;
  assert.equal(file(), ADDED);
  assert.equal(page.status(), 'コメントを追加しました');
  assert.equal(page.$('comment-panel').classList.contains('hidden'), false, 'adding opens the panel');

  const replying = window.replyToComment('c1');
  await answerDialog(page, '2025 --> see the table');
  await replying;
  // "-->" inside the text must not end the HTML comment in other viewers.
  assert.equal(file(), REPLIED.replace('2025 --> see', '2025 --\\u003e see'));
  assert.equal(page.status(), '返信を追加しました');
  assert.equal(window.getComment('c1').replies[0].body, '2025 --> see the table');

  await window.resolveComment('c1');
  assert.equal(file(), REPLIED.replace('2025 --> see', '2025 --\\u003e see').replace('"status": "open"', '"status": "resolved"'));
  assert.equal(page.status(), 'コメントの状態を更新しました');
  await window.resolveComment('c1');
  assert.match(file(), /"status": "open"/, 'resolving again reopens');

  const deleting = window.deleteComment('c1');
  await settle();
  assert.equal(page.$('modal-title').textContent, 'コメントを削除');
  page.$('modal-ok').click();
  await deleting;
  assert.equal(file(), DOC);
  assert.equal(tab.content, DOC);
  assert.equal(page.status(), 'コメントを削除しました');
});

test('a quote that is not visible text is kept without a highlight', async () => {
  const page = await openCommentPage({ '/d/a.md': 'See [the docs](https://example.com/rate) and `rate`.\n' });
  await openDoc(page, '/d/a.md');
  const adding = page.window.addCommentWithData('https://example.com/rate', 0);
  await answerDialog(page, 'dead link?');
  await adding;
  const text = page.disk.get('/d/a.md');
  assert.ok(text.startsWith('See [the docs](https://example.com/rate) and `rate`.\n\n<!-- tovra-comments:v1\n'));
  assert.equal(page.status(), '引用付きで記録しました(本文ハイライトは付与できませんでした)');
});

// The page gives a selection's text as the reader sees it: a blank where the source breaks a line.
test('a selection across a hard-wrapped line break is highlighted in place, in LF and CRLF files', async () => {
  for (const eol of ['\n', '\r\n']) {
    const source = ['# Notes', '', 'The rate is', '5 percent. The rate is', '5 percent too.', ''].join(eol);
    const page = await openCommentPage({ '/d/a.md': source });
    await openDoc(page, '/d/a.md');
    const { window } = page;
    const text = window.viewer.querySelector('p').firstChild;
    const range = window.document.createRange();
    const start = text.data.lastIndexOf('is');
    range.setStart(text, start);
    range.setEnd(text, start + 'is\n5 percent'.length);
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    const quote = 'is 5 percent';
    const occurrence = window.occurrenceBeforeSelection(window.getSelection(), quote);
    assert.equal(occurrence, 1, 'the first "is 5 percent" stands across a break too');
    const adding = window.addCommentWithData(quote, occurrence);
    await answerDialog(page, 'which year?');
    await adding;
    const body = page.disk.get('/d/a.md').split(eol + eol + '<!-- tovra-comments:v1')[0];
    assert.equal(body, ['# Notes', '', 'The rate is', '5 percent. The rate <!--mc:c1-->is', '5 percent<!--/mc:c1--> too.'].join(eol));
    assert.equal(page.status(), 'コメントを追加しました');
    const marks = window.viewer.querySelectorAll('mark.tovra-comment');
    assert.deepEqual(Array.from(marks, (mark) => mark.textContent.replace(/\s+/g, ' ')), ['is 5 percent'], JSON.stringify(eol));
  }
});

test('the occurrence before a selection counts what the reader sees, not a diagram\'s text', async () => {
  const page = await openCommentPage({});
  const { window } = page;
  const cases = [
    // [body, the text node holding the selection, where in it, quote, occurrence]
    ['<div class="mermaid"><svg><text>Start</text><style>.Start{}</style></svg></div><p>Start here</p>', 'p', 0, 'Start', 0],
    ['<p>Tom &amp; Jerry</p><p>Tom &amp; Jerry</p>', 'p + p', 0, 'Tom & Jerry', 1],
    ['<p>one\ntwo one two</p>', 'p', 8, 'one two', 1],
  ];
  for (const [html, selector, at, quote, expected] of cases) {
    window.viewer.innerHTML = html;
    const node = window.viewer.querySelector(selector);
    const text = node.lastChild.nodeType === 3 && at > 0 ? node.lastChild : node.firstChild;
    const range = window.document.createRange();
    range.setStart(text, at);
    range.setEnd(text, text.data.length);
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    assert.equal(window.occurrenceBeforeSelection(window.getSelection(), quote), expected, html);
  }
  // What a comment quotes: the passage as it reads, badges left out, line breaks as blanks.
  window.viewer.innerHTML = '<p>aa <mark>b\nb<button class="tovra-comment-badge" data-num="1"></button></mark> cc<br>dd </p>';
  window.getSelection().selectAllChildren(window.viewer);
  assert.equal(window.selectionQuote(window.getSelection()), 'aa b b cc dd');
});

// Sections of a part's length each, a few of them holding what is quoted.
function longNotes() {
  const out = ['# Long'];
  for (let i = 0; i < 80; i++) {
    out.push(`## Section ${i}`, `Plain words of section ${i} fill the part out. `.repeat(140));
    if (i % 20 === 7) out.push('The *rate* is 5 percent, AT&amp;T says: the rate is 5 percent.');
  }
  out.push('## Last', 'The rate is 5 percent at the end.');
  return out.join('\n\n') + '\n';
}

test('the occurrence before a place far down a long body counts as the body drawn whole, and reads only the parts a passage may reach into', async () => {
  const page = await openCommentPage({});
  const { window } = page;
  const tab = window.makeTab('/d/long.md');
  tab.content = longNotes();
  // No layout in the test's document: the body keeps its first part alone.
  window.IntersectionObserver = class { observe() {} unobserve() {} disconnect() {} };
  await window.renderContent(tab);
  const windowed = window.TovraDocBody.of(window.viewer);
  assert.ok(windowed && windowed.parts.length > 40, 'drawn in parts');
  const last = windowed.parts.length - 1;
  windowed.bring(last, true);
  const quotes = ['rate is 5 percent', 'Plain words of section 3', 'AT&T says'];
  const before = (wanted) => {
    const heading = [...window.viewer.querySelectorAll('h2')].find((h) => h.textContent === 'Last');
    const range = window.document.createRange();
    range.setStart(heading.firstChild, 0);
    return wanted.map((quote) => window.occurrenceBeforeRange(range, quote));
  };
  const [rate] = before(quotes.slice(0, 1));
  const read = windowed.parts.filter((part) => !part.shown && part.texts).length;
  assert.ok(read <= 6, `${read} parts read for "${quotes[0]}"`);
  const counts = [rate, ...before(quotes.slice(1))];

  delete window.IntersectionObserver;
  window.TovraDocBody.suits = () => false;
  tab.renderCache = null;
  await window.renderContent(tab);
  assert.equal(window.TovraDocBody.of(window.viewer), null, 'drawn whole');
  assert.deepEqual(counts, before(quotes));
  assert.deepEqual(counts.slice(0, 1), [8], 'twice in each of the four sections that hold it');
});

test('a comment far down a long body: its dialog opens while the parts above are read, and its marker goes where it was asked for', async () => {
  const page = await openCommentPage({ '/d/long.md': longNotes() });
  const { window } = page;
  window.IntersectionObserver = class { observe() {} unobserve() {} disconnect() {} };
  await openDoc(page, '/d/long.md');
  const windowed = window.TovraDocBody.of(window.viewer);
  const index = windowed.parts.findIndex((part) => windowed.sourceOf(part.index).includes('Plain words of section 79 '));
  windowed.bring(index, true);
  const paragraph = [...window.viewer.querySelectorAll('p')].find((p) => p.textContent.startsWith('Plain words of section 79 '));
  const range = window.document.createRange();
  range.setStart(paragraph.firstChild, 0);
  const quote = 'Plain words of section';
  const adding = window.addCommentWithData(quote, window.occurrenceBeforeRangeSoon(range, quote));
  await settle();
  assert.equal(page.$('modal-overlay').classList.contains('hidden'), false, 'the dialog is open');
  const unread = windowed.parts.filter((part) => part.index < index && !part.shown && !part.texts).length;
  assert.ok(unread > 0, 'while parts above are still to be read');
  await answerDialog(page, 'here');
  await adding;
  const written = page.disk.get('/d/long.md');
  assert.ok(written.includes('## Section 79\n\n<!--mc:c1-->Plain words of section<!--/mc:c1--> 79 '), 'the marker at the first passage of section 79');
  assert.equal(page.status(), 'コメントを追加しました');
});

test('operations that cannot write say so before or after the dialog, and write nothing', async () => {
  const BROKEN = '# Doc\n\ntext\n\n<!-- tovra-comments:v1\n{"comments": [oops]}\n-->\n';
  const cases = [
    {
      name: 'adding to a dirty tab is refused before the dialog',
      files: { '/d/a.md': DOC },
      run: async (page, tab) => { tab.dirty = true; await page.window.addCommentWithData('rate', 0); },
      status: '編集中はコメントを追加できません。先に保存してください',
    },
    {
      name: 'adding while an old version is shown',
      files: { '/d/a.md': DOC },
      run: async (page, tab) => { tab.versionView = { content: DOC }; await page.window.addCommentWithData('rate', 0); },
      status: '過去の版を表示中はコメントを追加できません。最新に戻ってから操作してください',
    },
    {
      name: 'replying on a tab that became dirty while the dialog was open',
      files: { '/d/a.md': ADDED },
      run: async (page, tab) => {
        const replying = page.window.replyToComment('c1');
        await settle();
        tab.dirty = true;
        await answerDialog(page, 'late');
        await replying;
      },
      status: '編集中は実行できません。先に保存してください',
    },
    {
      name: 'switching tabs while the dialog is open',
      files: { '/d/a.md': DOC, '/d/b.md': '# B\n' },
      run: async (page) => {
        const adding = page.window.addCommentWithData('rate', 0);
        await settle();
        page.$('modal-input').value = 'x';
        await page.window.loadFile('/d/b.md', { newTab: true });
        page.$('modal-ok').click();
        await adding;
      },
      status: '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください',
    },
    {
      name: 'a document whose comment block cannot be read',
      files: { '/d/a.md': BROKEN },
      run: async (page) => {
        const adding = page.window.addCommentWithData('text', 0);
        await answerDialog(page, 'x');
        await adding;
      },
      status: 'コメント情報が壊れているか、正しく読み取れません。元のデータを確認してください。',
    },
    {
      name: 'a cancelled dialog',
      files: { '/d/a.md': DOC },
      run: async (page) => {
        const adding = page.window.addCommentWithData('rate', 0);
        await answerDialog(page, null);
        await adding;
      },
      status: '読み込み完了 (' + DOC.length + ' 文字)',
    },
  ];
  for (const c of cases) {
    const page = await openCommentPage(c.files);
    const tab = await openDoc(page, '/d/a.md');
    await c.run(page, tab);
    assert.equal(page.status(), c.status, c.name);
    assert.deepEqual(page.saves(), [], c.name);
  }
});

test('editing a reply without a change writes nothing; a change is marked edited', async () => {
  const page = await openCommentPage({ '/d/a.md': REPLIED });
  await openDoc(page, '/d/a.md');
  const { window } = page;
  const same = window.editReply('c1', 0);
  await answerDialog(page, '2025 --> see the table');
  await same;
  assert.deepEqual(page.saves(), []);
  const changed = window.editReply('c1', 0);
  await answerDialog(page, '2024');
  await changed;
  const reply = window.getComment('c1').replies[0];
  assert.deepEqual([reply.body, reply.edited], ['2024', STAMP]);
  assert.equal(page.status(), '返信を更新しました');
});

test('an answer saved as a comment goes to the file on disk and into its clean tab', async () => {
  const page = await openCommentPage({ '/d/a.MD': DOC, '/d/b.txt': 'x' });
  const tab = await openDoc(page, '/d/a.MD');
  const { window } = page;
  const ok = await window.saveAskAsComment({
    path: '/d/a.MD', quote: 'percent', question: 'Why?', answer: 'Because.', sessionId: 's1', model: 'claude-opus-5', effort: 'high',
  });
  assert.equal(ok, true);
  const saved = window.TovraComments.parseDocument(page.disk.get('/d/a.MD')).comments[0];
  assert.equal(saved.body, 'Why?');
  assert.deepEqual(JSON.parse(JSON.stringify(saved.replies.map((r) => [r.role, r.body, r.source, r.sessionId, r.model]))), [['claude', 'Because.', 'ask', 's1', 'claude-opus-5']]);
  assert.equal(tab.content, page.disk.get('/d/a.MD'), 'the clean tab takes the new text');
  assert.equal(page.status(), 'やりとりをコメントとして残しました');

  assert.equal(await window.saveAskAsComment({ path: '/d/b.txt', question: 'q', answer: 'a' }), false);
  assert.equal(page.status(), 'コメントとして残せるのは .md ファイルだけです');
  assert.equal(await window.saveAskAsComment({ path: '/d/a.MD', cid: 'c9', question: 'q', answer: 'a' }), false);
  assert.equal(page.status(), '元のコメントが見つかりませんでした(削除された可能性があります)');
  assert.equal(page.saves().length, 1);
});

test('signatures, efforts and stamps', async () => {
  const page = await openCommentPage({});
  const { window } = page;
  const cases = [
    ['claude-opus-5', 'high', 'Opus-5-high'],
    ['claude-haiku-4-5-20251001[1m]', 'xhigh', 'Haiku-4.5-xhigh'],
    ['claude-sonnet-4-5', '', 'Sonnet-4.5'],
    ['', 'high', ''],
  ];
  for (const [model, effort, who] of cases) {
    assert.equal(window.formatSignature('', model, effort), who ? 'by ' + who : '', model);
  }
  assert.match(window.formatSignature('2026-08-15T08:51:00Z', 'claude-opus-5', 'high'), /^2026\/08\/15 \d\d:51 by Opus-5-high$/);
  assert.equal(window.formatStamp('not a date'), 'not a date');
  for (const [stored, effort] of [[undefined, 'high'], ['max', 'high'], ['low', 'low']]) {
    if (stored !== undefined) window.TovraTheme.setSetting('claudeEffort', stored);
    assert.equal(window.claudeEffort(), effort, String(stored));
  }
});

'use strict';
// Fuzzy editing: which source passage a selection stands for, the request sent to the assistant,
// the candidates panel, and the bytes a chosen candidate leaves in the file.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, answerDialog, settle, key } = require('./helpers/comment-page');
const { rejectWith } = require('./helpers/fake-invoke');

// The comment block carries a key of another program and a layout of its own: both must survive.
const BLOCK = '<!-- tovra-comments:v1\n{\n  "comments": [\n    {\n      "id": "c1",\n      "quote": "効果",\n'
  + '      "line": 5,\n      "body": "根拠は?",\n      "status": "open",\n      "created": ""\n    }\n  ],\n  "reviewer": "kept"\n}\n-->\n';
const PARA_REPEAT = '導入の費用は高いが、導入の<!--mc:c1-->効果<!--/mc:c1-->は大きい。';
const PARA_BOLD = '**重要**な点として、費用は三年で回収できる。';
const PARA_LINK = '詳しくは[手引き](手引き.md)を読み、手引きに従う。';
const BODY = '# 提案\n\n' + PARA_REPEAT + '\n\n' + PARA_BOLD + '\n\n' + PARA_LINK + '\n\n最後の段落。\n';
const DOC = BODY + '\n' + BLOCK;
const PATH = '/d/提案.md';

const CANDIDATES = {
  candidates: [{ text: '案その一', note: '簡潔' }, { text: '採用する案', note: '' }, { text: '案その三', note: '丁寧' }],
  model: 'claude-sonnet-4-5-20250929',
  raw: '[...]',
};

// `claude_rewrite` as a run the test answers when it chooses to.
function rewriteTool() {
  const pending = [];
  const waiting = [];
  return {
    calls: [],
    handle(args) {
      this.calls.push(args);
      return new Promise((resolve) => {
        pending.push(resolve);
        for (const w of waiting.splice(0)) w();
      });
    },
    async answer(result) {
      while (pending.length === 0) await new Promise((resolve) => waiting.push(resolve));
      pending.shift()(result);
      await settle();
      await settle();
    },
  };
}

async function aiPage(files = { [PATH]: DOC }, commands = {}) {
  const tool = rewriteTool();
  const page = await openCommentPage(files, {
    commands: Object.assign({ claude_rewrite: (args) => tool.handle(args) }, commands),
  });
  const tab = await openDoc(page, PATH);
  return { page, tab, tool, ai: page.window.TovraAiEdit };
}

function blockWith(page, text) {
  return [...page.$('viewer').children].find((el) => el.textContent.includes(text));
}

// Selects the `nth` occurrence (from 0) of `text` in the rendered block, across elements if need be.
function select(page, block, text, nth = 0) {
  const { window } = page;
  const nodes = [];
  const walker = window.document.createTreeWalker(block, window.NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  const whole = nodes.map((n) => n.data).join('');
  let at = -1;
  for (let i = 0; i <= nth; i += 1) at = whole.indexOf(text, at + 1);
  assert.ok(at >= 0, `"${text}" #${nth} is on screen`);
  const point = (offset) => {
    for (const n of nodes) {
      if (offset <= n.data.length) return [n, offset];
      offset -= n.data.length;
    }
    throw new Error('past the block');
  };
  const range = window.document.createRange();
  range.setStart(...point(at));
  range.setEnd(...point(at + text.length));
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  return selection.toString();
}

// Starts a request and answers its dialog; resolves once the request is under way (or refused).
async function ask(page, start, instruction = '丁寧に') {
  const done = start();
  await answerDialog(page, instruction);
  await settle();
  return { done };
}

function cards(page) {
  return [...page.$('ai-body').querySelectorAll('.ai-card')];
}

test('a selection stands for its own occurrence in the source, or for its whole block', async () => {
  const { page, ai } = await aiPage();
  const at = (needle, from = 0) => DOC.indexOf(needle, from);
  const second = at('導入', at('導入') + 1);
  const cases = [
    { name: 'a word that also occurs earlier in the paragraph', block: '導入の費用', text: '導入', nth: 1,
      expect: { start: second, end: second + 2, text: '導入', scope: 'selection' } },
    { name: 'a word between comment markers', block: '導入の費用', text: '効果', nth: 0,
      expect: { start: at('効果'), end: at('効果') + 2, text: '効果', scope: 'selection' } },
    { name: 'a selection across bold', block: '重要', text: '要な点', nth: 0,
      expect: { start: at(PARA_BOLD), end: at(PARA_BOLD) + PARA_BOLD.length, text: PARA_BOLD, scope: 'block' } },
    // The source holds the word once more, in the link's address, than the screen does.
    { name: 'a word that also stands in a link address', block: '詳しくは', text: '手引き', nth: 1,
      expect: { start: at(PARA_LINK), end: at(PARA_LINK) + PARA_LINK.length, text: PARA_LINK, scope: 'block' } },
  ];
  for (const c of cases) {
    const block = blockWith(page, c.block);
    const quote = select(page, block, c.text, c.nth);
    assert.deepEqual({ ...ai.resolveSelection(block, quote) }, c.expect, c.name);
  }

  // Offsets past the body as it is now belong to another text.
  const tab = page.window.activeTab();
  tab.content = '# 提案\n';
  assert.equal(ai.resolveSelection(blockWith(page, '最後'), '最後'), null);
});

test('the request: both prompt texts, 600 characters of context each side, the chosen model', async () => {
  const long = 'あ'.repeat(700);
  const emoji = '😀'.repeat(400);
  const files = {
    '/d/short.md': '費用は高い。\n',
    '/d/long.md': long + '\n\n直す語\n\n' + 'い'.repeat(700) + '\n',
    '/d/emoji.md': emoji + 'x語x' + emoji + '\n',
  };
  const { page, tool, ai } = await aiPage(Object.assign({ [PATH]: DOC }, files));
  page.window.TovraTheme.setSetting('rewriteModel', 'haiku');
  const tail = '上の「書き換える箇所」を指示どおりに書き換えた案を3つ、JSON配列で出してください。'
    + '前後の文脈に自然につながるようにし、文体を周囲に合わせてください。text には書き換え後の本文だけを入れてください。';

  await openDoc(page, '/d/short.md');
  let block = blockWith(page, '費用');
  await ask(page, () => ai.rewriteSelection(block, select(page, block, '費用')), '  もっと丁寧に ');
  assert.deepEqual(tool.calls[0], {
    prompt: '# 前の文脈\n(なし)\n\n# 書き換える箇所\n費用\n\n# 後の文脈\nは高い。\n\n\n# 指示\nもっと丁寧に\n\n' + tail,
    model: 'haiku',
  });
  await tool.answer(CANDIDATES);
  ai.close();

  await openDoc(page, '/d/long.md');
  block = blockWith(page, '直す語');
  await ask(page, () => ai.insertAfterBlock(block), '橋渡し');
  // 600 characters end at the block's end, and 600 begin there.
  const before = 'あ'.repeat(595) + '\n\n直す語';
  const after = '\n\n' + 'い'.repeat(598);
  assert.equal(before.length + after.length, 1200);
  assert.equal(tool.calls[1].prompt, '# 前の文脈\n' + before + '\n\n# 後の文脈\n' + after
    + '\n\n# 指示\n橋渡し\n\n上の「前の文脈」と「後の文脈」の間に挿入する文を、指示の趣旨に沿って3案、JSON配列で出してください。'
    + '前後に自然につながる独立した段落にし、文体を周囲に合わせてください。');
  await tool.answer(CANDIDATES);
  ai.close();

  // A cut through an emoji would leave half a character, which the bridge cannot carry.
  await openDoc(page, '/d/emoji.md');
  block = blockWith(page, '語');
  await ask(page, () => ai.rewriteSelection(block, select(page, block, '語')));
  const [, cutBefore, cutAfter] = /^# 前の文脈\n([^]*)\n\n# 書き換える箇所\n語\n\n# 後の文脈\n([^]*)\n\n# 指示/.exec(tool.calls[2].prompt);
  assert.equal(cutBefore, '😀'.repeat(299) + 'x');
  assert.equal(cutAfter, 'x' + '😀'.repeat(299));
  await tool.answer(CANDIDATES);
});

test('choosing a candidate rewrites only the passage; the comments and their block stay byte for byte', async () => {
  const { page, tool, ai } = await aiPage();
  const block = blockWith(page, '導入の費用');
  await ask(page, () => ai.rewriteSelection(block, select(page, block, '導入', 1)));
  assert.equal(ai.isOpen(), true);
  assert.equal(page.$('ai-title').textContent, '書き換え案');
  assert.equal(page.$('ai-quote').textContent, '導入');
  assert.equal(page.$('ai-note').classList.contains('hidden'), true);
  assert.equal(page.$('ai-body').textContent, 'Claude Code に問い合わせ中… (13秒前後)');

  await tool.answer(CANDIDATES);
  assert.deepEqual(cards(page).map((c) => c.querySelector('.ai-card-head').textContent), ['案1　簡潔', '案2', '案3　丁寧']);
  assert.match(page.$('ai-foot').textContent, /^\d{4}\/\d\d\/\d\d \d\d:\d\d by Sonnet-4\.5　クリックで適用$/);
  cards(page)[1].click();
  await settle();
  await settle();
  assert.equal(page.disk.get(PATH), DOC.replace('、導入の<!--mc', '、採用する案の<!--mc'));
  assert.equal(page.status(), '書き換えを適用しました');
  assert.equal(ai.isOpen(), false);
});

test('a paragraph is inserted after its block, unless another text ends there by now', async () => {
  const { page, tool, ai } = await aiPage();
  await ask(page, () => ai.insertAfterBlock(blockWith(page, '重要')));
  assert.equal(page.$('ai-title').textContent, '挿入する文の候補');
  assert.equal(page.$('ai-note').textContent, 'この段落の直後に挿入します');
  assert.equal(page.$('ai-quote').classList.contains('hidden'), true);
  await tool.answer(CANDIDATES);
  key(page.window, cards(page)[0], { key: 'Enter' });
  await settle();
  await settle();
  const inserted = DOC.replace(PARA_BOLD + '\n\n', PARA_BOLD + '\n\n案その一\n\n');
  assert.equal(page.disk.get(PATH), inserted);
  assert.equal(page.status(), '文を挿入しました');

  // The file is reloaded with a paragraph added above while the candidates are made: the offset now
  // falls inside other text.
  const tab = page.window.activeTab();
  await ask(page, () => ai.insertAfterBlock(blockWith(page, '重要')));
  const moved = inserted.replace('# 提案\n', '# 提案\n\n前置き。\n');
  page.disk.set(PATH, moved);
  tab.content = moved;
  tab.savedContent = moved;
  await page.window.renderContent(tab);
  await tool.answer(CANDIDATES);
  assert.equal(ai.isOpen(), true, 'a rebuilt body does not close the panel while the request runs');
  cards(page)[0].click();
  await settle();
  assert.equal(page.status(), '本文が変化しています。もう一度やり直してください');
  assert.equal(page.disk.get(PATH), moved);
});

test('in a document with CRLF line ends a candidate of several lines is written with CRLF', async () => {
  const crlf = DOC.replace(/\n/g, '\r\n');
  const { page, tool, ai } = await aiPage({ [PATH]: crlf });
  await ask(page, () => ai.insertAfterBlock(blockWith(page, '重要')));
  await tool.answer({ candidates: [{ text: '一行目\n二行目', note: '' }], model: 'm', raw: '' });
  cards(page)[0].click();
  await settle();
  await settle();
  assert.equal(page.disk.get(PATH), crlf.replace(PARA_BOLD + '\r\n\r\n', PARA_BOLD + '\r\n\r\n一行目\r\n二行目\r\n\r\n'));
});

test('nothing is written when the passage changed, the tab was switched or the file changed outside', async () => {
  const { page, tool, ai } = await aiPage({ [PATH]: DOC, '/d/other.md': '別の文書。\n' });
  const tab = page.window.activeTab();
  const start = async () => {
    await page.window.activateTab(page.window.state.tabs.indexOf(tab));
    const block = blockWith(page, '導入の費用');
    await ask(page, () => ai.rewriteSelection(block, select(page, block, '費用')));
  };

  // Reloaded with another wording while the request ran.
  await start();
  const reworded = DOC.replace('費用は高い', '経費は高い');
  Object.assign(tab, { content: reworded, savedContent: reworded });
  page.disk.set(PATH, reworded);
  await tool.answer(CANDIDATES);
  cards(page)[0].click();
  await settle();
  assert.equal(page.status(), '本文が変化しています。もう一度やり直してください');
  ai.close();
  Object.assign(tab, { content: DOC, savedContent: DOC });
  page.disk.set(PATH, DOC);

  // Another tab became active while the request ran.
  await start();
  await openDoc(page, '/d/other.md');
  await tool.answer(CANDIDATES);
  cards(page)[0].click();
  await settle();
  await settle();
  assert.equal(page.status(), '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください');

  // Changed on disk, not yet reloaded: the write's own check refuses.
  await start();
  const outside = DOC + '追記\n';
  page.disk.set(PATH, outside);
  await tool.answer(CANDIDATES);
  cards(page)[0].click();
  await settle();
  await settle();
  assert.equal(page.status(), 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください');

  assert.deepEqual(page.saves(), []);
  assert.equal(page.disk.get('/d/other.md'), '別の文書。\n');
  assert.equal(page.disk.get(PATH), outside);
});

test('one request at a time; the tab must be a saved, current, rendered Markdown document', async () => {
  const { page, tool, ai } = await aiPage();
  const block = blockWith(page, '導入の費用');
  const quote = select(page, block, '費用');
  const first = await ask(page, () => ai.rewriteSelection(block, quote));
  await ai.rewriteSelection(block, quote);
  assert.equal(page.status(), '処理中です。しばらくお待ちください');
  assert.equal(page.$('modal-overlay').classList.contains('hidden'), true, 'no second dialog');
  await tool.answer(CANDIDATES);
  await first.done;
  ai.close();

  const tab = page.window.activeTab();
  const refusals = [
    [{ versionView: { name: 'v1' }, editing: true }, '過去の版を表示中は編集できません。最新に戻ってから操作してください'],
    [{ editing: true, dirty: true }, 'テキスト編集モード中は使えません。表示モードに戻してください'],
    [{ dirty: true, readonly: true }, '未保存の変更があります。先に保存してください'],
    [{ readonly: true }, 'このファイルは編集できません'],
    [{ kind: 'text' }, 'Markdown ファイルでのみ使えます'],
  ];
  for (const [flags, message] of refusals) {
    const saved = { versionView: tab.versionView, editing: tab.editing, dirty: tab.dirty, readonly: tab.readonly, kind: tab.kind };
    Object.assign(tab, flags);
    await ai.rewriteSelection(block, quote);
    assert.equal(page.status(), message);
    await ai.insertAfterBlock(block);
    assert.equal(page.status(), message);
    Object.assign(tab, saved);
  }
  assert.equal(page.$('modal-overlay').classList.contains('hidden'), true);
  assert.equal(tool.calls.length, 1);
  assert.equal(ai.isOpen(), false);
});

test('the panel shows what could not be read, failures, and drops answers for a closed panel', async () => {
  const failing = { fail: null };
  const { page, tool, ai } = await aiPage({ [PATH]: DOC }, {
    claude_rewrite: (args) => (failing.fail ? rejectWith(failing.fail) : tool.handle(args)),
  });
  const block = blockWith(page, '導入の費用');
  const quote = select(page, block, '費用');

  await ask(page, () => ai.rewriteSelection(block, quote));
  await tool.answer({ candidates: [], model: '', raw: 'ご提案です。' + 'x'.repeat(900) });
  assert.equal(page.$('ai-body').querySelector('.ai-error').textContent, '案を取り出せませんでした。指示を具体的にして、もう一度お試しください。');
  assert.equal(page.$('ai-body').querySelector('pre.ai-raw').textContent, ('ご提案です。' + 'x'.repeat(900)).slice(0, 800) + '…');
  assert.equal(page.$('ai-foot').textContent, '');

  // The reply reaches the panel as text only.
  await ask(page, () => ai.rewriteSelection(block, quote));
  await tool.answer({ candidates: [{ text: '<img src=x onerror=alert(1)>', note: '<b>太字</b>' }], model: '', raw: '' });
  assert.equal(page.$('ai-body').querySelector('img'), null);
  assert.equal(page.$('ai-body').querySelector('.ai-card-text').textContent, '<img src=x onerror=alert(1)>');

  failing.fail = 'claude を起動できませんでした(インストール/PATHを確認): No such file or directory (os error 2)';
  await ask(page, () => ai.rewriteSelection(block, quote));
  assert.equal(page.$('ai-body').textContent, '失敗しました: ' + failing.fail);
  failing.fail = null;

  // Closed while the request runs: its answer is dropped; Escape closes and is not passed on.
  const request = await ask(page, () => ai.rewriteSelection(block, quote));
  let escapesSeen = 0;
  page.window.addEventListener('keydown', (e) => { if (e.key === 'Escape') escapesSeen += 1; });
  key(page.window, page.window.document.body, { key: 'Escape' });
  assert.equal(ai.isOpen(), false);
  assert.equal(escapesSeen, 0);
  await tool.answer(CANDIDATES);
  await request.done;
  assert.equal(ai.isOpen(), false);
  assert.deepEqual(cards(page), []);

  // A rebuilt body closes a panel whose request is over.
  await ask(page, () => ai.rewriteSelection(block, quote));
  await tool.answer(CANDIDATES);
  await page.window.renderContent(page.window.activeTab());
  assert.equal(ai.isOpen(), false);
  assert.deepEqual(page.saves(), []);
});

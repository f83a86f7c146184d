'use strict';
// The fix run as the page runs it: the prompt the tool gets, the merge written to the file the run
// started on, and the writes refused while the tool works on it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, answerDialog, settle } = require('./helpers/comment-page');

const MODULES = ['comment-fix.js', 'imgregion.js', 'region-hide.js', 'comment-attach.js'];

const comments = [
  { id: 'c1', quote: '5 percent', body: '6 percent にして', status: 'open', fix: true, images: ['notes_コメント画像/a.png', '../../etc/passwd'],
    replies: [{ role: 'claude', body: '前の\n答え', source: 'fix' }, { role: 'user', body: '直して  ください' }] },
  { id: 'c2', quote: '', body: '右上の数字は？', status: 'open', fix: true, region: { src: 'chart.png', n: 1, x: 0.5, y: 0, w: 0.5, h: 0.25 } },
  { id: 'c3', quote: '図「売上」の範囲: 春', body: '色を変えて', status: 'open', fix: true, region: { src: 'html:div.chart', n: 0, x: 0, y: 0, w: 1, h: 1 } },
  { id: 'c4', quote: 'x', body: '対象外', status: 'open' },
];
const BODY = '# Notes\n\nThe rate is <!--mc:c1-->5 percent<!--/mc:c1-->.\n\n![a](chart.png) ![b](chart.png)\n\n<div class="chart">春</div>\n';
const DOC = BODY + '\n<!-- tovra-comments:v1\n' + JSON.stringify({ comments }, null, 2) + '\n-->\n';

test('the prompt names each ticked comment, its thread and only the images inside the folder', async () => {
  const page = await openCommentPage({}, { modules: MODULES });
  const prompt = page.window.buildFixPrompt('/d/notes.md', comments.slice(0, 3));
  const lines = prompt.split('\n');
  assert.equal(lines[0], '次のMarkdownファイルを編集して保存してください:');
  assert.equal(lines[1], '/d/notes.md');
  const start = lines.indexOf('以下のコメントに対応してください:') + 1;
  assert.deepEqual(lines.slice(start, start + 5), [
    '- [c1] 対象引用: "5 percent" / 指示: 6 percent にして / 添付画像: /d/notes_コメント画像/a.png',
    '    - Claudeの返信: 前の 答え',
    '    - 書いた人の返信: 直して ください',
    '- [c2] 対象: 本文の画像 "chart.png"（同じ画像の2個目）の範囲 左から50%・上から0%、幅50%・高さ25% / 指示: 右上の数字は？',
    '- [c3] 対象: 本文に HTML で書いた図（div.chart の1個目）の範囲 左から0%・上から0%、幅100%・高さ100%。範囲の中の文字: "図「売上」の範囲: 春" / 指示: 色を変えて',
  ]);
  assert.equal(lines[start + 5], '');
  assert.equal(lines.length, 29 + 5, 'the fixed lines around the comment lines');
  assert.equal(lines.at(-4), '{"comments":[{"id":"c1","status":"resolved","summary":"どこをどう直したか、または質問への答え。日本語1〜3文。"}]}');
  assert.ok(!prompt.includes('passwd'), 'a path leaving the folder is never named to the tool');
});

test('a run merges the answer into the file it started on and refuses writes meanwhile', async () => {
  let finishRun;
  const page = await openCommentPage({ '/d/notes.md': DOC, '/d/other.md': '# other\n' }, {
    modules: MODULES,
    commands: {
      claude_available: '2.1.3',
      claude_fix_file: () => new Promise((resolve) => { finishRun = resolve; }),
    },
  });
  const { window } = page;
  const tab = await openDoc(page, '/d/notes.md');
  window.runClaudeFix();
  await answerDialog(page, '');
  await settle();
  assert.equal(page.status(), 'Claude Code で修正中…(十数秒〜かかります)');
  assert.equal(page.$('cp-fix-btn').disabled, true);
  const [call] = page.fake.callsOf('claude_fix_file');
  assert.deepEqual([call.path, call.effort], ['/d/notes.md', 'high']);
  assert.ok(call.prompt.includes('- [c3] '));

  // The tool edits the file; a tick toggled meanwhile would be lost in the merge, so it is refused.
  page.disk.set('/d/notes.md', DOC.replace('>5 percent<', '>6 percent<'));
  assert.equal(await window.persistSilently(tab.content), false);
  assert.equal(page.status(), 'Claude Code がこのファイルを修正中です。終わってから操作してください');
  const savesBefore = page.saves().length;
  await openDoc(page, '/d/other.md');
  finishRun({ text: '[c1] 直しました\n[c2] 本文は変えていません。12 です\n[c3] 色を変えました', model: 'model-x' });
  await settle();
  await settle();
  assert.equal(page.saves().length, savesBefore + 1);
  const written = page.disk.get('/d/notes.md');
  assert.ok(written.includes('>6 percent<'), 'the tool\'s edit stays');
  const byId = Object.fromEntries(window.TovraComments.parseDocument(written).comments.map((c) => [c.id, c]));
  assert.deepEqual(['c1', 'c2', 'c3', 'c4'].map((id) => [byId[id].status, Boolean(byId[id].fix)]),
    [['resolved', false], ['resolved', false], ['resolved', false], ['open', false]]);
  assert.deepEqual(JSON.parse(JSON.stringify(byId.c1.replies.at(-1))), { role: 'claude', body: '直しました', created: '2026-03-04T05:06:07.890Z', source: 'fix', sessionId: '', model: 'model-x', effort: 'high' });
  assert.equal(tab.content, written, 'the tab it started on holds the merge');
  assert.equal(window.activeTab().path, '/d/other.md');
  assert.equal(window.activeTab().content, '# other\n', 'the other tab is left alone');
  assert.equal(page.status(), '直した 2件・質問に答えた 1件(本文は変えていません)。各コメントへの返信を確認してください');
  assert.equal(page.$('cp-fix-btn').disabled, true, 'the shown tab has nothing ticked');
});

test('a region on a picture whose path is partly escaped is confirmed after the run', async () => {
  const region = { src: '図 一.png', n: 0, x: 0, y: 0, w: 0.5, h: 0.5 };
  const ticked = [{ id: 'c1', quote: '', body: '矢印を太く', status: 'open', fix: true, region }];
  const body = '# 図\n\n![説明図](図%20一.png)\n';
  const doc = body + '\n<!-- tovra-comments:v1\n' + JSON.stringify({ comments: ticked }, null, 2) + '\n-->\n';
  const page = await openCommentPage({ '/d/zu.md': doc }, {
    modules: MODULES,
    commands: { claude_available: '2.1.3', claude_fix_file: { text: '[c1] 矢印を太くしました', model: 'model-x' } },
  });
  await openDoc(page, '/d/zu.md');
  page.window.runClaudeFix();
  await answerDialog(page, '');
  await settle();
  await settle();
  const [c1] = page.window.TovraComments.parseDocument(page.disk.get('/d/zu.md')).comments;
  assert.deepEqual([c1.status, c1.replies.at(-1).body], ['resolved', '矢印を太くしました']);
});

test('a failing run reports the error and writes nothing; a tick is refused over an unseen outside change', async () => {
  const page = await openCommentPage({ '/d/notes.md': DOC }, {
    modules: MODULES,
    commands: { claude_available: '2.1.3', claude_fix_file: () => { throw 'Claude がエラーを返しました: rate limited'; } },
  });
  const { window } = page;
  const tab = await openDoc(page, '/d/notes.md');
  window.runClaudeFix();
  await answerDialog(page, '');
  await settle();
  await settle();
  assert.equal(page.status(), 'Claude Code の実行に失敗しました: Claude がエラーを返しました: rate limited');
  assert.equal(page.$('modal-title').textContent, '修正に失敗しました');
  await answerDialog(page, '');
  assert.equal(page.saves().length, 0);
  assert.equal(page.$('cp-fix-btn').disabled, false);

  page.disk.set('/d/notes.md', DOC + 'outside\n');
  assert.equal(await window.persistSilently(tab.content.replace('"fix": true', '"fix": false')), false);
  assert.equal(page.status(), 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください');
  assert.equal(page.disk.get('/d/notes.md'), DOC + 'outside\n');
});

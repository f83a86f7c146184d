'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInVm } = require('./helpers/load-script');

const ctx = loadInVm(['comments.js', 'comment-fix.js']);
const { TovraComments, TovraCommentFix: Fix } = ctx;
const plain = (value) => JSON.parse(JSON.stringify(value));

const BODY = '# 資料\n\n<!--mc:c1-->前の文<!--/mc:c1-->と<!--mc:c2-->質問の文<!--/mc:c2-->。\n\n![図](img/%E5%9B%B3.png)\n';
const C1 = { id: 'c1', quote: '前の文', body: '直して', status: 'open', fix: true, replies: [{ role: 'user', body: 'お願い' }] };
const C2 = { id: 'c2', quote: '質問の文', body: 'なぜ？', status: 'open', fix: true };
const C3 = { id: 'c3', quote: '', body: '図の左上', status: 'open', fix: true, region: { src: 'img/図.png', n: 0, x: 0, y: 0, w: 0.5, h: 0.5 } };
const OTHER = { id: 'c9', quote: 'x', body: '対象外のコメント', status: 'open' };

function documentWith(body, comments, extra = {}) {
  return body + '\n<!-- tovra-comments:v1\n' + JSON.stringify(Object.assign({ version: 1 }, extra, { comments }), null, 2) + '\n-->\n';
}

const FRESH = documentWith(BODY.replace('前の文', '後の文'), [C1, C2, C3, OTHER], { owner: 'other-app' });
const META = { role: 'claude', created: 'T', source: 'fix', model: 'm', effort: 'high' };
const answer = (entries) => JSON.stringify({ comments: entries });

function outcomeOf(result) {
  const comments = TovraComments.parseDocument(result.text).comments;
  return Object.fromEntries(comments.map((c) => [c.id, [c.status, Boolean(c.fix), (c.replies || []).at(-1)?.body]]));
}

test('answers in their forms become replies and statuses', () => {
  const fence = '終わりました。\n```json\n' + answer([
    { id: 'c1', status: 'resolved', summary: '後の文に直しました' },
    { id: 'c2', status: 'resolved', summary: '本文は変えていません。理由は…' },
    { id: 'c3', status: 'open', summary: '図を見ましたが判断できません' },
  ]) + '\n```';
  const cases = [
    ['one fence', fence, {
      c1: ['resolved', false, '後の文に直しました'],
      c2: ['resolved', false, '本文は変えていません。理由は…'],
      c3: ['open', true, '図を見ましたが判断できません'],
    }],
    ['two fences are ambiguous', fence + '\n```json\n{}\n```', {
      c1: ['open', true, Fix.UNCONFIRMED], c2: ['open', true, Fix.UNCONFIRMED], c3: ['open', true, Fix.UNCONFIRMED],
    }],
    ['the list form and its open words', '- [c1] 直しました\n  二行目も\n* [c2] 一部対応しました\n[c3]   見ました', {
      c1: ['resolved', false, '直しました\n二行目も'], c2: ['open', true, '一部対応しました'], c3: ['resolved', false, '見ました'],
    }],
    ['a damaged structured answer is not read as a list', '{"comments": [\n[c1] 直しました', {
      c1: ['open', true, Fix.UNCONFIRMED], c2: ['open', true, Fix.UNCONFIRMED], c3: ['open', true, Fix.UNCONFIRMED],
    }],
    ['a repeated id and a bad status', answer([
      { id: 'c1', status: 'resolved', summary: 'a' }, { id: 'c1', status: 'resolved', summary: 'b' },
      { id: 'c2', status: 'done', summary: 'c' }, { id: 'c3', status: 'resolved', summary: '  ' },
    ]), { c1: ['open', true, Fix.UNCONFIRMED], c2: ['open', true, Fix.UNCONFIRMED], c3: ['open', true, Fix.UNCONFIRMED] }],
  ];
  for (const [name, response, expected] of cases) {
    const result = Fix.applyReplies(FRESH, [C1, C2, C3], response, META);
    const got = outcomeOf(result);
    delete got.c9;
    assert.deepEqual(got, expected, name);
  }
  const result = Fix.applyReplies(FRESH, [C1, C2, C3], fence, META);
  const { text, ...counts } = plain(result);
  assert.deepEqual(counts, { resolvedCount: 2, openCount: 1, answeredCount: 1, fixedCount: 1, reviewCount: 1, missingIds: [] });
  assert.equal(Fix.describeResult(result), '直した 1件・質問に答えた 1件(本文は変えていません)・要確認 1件。各コメントへの返信を確認してください');
  assert.equal(Fix.describeResult({}), '対応した件数を確認できません。各コメントへの返信を確認してください');
});

test('what the assistant did to the document and its block is checked and put back', () => {
  const ok = answer([{ id: 'c1', status: 'resolved', summary: '直しました' }, { id: 'c3', status: 'resolved', summary: '見ました' }]);
  const changedDefinition = Object.assign({}, C1, { body: '書き換えられた指示', replies: [...C1.replies, { role: 'claude', body: '途中経過' }] });
  const cases = [
    ['a removed closing marker', documentWith(BODY.replace('<!--/mc:c1-->', ''), [C1, C3]), { c1: ['open', true, Fix.MISSING_ANCHOR] }],
    ['a doubled opening marker', documentWith(BODY + '<!--mc:c1-->', [C1, C3]), { c1: ['open', true, Fix.MISSING_ANCHOR] }],
    ['the image was removed', documentWith(BODY.replace('![図](img/%E5%9B%B3.png)', ''), [C1, C3]), { c3: ['open', true, Fix.MISSING_ANCHOR] }],
    ['a comment deleted from the block is appended again', documentWith(BODY, [C3]), { c1: ['open', true, Fix.RECOVERED] }],
  ];
  for (const [name, fresh, expected] of cases) {
    const got = outcomeOf(Fix.applyReplies(fresh, [C1, C3], ok, META));
    for (const [id, value] of Object.entries(expected)) assert.deepEqual(got[id], value, name);
  }
  const recovered = TovraComments.parseDocument(Fix.applyReplies(documentWith(BODY, [C3]), [C1, C3], ok, META).text).comments;
  assert.deepEqual(plain(recovered.map((c) => c.id)), ['c3', 'c1']);

  const merged = Fix.applyReplies(documentWith(BODY, [changedDefinition, OTHER], { owner: 'other-app' }), [C1], ok, META).text;
  const block = JSON.parse(/<!-- tovra-comments:v1\n([\s\S]*)\n-->/.exec(merged)[1]);
  assert.deepEqual(Object.keys(block), ['version', 'owner', 'comments'], 'other keys are kept in their order');
  const [c1, c9] = block.comments;
  assert.equal(c1.body, '直して', 'the definition from before the run');
  assert.deepEqual(c1.replies.map((r) => r.body), ['お願い', '途中経過', '直しました'], 'the replies the assistant added follow the old ones');
  assert.deepEqual(c1.replies.at(-1), { role: 'claude', body: '直しました', created: 'T', source: 'fix', sessionId: '', model: 'm', effort: 'high' });
  assert.deepEqual(c9, OTHER);
  assert.ok(merged.startsWith(BODY.trimEnd()), 'the body as the assistant left it');
});

test('bad input refuses the merge with its message', () => {
  const broken = BODY + '\n<!-- tovra-comments:v1\n{"comments": [oops\n-->\n';
  const cases = [
    ['not text', null, [C1], '本文が文字列ではないため、返信を保存できません。'],
    ['not a list', FRESH, {}, '対象コメントは配列で指定してください。'],
    ['a bad id', FRESH, [{ id: 'c-1' }], '対象コメントのIDを確認できないため、返信を保存できません。'],
    ['an id twice', FRESH, [C1, C1], '対象コメントのIDが重複しています。元のデータを確認してください。'],
    ['a broken block', broken, [C1], 'コメント情報が壊れているか、正しく読み取れません。元のデータを確認してください。'],
    ['a deleted block', BODY, [C1], 'コメント情報がすべて失われています。実行前のバックアップから履歴を確認してください。'],
    ['an unreadable id in the file', documentWith(BODY, [{ id: 5 }]), [C1], 'コメントIDを読み取れません。元のデータを確認してください。'],
    ['an id twice in the file', documentWith(BODY, [C1, C1]), [C1], 'ファイル内のコメントIDが重複しています。元のデータを確認してください。'],
  ];
  for (const [name, fresh, checked, message] of cases) {
    assert.throws(() => Fix.applyReplies(fresh, checked, '', META), (e) => e.message === message, name);
  }
  assert.equal(Fix.applyReplies(BODY, [], 'x', META).text, BODY, 'nothing ticked: the text as it is');
});

test('an HTML figure counts as present while the renderer still finds it', () => {
  const region = { src: 'html:div.chart', n: 1, x: 0, y: 0, w: 1, h: 1 };
  const body = '<div class="chart a">1</div>\n\n<div class="chart">2</div>\n';
  assert.equal(Fix.hasImage(body, region), true, 'counted in the text without a renderer');
  assert.equal(Fix.hasImage(body.replace('<div class="chart">2</div>', ''), region), false);
  assert.equal(Fix.hasImage(body, region, { countElements: () => 1 }), false, 'the renderer decides');
});

test('a picture counts as present by its decoded source, however its path is escaped', () => {
  const region = (n) => ({ src: '図 一.png', n, x: 0, y: 0, w: 1, h: 1 });
  const cases = [
    // [body, n, present]
    ['![説明図](図%20一.png)', 0, true],
    ['![説明図](%E5%9B%B3%20%E4%B8%80.png)', 0, true],
    ['![説明図](<図 一.png>)', 0, true],
    ['<img alt="説明図" src="図%20一.png">', 0, true],
    ['![a](図%20一.png) and ![b](<図 一.png>)', 1, true],
    ['![a](図%20一.png)', 1, false],
    ['図 一.png は消しました', 0, false],
    ['![説明図](図%20二.png)', 0, false],
  ];
  for (const [body, n, present] of cases) assert.equal(Fix.hasImage(body, region(n)), present, body + ' #' + n);
  assert.equal(Fix.hasImage('![x](図%20一.png)', region(0), { countElements: () => 0 }), false, 'the renderer decides');
});

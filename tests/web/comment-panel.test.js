'use strict';
// The comment panel, the badges in the body and the display name, built from a real document.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc } = require('./helpers/comment-page');
const { loadEverywhere } = require('./helpers/load-script');

function comment(id, quote, extra = {}) {
  return Object.assign({ id, quote, line: 1, body: 'on ' + quote, status: 'open', created: '' }, extra);
}

function documentWith(body, comments) {
  return body + '\n\n<!-- tovra-comments:v1\n' + JSON.stringify({ comments }, null, 2) + '\n-->\n';
}

const LONG_REPLY = 'あ'.repeat(421);
const BODY = '# Doc\n\n<!--mc:c2-->alpha<!--/mc:c2--> and <!--mc:c1-->beta<!--/mc:c1--> and '
  + '<!--mc:c4-->gamma<!--/mc:c4--> and <!--mc:c5-->delta<!--/mc:c5-->.\n\n<h2 id="sec-target">Target</h2>\n';
const COMMENTS = [
  comment('c1', 'beta', { status: 'resolved', body: 'see [the target](#sec-target) or https://example.com/x' }),
  comment('c2', 'alpha', { replies: [{ role: 'claude', body: LONG_REPLY, created: '', source: 'fix', sessionId: '', model: 'claude-opus-5', effort: 'high' },
    { role: 'user', body: 'ok', created: '', source: '', sessionId: '', model: '', effort: '' }] }),
  comment('c3', 'gone text'),
  comment('c4', 'gamma', { status: 'resolved', fix: true }),
  comment('c5', 'delta'),
];

async function panelPage(storage) {
  const page = await openCommentPage({ '/d/doc.md': documentWith(BODY, COMMENTS) }, { storage });
  await openDoc(page, '/d/doc.md');
  return page;
}

const cards = (page) => Array.from(page.$('comment-list').querySelectorAll('.comment-card'));

test('cards follow the body order, unmatched last, with counts and the fix button', async () => {
  const page = await panelPage();
  assert.equal(page.$('cp-count').textContent, 'コメント (3/5)');
  assert.ok(page.$('btn-comments').classList.contains('has-comments'));
  assert.equal(page.$('cp-fix-btn').textContent, 'Claude Codeで対応 (1件)');
  assert.equal(page.$('cp-fix-btn').disabled, false);
  assert.deepEqual(cards(page).map((c) => c.getAttribute('data-cid')), ['c2', 'c1', 'c4', 'c5', 'c3']);
  const last = cards(page)[4];
  assert.match(last.querySelector('.cc-meta').textContent, /本文未一致$/);
  assert.equal(last.querySelector('.cc-num'), null);
  const resolved = cards(page)[1];
  assert.ok(resolved.classList.contains('resolved'));
  assert.equal(resolved.querySelector('.cc-state').textContent, '解決済み');
  assert.equal(resolved.querySelector('[data-cc-action="resolve"]').textContent, '未解決に戻す');
  assert.ok(cards(page)[2].classList.contains('will-fix'));
  assert.equal(cards(page)[2].querySelector('[data-cc-fix]').checked, true);

  const badges = Array.from(page.$('viewer').querySelectorAll('button.tovra-comment-badge'));
  assert.deepEqual(badges.map((b) => [b.getAttribute('data-cid'), b.getAttribute('data-num'), b.textContent]),
    [['c2', '1', ''], ['c1', '2', ''], ['c4', '3', ''], ['c5', '4', '']]);
  assert.equal(badges[0].getAttribute('aria-label'), 'コメント 1 を開く');
});

test('a long reply folds at 420 characters; assistant replies show their name and cannot be edited', async () => {
  const page = await panelPage();
  const [assistant, person] = cards(page)[0].querySelectorAll('.cc-reply');
  const body = assistant.querySelector('.cc-reply-body');
  assert.equal(body.textContent, 'あ'.repeat(420) + '…');
  const more = assistant.querySelector('.cc-reply-more');
  assert.equal(more.textContent, '全文を表示');
  more.click();
  assert.equal(body.textContent, LONG_REPLY);
  assert.equal(more.textContent, '折りたたむ');
  assert.ok(!cards(page)[0].classList.contains('active'), 'the fold button does not reach the card');
  assert.ok(assistant.classList.contains('from-claude'));
  assert.equal(assistant.querySelector('.cc-author').textContent, 'Claude Code');
  assert.equal(assistant.querySelector('.cc-author').title, 'claude-opus-5 / high');
  assert.equal(assistant.querySelector('.cc-time').textContent, '対応内容');
  assert.equal(assistant.querySelector('.cc-reply-actions'), null);
  assert.ok(person.classList.contains('from-user'));
  assert.equal(person.querySelector('[data-cc-action="edit-reply"]').textContent, '編集');
});

test('badges open the card; links and the tick box in a card do not scroll to its passage', async () => {
  const page = await panelPage();
  const { window } = page;
  window.toggleCommentFix = () => {};
  const badge = page.$('viewer').querySelector('button.tovra-comment-badge[data-cid="c1"]');
  badge.click();
  assert.equal(page.$('comment-panel').classList.contains('hidden'), false);
  assert.ok(page.$('btn-comments').classList.contains('active-toggle'));
  const card = page.$('comment-list').querySelector('[data-cid="c1"]');
  assert.ok(card.classList.contains('active'));
  assert.ok(badge.closest('mark').classList.contains('active'), 'the passage lights up');

  for (const mark of page.$('viewer').querySelectorAll('mark')) mark.classList.remove('active');
  window.setStatus('before');
  card.querySelector('a.cc-link[href="#sec-target"]').click();
  assert.equal(page.$('viewer').querySelector('mark.active'), null, 'a link in the text is the link alone');
  assert.equal(page.status(), 'before', 'the heading was found');
  const web = card.querySelector('a.cc-link[href="https://example.com/x"]');
  assert.ok(web, 'web addresses become links');
  card.querySelector('[data-cc-fix]').click();
  assert.equal(page.$('viewer').querySelector('mark.active'), null, 'ticking does not scroll the body');

  card.querySelector('.cc-body').click();
  assert.ok(page.$('viewer').querySelector('mark[data-cid="c1"]').classList.contains('active'), 'a click on the card finds the passage');
  page.$('comment-list').querySelector('[data-cid="c3"] .cc-body').click();
  assert.equal(page.status(), 'この引用は本文に見つかりませんでした(編集で位置がずれた可能性があります)');
});

test('comment fields reach the page as text only', async () => {
  const hostile = [comment('c1', '<img src=x onerror=alert(1)>', { body: '<b>bold</b> [x](javascript:alert(1))' })];
  const page = await openCommentPage({ '/d/h.md': documentWith('plain', hostile) });
  await openDoc(page, '/d/h.md');
  const card = page.$('comment-list').querySelector('.comment-card');
  assert.equal(card.querySelectorAll('img, b').length, 0);
  assert.equal(card.querySelector('.cc-body').textContent, '<b>bold</b> [x](javascript:alert(1))');
  assert.equal(card.querySelectorAll('a').length, 0);
});

test('people are shown under this computer\'s display name, which renames every thread at once', async () => {
  const page = await panelPage({ 'tovra2.userName.v1': '山田' });
  const author = () => cards(page)[0].querySelector('.cc-author').textContent;
  assert.equal(author(), '山田');
  page.window.TovraUserName.set('鈴木');
  page.window.refreshCommentNames();
  assert.equal(author(), '鈴木');
  assert.equal(cards(page)[0].querySelector('.cc-avatar').textContent, '鈴');
});

test('display names are one visible line of at most 40 characters', () => {
  const cases = [
    ['a line break and a zero-width space', '山田\r\n太郎\u200b' + 'x'.repeat(50), '山田 太郎' + 'x'.repeat(35)],
    ['only invisible characters', '\u200b\u3164\t', ''],
    ['blanks around', '  Ann  ', 'Ann'],
    ['null', null, ''],
    ['characters outside the basic plane count once', '😀'.repeat(45), '😀'.repeat(40)],
  ];
  for (const [where, UserName] of Object.entries(loadEverywhere('user-name.js', 'TovraUserName'))) {
    for (const [name, input, stored] of cases) assert.equal(UserName.normalize(input), stored, where + ': ' + name);
    const items = new Map();
    const storage = { getItem: (k) => (items.has(k) ? items.get(k) : null), setItem: (k, v) => items.set(k, v), removeItem: (k) => items.delete(k) };
    assert.equal(UserName.set('  ', storage), 'あなた', where);
    assert.equal(items.size, 0, where + ': an empty name removes the key');
    assert.equal(UserName.set('Ann\n', storage), 'Ann', where);
    assert.equal(UserName.get(storage), 'Ann', where);
    assert.equal(UserName.initial(undefined, storage), 'A', where);
    assert.throws(() => UserName.set('x', null), /storage unavailable/, where);
  }
});

test('a long review shows its first cards at once and the rest after; a newer rebuild drops the rest', async () => {
  const page = await openCommentPage({ '/d/a.md': '# A\n' });
  await openDoc(page, '/d/a.md');
  const { window } = page;
  const many = Array.from({ length: 75 }, (_, i) => comment('c' + (i + 1), 'quote ' + i));
  window.renderCommentPanel(many);
  assert.equal(cards(page).length, 8, 'the first cards come at once');
  window.highlightCard('c75');
  assert.equal(cards(page).length, 75, 'finding a card brings in the rest');
  assert.ok(page.$('comment-list').querySelector('[data-cid="c75"]').classList.contains('active'));

  window.renderCommentPanel(many);
  window.renderCommentPanel(many.slice(0, 2));
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(cards(page).map((c) => c.getAttribute('data-cid')), ['c1', 'c2']);
  window.renderCommentPanel(many);
  for (let i = 0; i < 40 && cards(page).length < 75; i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(cards(page).length, 75);
  assert.equal(new Set(cards(page).map((c) => c.getAttribute('data-cid'))).size, 75, 'no card twice');
});

test('a long body\'s comments are listed while its text is still read, and numbered as drawn whole once read', async () => {
  const sections = Array.from({ length: 120 }, (_, i) => `## Section ${i}\n\n${`Words of section ${i} fill the part. `.repeat(150)}`);
  sections[3] += ' <!--mc:c1-->near<!--/mc:c1-->';
  sections[118] += ' <!--mc:c2-->far<!--/mc:c2-->';
  const page = await openCommentPage({ '/d/long.md': documentWith(sections.join('\n\n'), [comment('c1', 'near'), comment('c2', 'far')]) });
  const { window } = page;
  const opening = window.loadFile('/d/long.md', { newTab: true });
  let read = false;
  for (let i = 0; i < 200 && !window.TovraDocBody.of(window.viewer); i++) await new Promise((resolve) => setTimeout(resolve, 0));
  window.TovraDocBody.of(window.viewer).ready.then(() => { read = true; });
  for (let i = 0; i < 200 && cards(page).length < 2; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(read, false, 'the text is still being read');
  assert.deepEqual(cards(page).map((c) => c.getAttribute('data-cid')).sort(), ['c1', 'c2']);
  assert.equal(page.$('comment-list').querySelector('.cp-empty'), null);
  assert.ok(cards(page).every((c) => !c.textContent.includes('本文未一致')), 'a passage not read yet is not said to be missing');
  await opening;
  await window.TovraDocBody.of(window.viewer).ready;
  assert.deepEqual(cards(page).map((c) => [c.getAttribute('data-cid'), c.querySelector('.cc-num') && c.querySelector('.cc-num').textContent]),
    [['c1', '1'], ['c2', '2']]);
  window.renderCommentPanel([comment('c1', 'near'), comment('c2', 'far'), comment('c3', 'nowhere')]);
  assert.ok(cards(page)[2].textContent.includes('本文未一致'), 'once read whole, a passage that is not there is said to be missing');
});

'use strict';
// The guarded write path: a feature's change to the shown Markdown document is written only when
// nothing the user has not seen would be lost by it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openCommentPage, openDoc, settle } = require('./helpers/comment-page');
const { deferred } = require('./helpers/document-page');

const DOC = '# Title\n\nFirst paragraph.\n';
const NEXT = '# Title\n\nFirst paragraph, changed.\n';

const EDITING = '編集中は実行できません。先に保存してください';
const OLD_VERSION = '過去の版を表示中は変更できません。最新に戻ってから操作してください';
const SWITCHED = '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください';
const OUTSIDE = 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください';
const BUSY = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
const STALE = '書き込みの間に文書が変わったため、書き込みを取りやめました。もう一度操作してください';

test('a change the guards refuse writes nothing and leaves the tab as it was', async () => {
  const cases = [
    { name: 'the tab is dirty', arrange: ({ tab }) => { tab.dirty = true; }, status: EDITING },
    { name: 'the tab is in the source editor', arrange: ({ tab }) => { tab.editing = true; }, status: EDITING },
    { name: 'an old version is shown', arrange: ({ tab }) => { tab.versionView = { content: '# Old\n' }; }, status: OLD_VERSION },
    { name: 'the change was made on another tab', arrange: ({ other }) => ({ expectedTab: other }), status: SWITCHED },
    {
      name: 'the expected tab was closed meanwhile',
      arrange: ({ window, tab }) => {
        const ghost = window.makeTab('/d/doc.md');
        Object.assign(ghost, { content: tab.content, savedContent: tab.savedContent });
        return { expectedTab: ghost };
      },
      status: SWITCHED,
    },
    { name: 'the file was changed outside', arrange: ({ disk }) => { disk.set('/d/doc.md', '# Rewritten elsewhere\n'); }, status: OUTSIDE, disk: '# Rewritten elsewhere\n' },
    { name: 'the change was built on an older text', arrange: () => ({ base: '# An earlier text\n' }), status: STALE },
  ];
  for (const c of cases) {
    const page = await openCommentPage({ '/d/other.md': '# Other\n', '/d/doc.md': DOC });
    const other = await openDoc(page, '/d/other.md');
    const tab = await openDoc(page, '/d/doc.md');
    const { window } = page;
    const given = c.arrange({ window, tab, other, disk: page.disk }) || {};
    await window.applyDocChange(NEXT, 'saved', given.expectedTab || tab, given.base);
    assert.equal(page.status(), c.status, c.name);
    assert.deepEqual(page.saves(), [], c.name);
    assert.equal(page.disk.get('/d/doc.md'), c.disk || DOC, c.name);
    assert.equal(tab.content, DOC, c.name);
    assert.equal(tab.savedContent, DOC, c.name);
  }
});

test('a change writes the file, takes over the tab and renders it again', async () => {
  const page = await openCommentPage({ '/d/doc.md': DOC });
  const tab = await openDoc(page, '/d/doc.md');
  await page.window.applyDocChange(NEXT, 'この段落を保存しました', tab, DOC);
  assert.equal(page.disk.get('/d/doc.md'), NEXT);
  assert.equal(tab.content, NEXT);
  assert.equal(tab.savedContent, NEXT);
  assert.equal(tab.dirty, false);
  assert.equal(page.$('editor').value, NEXT);
  assert.equal(page.$('viewer').querySelector('p').textContent, 'First paragraph, changed.');
  assert.equal(page.status(), 'この段落を保存しました');
  assert.ok(page.$('dirty').classList.contains('hidden'));
});

test('a failed write says why and keeps the tab unchanged', async () => {
  const page = await openCommentPage({ '/d/doc.md': DOC }, { commands: { save_md: () => { throw 'disk full'; } } });
  const tab = await openDoc(page, '/d/doc.md');
  await page.window.applyDocChange(NEXT, 'saved', tab);
  assert.equal(page.status(), '保存に失敗しました: disk full');
  assert.equal(tab.content, DOC);
  assert.equal(page.$('editor').value, DOC);
});

test('one write per file at a time, and a write whose base changed on the way is dropped', async () => {
  let gate = null;
  let readGate = null;
  const page = await openCommentPage({ '/d/doc.md': DOC }, {
    commands: {
      read_md: async (args) => {
        if (readGate) await readGate.promise;
        return page.disk.get(args.path);
      },
      save_md: async (args) => {
        if (gate) await gate.promise;
        page.disk.set(args.path, args.content);
        return null;
      },
    },
  });
  const tab = await openDoc(page, '/d/doc.md');
  const { window } = page;

  gate = deferred();
  const first = window.applyDocChange(NEXT, 'first', tab, DOC);
  await settle();
  await window.applyDocChange('# Second\n', 'second', tab, DOC);
  assert.equal(page.status(), BUSY, 'the second write is refused while the first runs');
  gate.resolve();
  await first;
  gate = null;
  assert.equal(page.disk.get('/d/doc.md'), NEXT);
  assert.equal(page.status(), 'first');
  assert.deepEqual(page.saves().map((s) => s.content), [NEXT]);

  // The outside-change watcher reloads the tab while the write still reads the file.
  readGate = deferred();
  const third = window.applyDocChange('# Third\n', 'third', tab, NEXT);
  await settle();
  tab.content = '# Reloaded\n';
  tab.savedContent = '# Reloaded\n';
  page.disk.set('/d/doc.md', '# Reloaded\n');
  readGate.resolve();
  await third;
  assert.equal(page.status(), STALE);
  assert.equal(page.disk.get('/d/doc.md'), '# Reloaded\n');

  readGate = deferred();
  const fourth = window.applyDocChange('# Fourth\n', 'fourth', tab, '# Reloaded\n');
  await settle();
  // The user opens the source editor while the file is read.
  tab.editing = true;
  readGate.resolve();
  await fourth;
  assert.equal(page.status(), EDITING);
  assert.equal(page.disk.get('/d/doc.md'), '# Reloaded\n');
  assert.equal(page.saves().length, 1);
});

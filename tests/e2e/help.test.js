'use strict';
// A new user starts the program for the first time: the help dialog greets them on its first tab,
// opens the practice document and checks the assistant's setup; the next start leaves them alone,
// and a start with a document never interrupts.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, launch, waitForShell } = require('./lib/program');
const { createTestEnv } = require('./lib/env');
const { waitFor } = require('./lib/wait');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../fixtures/fake-claude');
const skip = missingBinary();

const HELP_STATE = `
  const help = document.getElementById('product-dialog');
  const selected = help.querySelector('[role="tab"][aria-selected="true"]');
  return { open: help.open, tab: selected && selected.textContent, tabs: document.querySelectorAll('.tab').length };`;

async function start(testEnv, args = []) {
  const app = await launch(testEnv, { args });
  await waitForShell(app.session, { keepHelp: true });
  return app;
}

async function clickWhenEnabled(session, css) {
  await waitFor(() => session.execute(`const b = document.querySelector(${JSON.stringify(css)}); return b && !b.disabled;`),
    { what: css + ' enabled' });
  await session.click(await session.findElement(css));
}

const noticeText = (session) => session.execute("return document.getElementById('product-notice').textContent");

test('the first empty start greets on 使い始める and opens the practice document; the next start does not', { skip }, async () => {
  const testEnv = await createTestEnv();
  try {
    let app = await start(testEnv);
    try {
      assert.deepEqual(await app.session.execute(HELP_STATE), { open: true, tab: '使い始める', tabs: 0 });
      await clickWhenEnabled(app.session, '#product-sample');
      const practice = path.join(testEnv.env.XDG_CONFIG_HOME, 'local.kelbrin.tovra2', 'examples', 'はじめてのTovra2.md');
      await waitFor(async () => {
        const seen = await app.session.execute(HELP_STATE);
        return !seen.open && seen.tabs === 1;
      }, { what: 'the practice document in a tab and the dialog closed' });
      assert.equal(fs.statSync(practice).size, 686);
      const heading = await app.session.execute("return document.querySelector('#viewer h1') && document.querySelector('#viewer h1').textContent");
      assert.equal(heading, 'はじめてのTovra2');
    } finally {
      await app.close();
    }
    app = await start(testEnv);
    try {
      const seen = await app.session.execute(HELP_STATE);
      assert.equal(seen.open, false, 'the help opens by itself only once');
    } finally {
      await app.close();
    }
  } finally {
    await testEnv.dispose();
  }
});

test('a first start with a document does not open the help', { skip }, async () => {
  const testEnv = await createTestEnv();
  try {
    const doc = testEnv.writeDoc('読む.md', '# 読む\n');
    const app = await start(testEnv, [doc]);
    try {
      await waitFor(async () => (await app.session.execute(HELP_STATE)).tabs === 1, { what: 'the document in a tab' });
      assert.equal((await app.session.execute(HELP_STATE)).open, false);
      assert.equal(await app.session.execute("return localStorage.getItem('tovra2.welcomeSeen.v1')"), null);
    } finally {
      await app.close();
    }
  } finally {
    await testEnv.dispose();
  }
});

test('the toolbar help opens the dialog on 使い始める each time it is pressed', { skip }, async () => {
  const testEnv = await createTestEnv();
  try {
    const doc = testEnv.writeDoc('読む.md', '# 読む\n');
    const app = await start(testEnv, [doc]);
    try {
      const { session } = app;
      await waitFor(async () => (await session.execute(HELP_STATE)).tabs === 1, { what: 'the document in a tab' });
      assert.equal((await session.execute(HELP_STATE)).open, false);
      await session.click(await session.findElement('#btn-help'));
      await waitFor(async () => (await session.execute(HELP_STATE)).open, { what: 'the help open' });
      assert.deepEqual(await session.execute(HELP_STATE), { open: true, tab: '使い始める', tabs: 1 });
      await session.click(await session.findElement('#product-tab-support'));
      await session.click(await session.findElement('#product-close'));
      await waitFor(async () => !(await session.execute(HELP_STATE)).open, { what: 'the help closed' });
      await session.click(await session.findElement('#btn-help'));
      await waitFor(async () => (await session.execute(HELP_STATE)).open, { what: 'the help open again' });
      assert.equal((await session.execute(HELP_STATE)).tab, '使い始める');
    } finally {
      await app.close();
    }
  } finally {
    await testEnv.dispose();
  }
});

test('the status check reports a signed-in tool, and a missing one with the steps to follow', { skip }, async () => {
  const rows = [
    { name: 'the fake tool first on PATH', path: (env) => FAKE_CLAUDE_DIR + ':' + env.PATH, label: 'ログイン確認済み',
      notice: 'ログインを確認しました。実際のAI利用と残量は未確認です。', version: '2.1.3' },
    { name: 'no tool on PATH', path: () => '/usr/bin:/bin', label: '未インストール、または見つかりません',
      notice: '下の手順を確認してから、もう一度「利用状況を確認」を押してください。', version: '未確認' },
  ];
  for (const row of rows) {
    const testEnv = await createTestEnv();
    testEnv.env.PATH = row.path(testEnv.env);
    try {
      const app = await start(testEnv);
      try {
        const { session } = app;
        await session.click(await session.findElement('#product-tab-ai'));
        assert.equal(await session.execute("return document.getElementById('product-ai-state').textContent"), '未確認', row.name);
        await clickWhenEnabled(session, '#product-check-ai');
        await waitFor(async () => (await noticeText(session)) === row.notice, { what: row.name + ': the notice' });
        assert.equal(await session.execute("return document.getElementById('product-ai-state').textContent"), row.label, row.name);
        const report = await session.execute("return document.getElementById('product-diagnostics').textContent");
        assert.match(report, new RegExp(`Claude Code: ${row.label}\\nClaude Codeのバージョン: ${row.version.replace(/\./g, '\\.')}\\n`), row.name);
        assert.match(report, /アプリ: 0\.14\.5\nOS: 未確認\n種類: x86_64/);
      } finally {
        await app.close();
      }
    } finally {
      await testEnv.dispose();
    }
  }
});

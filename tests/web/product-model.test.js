'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const Model = require('../../src/product-model.js');

test('httpsUrl offers only a plain https address on a public host', () => {
  const cases = [
    ['https://tovra.kelbrin.jp/download', true],
    ['https://TOVRA.Kelbrin.JP/x?y=1#z', true],
    ['https://tovra.kelbrin.jp/a b', false],
    [' https://tovra.kelbrin.jp/', false],
    ['https://tovra.kelbrin.jp/\u007f', false],
    ['http://tovra.kelbrin.jp/', false],
    ['https://user@tovra.kelbrin.jp/', false],
    ['https://:pw@tovra.kelbrin.jp/', false],
    ['https://intranet/', false],
    ['https://localhost/', false],
    ['https://127.0.0.1/', false],
    ['https://10.1.2.3/', false],
    ['https://192.168.0.4/', false],
    ['https://169.254.1.1/', false],
    ['https://172.16.0.1/', false],
    ['https://172.31.255.1/', false],
    ['https://172.32.0.1/', true],
    ['https://172.15.0.1/', true],
    ['https://[2001:db8::1]/', false],
    ['https://example.com/', false],
    ['https://dl.example.org/', false],
    ['https://myexample.com/', true],
    ['https://support.tovra2.invalid/', false],
    ['https://a.test/', false],
    ['https://printer.local/', false],
    ['not a url', false],
    [42, false],
    [null, false],
  ];
  for (const [value, ok] of cases) assert.equal(Model.httpsUrl(value), ok ? value : null, String(value));
});

test('normalizeConfig keeps usable addresses, drops unsafe ones and refuses what it cannot use', () => {
  assert.deepEqual(
    Model.normalizeConfig({
      schemaVersion: 1,
      update: { url: 'https://tovra.kelbrin.jp/dl' },
      support: { email: "o'brien+help@mail.kelbrin.co.jp", url: 'http://tovra.kelbrin.jp/help' },
      extra: true,
    }),
    {
      schemaVersion: 1,
      update: { url: 'https://tovra.kelbrin.jp/dl' },
      support: { email: "o'brien+help@mail.kelbrin.co.jp", url: null },
    },
  );
  assert.deepEqual(Model.normalizeConfig({ schemaVersion: 1, support: { email: 'support@tovra2.invalid' } }), {
    schemaVersion: 1, update: { url: null }, support: { email: 'support@tovra2.invalid', url: null },
  });
  const refused = [
    null, [], 'text', {},
    { schemaVersion: 2, support: { email: 'a@b.cd' } },
    { schemaVersion: '1', support: { email: 'a@b.cd' } },
    { schemaVersion: 1 },
    { schemaVersion: 1, support: { email: 'no-at-sign' } },
    { schemaVersion: 1, support: { email: 'a@b.c' } },
    { schemaVersion: 1, support: { email: 'a b@c.de' } },
    { schemaVersion: 1, support: { email: 'a@b.cd\n' } },
    { schemaVersion: 1, support: { email: 'a@b_c.de' } },
  ];
  for (const config of refused) assert.throws(() => Model.normalizeConfig(config), JSON.stringify(config));
});

test('diagnosticText reports the environment before and after a status check', () => {
  const info = { appVersion: '0.14.5', platform: 'linux', architecture: 'x86_64', config: {} };
  const tail = ['実際のAI利用・残量は未確認', '資料本文・ファイル名・保存場所・アカウント情報は含みません。'];
  assert.deepEqual(Model.diagnosticText(null, null).split('\n'), [
    'Tovra2 お問い合わせ用の利用状況', 'アプリ: 未確認', 'OS: 未確認', '種類: 未確認',
    'Claude Code: 未確認', 'Claude Codeのバージョン: 未確認', ...tail,
  ]);
  assert.deepEqual(Model.diagnosticText(info, { claude: { state: 'ready', version: '2.1.3' } }).split('\n'), [
    'Tovra2 お問い合わせ用の利用状況', 'アプリ: 0.14.5', 'OS: 未確認', '種類: x86_64',
    'Claude Code: ログイン確認済み', 'Claude Codeのバージョン: 2.1.3', ...tail,
  ]);
  const odd = { appVersion: '0.14', platform: 'macos', architecture: 'riscv64' };
  assert.deepEqual(Model.diagnosticText(odd, { claude: { state: 'weird', version: '2.1.3-beta.1 (x)' } }).split('\n').slice(1, 6), [
    'アプリ: 未確認', 'OS: macOS', '種類: 未確認', 'Claude Code: 未確認', 'Claude Codeのバージョン: 未確認',
  ]);
  assert.match(Model.diagnosticText({ appVersion: '1.2.3-rc.2' }, { claude: { state: 'missing', version: null } }),
    /アプリ: 1\.2\.3-rc\.2\n[^]*Claude Code: 未インストール、または見つかりません\nClaude Codeのバージョン: 未確認/);
});

test('labels and guides fall back for states and systems they do not know', () => {
  assert.equal(Model.claudeLabel('signed_out'), '未ログイン');
  assert.equal(Model.claudeLabel('unavailable'), '状態を確認できません');
  for (const state of [undefined, null, 'toString', 'READY']) assert.equal(Model.claudeLabel(state), '未確認');
  assert.equal(Model.platformGuide('windows').osName, 'Windows');
  assert.equal(Model.platformGuide('linux').deviceName, 'この端末の状態');
  assert.equal(Model.platformGuide('constructor').osName, '未確認');
});

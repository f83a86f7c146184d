'use strict';
// The help dialog in the page's markup over a fake shell: what it does by itself at start, its
// keyboard, and what a broken configuration or a refused command leaves the user with.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { rejectWith } = require('./helpers/fake-invoke');

const INFO = {
  appVersion: '0.14.5', platform: 'linux', architecture: 'x86_64',
  config: { schemaVersion: 1, support: { email: 'support@tovra2.invalid' } },
};

// jsdom has the dialog element without its modal methods.
function withModalMethods(window) {
  const proto = window.HTMLDialogElement.prototype;
  proto.showModal = function showModal() { this.setAttribute('open', ''); };
  proto.close = function close() { this.removeAttribute('open'); };
  return {};
}

async function openHelpPage({ commands = {}, storage = {}, isEmpty = true } = {}) {
  const page = await loadPage(['user-name.js', 'product-model.js', 'product.js'], {
    commands: Object.assign({ product_info: INFO }, commands),
    storage,
    globals: withModalMethods,
  });
  const opened = [];
  page.refreshed = 0;
  await page.window.TovraProduct.init({
    openFile: () => opened.push('dialog'),
    loadFile: async (path, options) => opened.push([path, options]),
    isEmpty,
    refreshComments: () => { page.refreshed += 1; },
  });
  page.opened = opened;
  page.dialog = page.$('product-dialog');
  page.notice = () => ({ text: page.$('product-notice').textContent, error: page.$('product-notice').dataset.error,
    hidden: page.$('product-notice').classList.contains('hidden') });
  page.selected = () => [...page.dialog.querySelectorAll('[role="tab"]')].filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.dataset.productTab);
  page.click = (id) => page.$(id).click();
  page.key = (target, key, extra = {}) => target.dispatchEvent(new page.window.KeyboardEvent('keydown', Object.assign({ key, bubbles: true, cancelable: true }, extra)));
  return page;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('an empty window opens the help once on its first tab; a window with documents never does', async () => {
  const first = await openHelpPage();
  assert.ok(first.dialog.open);
  assert.deepEqual(first.selected(), ['start']);
  assert.equal(first.window.localStorage.getItem('tovra2.welcomeSeen.v1'), '1');
  assert.equal(first.$('product-version').textContent, '0.14.5');
  assert.equal(first.$('product-support-email').textContent, 'support@tovra2.invalid');
  assert.ok(first.$('product-update').disabled, 'no update page configured');
  assert.ok(first.$('product-support-web').classList.contains('hidden'));

  const again = await openHelpPage({ storage: { 'tovra2.welcomeSeen.v1': '1' } });
  assert.ok(!again.dialog.open);
  const withDocument = await openHelpPage({ isEmpty: false });
  assert.ok(!withDocument.dialog.open);
  assert.equal(withDocument.window.localStorage.getItem('tovra2.welcomeSeen.v1'), null, 'the key is not set either');
});

test('the toolbar help and the empty window greeting open the help on its first tab whenever pressed', async () => {
  for (const opener of ['btn-help', 'btn-getting-started']) {
    const page = await openHelpPage({ isEmpty: false });
    assert.ok(!page.dialog.open, opener);
    page.click(opener);
    assert.ok(page.dialog.open, opener + ' opens it');
    assert.deepEqual(page.selected(), ['start'], opener);
    assert.equal(page.window.localStorage.getItem('tovra2.welcomeSeen.v1'), '1', opener);
    page.click('product-tab-support');
    page.click('product-close');
    page.click(opener);
    assert.ok(page.dialog.open, opener + ' opens it again');
    assert.deepEqual(page.selected(), ['start'], opener + ' starts over on the first tab');
  }
});

test('arrow keys, Home and End move between the tabs and wrap; no key leaves the dialog', async () => {
  const page = await openHelpPage();
  let reachedWindow = 0;
  page.window.addEventListener('keydown', () => { reachedWindow += 1; });
  const steps = [['ArrowLeft', 'support'], ['ArrowRight', 'start'], ['ArrowRight', 'ai'], ['End', 'support'], ['Home', 'start']];
  for (const [key, expected] of steps) {
    page.key(page.dialog.querySelector('[aria-selected="true"]'), key);
    assert.deepEqual(page.selected(), [expected], key);
    assert.equal(page.window.document.activeElement.dataset.productTab, expected, key + ' moves the focus');
    assert.ok(!page.$(expected === 'update' ? 'product-update-panel' : 'product-' + expected).classList.contains('hidden'));
  }
  assert.equal(page.dialog.querySelectorAll('.product-panel:not(.hidden)').length, 1);
  assert.equal(reachedWindow, 0);

  // Closed, it gives the keyboard back: the page's shortcuts hear keys again.
  page.$('product-close').focus();
  page.click('product-close');
  assert.ok(!page.dialog.contains(page.window.document.activeElement), 'nothing inside the closed dialog has the focus');
  page.key(page.$('product-close'), 'Escape');
  assert.equal(reachedWindow, 1, 'a key from inside the closed dialog still reaches the window');
});

test('the display name is saved on Enter, cut as comments cut it, and not while a conversion is composing', async () => {
  const page = await openHelpPage();
  const field = page.$('product-user-name');
  field.value = '山田';
  page.key(field, 'Enter', { isComposing: true });
  assert.equal(page.window.localStorage.getItem('tovra2.userName.v1'), null);
  assert.equal(page.refreshed, 0);
  field.value = '  ' + 'あ'.repeat(50) + '  ';
  page.key(field, 'Enter');
  const kept = 'あ'.repeat(page.window.TovraUserName.MAX_LENGTH);
  assert.equal(page.window.localStorage.getItem('tovra2.userName.v1'), kept);
  assert.equal(field.value, kept);
  assert.equal(page.refreshed, 1);
  assert.deepEqual(page.notice(), { text: `コメントには「${kept}」と表示します。`, error: 'false', hidden: false });
});

test('a configuration that cannot be used leaves the dialog usable and says so on every tab', async () => {
  const broken = { ...INFO, config: { schemaVersion: 2 } };
  for (const answer of [broken, rejectWith('販売設定を読み込めません。提供元へお問い合わせください。')]) {
    const page = await openHelpPage({ commands: { product_info: answer, product_open_link: null } });
    const configNotice = { text: '案内の設定を読み込めませんでした。アプリを開き直してください。', error: 'true', hidden: false };
    assert.deepEqual(page.notice(), configNotice);
    assert.equal(page.$('product-current-version').textContent, '確認中');
    assert.equal(page.$('product-support-email').textContent, '');
    page.click('product-tab-support');
    assert.deepEqual(page.notice(), configNotice);
    page.click('product-copy-email');
    await settle();
    assert.deepEqual(page.notice(), configNotice, 'copying the address does nothing');
    page.click('product-contact');
    await settle();
    assert.deepEqual(page.notice(), { text: '問い合わせ先の設定を読み込めませんでした。', error: 'true', hidden: false });
    assert.equal(page.fake.callsOf('open_url').length, 0);
    page.click('product-tab-ai');
    page.dialog.querySelector('[data-product-link="claudeSetup"]').click();
    await settle();
    assert.deepEqual(page.notice(), { text: 'ブラウザーで案内を開きました。', error: 'false', hidden: false });
  }
});

test('the mail carries the fixed questions and the diagnostics; a refused practice file keeps the dialog open', async () => {
  const page = await openHelpPage({
    commands: { open_url: null, product_sample: rejectWith('練習用ファイルの保存先を作れません。') },
  });
  page.click('product-contact');
  await settle();
  const [{ url }] = page.fake.callsOf('open_url');
  const mail = /^mailto:support@tovra2\.invalid\?subject=([^&]*)&body=(.*)$/.exec(url);
  assert.ok(mail, url);
  assert.equal(decodeURIComponent(mail[1]), 'Tovra2のお問い合わせ');
  assert.equal(decodeURIComponent(mail[2]), 'お問い合わせ内容:\n\n直前に行った操作:\n\n表示されたメッセージ:\n\n' + page.$('product-diagnostics').textContent);
  assert.match(page.$('product-diagnostics').textContent, /Claude Code: 未確認/);

  page.click('product-sample');
  await settle();
  assert.ok(page.dialog.open);
  assert.deepEqual(page.notice(), { text: '練習用の資料を開けませんでした。自分のファイルを開く操作をお試しください。', error: 'true', hidden: false });
  assert.ok(!page.$('product-sample').disabled);
  assert.deepEqual(page.opened, []);
});

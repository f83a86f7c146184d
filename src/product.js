// TovraProduct: the help dialog. It shows a new user how to begin, writes and opens the practice
// document, keeps the name shown on comments, checks the assistant's setup on request, and helps
// with updates and support mail. Nothing here reaches the network by itself: an outside page or a
// mail opens only on a button press, in the user's own browser or mail program.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const Model = root.TovraProductModel || (typeof require === 'function' ? require('./product-model.js') : null);

  const WELCOME_KEY = 'tovra2.welcomeSeen.v1';
  const TABS = ['start', 'ai', 'update', 'support'];
  const PANELS = { start: 'product-start', ai: 'product-ai', update: 'product-update-panel', support: 'product-support' };
  const LOGIN_COMMAND = 'claude auth login';
  const MAIL_SUBJECT = 'Tovra2のお問い合わせ';
  const MAIL_BODY_HEAD = 'お問い合わせ内容:\n\n直前に行った操作:\n\n表示されたメッセージ:\n\n';

  const TEXT = {
    configError: '案内の設定を読み込めませんでした。アプリを開き直してください。',
    copyFailed: 'コピーできませんでした。表示されている内容を選んでコピーしてください。',
    loginCopied: 'ログイン用のコマンドをコピーしました。',
    diagnosticsCopied: '利用状況をコピーしました。',
    emailCopied: 'メールアドレスをコピーしました。',
    mailOpened: 'メール作成画面を開きました。宛先と内容を確認してから送信してください。',
    mailFailed: 'メールを開けませんでした。「メールアドレスをコピー」して普段のメールをご利用ください。',
    mailNoConfig: '問い合わせ先の設定を読み込めませんでした。',
    sampleFailed: '練習用の資料を開けませんでした。自分のファイルを開く操作をお試しください。',
    nameFailed: '名前を保存できませんでした。アプリを開き直してから、もう一度お試しください。',
    linkOpened: 'ブラウザーで案内を開きました。',
    linkFailed: '案内を開けませんでした。問い合わせ先へご確認ください。',
    checking: '確認中…',
    checkReady: 'ログインを確認しました。実際のAI利用と残量は未確認です。',
    checkNotReady: '下の手順を確認してから、もう一度「利用状況を確認」を押してください。',
    checkFailed: '利用状況を確認できませんでした。時間をおいて再確認するか、問い合わせをご利用ください。',
    updateReady: '更新ページで公開中のバージョンと変更内容をご確認ください。この画面では更新の有無を自動確認しません。',
    updatePending: '配布ページは準備中です。更新の有無は確認していません。',
  };

  let options = null;
  // Replaced as a whole on every change.
  let state = Object.freeze({ info: null, config: null, status: null, checking: false, configError: false });

  function setState(change) {
    state = Object.freeze(Object.assign({}, state, change));
  }

  function el(id) {
    return root.document.getElementById(id);
  }

  function dialog() {
    return el('product-dialog');
  }

  function shell() {
    return root.tovraShell || null;
  }

  function call(command, args) {
    const s = shell();
    if (!s || typeof s.invoke !== 'function') return Promise.reject(new Error('no shell'));
    return s.invoke(command, args || {});
  }

  function storage() {
    try {
      return root.localStorage || null;
    } catch (_) {
      return null;
    }
  }

  function setText(id, text) {
    const node = el(id);
    if (node) node.textContent = text;
  }

  function notify(text, isError = false) {
    const notice = el('product-notice');
    if (!notice) return;
    notice.textContent = text || '';
    notice.dataset.error = text && isError ? 'true' : 'false';
    notice.classList.toggle('hidden', !text);
  }

  function drawDiagnostics() {
    setText('product-diagnostics', Model.diagnosticText(state.info, state.status));
    if (!state.checking) setText('product-ai-state', Model.claudeLabel(state.status && state.status.claude && state.status.claude.state));
  }

  function fill() {
    const info = state.info || {};
    const config = state.config;
    const guide = Model.platformGuide(info.platform);
    setText('product-association', guide.association);
    setText('product-device', guide.deviceName);
    setText('product-install-help', guide.install);
    setText('product-login-help', guide.login);
    setText('product-update-download', guide.updateDownload);
    setText('product-update-install', guide.updateInstall);
    el('product-mac-limits').classList.toggle('hidden', info.platform !== 'macos');
    if (!state.configError && typeof info.appVersion === 'string') {
      setText('product-version', info.appVersion);
      setText('product-current-version', info.appVersion);
    }
    setText('product-support-email', config ? config.support.email : '');
    el('product-support-web').classList.toggle('hidden', !(config && config.support.url));
    const updateUrl = config && config.update.url;
    el('product-update').disabled = !updateUrl;
    setText('product-update-status', updateUrl ? TEXT.updateReady : TEXT.updatePending);
    drawDiagnostics();
  }

  // Selecting a tab (by click or key); moveFocus when the keyboard moved there.
  function selectTab(name, moveFocus = false) {
    const chosen = TABS.includes(name) ? name : 'start';
    for (const tab of TABS) {
      const button = el('product-tab-' + tab);
      const selected = tab === chosen;
      button.setAttribute('aria-selected', selected ? 'true' : 'false');
      button.tabIndex = selected ? 0 : -1;
      el(PANELS[tab]).classList.toggle('hidden', !selected);
    }
    if (moveFocus) el('product-tab-' + chosen).focus();
    const body = dialog().querySelector('.product-body');
    if (body) body.scrollTop = 0;
    if (state.configError) notify(TEXT.configError, true);
    else notify('');
  }

  function currentTab() {
    return TABS.find((tab) => el('product-tab-' + tab).getAttribute('aria-selected') === 'true') || 'start';
  }

  function onTabKey(event) {
    const index = TABS.indexOf(currentTab());
    const next = {
      ArrowRight: (index + 1) % TABS.length,
      ArrowLeft: (index + TABS.length - 1) % TABS.length,
      Home: 0,
      End: TABS.length - 1,
    }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    selectTab(TABS[next], true);
  }

  // What had the keyboard before the dialog opened.
  let focusBefore = null;

  // A closed dialog must not keep the keyboard: a button inside it that stays focused would take
  // every later key away from the page's shortcuts.
  function releaseFocus() {
    const d = dialog();
    const doc = root.document;
    if (d && doc.activeElement && d.contains(doc.activeElement)) {
      if (focusBefore && focusBefore.isConnected && !d.contains(focusBefore) && typeof focusBefore.focus === 'function') {
        focusBefore.focus();
      }
      if (doc.activeElement && d.contains(doc.activeElement)) doc.activeElement.blur();
    }
    focusBefore = null;
  }

  function close() {
    const d = dialog();
    if (d && d.open && typeof d.close === 'function') d.close();
    releaseFocus();
  }

  function open(tab) {
    const d = dialog();
    if (!d) return;
    const field = el('product-user-name');
    if (field && root.TovraUserName) field.value = root.TovraUserName.stored();
    selectTab(tab || 'start');
    if (!d.open) {
      focusBefore = root.document.activeElement;
      d.showModal();
    }
    const store = storage();
    try {
      if (store) store.setItem(WELCOME_KEY, '1');
    } catch (_) {
      // The help still works; it only opens by itself once more.
    }
  }

  async function copy(text, success) {
    const s = shell();
    const write = s && s.clipboard && s.clipboard.writeText;
    try {
      if (typeof write !== 'function') throw new Error('no clipboard');
      await write(text);
      notify(success);
    } catch (_) {
      notify(TEXT.copyFailed, true);
    }
  }

  async function checkAssistant() {
    if (state.checking) return;
    const button = el('product-check-ai');
    setState({ checking: true });
    button.disabled = true;
    setText('product-ai-state', TEXT.checking);
    notify('');
    try {
      const status = await call('onboarding_status');
      setState({ status, checking: false });
      drawDiagnostics();
      const ready = status && status.claude && status.claude.state === 'ready';
      notify(ready ? TEXT.checkReady : TEXT.checkNotReady);
    } catch (_) {
      setState({ status: { claude: { state: 'unavailable', version: null } }, checking: false });
      drawDiagnostics();
      notify(TEXT.checkFailed, true);
    } finally {
      button.disabled = false;
    }
  }

  function mailAddress() {
    const body = MAIL_BODY_HEAD + Model.diagnosticText(state.info, state.status);
    return 'mailto:' + state.config.support.email + '?subject=' + encodeURIComponent(MAIL_SUBJECT) +
      '&body=' + encodeURIComponent(body);
  }

  async function contact() {
    if (!state.config) {
      notify(TEXT.mailNoConfig, true);
      return;
    }
    try {
      await call('open_url', { url: mailAddress() });
      notify(TEXT.mailOpened);
    } catch (_) {
      notify(TEXT.mailFailed, true);
    }
  }

  async function openSample() {
    const button = el('product-sample');
    button.disabled = true;
    try {
      const path = await call('product_sample');
      await options.loadFile(path, { newTab: true });
      close();
    } catch (_) {
      notify(TEXT.sampleFailed, true);
    } finally {
      button.disabled = false;
    }
  }

  function openOwnFile() {
    close();
    if (typeof options.openFile === 'function') options.openFile();
  }

  function saveName() {
    const field = el('product-user-name');
    try {
      const name = root.TovraUserName.set(field.value);
      field.value = root.TovraUserName.stored();
      if (typeof options.refreshComments === 'function') options.refreshComments();
      notify('コメントには「' + name + '」と表示します。');
    } catch (_) {
      notify(TEXT.nameFailed, true);
    }
  }

  async function openLink(kind) {
    try {
      await call('product_open_link', { kind });
      notify(TEXT.linkOpened);
    } catch (_) {
      notify(TEXT.linkFailed, true);
    }
  }

  function onClick(id, handler) {
    el(id).addEventListener('click', () => handler());
  }

  function bind() {
    const d = dialog();
    for (const tab of TABS) {
      const button = el('product-tab-' + tab);
      button.addEventListener('click', () => selectTab(tab));
      button.addEventListener('keydown', onTabKey);
    }
    // The dialog has the keyboard while it is open: no key reaches the page's window-wide shortcuts.
    // Escape still closes it: that is the dialog's own default action, not a listener.
    d.addEventListener('keydown', (event) => {
      if (d.open) event.stopPropagation();
    });
    // Escape closes it without our close().
    d.addEventListener('close', releaseFocus);
    onClick('product-close', close);
    onClick('product-done', close);
    onClick('product-check-ai', checkAssistant);
    onClick('product-copy-login', () => copy(LOGIN_COMMAND, TEXT.loginCopied));
    onClick('product-copy-diagnostics', () => copy(el('product-diagnostics').textContent, TEXT.diagnosticsCopied));
    onClick('product-copy-email', () => {
      if (state.config) copy(state.config.support.email, TEXT.emailCopied);
    });
    onClick('product-contact', contact);
    onClick('product-sample', openSample);
    onClick('product-open-file', openOwnFile);
    onClick('product-save-name', saveName);
    el('product-user-name').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      saveName();
    });
    for (const button of d.querySelectorAll('[data-product-link]')) {
      button.addEventListener('click', () => openLink(button.dataset.productLink));
    }
    // The openers outside the dialog: the toolbar's help and the empty window's greeting.
    onClick('btn-help', () => open());
    onClick('btn-getting-started', () => open());
  }

  async function loadInfo() {
    try {
      const info = await call('product_info');
      setState({ info });
      setState({ config: Model.normalizeConfig(info && info.config) });
    } catch (_) {
      setState({ configError: true });
      notify(TEXT.configError, true);
    }
    fill();
  }

  function welcomeSeen() {
    const store = storage();
    try {
      return Boolean(store) && store.getItem(WELCOME_KEY) === '1';
    } catch (_) {
      return false;
    }
  }

  async function init(given) {
    if (options) return;
    options = Object.assign({}, given);
    bind();
    drawDiagnostics();
    await loadInfo();
    try {
      if (options.isEmpty && !welcomeSeen()) open('start');
    } catch (_) {
      // The documents must stay usable whatever the help dialog does.
    }
  }

  const TovraProduct = Object.freeze({ init, open });

  root.TovraProduct = TovraProduct;
  if (typeof module === 'object' && module.exports) module.exports = TovraProduct;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraProductModel: the help dialog's pure parts: which configured addresses may be offered, the
// configuration's checked form, the texts chosen by system and assistant state, and the
// environment report a user may paste into a support mail (it names nothing of their documents).
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const UNKNOWN = '未確認';

  const GUIDES = {
    windows: {
      osName: 'Windows',
      deviceName: 'このPCの状態',
      association: 'Windowsで .md ファイルを右クリックし、「プログラムから開く」→「別のプログラムを選択」から Tovra2 を選び、「常に使う」を選択します。Windowsの表示はバージョンにより異なります。',
      install: '公式の案内に従って Windows へインストールします。導入後は Tovra2 を開き直してください。',
      login: 'Windowsのターミナルで次のコマンドを実行し、ブラウザーの案内に従います。',
      updateDownload: '提供元の更新ページから、新しいインストーラを取得します。',
      updateInstall: 'インストーラを実行し、開き直してバージョンを確認します。',
    },
    macos: {
      osName: 'macOS',
      deviceName: 'このMacの状態',
      association: 'Finderで .md ファイルを選び、「ファイル」→「情報を見る」を開きます。「このアプリケーションで開く」で Tovra2 を選び、「すべてを変更」を選択します。',
      install: '公式の案内に従って macOS へインストールします。導入後は Tovra2 を終了し、開き直してください。',
      login: 'Macの「ターミナル」で次のコマンドを実行し、ブラウザーの案内に従います。',
      updateDownload: '提供元の更新ページから、Mac用のディスクイメージ（.dmg）を取得します。',
      updateInstall: 'ディスクイメージを開き、Tovra2を「アプリケーション」フォルダの旧版と入れ替えます。開き直してバージョンを確認します。',
    },
  };
  const FALLBACK_GUIDE = {
    osName: UNKNOWN,
    deviceName: 'この端末の状態',
    association: 'お使いのOSの設定から、.md ファイルを開くアプリに Tovra2 を指定してください。',
    install: 'お使いのOS向けの公式手順に従って導入し、Tovra2を開き直してください。',
    login: 'ターミナルで次のコマンドを実行し、ブラウザーの案内に従います。',
    updateDownload: '提供元の更新ページから、お使いのOS向けの配布物を取得します。',
    updateInstall: '提供元の更新手順に従い、開き直してバージョンを確認します。',
  };

  const CLAUDE_LABELS = {
    ready: 'ログイン確認済み',
    missing: '未インストール、または見つかりません',
    signed_out: '未ログイン',
    unavailable: '状態を確認できません',
  };

  const KNOWN_ARCHITECTURES = ['x86_64', 'aarch64', 'x86'];
  const VERSION = /^\d+\.\d+\.\d+(-[A-Za-z0-9.-]+)?$/;
  const EMAIL = /^[A-Za-z0-9`.!#$%&'*+/=?^_{|}~-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$/;
  const BLANK_OR_CONTROL = /[\u0000-\u0020\u007f]/;
  // Addresses that can only be a mistake or a trap in a shipped configuration: this computer, a
  // private network, and the names reserved for examples and tests.
  const PRIVATE_PREFIXES = ['127.', '10.', '192.168.', '169.254.', '0.'];
  const RESERVED_NAMES = ['example.com', 'example.org', 'example.net', 'localhost'];
  const RESERVED_ENDINGS = ['.invalid', '.test', '.local'];

  function hasOwn(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  function isPrivateOrReservedHost(host) {
    if (!host.includes('.') || host.includes(':')) return true;
    if (PRIVATE_PREFIXES.some((prefix) => host.startsWith(prefix))) return true;
    const lan = /^172\.(\d+)\./.exec(host);
    if (lan && Number(lan[1]) >= 16 && Number(lan[1]) <= 31) return true;
    if (RESERVED_NAMES.some((name) => host === name || host.endsWith('.' + name))) return true;
    return RESERVED_ENDINGS.some((ending) => host.endsWith(ending));
  }

  // The address when the dialog may offer it, else null.
  function httpsUrl(value) {
    if (typeof value !== 'string' || value !== value.trim() || BLANK_OR_CONTROL.test(value)) return null;
    let url;
    try {
      url = new URL(value);
    } catch (_) {
      return null;
    }
    if (url.protocol !== 'https:' || url.username || url.password) return null;
    const host = url.hostname.toLowerCase();
    if (host === 'localhost' || isPrivateOrReservedHost(host)) return null;
    return value;
  }

  function section(config, name) {
    const part = config[name];
    return part && typeof part === 'object' && !Array.isArray(part) ? part : {};
  }

  // The configuration in its checked form; throws when it cannot be used.
  function normalizeConfig(config) {
    if (!config || typeof config !== 'object' || Array.isArray(config)) throw new Error('no configuration');
    if (config.schemaVersion !== 1) throw new Error('unknown schemaVersion');
    const support = section(config, 'support');
    if (typeof support.email !== 'string' || !EMAIL.test(support.email)) throw new Error('no support address');
    const update = section(config, 'update');
    return {
      schemaVersion: 1,
      update: { url: httpsUrl(update.url) },
      support: { email: support.email, url: httpsUrl(support.url) },
    };
  }

  function claudeLabel(state) {
    return typeof state === 'string' && hasOwn(CLAUDE_LABELS, state) ? CLAUDE_LABELS[state] : UNKNOWN;
  }

  function platformGuide(platform) {
    return typeof platform === 'string' && hasOwn(GUIDES, platform) ? GUIDES[platform] : FALLBACK_GUIDE;
  }

  function versionText(value) {
    return typeof value === 'string' && VERSION.test(value) ? value : UNKNOWN;
  }

  function diagnosticText(info, status) {
    const facts = info || {};
    const claude = (status && status.claude) || {};
    const architecture = KNOWN_ARCHITECTURES.includes(facts.architecture) ? facts.architecture : UNKNOWN;
    return [
      'Tovra2 お問い合わせ用の利用状況',
      'アプリ: ' + versionText(facts.appVersion),
      'OS: ' + platformGuide(facts.platform).osName,
      '種類: ' + architecture,
      'Claude Code: ' + claudeLabel(claude.state),
      'Claude Codeのバージョン: ' + versionText(claude.version),
      '実際のAI利用・残量は未確認',
      '資料本文・ファイル名・保存場所・アカウント情報は含みません。',
    ].join('\n');
  }

  const TovraProductModel = Object.freeze({ httpsUrl, normalizeConfig, claudeLabel, diagnosticText, platformGuide });

  root.TovraProductModel = TovraProductModel;
  if (typeof module === 'object' && module.exports) module.exports = TovraProductModel;
})(typeof window !== 'undefined' ? window : globalThis);

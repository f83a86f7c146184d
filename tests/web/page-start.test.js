'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./helpers/page-dom');
const { CORE_SCRIPTS } = require('./helpers/load-script');
const { inertModule } = require('./helpers/stand-ins');

const CORE = ['paths.js', 'filetypes.js', ...CORE_SCRIPTS];

const MODULE_START_ORDER = [
  'TovraUI', 'TovraTheme', 'TovraTOC', 'TovraFind', 'TovraQuickOpen', 'TovraSearch', 'TovraSession',
  'TovraSplit', 'TovraDateView', 'TovraAsk', 'TovraBlockEdit', 'TovraAiEdit', 'TovraRead', 'TovraTabSel',
  'TovraTabDnd', 'TovraSavedGroups', 'TovraRecent', 'TovraToolbar',
];

// Fake modules and later Parts' functions that write what the start does into one log; the fakes'
// other methods do nothing.
function recordingStart(log, overrides = {}) {
  const globals = {};
  for (const name of MODULE_START_ORDER) globals[name] = inertModule({ init: () => log.push(name + '.init') });
  globals.TovraImgZoom = inertModule({ attach: (element) => log.push('TovraImgZoom.attach ' + element.id) });
  globals.TovraHistory = inertModule({ bindKeys: () => log.push('TovraHistory.bindKeys'), capture: () => {} });
  globals.TovraViewers = inertModule({
    bindAudioChip: () => log.push('TovraViewers.bindAudioChip'),
    updateAudioChip: () => log.push('TovraViewers.updateAudioChip'),
  });
  // The watcher is the core script's own; its start shows as its periodic check being scheduled.
  globals.setInterval = (fn) => {
    if (fn.name === 'checkExternalChange') log.push('startExternalChangeWatcher');
    return 0;
  };
  globals.bindDragDrop = async () => log.push('bindDragDrop');
  globals.TovraWindowing = { boot: async () => log.push('TovraWindowing.boot') };
  return Object.assign(globals, overrides);
}

test('the start runs every present module in order, then drag and drop, the boot and help', async () => {
  const log = [];
  const product = [];
  const globals = recordingStart(log, {
    TovraProduct: { init: (options) => product.push(options) },
    openViaDialog: () => {},
    loadFile: async () => {},
    refreshCommentNames: () => {},
  });
  const { window } = await loadPage(CORE, { globals });
  assert.deepEqual(log, [
    ...MODULE_START_ORDER.map((name) => name + '.init'),
    'TovraImgZoom.attach viewer', 'TovraImgZoom.attach viewer-b',
    'TovraHistory.bindKeys', 'TovraViewers.bindAudioChip', 'startExternalChangeWatcher',
    'bindDragDrop', 'TovraWindowing.boot',
  ]);
  assert.equal(product.length, 1);
  assert.equal(product[0].openFile, window.openViaDialog);
  assert.equal(product[0].loadFile, window.loadFile);
  assert.equal(product[0].refreshComments, window.refreshCommentNames);
});

test('the help start learns whether the boot left the window empty', async () => {
  for (const restoresATab of [false, true]) {
    const product = [];
    const globals = (page) => recordingStart([], {
      TovraWindowing: {
        boot: async () => {
          if (restoresATab) page.ensureWorkspace().tabs.push(page.makeLazyTab('/d/a.md'));
        },
      },
      TovraProduct: { init: (options) => product.push(options.isEmpty) },
      openViaDialog: () => {}, loadFile: async () => {}, refreshCommentNames: () => {},
    });
    await loadPage(CORE, { globals });
    assert.deepEqual(product, [!restoresATab], restoresATab ? 'a restored tab' : 'no tab');
  }
});

test('a failed boot is reported in the status line and the help start still runs', async () => {
  const product = [];
  const globals = recordingStart([], {
    TovraWindowing: { boot: async () => { throw 'セッションを読めません'; } },
    TovraProduct: { init: () => product.push('init') },
    openViaDialog: () => {}, loadFile: async () => {}, refreshCommentNames: () => {},
  });
  const { $ } = await loadPage(CORE, { globals });
  assert.equal($('status-info').textContent, '起動処理に失敗: セッションを読めません');
  assert.deepEqual(product, ['init']);
});

test('with no later module present the start binds what it can and ends', async () => {
  const { window, messages, $ } = await loadPage(CORE);
  $('btn-toggle').click();
  assert.deepEqual(messages, ['先にファイルを開いてください。']);
  assert.equal(window.state.workspaces.length, 0);
});

test('the view/edit button switches by mode only with an active tab', async () => {
  const toggled = [];
  const { window, messages, $ } = await loadPage(CORE);
  // The core script defines the toggle itself; the button must still reach it only with a tab.
  window.toggleEditByMode = () => toggled.push('toggle');
  $('btn-toggle').click();
  window.ensureWorkspace().tabs.push(window.makeTab('/d/a.md'));
  window.state.active = 0;
  $('btn-toggle').click();
  assert.deepEqual({ messages, toggled }, { messages: ['先にファイルを開いてください。'], toggled: ['toggle'] });
});

test('the audio chip activates the tab that holds the uid, switching workspace first when needed', async () => {
  const log = [];
  const { window } = await loadPage(CORE, { globals: recordingStart(log) });
  const { state } = window;
  // The core script defines both itself, so the fakes can only replace them once it has loaded.
  window.activateWorkspace = (index) => {
    log.push('activateWorkspace ' + index);
    state.activeWs = index;
  };
  window.activateTab = (index) => log.push('activateTab ' + index);
  const first = window.ensureWorkspace();
  first.tabs.push(window.makeTab('/d/a.mp3'), window.makeTab('/d/b.mp3'));
  const second = window.createWorkspace('/e');
  second.tabs.push(window.makeTab('/e/c.mp3'));
  state.workspaces.push(second);

  const cases = [
    { what: 'a tab of another workspace', uid: second.tabs[0].uid, log: ['activateWorkspace 1', 'activateTab 0'] },
    { what: 'a tab of the active workspace', uid: second.tabs[0].uid, log: ['activateTab 0'] },
    { what: 'back to the first workspace', uid: first.tabs[1].uid, log: ['activateWorkspace 0', 'activateTab 1'] },
    { what: 'a tab that was closed', uid: 't-gone-9', log: [] },
  ];
  for (const c of cases) {
    log.length = 0;
    window.TovraViewers.onRequestActivate(c.uid);
    assert.deepEqual(log, c.log, c.what);
  }
  log.length = 0;
  window.TovraViewers.onTrackChange(first.tabs[0].uid, '/d/next.mp3');
  assert.deepEqual(log, ['TovraViewers.updateAudioChip'], 'a track change only refreshes the chip');
});

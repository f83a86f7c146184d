// The page with the tab, window and session modules, for tests of tabs, workspaces and transfers.
// The body's own rendering is replaced by a recorder: these tests look at tabs, not at documents.
'use strict';

const { loadPage } = require('./page-dom');
const { CORE_SCRIPTS } = require('./load-script');

const TAB_SCRIPTS = [
  'sanitize.js', 'paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'session.js', 'tabcolor.js', 'tabsel.js', 'tabdnd.js', 'windowing.js',
  'savedgroups.js', 'recent.js',
  ...CORE_SCRIPTS,
];

const START_ANSWERS = {
  get_launch_file: null, session_load: null, take_open_requests: [], take_window_init: null, take_adopt_tabs: [],
  saved_groups_load: { v: 1, groups: [] },
};

// options.commands are added to the answers the start needs; options.label names the window;
// options.listeners receives the page's event subscriptions as they are made.
async function openTabPage(t, options = {}) {
  const label = options.label || 'main';
  const listeners = options.listeners || {};
  const page = {};
  Object.assign(page, await loadPage(TAB_SCRIPTS, {
    ...options,
    commands: { ...START_ANSWERS, ...(options.commands || {}) },
    globals: (window) => {
      window.tovraShell.window.label = label;
      window.tovraShell.window.close = () => { page.closed = true; };
      // Subscriptions are kept so that a test can send the native events itself.
      window.tovraShell.listen = async (name, handler) => {
        listeners[name] = handler;
        return () => {};
      };
      return typeof options.globals === 'function' ? options.globals(window) : options.globals || {};
    },
  }));
  const { window } = page;
  page.listeners = listeners;
  page.shown = [];
  window.showTabView = async (tab) => { page.shown.push(tab.path); };
  window.setRoot = async (dir) => { window.state.rootDir = dir; return true; };
  t.after(() => window.close());
  return page;
}

// A workspace made directly in the model: `specs` are [path, groupId] pairs or paths.
function workspaceWith(window, specs, { groups = [], active = 0, rootDir = null } = {}) {
  const ws = window.createWorkspace(rootDir);
  ws.tabs = specs.map((spec) => {
    const [path, groupId] = Array.isArray(spec) ? spec : [spec, null];
    const tab = window.makeTab(path);
    if (groupId != null) tab.groupId = groupId;
    return tab;
  });
  ws.groups = groups.map((g) => (typeof g === 'string' ? { id: g, name: g, color: '', collapsed: false } : g));
  ws.active = active;
  window.state.workspaces.push(ws);
  window.state.activeWs = window.state.workspaces.length - 1;
  return ws;
}

// A plain array of this realm, so deepEqual can compare it with the test's own.
function names(tabs) {
  return Array.from(tabs, (tab) => tab.path.split('/').pop());
}

module.exports = { TAB_SCRIPTS, openTabPage, workspaceWith, names };

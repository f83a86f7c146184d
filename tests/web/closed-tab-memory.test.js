'use strict';
// A tab that has been closed leaves nothing the page still reaches: not the tab, not its text, not
// the body it showed or kept, whichever way its tabs were closed.

const test = require('node:test');
const assert = require('node:assert/strict');
const v8 = require('node:v8');
const vm = require('node:vm');
const { loadDocumentPage, settle } = require('./helpers/document-page');

v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc');

function documentText(name) {
  return `# ${name}\n\n本文の段落。[リンク](other.md) と \`コード\`。\n\n- 項目\n- 項目\n\n\`\`\`js\nconst x = 1;\n\`\`\`\n`;
}

// Lets the page's timers and frames run (the bar's batches, the body cache's records).
async function idle(window) {
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => window.requestAnimationFrame(() => window.setTimeout(resolve, 0)));
    await settle();
  }
}

// The test's DOM keeps the last answer of each selector asked, in a cache the page cannot reach;
// the selectors the drawing of a body asks are asked once more of the empty viewer.
function forgetSelectorAnswers(window) {
  const viewer = window.document.getElementById('viewer');
  for (const selector of ['pre > code', '#viewer h1', '#tabbar .tab.active .tab-close']) {
    assert.equal(viewer.querySelector(selector), null);
    assert.equal(window.document.querySelector(selector), null);
  }
}

// Made in a function of its own, so that no variable of the test's own keeps the tab.
function weakRefsOfShown(window, name) {
  const body = window.document.getElementById('viewer').firstElementChild;
  assert.ok(body, `${name} is shown`);
  return { name, tab: new WeakRef(window.activeTab()), body: new WeakRef(body) };
}

const CLOSINGS = [
  ['one by one with their close buttons', async (window) => {
    while (window.state.tabs.length > 0) {
      window.document.querySelector('#tabbar .tab.active .tab-close').click();
      await idle(window);
    }
  }],
  ['all but the active one, then that one', async (window) => {
    await window.closeOtherTabs(window.state.active);
    await window.closeTab(0);
  }],
];

for (const [how, closeAll] of CLOSINGS) {
  test(`closed tabs are let go: ${how}`, async (t) => {
    const names = ['a', 'b', 'c', 'd'];
    const page = await loadDocumentPage({
      commands: { read_md: ({ path }) => documentText(path), list_dir: [], stat_path: { exists: true, is_dir: false } },
      modules: ['tabcolor.js', 'tabsel.js', 'session.js'],
    });
    const { window } = page;
    t.after(() => window.close());
    const refs = [];
    for (const name of names) {
      await window.loadFile(`/d/${name === 'b' ? 'sub/' : ''}${name}.md`, { newTab: true });
      await idle(window);
      refs.push(weakRefsOfShown(window, name));
    }
    await window.activateTab(1);
    await idle(window);
    await closeAll(window);
    await idle(window);
    assert.equal(window.state.tabs.length, 0);
    assert.equal(window.document.querySelectorAll('#tabbar .tab').length, 0);
    forgetSelectorAnswers(window);
    // A weak reference keeps its object until the turn that made it has ended.
    await new Promise((resolve) => setTimeout(resolve, 20));
    collectGarbage();
    await settle();
    collectGarbage();
    const kept = refs.filter((ref) => ref.tab.deref() || ref.body.deref())
      .map((ref) => `${ref.name}: ${ref.tab.deref() ? 'tab' : ''} ${ref.body.deref() ? 'body' : ''}`.trim());
    assert.deepEqual(kept, [], 'nothing of a closed tab is still reached');
  });
}

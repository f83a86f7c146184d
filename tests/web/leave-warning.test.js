'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage } = require('./helpers/page');

// The page as it starts, with the shell's events and window closes recorded.
async function loadLeavingPage() {
  const handlers = new Map();
  const closes = [];
  const page = await loadFramePage({
    shell: {
      listen: async (event, handler) => {
        if (!handlers.has(event)) handlers.set(event, []);
        handlers.get(event).push(handler);
        return () => {};
      },
      window: { close: async () => { closes.push('close'); return null; } },
    },
  });
  const { window } = page;
  const calls = [];
  window.stashActive = () => { calls.push('stashActive'); };
  page.calls = calls;
  page.closes = closes;
  page.leave = () => {
    const event = new window.Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };
  // What the shell sends when it refused the engine's own sheet; resolves once the page answered.
  page.askToClose = async () => {
    for (const handler of handlers.get('tovra2://confirm-close') || []) handler({ payload: null });
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  page.modalShown = () => !page.window.document.getElementById('modal-overlay').classList.contains('hidden');
  return page;
}

function addTabs(window, specs) {
  const ws = window.ensureWorkspace();
  for (const [path, dirty] of specs) ws.tabs.push(Object.assign(window.makeTab(path), { dirty }));
  window.state.active = 0;
}

test('leaving the page stashes the active tab and warns while any tab of any workspace is dirty', async () => {
  const page = await loadLeavingPage();
  const { window } = page;
  addTabs(window, [['/d/a.md', false], ['/d/b.md', false]]);
  assert.equal(page.leave(), false);
  assert.deepEqual(page.calls, ['stashActive']);

  const background = window.createWorkspace();
  background.tabs.push(Object.assign(window.makeTab('/d/other.md'), { dirty: true }));
  window.state.workspaces.push(background);
  assert.equal(page.leave(), true, 'a dirty tab in a background project tab');

  window.stashActive = () => { throw new Error('stash failed'); };
  const quiet = console.error;
  console.error = () => {};
  try {
    assert.equal(page.leave(), true, 'a failing stash still warns');
  } finally {
    console.error = quiet;
  }
});

test('the shell\'s close question: asked in Japanese, "stay" keeps the window, agreeing closes it once', async () => {
  const page = await loadLeavingPage();
  const { window, document } = page;
  addTabs(window, [['/d/a.md', true]]);

  await page.askToClose();
  assert.equal(page.modalShown(), true);
  assert.equal(document.getElementById('modal-title').textContent, '保存していない変更があります');
  assert.match(document.getElementById('modal-message').textContent, /保存していない変更は失われます/);
  assert.equal(document.getElementById('modal-ok').textContent, '保存せずに閉じる');
  document.getElementById('modal-cancel').click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(page.closes, [], 'staying closes nothing');
  assert.equal(page.leave(), true, 'the next close asks again');

  await page.askToClose();
  document.getElementById('modal-ok').click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(page.closes, ['close']);
  assert.equal(page.leave(), false, 'the close the user agreed to passes the warning');
});

test('a window whose changes were saved before the question came closes without asking', async () => {
  const page = await loadLeavingPage();
  addTabs(page.window, [['/d/a.md', false]]);
  await page.askToClose();
  assert.equal(page.modalShown(), false);
  assert.deepEqual(page.closes, ['close']);
});

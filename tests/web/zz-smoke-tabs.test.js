const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('/work/main/tests/web/helpers/page-dom');
test('smoke', async () => {
  const { window, fake, $ } = await loadPage(['paths.js', 'filetypes.js', 'ui.js', 'theme.js', 'session.js', 'windowing.js', 'main.js'], {
    commands: { get_launch_file: null, session_load: null, take_open_requests: [] },
  });
  console.log(fake.calls.map(c => c.command), $('status-info').textContent);
});

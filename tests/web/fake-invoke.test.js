'use strict';

// The fake stands in for the bridge in every page-module test, so its failures must look like the
// bridge's: plain message strings, and no objects shared with the caller.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createFakeInvoke, rejectWith } = require('./helpers/fake-invoke');

test('fake invoke answers from its table, records copies and rejects with strings', async () => {
  const stored = { text: '# a' };
  const fake = createFakeInvoke({
    read_md: stored,
    stat_path: (args) => ({ path: args.path, size: 3 }),
    save_md: rejectWith('書き込みに失敗しました'),
    later: async () => rejectWith('遅れて失敗'),
  });

  const args = { path: '/tmp/a.md' };
  const answer = await fake.invoke('read_md', args);
  answer.text = 'changed by the page';
  args.path = 'changed by the page';
  assert.deepEqual(await fake.invoke('read_md', { path: '/tmp/b.md' }), { text: '# a' });
  assert.deepEqual(await fake.invoke('stat_path', { path: '/x' }), { path: '/x', size: 3 });

  for (const [command, message] of [
    ['save_md', '書き込みに失敗しました'],
    ['later', '遅れて失敗'],
    ['no_such_command', 'fake invoke: no answer for no_such_command'],
  ]) {
    await assert.rejects(fake.invoke(command), (reason) => reason === message, command);
  }
  assert.deepEqual(fake.callsOf('read_md'), [{ path: '/tmp/a.md' }, { path: '/tmp/b.md' }]);
  assert.deepEqual(fake.calls.map((call) => call.command),
    ['read_md', 'read_md', 'stat_path', 'save_md', 'later', 'no_such_command']);
});

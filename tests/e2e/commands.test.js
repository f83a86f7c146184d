'use strict';
// The page calls native commands through the shell and gets their answers or their refusals.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');

const skip = missingBinary();
// Line endings, a byte-order mark and characters outside the BMP must all come back untouched.
const documents = [
  { name: 'notes.md', text: '# 見出し\n\n本文 with a 🎉 emoji.\n' },
  { name: 'windows-notes.md', text: '\uFEFF# Title\r\n\r\n- [ ] タスク\r\n' },
];

let program;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => { for (const doc of documents) testEnv.writeDoc(doc.name, doc.text); return []; },
  });
});
after(async () => { if (program) await program.close(); });

const invoke = (command, args) => program.session.evaluate(
  'tovraShell.invoke(arguments[0], arguments[1])', [command, args],
);

test('reading a document answers its exact text', { skip }, async (t) => {
  for (const doc of documents) {
    await t.test(doc.name, async () => {
      const file = program.testEnv.doc(doc.name);
      assert.equal(fs.readFileSync(file, 'utf8'), doc.text);
      assert.deepEqual(await invoke('read_md', { path: file }), { value: doc.text });
    });
  }
});

test('a command that does not exist is refused by its name', { skip }, async (t) => {
  for (const name of ['no_such_command', 'READ_MD', 'read_md ']) {
    await t.test(JSON.stringify(name), async () => {
      const { rejected } = await invoke(name, {});
      assert.equal(typeof rejected, 'string');
      assert.ok(rejected.includes(name), rejected);
    });
  }
});

test('a bad argument is refused naming the argument and the command, before the command runs', { skip }, async (t) => {
  const rows = [
    { name: 'maxBytes -1', command: 'read_text_file', args: (file) => ({ path: file, maxBytes: -1 }), argument: 'maxBytes' },
    { name: 'maxBytes 1.5', command: 'read_text_file', args: (file) => ({ path: file, maxBytes: 1.5 }), argument: 'maxBytes' },
    { name: 'maxBytes as text', command: 'read_text_file', args: (file) => ({ path: file, maxBytes: '10' }), argument: 'maxBytes' },
    { name: 'path missing', command: 'read_text_file', args: () => ({ maxBytes: 10 }), argument: 'path' },
    { name: 'path a number', command: 'read_md', args: () => ({ path: 7 }), argument: 'path' },
  ];
  const file = program.testEnv.doc(documents[0].name);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const { rejected } = await invoke(row.command, row.args(file));
      assert.equal(typeof rejected, 'string');
      assert.ok(rejected.includes(row.argument) && rejected.includes(row.command), rejected);
    });
  }
});

// The other side of the refusals above: the same arguments in their accepted kinds are taken.
test('the accepted forms of the same arguments are answered', { skip }, async () => {
  const doc = documents[0];
  const file = program.testEnv.doc(doc.name);
  const size = Buffer.byteLength(doc.text);
  assert.deepEqual(await invoke('read_text_file', { path: file, maxBytes: 5 }),
    { value: { text: '# 見', truncated: true, size } });
  // A null optional argument counts as absent, so the default limit applies.
  assert.deepEqual(await invoke('read_text_file', { path: file, maxBytes: null }),
    { value: { text: doc.text, truncated: false, size } });
});

'use strict';
// Files between the program and other programs: file lists on the system clipboard, read and
// written by xclip, and files dragged in from a small GTK drag source moved by xdotool.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { missingBinary, openProgram, PROGRAM } = require('./lib/program');
const { waitFor, sleep } = require('./lib/wait');

const DRAG_SOURCE = path.join(path.dirname(PROGRAM), 'drag_source');
const toolsMissing = ['xclip', 'xdotool'].filter((tool) => spawnSync('which', [tool]).status !== 0);
const skip = missingBinary() || missingBinary(DRAG_SOURCE) || (toolsMissing.length ? toolsMissing.join(', ') + ' not installed' : false);

const children = new Set();
process.on('exit', () => { for (const child of children) child.kill('SIGKILL'); });

// Starts a helper and resolves once it printed `line` (or at once without one).
function startHelper(command, args, env, { input, line } = {}) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  children.add(child);
  child.once('exit', () => children.delete(child));
  if (input !== undefined) child.stdin.end(input);
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const lines = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => lines.push(l.trim()));
  const ready = line ? waitFor(() => lines.includes(line), { timeout: 10000, what: `${command} to print ${line}: ${errors}` }) : Promise.resolve();
  return { child, lines, ended, ready, stop: () => { child.kill('SIGTERM'); return ended; } };
}

function xclipOut(env, target) {
  const out = spawnSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], { env, encoding: 'utf8', timeout: 5000 });
  return out.status === 0 ? out.stdout : null;
}

const FILES = {
  'a.md': '# A\n',
  'b b.md': '# B\n',
  'folder/inside.md': '# inside\n',
  'dropped/d1.md': '# d1\n',
  'dropped/d2.txt': 'd2\n',
  'dropped/sub/s.md': '# s\n',
};

function writeTree(root) {
  for (const [rel, text] of Object.entries(FILES)) {
    const file = path.join(root, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
  for (let i = 1; i <= 12; i += 1) fs.writeFileSync(path.join(root, 'dropped', `many-${String(i).padStart(2, '0')}.md`), `# ${i}\n`);
}

async function openTree(setup = () => {}) {
  let root;
  const program = await openProgram({
    setup: (testEnv) => {
      root = testEnv.docs;
      writeTree(root);
      setup(testEnv);
      return [];
    },
  });
  await program.session.evaluate('navigateTo(arguments[0])', [root]);
  await waitFor(() => program.session.execute("return document.querySelectorAll('#tree .tree-item').length >= 4"), { what: 'the tree' });
  return { program, root, run: (script, args = []) => program.session.execute(script, args) };
}

let plain;
before(async () => { if (!skip) plain = await openTree(); });
after(async () => { if (plain) await plain.program.close(); });

test('files copied in the tree go to the clipboard beside the text that was there', { skip }, async () => {
  const { program, root } = plain;
  const env = program.testEnv.env;
  const text = startHelper('xclip', ['-selection', 'clipboard', '-quiet', '-i'], env, { input: 'text before 前の文字' });
  await waitFor(() => xclipOut(env, 'UTF8_STRING') === 'text before 前の文字', { what: 'xclip to own the clipboard' });

  const paths = [path.join(root, 'a.md'), path.join(root, 'b b.md')];
  await program.session.evaluate('clipCopyMany(arguments[0])', [paths]);
  assert.equal(await plain.run("return document.getElementById('status-info').textContent"), 'コピーしました: 2件');
  await text.ended;
  const uri = (p) => 'file://' + p.split('/').map(encodeURIComponent).join('/');
  assert.equal(xclipOut(env, 'x-special/gnome-copied-files'), ['copy', ...paths.map(uri)].join('\n'));
  assert.equal(xclipOut(env, 'text/uri-list'), paths.map((p) => uri(p) + '\r\n').join(''));
  assert.equal(xclipOut(env, 'UTF8_STRING'), 'text before 前の文字');
});

test('files cut in another program paste into a tree folder as a copy', { skip }, async () => {
  const { program, root } = plain;
  const env = program.testEnv.env;
  const outside = path.join(program.testEnv.docs, '..', 'outside 外.md');
  fs.writeFileSync(outside, '# outside\n');
  const list = startHelper('xclip', ['-selection', 'clipboard', '-quiet', '-t', 'x-special/gnome-copied-files', '-i'], env,
    { input: 'cut\n' + 'file://' + outside.split('/').map(encodeURIComponent).join('/') });
  try {
    await waitFor(() => xclipOut(env, 'x-special/gnome-copied-files') !== null, { what: 'xclip to own the clipboard' });
    // The tree's own clipboard is empty in a fresh window state.
    await plain.run('fileClip.paths = []');
    assert.equal((await program.session.evaluate('canPaste()')).value, true);
    await program.session.evaluate('pasteInto(arguments[0])', [path.join(root, 'folder')]);
    assert.equal(fs.readFileSync(path.join(root, 'folder', 'outside 外.md'), 'utf8'), '# outside\n');
    assert.ok(fs.existsSync(outside), 'a cut elsewhere is pasted as a copy');
    assert.equal(await plain.run("return document.getElementById('status-info').textContent"), 'コピーしました: 1件');
  } finally {
    await list.stop();
  }
});

// Where an element's centre is on the screen, in physical pixels.
async function screenPointOf(session, selector, args = []) {
  const answer = await session.evaluate(`(async () => {
    const el = (${selector});
    const r = el.getBoundingClientRect();
    const at = await tovraShell.window.outerPosition();
    const ratio = window.devicePixelRatio || 1;
    return { x: Math.round(at.x + (r.left + Math.min(r.width / 2, 40)) * ratio), y: Math.round(at.y + (r.top + r.height / 2) * ratio) };
  })()`, args);
  if (answer.rejected) throw new Error(answer.rejected);
  return answer.value;
}

// Drags the files from the helper's window to (x, y) with the real pointer.
async function dragFiles(env, files, to) {
  const source = { x: 1150, y: 900 };
  const helper = startHelper(DRAG_SOURCE, [String(source.x), String(source.y), ...files], env, { line: 'ready' });
  try {
    await helper.ready;
    await sleep(200);
    const xdo = (...args) => spawnSync('xdotool', args.map(String), { env, timeout: 10000 });
    xdo('mousemove', source.x + 50, source.y + 50);
    xdo('mousedown', 1);
    for (let step = 1; step <= 4; step += 1) {
      xdo('mousemove', source.x + 50 - step * 10, source.y + 50 - step * 10);
      await sleep(50);
    }
    xdo('mousemove', to.x + 3, to.y + 3);
    await sleep(300);
    xdo('mousemove', to.x, to.y);
    await sleep(300);
    xdo('mouseup', 1);
    await waitFor(() => helper.lines.includes('finished'), { timeout: 10000, what: 'the drag to end' });
  } finally {
    await helper.stop();
  }
}

const dropped = (root, ...names) => names.map((n) => path.join(root, 'dropped', n));
const rowSelector = "[...document.querySelectorAll('#tree .tree-item')].find((r) => r.dataset.path === arguments[0])";

test('files dropped onto a folder row, a file row and the empty tree are copied there', { skip }, async () => {
  const { program, root, run } = plain;
  const env = program.testEnv.env;
  const cases = [
    ['a folder row', rowSelector, [path.join(root, 'folder')], path.join(root, 'folder'), ['d1.md', 'sub']],
    ['a file row', rowSelector, [path.join(root, 'a.md')], root, ['d2.txt']],
    ['the empty tree', "document.getElementById('tree')", [], root, ['d1.md']],
  ];
  for (const [what, selector, args, into, names] of cases) {
    let point = await screenPointOf(program.session, selector, args);
    if (what === 'the empty tree') {
      const bottom = await run("const r = document.getElementById('tree').getBoundingClientRect(); return r.bottom - 20");
      point = { x: point.x, y: Math.round(bottom * (await run('return window.devicePixelRatio'))) };
    }
    await dragFiles(env, dropped(root, ...names), point);
    for (const name of names) {
      await waitFor(() => fs.existsSync(path.join(into, name)), { what: `${name} dropped onto ${what}` });
    }
    assert.match(await run("return document.getElementById('status-info').textContent"), new RegExp(`^取り込みました: ${names.length}件 -> `), what);
    assert.equal(await run("return document.body.classList.contains('dragover') || !!document.querySelector('.drop-target')"), false, what);
  }
  assert.ok(fs.existsSync(path.join(root, 'folder', 'sub', 's.md')), 'a dropped folder is copied whole');
});

test('twelve files dropped onto the main area open the first ten; with help open nothing opens', { skip }, async () => {
  const { program, root, run } = plain;
  const env = program.testEnv.env;
  const many = Array.from({ length: 12 }, (_, i) => path.join(root, 'dropped', `many-${String(i + 1).padStart(2, '0')}.md`));
  const tabsBefore = await run('return state.tabs.length');
  await run("document.getElementById('product-dialog').showModal ? document.getElementById('product-dialog').show() : document.getElementById('product-dialog').setAttribute('open', '')");
  const viewer = await screenPointOf(program.session, "document.getElementById('panewrap') || document.getElementById('viewer')");
  await dragFiles(env, many.slice(0, 2), viewer);
  await sleep(500);
  assert.equal(await run('return state.tabs.length'), tabsBefore, 'the help dialog is open');
  await run("document.getElementById('product-dialog').close ? document.getElementById('product-dialog').close() : document.getElementById('product-dialog').removeAttribute('open')");

  await dragFiles(env, many, viewer);
  await waitFor(async () => (await run('return state.tabs.length')) === tabsBefore + 10, { what: 'ten tabs' });
  await sleep(500);
  const opened = await run('return state.tabs.map((t) => t.path)');
  assert.deepEqual(opened.slice(tabsBefore), many.slice(0, 10));
});

test('under GDK_SCALE=2 the row under the pointer receives the drop', { skip }, async () => {
  const scaled = await openTree((testEnv) => { testEnv.env.GDK_SCALE = '2'; });
  try {
    const { program, root, run } = scaled;
    assert.equal(await run('return window.devicePixelRatio'), 2);
    const env = { ...program.testEnv.env };
    delete env.GDK_SCALE;
    const point = await screenPointOf(program.session, rowSelector, [path.join(root, 'folder')]);
    await dragFiles(env, dropped(root, 'd2.txt'), point);
    await waitFor(() => fs.existsSync(path.join(root, 'folder', 'd2.txt')), { what: 'd2.txt dropped onto the folder row' });
  } finally {
    await scaled.program.close();
  }
});

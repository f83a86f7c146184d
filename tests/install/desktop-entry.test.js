'use strict';
// Installing Tovra2 as a desktop program: the install puts the program, its desktop entry and its
// icons under a prefix; the desktop then offers it for Markdown files and "tovra2:" links, and what
// the desktop starts reaches the running window. Everything lives in a temporary prefix, home and
// session bus; the real user's folders are never touched.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { missingBinary, launch, waitForShell } = require('../e2e/lib/program');
const { createTestEnv } = require('../e2e/lib/env');
const { waitFor } = require('../e2e/lib/wait');

const REPO = path.resolve(__dirname, '../..');
const BUILD = path.resolve(REPO, process.env.BUILD_DIR || 'build');
const ENTRY = 'local.kelbrin.tovra2.desktop';
const skip = missingBinary();

let prefix;
let entryFile;
before(() => {
  if (skip) return;
  prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2 prefix '));
  const install = spawnSync('cmake', ['--install', BUILD, '--prefix', prefix], { encoding: 'utf8' });
  assert.equal(install.status, 0, install.stdout + install.stderr);
  entryFile = path.join(prefix, 'share/applications', ENTRY);
});
after(() => { if (prefix) fs.rmSync(prefix, { recursive: true, force: true }); });

// The desktop's view of the world: the prefix's share folder before the system's, and a config
// folder of its own, so no default the user chose counts.
function desktopEnv(base) {
  return {
    ...base,
    XDG_DATA_DIRS: path.join(prefix, 'share') + ':' + (process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'),
    LC_ALL: 'C',
  };
}

function run(command, args, env) {
  const result = spawnSync(command, args, { env, encoding: 'utf8', timeout: 20000 });
  return { status: result.status, output: (result.stdout || '') + (result.stderr || '') };
}

test('the install holds the program, a valid entry and the icons', { skip }, () => {
  assert.ok(fs.statSync(path.join(prefix, 'bin/tovra2')).mode & 0o111);
  const validate = run('desktop-file-validate', [entryFile], process.env);
  assert.equal(validate.status, 0, validate.output);
  assert.equal(validate.output.trim(), '', 'no warnings either');
  const entry = fs.readFileSync(entryFile, 'utf8');
  assert.match(entry, new RegExp(`^Exec="${path.join(prefix, 'bin/tovra2').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}" %u$`, 'm'));
  assert.match(entry, /^MimeType=text\/markdown;text\/x-markdown;x-scheme-handler\/tovra2;$/m);
  const icons = path.join(prefix, 'share/icons/hicolor');
  for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
    const png = fs.readFileSync(path.join(icons, `${size}x${size}/apps/local.kelbrin.tovra2.png`));
    assert.equal(png.readUInt32BE(16), size, `${size} px wide`);
  }
  assert.ok(fs.existsSync(path.join(icons, 'scalable/apps/local.kelbrin.tovra2.svg')));
  assert.ok(fs.existsSync(path.join(icons, 'icon-theme.cache')), 'the icon cache of the bare prefix');
});

test('the desktop names the entry for tovra2: links and lists it for Markdown', { skip }, () => {
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra2-desktop-config-'));
  try {
    const env = desktopEnv({ ...process.env, XDG_CONFIG_HOME: config });
    const scheme = run('gio', ['mime', 'x-scheme-handler/tovra2'], env);
    assert.match(scheme.output, new RegExp(`Default application for .x-scheme-handler/tovra2.: ${ENTRY.replace(/\./g, '\\.')}`), scheme.output);
    const markdown = run('gio', ['mime', 'text/markdown'], env);
    assert.match(markdown.output, new RegExp(`Registered applications:[^]*\\b${ENTRY.replace(/\./g, '\\.')}`), markdown.output);
  } finally {
    fs.rmSync(config, { recursive: true, force: true });
  }
});

test('a link and a file that the desktop starts reach the running window', { skip }, async (t) => {
  const testEnv = await createTestEnv();
  const app = await launch(testEnv);
  try {
    await waitForShell(app.session);
    const env = desktopEnv(testEnv.env);
    const tabFor = (name) => app.session.execute(
      "return [...document.querySelectorAll('.tab .tab-label')].some((l) => l.textContent.endsWith(' ' + arguments[0]))", [name]);
    // A "#" in a file name must reach the program as part of the name.
    const linked = testEnv.writeDoc('リンク先.md', '# link\n');
    const launched = testEnv.writeDoc('notes #2.md', '# file\n');
    const rows = [
      { name: 'gio open of a tovra2: link', args: ['open', 'tovra2:?path=' + encodeURIComponent(linked)], file: linked },
      { name: 'gio launch of the entry with a .md file', args: ['launch', entryFile, launched], file: launched },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const started = run('gio', row.args, env);
        assert.equal(started.status, 0, started.output);
        await waitFor(() => tabFor(path.basename(row.file)), { timeout: 15000, what: `a tab for ${row.file}` });
      });
    }
  } finally {
    await app.close();
    await testEnv.dispose();
  }
});

// The installed program runs the assistant's tool through the keeper it finds beside itself in the
// prefix; the fake tool stands in for the real one.
test('the installed program runs the assistant tool through its installed keeper', { skip }, async () => {
  const keeper = path.join(prefix, 'libexec/tovra2/tovra2-job');
  assert.ok(fs.statSync(keeper).mode & 0o111);
  const testEnv = await createTestEnv();
  testEnv.env.PATH = path.join(REPO, 'tests/fixtures/fake-claude') + ':' + testEnv.env.PATH;
  const app = await launch(testEnv, { binary: path.join(prefix, 'bin/tovra2') });
  try {
    await waitForShell(app.session);
    const asked = await app.session.evaluate(
      "tovraShell.invoke('claude_ask', { question: 'q', cwd: arguments[0], addDirs: [] })", [testEnv.docs]);
    assert.equal(asked.rejected, undefined);
    assert.equal(asked.value.text, 'fake answer');
  } finally {
    await app.close();
    await testEnv.dispose();
  }
});

// The installed program's web process loads the extension from the prefix's library folder, in a
// folder that holds it alone (the engine loads whatever that folder holds): the page's request for
// a collection is done there.
test('the installed program\'s web process loads its installed extension', { skip }, async () => {
  const installed = fs.readdirSync(prefix, { recursive: true }).filter((name) => name.endsWith('tovra2-collector.so'));
  assert.equal(installed.length, 1, installed.join(', '));
  assert.match(installed[0], /^lib[^/]*(\/[^/]+)?\/tovra2\/web-extensions\/tovra2-collector\.so$/);
  assert.deepEqual(fs.readdirSync(path.dirname(path.join(prefix, installed[0]))), ['tovra2-collector.so']);
  const testEnv = await createTestEnv();
  const app = await launch(testEnv, { binary: path.join(prefix, 'bin/tovra2') });
  try {
    await waitForShell(app.session);
    assert.deepEqual(await app.session.evaluate('tovraShell.window.collectGarbage()'), { value: true });
  } finally {
    await app.close();
    await testEnv.dispose();
  }
});

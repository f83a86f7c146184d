'use strict';
// Reading aloud in the real program, its audio sent to a WAV file: real key presses start it, the
// sentence and the word are highlighted, ⏭ goes to the next paragraph group, Esc and a tab switch
// stop it, and the file holds speech with pauses between sentences.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram } = require('./lib/program');
const { realInput, missingXdotool } = require('./lib/xinput');
const { waitFor } = require('./lib/wait');
const { run, openDocument } = require('./lib/page');

const skip = missingBinary() || missingXdotool();
let program;
let wav;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      wav = path.join(testEnv.root, 'speech.wav');
      testEnv.env.TOVRA2_SPEECH_WAV = wav;
      return [];
    },
  });
});
after(async () => { if (program) await program.close(); });

const open = openDocument;

// What the page shows of the reading: the highlighted sentence and word, the bar, the mode.
const READING = `
  const text = (name) => { const h = CSS.highlights.get(name); return h && h.size ? [...h][0].toString() : null; };
  return { sentence: text('tovra-read'), word: text('tovra-read-word'), active: TovraRead.isActive(),
    bar: !document.getElementById('readbar').classList.contains('hidden'),
    reading: document.body.classList.contains('reading'),
    progress: document.getElementById('rd-progress').textContent };`;

// The recording's length, loudness and its pauses: quiet runs (under 200, about -44 dBFS) of at
// least 250 ms with speech after them. A comma's pause is shorter; a sentence's is about 300 ms.
function listen(file) {
  const bytes = fs.readFileSync(file);
  const rate = bytes.readUInt32LE(24);
  const count = Math.floor((bytes.length - 44) / 2);
  let sum = 0;
  let pauses = 0;
  let quiet = 0;
  for (let i = 0; i < count; i++) {
    const s = bytes.readInt16LE(44 + 2 * i);
    sum += s ** 2;
    if (Math.abs(s) < 200) {
      quiet++;
      continue;
    }
    if (i > quiet && quiet >= rate / 4) pauses++;
    quiet = 0;
  }
  return { seconds: count / rate, rms: Math.sqrt(sum / Math.max(1, count)), pauses };
}

const PARAGRAPH = '今日は良い天気です。公園を散歩して、川沿いの道を歩きました。';

test('Ctrl+Shift+U reads a Japanese document with the sentence and the word highlighted', { skip }, async () => {
  const { session, testEnv } = program;
  const body = Array.from({ length: 40 }, () => PARAGRAPH).join('\n\n');
  const file = testEnv.writeDoc('日本語.md', `# 散歩の記録\n\n${body}\n`);
  await open(session, file);
  const voices = await session.execute("return [...document.querySelectorAll('#rd-voice option')].map((o) => [o.value, o.textContent])");
  assert.ok(voices.length > 0 && voices[0][0].startsWith('ws:'), JSON.stringify(voices.slice(0, 3)));
  assert.equal(await session.execute("return document.getElementById('rd-voice').value"), voices[0][0], 'a Japanese voice is chosen first');

  const input = await realInput(testEnv.env, session);
  await input.key('ctrl+shift+u');
  await waitFor(() => session.execute(READING).then((r) => r.sentence === '散歩の記録'), { what: 'the heading highlighted', timeout: 20000 });
  let state = await session.execute(READING);
  assert.equal(state.bar && state.active && state.reading, true);

  // The heading, then the paragraph's first sentence with its words one after another.
  await waitFor(() => session.execute(READING).then((r) => r.sentence === '今日は良い天気です。' && r.word !== null),
    { what: 'the first sentence with a word', timeout: 30000 });
  const seen = new Set();
  await waitFor(async () => {
    const r = await session.execute(READING);
    if (r.word) seen.add(r.word);
    return seen.size >= 3;
  }, { what: 'the word highlight moving', timeout: 30000, interval: 40 });
  for (const word of seen) assert.ok(PARAGRAPH.includes(word) || '散歩の記録'.includes(word), `${word} is text of the page`);

  // ⏭: the next paragraph group starts with its first sentence.
  const before = (await session.execute(READING)).progress;
  await input.click('#rd-next');
  await waitFor(() => session.execute(READING).then((r) => r.progress !== before && r.active), { what: 'the next group' });
  state = await session.execute(READING);
  const [group] = state.progress.split(' / ').map(Number);
  const first = await session.execute(
    'const p = TovraReadText.buildPlan(viewer, {}); return p.sentences[p.chunks[arguments[0] - 1].from].text', [group]);
  assert.ok(group >= 2);
  await waitFor(() => session.execute(READING).then((r) => r.sentence === first || r.active === false), { what: 'the group read' });

  await input.key('Escape');
  await waitFor(() => session.execute(READING).then((r) => !r.active && !r.bar && r.sentence === null && !r.reading),
    { what: 'Esc stops and hides the bar' });

  const heard = listen(wav);
  assert.ok(heard.seconds >= 1, `${heard.seconds} s of audio`);
  assert.ok(heard.rms > 300, `RMS ${heard.rms} is speech, not silence`);
  assert.ok(heard.pauses >= 1, 'the heading and the sentence after it are parted by a pause');
});

test('switching tabs stops the reading; typing in the find bar does not start it', { skip }, async () => {
  const { session, testEnv } = program;
  const other = testEnv.writeDoc('other.md', '# 別の文書\n\n二つ目の文書です。\n');
  await open(session, other);
  const input = await realInput(testEnv.env, session);
  await input.key('ctrl+shift+u');
  await waitFor(() => session.execute(READING).then((r) => r.active && r.sentence !== null), { what: 'reading', timeout: 20000 });
  await run(session, 'activateTab(0)');
  await waitFor(() => session.execute(READING).then((r) => !r.active && r.sentence === null), { what: 'stopped by the tab switch' });

  await input.key('ctrl+f');
  await waitFor(() => session.execute("return document.activeElement && document.activeElement.id === 'find-input'"), { what: 'the find bar' });
  await input.key('ctrl+shift+u');
  assert.equal((await session.execute(READING)).active, false, 'Ctrl+Shift+U while typing in the find bar does nothing');
  await input.key('Escape');
});

test('a document with nothing to read says so', { skip }, async () => {
  const { session, testEnv } = program;
  await open(session, testEnv.writeDoc('symbols.md', '★☆ → ―\n\n```\ncode();\n```\n'));
  const input = await realInput(testEnv.env, session);
  await input.click('#viewer');
  await input.key('ctrl+shift+u');
  await waitFor(() => session.execute("return [...document.querySelectorAll('.toast')].some((t) => t.textContent === '読み上げできる本文がありません')"),
    { what: 'the warning' });
  assert.equal((await session.execute(READING)).active, false);
  await input.key('Escape');
});

test('Ctrl+Shift+U reads aloud once a text field was closed; in the editor it stays the input method\'s code-point entry', { skip }, async () => {
  const { session, testEnv } = program;
  await open(session, testEnv.writeDoc('keys.md', '# 読み上げ\n\n短い文です。\n'));
  const input = await realInput(testEnv.env, session);
  const focusIn = (id) => waitFor(() => session.execute('return document.activeElement && document.activeElement.id === arguments[0]', [id]),
    { what: `the focus in #${id}` });
  const focusOut = (id) => waitFor(() => session.execute('return !document.activeElement || document.activeElement.id !== arguments[0]', [id]),
    { what: `the focus out of #${id}` });
  const editing = (on) => waitFor(() => session.execute("return document.body.classList.contains('editing') === arguments[0]", [on]),
    { what: on ? 'the source editor' : 'the rendered view' });
  // Each way a focused text field goes away by the style hiding it, typed into first.
  const fields = [
    ['the source editor left with Ctrl+E', async () => {
      await input.key('ctrl+e');
      await editing(true);
      await focusIn('editor');
      await input.type('abc');
      await input.key('ctrl+s');
      await waitFor(() => session.execute('return !activeTab().dirty'), { what: 'saved' });
      await input.key('ctrl+e');
      await editing(false);
      await focusOut('editor');
    }],
    ['quick open closed with Escape', async () => {
      await input.key('ctrl+p');
      await focusIn('qo-input');
      await input.type('keys');
      await input.key('Escape');
      await focusOut('qo-input');
    }],
    ['the history list closed with Escape', async () => {
      await input.key('ctrl+shift+h');
      await focusIn('rv-filter');
      await input.type('k');
      await input.key('Escape');
      await focusOut('rv-filter');
    }],
  ];
  await input.click('#viewer');
  for (const [name, leave] of fields) {
    await leave();
    await input.key('ctrl+shift+u');
    await waitFor(() => session.execute(READING).then((r) => r.active && r.bar), { what: `reading after ${name}`, timeout: 20000 });
    await input.key('Escape');
    await waitFor(() => session.execute(READING).then((r) => !r.active && !r.bar), { what: `stopped after ${name}` });
  }

  await input.key('ctrl+e');
  await editing(true);
  await focusIn('editor');
  await input.key('ctrl+shift+u');
  await input.type('3042');
  await input.key('space');
  await waitFor(() => session.execute("return document.getElementById('editor').value.includes('あ')"), { what: 'U+3042 typed in the editor' });
  assert.equal((await session.execute(READING)).active, false, 'no reading from inside the editor');
});

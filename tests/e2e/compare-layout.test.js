'use strict';
// The compare pane beside documents of long paragraphs, as hard-wrapped READMEs are not: it takes
// half the area whatever the main side holds, an outside change of its file keeps both sides where
// the reader left them, and the read bar beside it stays clickable.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor, settled } = require('./lib/wait');
const { realInput, missingXdotool } = require('./lib/xinput');
const { solidPng } = require('./lib/media-files');

const skip = missingBinary();

// Paragraphs of one long line each: their unwrapped width is many times the window's. With
// pictures, a screenshot after every fifth paragraph, as READMEs have them.
function longParagraphs(title, count, { pictures = false } = {}) {
  const line = (i) => `${title}の段落 ${i}: ` + 'とても長い一行の文がここに続いていきます。'.repeat(60) +
    (pictures && i % 5 === 0 ? `\n\n![画面 ${i}](shot.png)` : '');
  return `# ${title}\n\n` + Array.from({ length: count }, (_, i) => line(i + 1)).join('\n\n') + '\n';
}

let program;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      testEnv.writeDoc('a.md', longParagraphs('一版', 40));
      testEnv.writeDoc('b.md', longParagraphs('二版', 60, { pictures: true }));
      fs.writeFileSync(testEnv.doc('shot.png'), solidPng(600, 400, [40, 120, 200]));
      testEnv.writeDoc('short.md', '# 短い\n\n一行。\n');
      return [];
    },
  });
});
after(async () => { if (program) await program.close(); });

const GEOMETRY = `
  const r = (id) => document.getElementById(id).getBoundingClientRect();
  const wrap = r('panewrap'), pane = r('pane-b'), close = r('pane-close');
  return { share: pane.width / wrap.width, closeInside: close.left >= pane.left && close.right <= pane.right && close.width > 0 };`;

const scrollTops = (session) => session.execute(
  "return [document.getElementById('viewer').scrollTop, document.getElementById('viewer-b').scrollTop]");

test('the pane takes half the area beside long paragraphs, and keeps it across tab switches', { skip }, async () => {
  const { session, testEnv } = program;
  for (const name of ['short.md', 'b.md', 'a.md']) await session.execute('loadFile(arguments[0], { newTab: true })', [testEnv.doc(name)]);
  await session.execute('TovraSplit.openPath(arguments[0])', [testEnv.doc('b.md')]);
  await waitFor(() => session.execute("return document.getElementById('viewer-b').textContent.includes('二版の段落 60')"),
    { what: 'b.md in the pane' });
  const beside = await session.execute(GEOMETRY);
  assert.ok(Math.abs(beside.share - 0.5) < 0.02, `beside a long document: ${JSON.stringify(beside)}`);
  assert.ok(beside.closeInside, 'the pane\'s buttons are all there');

  await session.execute("activateTab(state.tabs.findIndex((t) => t.path.endsWith('short.md')))");
  await waitFor(() => session.execute("return document.querySelector('#viewer h1')?.textContent === '短い'"), { what: 'the short tab' });
  const short = await session.execute(GEOMETRY);
  assert.ok(Math.abs(short.share - beside.share) < 0.005, `the same width at every tab: ${beside.share} then ${short.share}`);
  await session.execute("activateTab(state.tabs.findIndex((t) => t.path.endsWith('a.md')))");
  await waitFor(() => session.execute("return document.querySelector('#viewer h1')?.textContent === '一版'"), { what: 'the long tab' });
});

test('with sync on, an outside change of the pane\'s file keeps both sides in place', { skip }, async () => {
  const { session, testEnv } = program;
  await session.execute("const v = document.getElementById('viewer'); v.scrollTop = (v.scrollHeight - v.clientHeight) * 0.6;");
  // The pane follows by ratio; once it has, both places are the reader's.
  const before = await waitFor(async () => {
    const ratios = await session.execute(`const f = (e) => e.scrollTop / (e.scrollHeight - e.clientHeight);
      return [f(document.getElementById('viewer')), f(document.getElementById('viewer-b'))];`);
    return Math.abs(ratios[0] - ratios[1]) < 0.01 && scrollTops(session);
  }, { what: 'the pane to follow the main side' });
  assert.ok(before[0] > 1000 && before[1] > 1000, JSON.stringify(before));

  // One paragraph changed: the pane keeps its offset, though its pictures come after its text, and
  // the main side, whose reader did nothing, does not move.
  fs.writeFileSync(testEnv.doc('b.md'), longParagraphs('二版', 60, { pictures: true }).replace('二版の段落 60', '三版の段落 60'));
  await session.execute("window.dispatchEvent(new Event('focus'))");
  await waitFor(() => session.execute("return document.getElementById('viewer-b').textContent.includes('三版の段落 60')"),
    { what: 'the pane to show the outside change' });
  const afterReload = await settled(() => scrollTops(session), before);
  // A few pixels of layout may still settle after the redraw; a lost place is hundreds.
  assert.ok(Math.abs(afterReload[0] - before[0]) <= 12 && Math.abs(afterReload[1] - before[1]) <= 2,
    `main and pane stay: ${JSON.stringify(before)} -> ${JSON.stringify(afterReload)}`);
});

test('beside the pane the read bar stays inside the main side and its close button takes a click', { skip: skip || missingXdotool() }, async () => {
  const { session, testEnv } = program;
  // Beside a short document the pane always had its half; the bar is then wider than the main side.
  await session.execute("activateTab(state.tabs.findIndex((t) => t.path.endsWith('short.md')))");
  await waitFor(() => session.execute("return document.querySelector('#viewer h1')?.textContent === '短い'"), { what: 'the short tab' });
  await session.execute('TovraRead.toggle(true)');
  const bar = await session.execute(`const side = document.getElementById('container').getBoundingClientRect();
    const inside = (id) => { const r = document.getElementById(id).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.right <= side.right && r.width > 0 && hit === document.getElementById(id); };
    return { close: inside('rd-close'), rate: inside('rd-rate'), voice: inside('rd-voice') };`);
  assert.deepEqual(bar, { close: true, rate: true, voice: true });
  const hands = await realInput(testEnv.env, session);
  await hands.click('#rd-close');
  assert.equal(await settled(() => session.execute("return document.getElementById('readbar').classList.contains('hidden')"), true), true);
});

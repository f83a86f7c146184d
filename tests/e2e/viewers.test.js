'use strict';
// The viewers in the real program: a video plays, a PDF is painted by the web view's own viewer
// inside the window, and music goes on behind a document while the status bar's chip shows it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PAGE_URL, missingBinary, openProgram } = require('./lib/program');
const { openViewer } = require('./lib/page');
const { waitFor, sleep } = require('./lib/wait');
const { redSquarePdf, toneWav, writeH264Clip } = require('./lib/media-files');

const skip = missingBinary();
// Names with "#", "%" and blanks catch addresses that are not encoded on their way.
const MUSIC = '音楽 #1 %';

let program;
let music;
before(async () => {
  if (skip) return;
  program = await openProgram({
    setup: (testEnv) => {
      music = path.join(testEnv.docs, MUSIC);
      fs.mkdirSync(music);
      for (const name of ['b 曲.wav', 'A.wav', 'c.wav']) fs.writeFileSync(path.join(music, name), toneWav(8));
      writeH264Clip(testEnv.doc('clip #1.mp4'));
      testEnv.writeDoc('paper 50%.pdf', redSquarePdf());
      testEnv.writeDoc('読みもの.md', '# 読みもの\n\n本文。\n');
      return [];
    },
  });
});
after(async () => { if (program) await program.close(); });

const open = openViewer;

async function clickElement(session, css) {
  await session.click(await session.findElement(css));
}

test('an H.264 video plays at 1.5x in a loop', { skip }, async () => {
  const { session } = program;
  await open(session, program.testEnv.doc('clip #1.mp4'), 'video.video-view');
  await session.execute(
    `const speed = document.querySelector('#mediaview .media-video select');
     speed.value = '1.5';
     speed.dispatchEvent(new Event('change'));`);
  await clickElement(session, '#mediaview .media-video .media-check input');
  // Muted, the engine lets it start without a click on its controls.
  await session.execute("const v = document.querySelector('#mediaview video'); v.muted = true; v.play();");
  // In a run of the whole suite the first start did not always take; the poll asks again, as a
  // user would press play again. What is checked is how it plays.
  const seen = await waitFor(() => session.execute(
    `const v = document.querySelector('#mediaview video');
     if (v.paused && !v.ended) v.play().catch(() => {});
     // Without a sound server the pipeline sometimes stays at its first frame while "playing";
     // pausing and playing again, as a user would, sets it going.
     else if (v.currentTime === 0 && performance.now() - (window.videoPoll ||= performance.now()) > 3000) {
       window.videoPoll = performance.now();
       v.pause();
       v.play().catch(() => {});
     }
     return v.currentTime > 0.3 && { rate: v.playbackRate, loop: v.loop, width: v.videoWidth,
       error: Boolean(document.querySelector('#mediaview .media-error')) };`),
  { what: 'the video to play', timeout: 20000 });
  assert.deepEqual(seen, { rate: 1.5, loop: true, width: 160, error: false });
});

// How many clearly red pixels the window's screenshot has inside the element.
const RED_PIXELS_IN = `
  const [png, css] = arguments;
  const done = arguments[arguments.length - 1];
  const box = document.querySelector(css).getBoundingClientRect();
  const picture = new Image();
  picture.onload = () => {
    const canvas = document.createElement('canvas');
    canvas.width = picture.width;
    canvas.height = picture.height;
    const g = canvas.getContext('2d');
    g.drawImage(picture, 0, 0);
    const data = g.getImageData(box.left, box.top, box.width, box.height).data;
    let red = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60) red++;
    done({ red, area: Math.round(box.width * box.height) });
  };
  picture.onerror = () => done({ red: -1, area: 0 });
  picture.src = 'data:image/png;base64,' + png;`;

test('a PDF is painted inside the window by the web view\'s own viewer', { skip }, async () => {
  const { session } = program;
  await open(session, program.testEnv.doc('paper 50%.pdf'), 'iframe.pdf-frame');
  // The square covers about a third of the frame once the viewer has drawn the page.
  const painted = await waitFor(async () => {
    const png = (await session.screenshot()).toString('base64');
    const seen = await session.executeAsync(RED_PIXELS_IN, [png, '#mediaview .pdf-frame']);
    return seen.red > seen.area * 0.15 && seen;
  }, { what: 'the red square of the PDF on screen', timeout: 20000, interval: 500 });
  assert.ok(painted.area > 100000, `the frame fills the view (${painted.area} px)`);
  assert.equal(await session.url(), PAGE_URL);
});

const PLAYER = `
  const audio = document.querySelector('.media-audio audio');
  const chip = document.getElementById('audio-chip');
  return { inDock: Boolean(audio.closest('#media-dock')), paused: audio.paused, time: audio.currentTime,
    chip: chip.classList.contains('hidden') ? null : chip.querySelector('.chip-title').textContent };`;

test('music goes on behind a document, the chip leads back, and it pauses with bgAudio off', { skip }, async () => {
  const { session } = program;
  await open(session, path.join(music, 'b 曲.wav'), 'audio');
  const playlist = await waitFor(() => session.execute(
    "const rows = [...document.querySelectorAll('#mediaview .audio-track')].map((r) => r.textContent); return rows.length === 3 && rows;"),
  { what: 'the folder playlist' });
  assert.deepEqual(playlist, ['A.wav', '▶ b 曲.wav', 'c.wav']);
  await clickElement(session, '#mediaview .audio-controls button:nth-child(2)');
  await waitFor(async () => (await session.execute(PLAYER)).time > 0.2, { what: 'the next track to play' });

  await session.execute('loadFile(arguments[0], { newTab: true })', [program.testEnv.doc('読みもの.md')]);
  await waitFor(() => session.execute("return document.querySelector('#viewer h1')?.textContent === '読みもの'"),
    { what: 'the document shown' });
  const behind = await session.execute(PLAYER);
  await sleep(800);
  const later = await session.execute(PLAYER);
  assert.deepEqual({ ...behind, time: 0 }, { inDock: true, paused: false, time: 0, chip: '♪ c.wav' });
  assert.ok(later.time > behind.time + 0.3, `the music went on: ${behind.time} -> ${later.time}`);

  await clickElement(session, '#audio-chip .chip-title');
  await waitFor(() => session.execute(
    "return activeTab().kind === 'audio' && Boolean(document.querySelector('#mediaview .media-audio audio'))"),
  { what: 'the chip to bring back the music tab' });
  assert.equal((await session.execute(PLAYER)).paused, false, 'coming back does not interrupt the music');

  await session.execute("TovraTheme.setSetting('bgAudio', false); loadFile(arguments[0]);", [program.testEnv.doc('読みもの.md')]);
  const stopped = await waitFor(async () => {
    const seen = await session.execute(PLAYER);
    return seen.inDock && seen;
  }, { what: 'the music tab to be left' });
  assert.equal(stopped.paused, true);
  assert.equal(stopped.chip, null);
  await session.execute("TovraTheme.setSetting('bgAudio', true)");
});

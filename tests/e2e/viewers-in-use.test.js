'use strict';
// The viewers as a user meets them: the feedback button covers no control of a video and no corner
// of a picture or a PDF, code reads at its own size, a picture that cannot be read says so plainly,
// and after a click into an HTML preview or a PDF the window's shortcuts still answer the keyboard.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { openViewer } = require('./lib/page');
const { waitFor, settled } = require('./lib/wait');
const { realInput, missingXdotool } = require('./lib/xinput');
const { redSquarePdf, writeH264Clip } = require('./lib/media-files');

const skip = missingBinary();
const PAGE = `<!doctype html><html><body><h1>プレビュー</h1>${'<p>本文の段落です。クリックしてからキーを押します。</p>'.repeat(30)}</body></html>`;

let program;
before(async () => {
  if (skip) return;
  program = await openProgram({
    fixtures: ['picture.png'],
    setup: (testEnv) => {
      writeH264Clip(testEnv.doc('clip.mp4'));
      testEnv.writeDoc('paper.pdf', redSquarePdf());
      testEnv.writeDoc('page.html', PAGE);
      testEnv.writeDoc('code.js', 'function f() {\n  return 1;\n}\n');
      // A picture's name with bytes that are no picture, as a half-copied file has.
      fs.writeFileSync(testEnv.doc('broken.png'), Buffer.from('not a picture'));
      testEnv.writeDoc('a.md', '# a\n\n本文。\n');
      return [];
    },
  });
});
after(async () => { if (program) await program.close(); });

const open = openViewer;

// The box of the active tab's element and of the feedback button, in the window's pixels.
const BOXES = `
  const tab = activeTab();
  const wrap = document.querySelector('#mediaview .media-wrap[data-uid="' + tab.uid + '"]');
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  return { content: box(wrap.querySelector(arguments[0])), fab: box(document.getElementById('feedback-fab')) };`;

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test('the feedback button lies over no video control and no corner of a picture or a PDF', { skip }, async () => {
  const { session, testEnv } = program;
  const cases = [
    { file: 'clip.mp4', element: 'video.video-view' },
    { file: 'picture.png', element: '.img-scroller' },
    { file: 'paper.pdf', element: 'iframe.pdf-frame' },
    { file: 'page.html', element: 'iframe.html-frame' },
  ];
  for (const { file, element } of cases) {
    await open(session, testEnv.doc(file), element);
    const seen = await session.execute(BOXES, [element]);
    assert.ok(!overlaps(seen.content, seen.fab), `${file}: ${JSON.stringify(seen)}`);
    // The viewer still reaches down to the button: the space kept is no more than it needs.
    assert.ok(seen.fab.top - seen.content.bottom < 24, `${file} keeps a narrow strip: ${JSON.stringify(seen)}`);
  }
});

test('code reads at 13 px with line height 1.6; a broken picture says so without the engine\'s box', { skip }, async () => {
  const { session, testEnv } = program;
  await session.execute('loadFile(arguments[0], { newTab: true })', [testEnv.doc('code.js')]);
  const code = await waitFor(() => session.execute(`const pre = document.querySelector('#viewer pre.code-view');
    if (!pre) return null;
    const style = getComputedStyle(pre);
    return { size: style.fontSize, line: Math.round(parseFloat(style.lineHeight) / parseFloat(style.fontSize) * 100) / 100 };`),
  { what: 'the code view' });
  assert.deepEqual(code, { size: '13px', line: 1.6 });

  await open(session, testEnv.doc('broken.png'), '.img-scroller');
  const broken = await waitFor(() => session.execute(`const tab = activeTab();
    const wrap = document.querySelector('#mediaview .media-wrap[data-uid="' + tab.uid + '"]');
    const message = wrap.querySelector('.img-scroller .media-error');
    return message && { message: message.textContent, info: wrap.querySelector('.media-info').textContent,
      pictureShown: wrap.querySelector('img.img-view').getClientRects().length > 0 };`), { what: 'the broken picture\'s message' });
  assert.deepEqual(broken, { message: '画像を読み込めませんでした', info: '画像を読み込めませんでした', pictureShown: false });
});

const editorShown = (session) => session.execute("return !document.getElementById('editor').classList.contains('hidden')");

test('after a click into an HTML preview or a PDF, Ctrl+E and Ctrl+\\ still act', { skip: skip || missingXdotool() }, async () => {
  const { session, testEnv } = program;
  const hands = await realInput(testEnv.env, session);
  await open(session, testEnv.doc('page.html'), 'iframe.html-frame');
  await waitFor(() => session.execute(`const tab = activeTab();
    const frame = document.querySelector('#mediaview .media-wrap[data-uid="' + tab.uid + '"] iframe.html-frame');
    return frame.contentDocument && frame.contentDocument.readyState === 'complete' && Boolean(frame.contentDocument.querySelector('h1'));`),
  { what: 'the preview' });
  await hands.click('#mediaview .media-html:not([style*="none"]) iframe.html-frame', { fy: 0.3 });
  assert.equal(await session.execute('return document.activeElement && document.activeElement.className'), 'html-frame',
    'the click put the focus into the preview');
  await hands.key('ctrl+e');
  assert.equal(await settled(() => editorShown(session), true), true, 'Ctrl+E opens the source from the preview');
  await hands.key('ctrl+e');
  assert.equal(await settled(() => editorShown(session), false), false);

  await open(session, testEnv.doc('paper.pdf'), 'iframe.pdf-frame');
  await hands.click('#mediaview .media-pdf:not([style*="none"]) iframe.pdf-frame', { fy: 0.5 });
  assert.equal(await session.execute('return document.activeElement && document.activeElement.className'), 'pdf-frame',
    'the click put the focus into the PDF');
  await hands.key('ctrl+backslash');
  assert.equal(await settled(() => session.execute('return TovraSplit.isOpen()'), true), true, 'Ctrl+\\ splits from the PDF');
  await hands.key('ctrl+backslash');
  assert.equal(await settled(() => session.execute('return TovraSplit.isOpen()'), false), false);
});

'use strict';
// A user splits the window to compare two files: the other tab shows beside the active one, both
// scroll and zoom in step, B and a held Space blink between them, an outside change shows after
// refocusing, a comment goes into the change notes, and the layout is back after a restart.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { createTestEnv } = require('./lib/env');
const { missingBinary, launch, waitForShell } = require('./lib/program');
const { waitFor, settled } = require('./lib/wait');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');

const skip = missingBinary() || missingXdotool();

// A 1x1 PNG, enough for the image viewer to have a picture to zoom.
const PIXEL_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

function longDoc(title, lines) {
  return '# ' + title + '\n\n' + Array.from({ length: lines }, (_, i) => '段落 ' + (i + 1) + '。\n').join('\n');
}

let testEnv;
after(async () => { if (testEnv) await testEnv.dispose(); });

async function start() {
  const app = await launch(testEnv, { args: [] });
  await waitForShell(app.session);
  await waitFor(() => app.session.execute('return typeof TovraSplit === "object" && document.readyState === "complete"'),
    { what: 'the page modules' });
  return app;
}

const run = (session, expression, args = []) => session.evaluate(expression, args).then((answer) => {
  if ('rejected' in answer) throw new Error(answer.rejected);
  return answer.value;
});

const paneText = (session) => session.execute("return document.getElementById('viewer-b').textContent");
const showsA = (session) => session.execute("return document.getElementById('panewrap').classList.contains('show-a')");

test('comparing two documents: split, scroll in step, blink, outside change, notes comment, restart', { skip }, async () => {
  testEnv = await createTestEnv();
  const a = testEnv.doc('a.md');
  const b = testEnv.doc('b.md');
  testEnv.writeDoc('a.md', longDoc('一版', 200));
  testEnv.writeDoc('b.md', longDoc('二版', 400));
  // CRLF and a byte-order mark: the comment must leave both as they are.
  const notes = '\ufeff# 変更点\r\n\r\n## a.md\r\n\r\n見出しを直した。\r\n\r\n## b.md\r\n\r\n見出しを直した。段落を足した。\r\n';
  testEnv.writeDoc('変更点.md', notes);

  let app = await start();
  let { session } = app;
  try {
    await run(session, 'loadFile(arguments[0], { newTab: true })', [b]);
    await run(session, 'loadFile(arguments[0], { newTab: true })', [a]);
    const hands = await realInput(testEnv.env, session);

    // Ctrl+\ (the backslash key) splits and shows the other tab.
    await hands.key('ctrl+backslash');
    await waitFor(async () => (await paneText(session)).includes('二版'), { what: 'the other tab in the pane' });
    await waitFor(() => session.execute("return document.getElementById('main-notes-body').textContent.includes('見出しを直した')"),
      { what: 'the main side\'s notes section' });
    await waitFor(() => session.execute("return document.getElementById('pane-notes-body').textContent.includes('段落を足した')"),
      { what: 'the pane\'s notes section' });

    // Scrolling the main side halfway moves the pane halfway through its own, longer text.
    await session.execute(`const v = document.getElementById('viewer');
      v.scrollTop = (v.scrollHeight - v.clientHeight) / 2;`);
    await waitFor(async () => {
      const ratio = await session.execute(`const p = document.getElementById('viewer-b');
        return p.scrollTop / (p.scrollHeight - p.clientHeight);`);
      return Math.abs(ratio - 0.5) < 0.02;
    }, { what: 'the pane to follow the scroll' });

    // Blink: "b" switches sides, a held Space shows the pane until it is let go.
    await hands.click('#pane-blink');
    await hands.focus();
    assert.equal(await showsA(session), false, 'the pane shows first');
    await hands.key('b');
    assert.equal(await settled(() => showsA(session), true), true, 'b shows the main side');
    await xdotool(testEnv.env, ['keydown', 'space']);
    await waitFor(async () => !(await showsA(session)), { what: 'Space held shows the pane' });
    const scrolled = await session.execute("return document.getElementById('viewer-b').scrollTop");
    await xdotool(testEnv.env, ['keyup', 'space']);
    await waitFor(() => showsA(session), { what: 'letting Space go shows the main side' });
    // A page's scroll would move it by most of its height; layout may still settle by a few pixels.
    const after = await session.execute("return document.getElementById('viewer-b').scrollTop");
    assert.ok(Math.abs(after - scrolled) < 50, `Space never scrolls: ${scrolled} -> ${after}`);
    await hands.key('ctrl+f');
    await waitFor(() => session.execute("return document.activeElement && document.activeElement.id === 'find-input'"), { what: 'the find bar' });
    await hands.type('b');
    assert.equal(await showsA(session), true, 'a "b" typed in the find bar does not switch sides');
    await hands.key('Escape');
    // The pane's own buttons are hidden with it: B brings it back to switch blinking off.
    await hands.key('b');
    assert.equal(await settled(() => showsA(session), false), false);
    await hands.click('#pane-blink');
    assert.equal(await session.execute("return document.getElementById('panewrap').classList.contains('blink')"), false);

    // The pane's file changed outside: shown again when the window gains focus.
    fs.writeFileSync(b, longDoc('三版', 400));
    await session.execute("window.dispatchEvent(new Event('focus'))");
    await waitFor(async () => (await paneText(session)).includes('三版'), { what: 'the pane to show the outside change' });

    // A comment on the pane's notes section, by selection, right click and the dialog.
    const point = await session.execute(`const body = document.getElementById('pane-notes-body');
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.includes('見出しを直した')) node = walker.nextNode();
      const range = document.createRange();
      const at = node.data.indexOf('見出しを直した');
      range.setStart(node, at);
      range.setEnd(node, at + '見出しを直した'.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const r = range.getBoundingClientRect();
      // The engine's own right press moves the selection here; the menu event is the page's.
      node.parentElement.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
        clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const menu = () => session.execute(`return Array.from(document.querySelectorAll('#ctxmenu .ctxmenu-item'))
      .map((row) => row.textContent).join('|') + ' @ ' + getSelection().toString()`);
    await waitFor(async () => (await menu()).includes('コメントを追加'), { what: 'the notes menu' }).catch(async (error) => {
      const where = await session.execute(`const e = document.elementFromPoint(arguments[0], arguments[1]);
        const r = document.getElementById('pane-notes-body').getBoundingClientRect();
        return [e && (e.id || e.tagName) , e && e.closest('[id]') && e.closest('[id]').id, r.left, r.top, r.width, r.height, innerWidth, innerHeight].join()`, [point.x, point.y]);
      throw new Error(error.message + ': ' + (await menu()) + ' ' + JSON.stringify(point) + ' ' + where);
    });
    await session.execute(`Array.from(document.querySelectorAll('#ctxmenu .ctxmenu-item'))
      .find((row) => row.textContent === 'コメントを追加').click()`);
    await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the dialog' });
    await hands.type('ok');
    await hands.key('Return');
    const written = await waitFor(() => {
      const text = fs.readFileSync(testEnv.doc('変更点.md'), 'utf8');
      return text !== notes && text;
    }, { what: 'the notes file to be written' });
    assert.ok(written.startsWith(notes.replace('## b.md\r\n\r\n見出しを直した', '## b.md\r\n\r\n<!--mc:c1-->見出しを直した<!--/mc:c1-->')),
      JSON.stringify(written.slice(0, 160)));
    await waitFor(() => session.execute("return Boolean(document.querySelector('#pane-notes-body mark.tovra-comment'))"),
      { what: 'the mark in the band' });

    // The column layout and the file come back after a restart.
    await hands.click('#pane-dir');
    await run(session, 'TovraSession.saveNow()');
    await app.close();
    app = await start();
    session = app.session;
    await waitFor(() => session.execute('return TovraSplit.isOpen()'), { what: 'the pane after the restart', timeout: 20000 });
    assert.equal(await session.execute("return document.getElementById('panewrap').classList.contains('split-col')"), true);
    await waitFor(async () => (await paneText(session)).includes('三版'), { what: 'the same file in the pane' });
  } finally {
    await app.close();
  }
});

test('zooming a picture on one side zooms it on the other; one tab splits to the empty message', { skip }, async () => {
  const env = await createTestEnv();
  env.writeDoc('pic.png', PIXEL_PNG);
  const previous = testEnv;
  testEnv = env;
  const app = await start();
  const { session } = app;
  try {
    const pic = env.doc('pic.png');
    await run(session, 'loadFile(arguments[0], { newTab: true })', [pic]);
    await run(session, 'TovraSplit.toggle()');
    assert.equal(await session.execute("return !document.getElementById('pane-b-empty').classList.contains('hidden')"), true,
      'with one tab the pane asks for a file');
    await run(session, 'TovraSplit.openPath(arguments[0])', [pic]);
    const zoomOf = (host) => session.execute(`const wrap = document.querySelector('#${host} .media-wrap');
      return wrap && wrap.tovraImageView ? wrap.tovraImageView.getZoom() : null;`);
    await waitFor(async () => (await zoomOf('mediaview-b')) === 0, { what: 'the picture in the pane' });
    const hands = await realInput(env.env, session);
    await hands.click('#mediaview .media-wrap:not([style*="none"]) .media-toolbar button:nth-child(2)');
    await waitFor(async () => (await zoomOf('mediaview')) === 1, { what: 'the main side at 100%' });
    await waitFor(async () => (await zoomOf('mediaview-b')) === 1, { what: 'the pane to zoom with it' });
  } finally {
    await app.close();
    testEnv = previous;
    await env.dispose();
  }
});

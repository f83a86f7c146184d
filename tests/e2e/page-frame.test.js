'use strict';
// The window's frame in the real engine, with its real fonts: what a fresh window shows, the
// toolbar's overflow as the window narrows and widens, the side panels in the narrowest window,
// the dialog box's keys, the theme button, the zoom keys and PDF export. Each test starts its own
// program, so none inherits another's theme, zoom or window size.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { missingBinary, openProgram, waitForShell } = require('./lib/program');
const { waitFor, sleep } = require('./lib/wait');
const { openDocument } = require('./lib/page');

const skip = missingBinary();
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const CONTROL = '\uE009';

// The page console reaches the program's standard output, which the driver's log carries.
const openWithConsole = () => openProgram({ setup: (testEnv) => { testEnv.env.TOVRA2_CONSOLE = '1'; return []; } });

// Real key presses through WebDriver's actions; they go to whatever has the focus, as a user's do.
// `chord` is held down in order and let go in reverse.
async function press(session, ...chord) {
  const actions = [
    ...chord.map((value) => ({ type: 'keyDown', value })),
    ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// Nothing in the page has the focus, so keys go to the body.
const focusBody = (session) => session.execute('document.activeElement && document.activeElement.blur()');

// ---- the start state

// What the user sees: every text and every control the engine paints, each traced to a region.
// Regions that are only empty boxes (an empty article, the empty toast column) paint nothing.
const START_STATE = `
  const ROOTS = ['toolbar', 'empty', 'feedback-fab', 'statusbar'];
  const painted = (el) => {
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() + (el.className ? '.' + el.className : '');
  const CONTROLS = 'button, input, textarea, select, img, svg, canvas, video, audio, iframe';
  const seen = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim() || !painted(node.parentElement)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    if ([...range.getClientRects()].some((r) => r.width > 0 && r.height > 0)) seen.add(node.parentElement);
  }
  for (const el of document.body.querySelectorAll(CONTROLS)) if (painted(el)) seen.add(el);
  const rootOf = (el) => ROOTS.find((id) => document.getElementById(id).contains(el));
  return {
    outsideRegions: [...seen].filter((el) => !rootOf(el)).map(name),
    regionsShown: ROOTS.filter((id) => painted(document.getElementById(id))),
    hiddenButPainted: [...document.querySelectorAll('.hidden')].filter(painted).map(name),
    // Inside the regions: the unsaved mark, the overflow button and the audio chip wait for their cue.
    notMarkedHidden: ['dirty', 'btn-more', 'audio-chip'].filter((id) => !document.getElementById(id).classList.contains('hidden')),
    theme: document.documentElement.getAttribute('data-theme'),
    colours: {
      page: getComputedStyle(document.body).backgroundColor,
      toolbar: getComputedStyle(document.getElementById('toolbar')).backgroundColor,
      statusbar: getComputedStyle(document.getElementById('statusbar')).backgroundColor,
    },
  };`;

// WebKit writes each console message as a line with "CONSOLE ERROR" (console.error) or "CONSOLE JS
// ERROR" (an uncaught exception or rejection, after its source location) in it.
const consoleErrors = (log) => log.split('\n').filter((line) => /\bCONSOLE (?:JS )?ERROR\b/.test(line));

test('a fresh window shows only the toolbar, the empty panel, the feedback button and the status bar', { skip }, async (t) => {
  const program = await openWithConsole();
  const { session } = program;
  try {
    const pageUrl = await waitForShell(session);
    // The first row is the start itself; the dark row loads the page again with the setting
    // stored, as a next start would read it.
    const rows = [
      { theme: 'light', reload: null },
      { theme: 'dark', reload: "localStorage.setItem('tovra2.settings', JSON.stringify({ theme: 'dark' }))" },
    ];
    const colours = {};
    for (const row of rows) {
      await t.test(row.theme, async () => {
        // What the log held before a reload belongs to the earlier load.
        const marker = row.reload && `frame test: ${row.theme} load`;
        if (row.reload) {
          await session.execute('console.log(arguments[0])', [marker]);
          await waitFor(() => program.log().includes(marker), { what: 'the console reaching the log' });
          await session.execute(row.reload);
          await session.navigate(pageUrl);
          await waitForShell(session);
        }
        // Modules finish their start a moment after the load event.
        await sleep(1000);
        const seen = await session.execute(START_STATE);
        assert.equal(seen.theme, row.theme);
        assert.deepEqual(seen.outsideRegions, []);
        assert.deepEqual(seen.regionsShown, ['toolbar', 'empty', 'feedback-fab', 'statusbar']);
        assert.deepEqual(seen.hiddenButPainted, []);
        assert.deepEqual(seen.notMarkedHidden, []);
        assert.deepEqual(consoleErrors(marker ? program.log().split(marker).pop() : program.log()), []);
        colours[row.theme] = seen.colours;
      });
    }
    await t.test('the page and its bars change colour with the theme', () => {
      for (const part of ['page', 'toolbar', 'statusbar']) assert.notEqual(colours.light[part], colours.dark[part], part);
    });
  } finally {
    await program.close();
  }
});

// ---- the toolbar's overflow

const TOOLBAR_ORDER = [
  'btn-open', 'btn-recent', 'edit-group', 'btn-comments', 'btn-ask', 'save-group', 'btn-history', 'btn-split',
  'btn-toc', 'btn-groups', 'btn-read', 'btn-theme', 'btn-pin', 'btn-settings', 'btn-help',
];
const RETREAT_ORDER = [
  'btn-pin', 'btn-theme', 'btn-read', 'btn-help', 'btn-toc', 'btn-groups', 'btn-split', 'btn-history',
  'btn-recent', 'btn-open', 'btn-ask', 'btn-comments', 'edit-group', 'save-group', 'btn-settings',
];

const TOOLBAR_LAYOUT = `
  const key = (el) => el.id || el.classList[0];
  const more = document.getElementById('btn-more');
  const toolbar = document.getElementById('toolbar');
  return {
    width: window.innerWidth,
    inMenu: [...document.getElementById('toolbar-more').children].map(key),
    inBar: [...document.querySelector('#toolbar .actions').children].map(key),
    moreShown: !more.classList.contains('hidden') && more.getBoundingClientRect().width > 0,
    overflow: toolbar.scrollWidth - toolbar.clientWidth,
  };`;

// Every layout puts the buttons back into the bar first, so each one shows as child-list changes
// there; the page notes the width each layout saw.
const WATCH_LAYOUTS = `
  window.__layoutWidths = [];
  if (!window.__layoutWatch) {
    window.__layoutWatch = new MutationObserver(() => window.__layoutWidths.push(window.innerWidth));
    window.__layoutWatch.observe(document.querySelector('#toolbar .actions'), { childList: true });
  }`;

async function resizeTo(session, width) {
  await session.execute(WATCH_LAYOUTS);
  await session.call('POST', '/window/rect', { width, height: 800 });
  // The layout runs at an animation frame after the resize; under a busy Xvfb the first one after
  // a resize has taken 2.6 s, so the test waits for it rather than for a fixed time.
  await waitFor(() => session.execute('return window.__layoutWidths.includes(arguments[0])', [width]),
    { timeout: 15000, what: `a toolbar layout at ${width} px` });
  // Later frames (the toolbar's own size notice) may lay it out again; they must agree, and each
  // closes the overflow menu: the test goes on once none has come for half a second.
  let seen = -1;
  await waitFor(async () => {
    const count = await session.execute('return window.__layoutWidths.length');
    const quiet = count === seen;
    seen = count;
    return quiet;
  }, { interval: 500, timeout: 15000, what: `the last toolbar layout at ${width} px` });
}

test('the toolbar moves buttons into the overflow menu at 600 px and takes them back at 1,020 px', { skip }, async (t) => {
  const program = await openProgram();
  const { session } = program;
  try {
    // The window opens 1,020 px wide; narrowing and widening it each lay the toolbar out anew.
    for (const width of [600, 1020]) {
      await t.test(`${width} px`, async () => {
        await resizeTo(session, width);
        const layout = await session.execute(TOOLBAR_LAYOUT);
        assert.ok(layout.overflow <= 1, `the toolbar still overflows by ${layout.overflow} px`);
        if (width === 1020) {
          assert.deepEqual(layout, { width, inMenu: [], inBar: [...TOOLBAR_ORDER, 'btn-more'], moreShown: false, overflow: layout.overflow });
          return;
        }
        const moved = RETREAT_ORDER.slice(0, layout.inMenu.length);
        assert.ok(moved.length > 0 && moved.length < RETREAT_ORDER.length, `moved: ${layout.inMenu}`);
        // The first ones to retreat, listed in toolbar order; the rest stay in the bar in order.
        assert.deepEqual(layout.inMenu, TOOLBAR_ORDER.filter((key) => moved.includes(key)));
        assert.deepEqual(layout.inBar, [...TOOLBAR_ORDER.filter((key) => !moved.includes(key)), 'btn-more']);
        assert.equal(layout.moreShown, true);

        await session.click(await session.findElement('#btn-more'));
        const menu = await session.execute(`
          const menu = document.getElementById('toolbar-more');
          const box = menu.getBoundingClientRect();
          return { shown: !menu.classList.contains('hidden'), inside: box.left >= 4 && box.right <= innerWidth - 4,
                   marked: document.getElementById('btn-more').classList.contains('active-toggle') };`);
        assert.deepEqual(menu, { shown: true, inside: true, marked: true });
        await press(session, ESCAPE);
        assert.equal(await session.execute("return document.getElementById('toolbar-more').classList.contains('hidden')"), true);
      });
    }
  } finally {
    await program.close();
  }
});

// At the narrowest window the sidebar and a side panel at their widths do not fit: they give way
// rather than have the panel's right side, and its close button, cut off. The sidebar as set up,
// and as wide as its grip makes it.
test('at the narrowest window each side panel fits beside the sidebar, its close button in view', { skip }, async () => {
  const program = await openProgram();
  const { session, testEnv } = program;
  try {
    // A document opened shows the sidebar with its folder; a long paragraph is wider than any window.
    await openDocument(session, testEnv.writeDoc('narrow.md', `# Narrow\n\n${'A long line of words. '.repeat(400)}\n`));
    // Where they fit, both keep their widths.
    await session.execute("document.getElementById('btn-comments').click()");
    assert.deepEqual(await session.execute(
      "return ['sidebar', 'comment-panel'].map((id) => Math.round(document.getElementById(id).getBoundingClientRect().width))"),
    [240, 340]);
    await session.execute("document.getElementById('cp-close').click()");
    await resizeTo(session, 480);
    for (const sidebarWidth of ['', '480px']) {
      await session.execute("document.getElementById('sidebar').style.width = arguments[0]", [sidebarWidth]);
      for (const [button, close] of [['btn-comments', 'cp-close'], ['btn-ask', 'ask-close']]) {
        // At this width the toolbar's buttons are in its overflow menu.
        await session.execute('document.getElementById(arguments[0]).click()', [button]);
        const box = await session.execute(`
          const panel = document.getElementById(arguments[0]).closest('aside');
          const r = document.getElementById(arguments[0]).getBoundingClientRect();
          return { shown: r.width > 0, right: Math.round(r.right), panelRight: Math.round(panel.getBoundingClientRect().right),
                   sidebar: Math.round(document.getElementById('sidebar').getBoundingClientRect().width), width: innerWidth };`, [close]);
        const where = `sidebar set to ${sidebarWidth || 'its default'}, ${close}: ${JSON.stringify(box)}`;
        assert.ok(box.shown && box.sidebar >= 160, where);
        assert.ok(box.right <= box.width && box.panelRight <= box.width, where);
        await session.click(await session.findElement('#' + close));
      }
    }
  } finally {
    await program.close();
  }
});

// ---- the dialog box's keys

const ANSWER = `
  const overlay = document.getElementById('modal-overlay');
  return { answer: window.__answer, open: !overlay.classList.contains('hidden') };`;

// Each row opens a dialog (its answer lands in window.__answer), works it with the keyboard and
// names the answer the caller gets.
const dialogRows = [
  {
    name: 'a confirmation: Enter on its focused OK button confirms',
    open: "confirmModal({ title: '削除しますか' })",
    keys: async (s) => press(s, ENTER),
    answer: true,
  },
  {
    name: 'a confirmation: Enter with the focus on the page body confirms',
    open: "confirmModal({ title: '削除しますか' })",
    keys: async (s) => { await focusBody(s); await press(s, ENTER); },
    answer: true,
  },
  {
    name: 'a confirmation: Escape cancels',
    open: "confirmModal({ title: '削除しますか' })",
    keys: async (s) => press(s, ESCAPE),
    answer: false,
  },
  {
    // The feedback panel lies above the dimmed overlay, so the user can type there meanwhile.
    name: 'a confirmation: Enter typed into the feedback field is a line break there, not an answer',
    before: async (s) => s.click(await s.findElement('#feedback-fab')),
    open: "confirmModal({ title: '削除しますか' })",
    keys: async (s) => {
      const field = await s.findElement('#feedback-text');
      await s.click(field);
      await s.sendKeys(field, 'メモ' + ENTER);
      assert.deepEqual(await s.execute(ANSWER), { answer: 'pending', open: true });
      assert.equal(await s.execute("return document.getElementById('feedback-text').value"), 'メモ\n');
      await press(s, ESCAPE);
    },
    answer: false,
  },
  {
    name: 'a one-line input: typing replaces the name before its extension and Enter confirms',
    open: "promptModal({ title: '名前の変更', defaultValue: 'report.final.md' })",
    keys: async (s) => {
      assert.deepEqual(await s.execute(
        "const f = document.getElementById('modal-input'); return [document.activeElement === f, f.selectionStart, f.selectionEnd]",
      ), [true, 0, 'report.final'.length]);
      await press(s, 'x');
      await press(s, ENTER);
    },
    answer: 'x.md',
  },
  {
    name: 'a one-line input: Escape cancels',
    open: "promptModal({ title: '名前の変更', defaultValue: 'notes.md' })",
    keys: async (s) => press(s, ESCAPE),
    answer: null,
  },
  {
    name: 'a multi-line input: Enter breaks the line and Ctrl+Enter confirms',
    open: "promptModal({ title: 'コメント', defaultValue: '一行目', multiline: true })",
    keys: async (s) => {
      await press(s, ENTER);
      await press(s, 'b');
      assert.deepEqual(await s.execute(ANSWER), { answer: 'pending', open: true });
      await press(s, CONTROL, ENTER);
    },
    answer: '一行目\nb',
  },
  {
    name: 'a multi-line input: Escape cancels',
    open: "promptModal({ title: 'コメント', multiline: true })",
    keys: async (s) => press(s, ESCAPE),
    answer: null,
  },
];

test('the dialog box answers to Enter, Escape and Ctrl+Enter', { skip }, async (t) => {
  const program = await openProgram();
  const { session } = program;
  try {
    for (const row of dialogRows) {
      await t.test(row.name, async () => {
        if (row.before) await row.before(session);
        await session.execute(`window.__answer = 'pending';
          (${row.open}).then((value) => { window.__answer = value; });`);
        await row.keys(session);
        const seen = await waitFor(async () => {
          const now = await session.execute(ANSWER);
          return now.answer !== 'pending' && now;
        }, { timeout: 5000, what: 'the dialog to answer' });
        assert.deepEqual(seen, { answer: row.answer, open: false });
      });
    }
  } finally {
    await program.close();
  }
});

// ---- the theme button

const THEME_STATE = `
  const sheet = (id) => document.getElementById(id).disabled;
  const toasts = [...document.querySelectorAll('#toasts .toast')];
  return {
    stored: JSON.parse(localStorage.getItem('tovra2.settings') || '{}').theme,
    dataTheme: document.documentElement.getAttribute('data-theme'),
    button: document.getElementById('btn-theme').textContent,
    disabled: { mdLight: sheet('css-md-light'), mdDark: sheet('css-md-dark'),
                hljsLight: sheet('css-hljs-light'), hljsDark: sheet('css-hljs-dark') },
    toast: toasts.length ? toasts[toasts.length - 1].textContent : null,
  };`;

function themeLooks(dark) {
  return {
    dataTheme: dark ? 'dark' : 'light',
    button: dark ? '🌙' : '☀️',
    disabled: { mdLight: dark, mdDark: !dark, hljsLight: dark, hljsDark: !dark },
  };
}

test('the theme button cycles light, dark and auto and swaps the vendor style sheets', { skip }, async (t) => {
  const program = await openProgram();
  const { session } = program;
  try {
    // "auto" follows the desktop; whatever this display prefers is what auto must show.
    const desktopDark = await session.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
    await t.test('a fresh window starts on auto', async () => {
      const { stored, toast, ...looks } = await session.execute(THEME_STATE);
      assert.equal(stored, null); // undefined in the page arrives as null
      assert.deepEqual(looks, themeLooks(desktopDark));
    });
    const rows = [
      { stored: 'light', dark: false, toast: 'テーマ: ライト' },
      { stored: 'dark', dark: true, toast: 'テーマ: ダーク' },
      { stored: 'auto', dark: desktopDark, toast: 'テーマ: 自動(OS連動)' },
    ];
    for (const row of rows) {
      await t.test(`a click turns it to ${row.stored}`, async () => {
        await session.click(await session.findElement('#btn-theme'));
        assert.deepEqual(await session.execute(THEME_STATE), { stored: row.stored, toast: row.toast, ...themeLooks(row.dark) });
      });
    }
  } finally {
    await program.close();
  }
});

// ---- the zoom keys

const ZOOM_STATE = `
  return {
    factor: TovraTheme.getZoom(),
    variable: document.documentElement.style.getPropertyValue('--content-zoom'),
    stored: JSON.parse(localStorage.getItem('tovra2.settings') || '{}').zoom,
    field: document.getElementById('status-zoom').textContent,
    toolbarHeight: document.getElementById('toolbar').getBoundingClientRect().height,
  };`;

// Steps of 0.1 from where the previous row left the factor; the limits hold however often the key
// is pressed.
const zoomRows = [
  { name: 'Ctrl+= three times', chord: [CONTROL, '='], times: 3, factor: 1.3, field: '130%' },
  { name: 'Ctrl+-', chord: [CONTROL, '-'], times: 1, factor: 1.2, field: '120%' },
  { name: 'Ctrl++', chord: [CONTROL, '+'], times: 1, factor: 1.3, field: '130%' },
  { name: 'Ctrl+;', chord: [CONTROL, ';'], times: 1, factor: 1.4, field: '140%' },
  { name: 'Ctrl+0', chord: [CONTROL, '0'], times: 1, factor: 1, field: '' },
  { name: 'Ctrl+= past the upper limit', chord: [CONTROL, '='], times: 16, factor: 2.4, field: '240%' },
  { name: 'Ctrl+0 while a dialog is open', chord: [CONTROL, '0'], times: 1, factor: 1, field: '', dialog: true },
  { name: 'Ctrl+- past the lower limit', chord: [CONTROL, '-'], times: 6, factor: 0.6, field: '60%' },
];

test('the zoom keys step the content zoom within its limits, and Ctrl+0 resets it', { skip }, async (t) => {
  const program = await openProgram();
  const { session } = program;
  try {
    const start = await session.execute(ZOOM_STATE);
    assert.deepEqual({ factor: start.factor, field: start.field }, { factor: 1, field: '' });
    for (const row of zoomRows) {
      await t.test(row.name, async () => {
        if (row.dialog) {
          await session.execute("window.__answer = 'pending'; confirmModal({ title: '確認' }).then((v) => { window.__answer = v; })");
        } else {
          await focusBody(session);
        }
        for (let i = 0; i < row.times; i += 1) await press(session, ...row.chord);
        const seen = await session.execute(ZOOM_STATE);
        assert.deepEqual(seen, {
          factor: row.factor,
          variable: String(row.factor),
          stored: row.factor,
          field: row.field,
          // The bars keep their size: the key did not reach the web view's own page zoom.
          toolbarHeight: start.toolbarHeight,
        });
        if (row.dialog) {
          assert.deepEqual(await session.execute(ANSWER), { answer: 'pending', open: true });
          await press(session, ESCAPE);
          assert.deepEqual(await session.execute(ANSWER), { answer: false, open: false });
        }
      });
    }
  } finally {
    await program.close();
  }
});

// ---- PDF export

// Under WebDriver automation WebKit ignores window.print(), and the print dialog it would open is
// the desktop's own window, out of WebDriver's reach; so the page's print is replaced by a
// recorder, which notes what the dialog would have been offered at the moment it is called.
// The shell's print dialog replaced by a record of what the page asked it for, and of the page then.
const RECORD_PRINTS = `
  window.__prints = [];
  window.printPdf = async (name, folder) => window.__prints.push({
    name,
    folder,
    title: document.title,
    status: document.getElementById('status-info').textContent,
    editing: Boolean(activeTab() && activeTab().editing),
    body: document.getElementById('viewer').textContent,
  });`;

async function exportViaSaveMenu(session) {
  await session.click(await session.findElement('#btn-save-menu'));
  const index = await waitFor(() => session.execute(`
    const rows = [...document.querySelectorAll('#ctxmenu > *')];
    const at = rows.findIndex((row) => row.textContent === 'PDF として書き出す');
    return at >= 0 && at + 1;`), { what: 'the save menu' });
  await session.click(await session.findElement(`#ctxmenu > :nth-child(${index})`));
  return waitFor(async () => {
    const prints = await session.execute('return window.__prints');
    return prints.length > 0 && prints;
  }, { timeout: 5000, what: 'the export to call print' });
}

const DOCUMENT = '# 月次報告\n\n本文です。\n';

test('PDF export offers the file name without its extension as the title, and prints what was edited', { skip }, async (t) => {
  let file;
  const program = await openProgram({ setup: (testEnv) => [file = testEnv.writeDoc('report.final.md', DOCUMENT)] });
  const { session } = program;
  try {
    await waitFor(() => session.execute("return Boolean(document.querySelector('#viewer h1'))"), { what: 'the document rendered' });
    const rows = [
      { name: 'a document being read', edit: null, body: '本文です。' },
      { name: 'a document being edited leaves editing and prints the edited text', edit: '\n追記した行', body: '追記した行' },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        if (row.edit) {
          await session.click(await session.findElement('#btn-toggle'));
          const editor = await session.findElement('#editor');
          await waitFor(() => session.execute("return !document.getElementById('editor').classList.contains('hidden')"), { what: 'the editor' });
          await session.execute("const e = document.getElementById('editor'); e.setSelectionRange(e.value.length, e.value.length)");
          await session.sendKeys(editor, row.edit);
        }
        const titleBefore = await session.execute('return document.title');
        await session.execute(RECORD_PRINTS);
        const prints = await exportViaSaveMenu(session);
        assert.equal(prints.length, 1);
        const [print] = prints;
        assert.deepEqual({ name: print.name, folder: print.folder, title: print.title, status: print.status, editing: print.editing },
          { name: 'report.final', folder: path.dirname(file), title: 'report.final', status: '印刷ダイアログで「PDF として保存」を選択してください', editing: false });
        assert.ok(print.body.includes('月次報告') && print.body.includes(row.body), print.body);
        assert.equal(await session.execute('return document.title'), titleBefore);
      });
    }
    // Exporting never saves: the edit stays in the tab, the file keeps its bytes.
    assert.equal(fs.readFileSync(file, 'utf8'), DOCUMENT);
  } finally {
    await program.close();
  }
});

'use strict';
// Real key presses and clicks through the X server (xdotool's XTEST input), as a user's hands
// give them: the engine sees exactly what it sees from a keyboard and a mouse, keys such as
// Shift+Tab included, which WebDriver's synthetic keys spell differently.

const { execFile } = require('node:child_process');
const { waitFor, sleep } = require('./wait');

function xdotool(env, args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env, encoding: 'utf8' }, (error, stdout, stderr) => {
      if (error) reject(new Error(`xdotool ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

// "--version", not the "version" command: that one opens the display, and the harness makes its own
// display only later, so every test asking here was skipped whenever DISPLAY was unset.
const missingXdotool = () => {
  const probe = require('node:child_process').spawnSync('xdotool', ['--version'], { encoding: 'utf8' });
  return probe.status === 0 ? false : 'xdotool is not installed';
};

// The program's window: the largest visible window of its class (GTK adds a tiny leader window).
async function programWindow(env) {
  return waitFor(async () => {
    const ids = (await xdotool(env, ['search', '--onlyvisible', '--class', 'tovra2']).catch(() => '')).split(/\s+/).filter(Boolean);
    let best = null;
    for (const id of ids) {
      const shape = await xdotool(env, ['getwindowgeometry', '--shell', id]).catch(() => '');
      const w = Number(/WIDTH=(\d+)/.exec(shape)?.[1] || 0);
      const h = Number(/HEIGHT=(\d+)/.exec(shape)?.[1] || 0);
      const x = Number(/X=(-?\d+)/.exec(shape)?.[1] || 0);
      const y = Number(/Y=(-?\d+)/.exec(shape)?.[1] || 0);
      if (w * h > 400 && (!best || w * h > best.w * best.h)) best = { id, x, y, w, h };
    }
    return best;
  }, { timeout: 10000, what: 'the program window on the X display' });
}

// The program's other visible windows (the desktop's tips of its title attributes among them), as
// screen rectangles; `mainId` is the program window's.
async function tipWindows(env, mainId) {
  const ids = (await xdotool(env, ['search', '--onlyvisible', '--class', 'tovra2']).catch(() => '')).split(/\s+/).filter(Boolean);
  const out = [];
  for (const id of ids) {
    if (id === String(mainId)) continue;
    const shape = await xdotool(env, ['getwindowgeometry', '--shell', id]).catch(() => '');
    const [x, y, w, h] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number(new RegExp('(?:^|\\s)' + k + '=(-?\\d+)').exec(shape)?.[1] || 0));
    if (w > 1 && h > 1) out.push({ x, y, w, h });
  }
  return out;
}

// The hands for one program: `env` carries its DISPLAY.
async function realInput(env, session) {
  const win = await programWindow(env);
  const focus = () => xdotool(env, ['windowfocus', '--sync', win.id]).catch(() => xdotool(env, ['windowfocus', win.id]));
  await focus();
  return {
    window: win,
    // Key names as xdotool spells them: "ctrl+shift+Tab", "ctrl+z", "BackSpace".
    async key(...keys) {
      await xdotool(env, ['key', '--clearmodifiers', '--delay', '40', ...keys]);
      await sleep(150);
    },
    async type(text) {
      await xdotool(env, ['type', '--delay', '20', text]);
      await sleep(150);
    },
    // A click at a point of the page, in CSS pixels of the viewport (the web view fills the window).
    async clickAt(x, y, button = 1) {
      const current = await programWindow(env);
      await xdotool(env, ['mousemove', '--sync', String(Math.round(current.x + x)), String(Math.round(current.y + y))]);
      await xdotool(env, ['click', String(button)]);
      await sleep(150);
    },
    // The pointer to a point of the page, without a click.
    async move(x, y) {
      const current = await programWindow(env);
      await xdotool(env, ['mousemove', '--sync', String(Math.round(current.x + x)), String(Math.round(current.y + y))]);
      await sleep(150);
    },
    // The left button held from one point of the page to another, moving there in a few steps.
    async drag(from, to, steps = 5) {
      await this.move(from.x, from.y);
      await xdotool(env, ['mousedown', '1']);
      for (let i = 1; i <= steps; i++) {
        await this.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
      }
      await xdotool(env, ['mouseup', '1']);
      await sleep(150);
    },
    // A click on the middle of the element's box, or at a fraction of it: {fx, fy} from 0 to 1.
    async click(selector, { fx = 0.5, fy = 0.5 } = {}) {
      const box = await session.execute(`
        const el = document.querySelector(arguments[0]);
        if (!el) return null;
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = el.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };`, [selector]);
      if (!box) throw new Error(`nothing matches ${selector}`);
      await this.clickAt(box.x + box.w * fx, box.y + box.h * fy);
    },
    focus,
  };
}

module.exports = { realInput, missingXdotool, xdotool, tipWindows };

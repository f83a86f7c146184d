'use strict';
// The page is the program's own, served under its content security policy: script that arrives
// as markup (a rendered document, a pasted snippet) never runs.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { PAGE_URL, missingBinary, openProgram } = require('./lib/program');

const skip = missingBinary();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

test('the window opens the program page at its own address', { skip }, async () => {
  const { session } = program;
  assert.equal(await session.url(), PAGE_URL);
  assert.equal(await session.title(), 'Tovra2');
  assert.equal(await session.execute('return typeof window.tovraShell.invoke'), 'function');
});

// Each row injects markup that would set window.__x if script in it ran, and waits until it would
// have run. `blocked` names the directive the policy reports in this document; a script put in by
// innerHTML is inert in any page, so nothing is reported for it, but rendered documents arrive that
// way and it must stay inert here too; the frame reports in its own document.
const injections = [
  { name: 'a script element put in by innerHTML', blocked: null,
    inject: "document.body.insertAdjacentHTML('beforeend', '<div>' + '<script>window.__x = 1</' + 'script></div>')" },
  { name: 'a created script element with inline text', blocked: 'script-src',
    inject: "const s = document.createElement('script'); s.textContent = 'window.__x = 2'; document.body.append(s)" },
  { name: 'an inline event handler in inserted markup', blocked: 'script-src',
    inject: `document.body.insertAdjacentHTML('beforeend', '<img id="bad-img" src="no-such-image.png" onerror="window.__x = 3">');
             const img = document.getElementById('bad-img');
             await new Promise((settle) => { img.addEventListener('error', settle); img.addEventListener('load', settle); });` },
  { name: 'a script from a data: address', blocked: 'script-src',
    inject: "const s = document.createElement('script'); s.src = 'data:text/javascript,window.__x=4'; document.body.append(s)" },
  { name: 'a frame whose srcdoc holds a script', blocked: null,
    inject: `const f = document.createElement('iframe');
             f.srcdoc = '<script>parent.__x = 5</' + 'script>';
             await new Promise((settle) => { f.addEventListener('load', settle); document.body.append(f); });` },
];

test('script arriving as markup does not run', { skip }, async (t) => {
  const { session } = program;
  for (const row of injections) {
    await t.test(row.name, async () => {
      const outcome = await session.executeAsync(
        `const done = arguments[0];
         delete window.__x;
         const violations = [];
         const record = (e) => violations.push(e.effectiveDirective || e.violatedDirective);
         document.addEventListener('securitypolicyviolation', record, true);
         (async () => { ${row.inject} })().then(() => setTimeout(() => {
           document.removeEventListener('securitypolicyviolation', record, true);
           done({ x: typeof window.__x, violations });
         }, 200), (err) => done({ x: 'injection failed: ' + err, violations }));`,
      );
      assert.equal(outcome.x, 'undefined', `script ran: ${JSON.stringify(outcome)}`);
      if (row.blocked) {
        assert.ok(outcome.violations.some((d) => d.startsWith(row.blocked)),
          `no ${row.blocked} violation reported: ${JSON.stringify(outcome.violations)}`);
      }
    });
  }
});

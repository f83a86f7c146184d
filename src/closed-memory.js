// TovraClosedMemory: what closed tabs held is given back soon after they close. Their texts,
// bodies and viewers are garbage once the tabs are gone, but the script engine collects its old
// objects only now and then, and a page that allocates little may open and close many tabs
// before it does; until then the web process keeps all of it. So once tabs have closed and the page has been quiet for a
// moment (no further close, no render under way), the page asks the shell for a full collection.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Long enough that closing many tabs one after another asks once, at the end.
  const QUIET_MS = 2000;

  let timer = 0;
  let rendering = 0;
  let closed = false; // tabs closed since the last request

  function ask() {
    timer = 0;
    closed = false;
    const shell = root.tovraShell && root.tovraShell.window;
    // A shell without the call (or without the means for it) leaves collecting to the engine.
    if (!shell || typeof shell.collectGarbage !== 'function') return;
    Promise.resolve(shell.collectGarbage()).catch(() => {});
  }

  function wait() {
    if (timer) root.clearTimeout(timer);
    timer = rendering > 0 || !closed ? 0 : root.setTimeout(ask, QUIET_MS);
  }

  function tabsClosed() {
    closed = true;
    wait();
  }

  // A collection holds the page for a moment: none is asked for while a body is being drawn.
  function renderBegins() {
    rendering += 1;
    wait();
  }

  function renderEnds() {
    rendering = Math.max(0, rendering - 1);
    wait();
  }

  const TovraClosedMemory = { QUIET_MS, tabsClosed, renderBegins, renderEnds };

  root.TovraClosedMemory = TovraClosedMemory;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraClosedMemory;
})(typeof window !== 'undefined' ? window : globalThis);

// TovraBodyCache: a tab's rendered Markdown body, kept while other tabs are shown, so that showing
// the tab again costs no render. The body is never copied: a copy of a long one holds as much
// memory again while it is on screen, and making it adds to the render's peak. The nodes on screen
// are the cache; they are taken out of the viewer when another body replaces them and put back
// when their tab is shown again. A shown body that changed in any way other than its highlighting,
// its diagrams or its pictures' loading is no longer what its text renders to, and is let go.
(function (root) {
  'use strict';

  // A tab's `renderCache` while its body is the one on screen.
  const ON_SCREEN = Object.freeze({ onScreen: true });

  // The body on screen that a tab keeps: { tab, container, watcher, spoilt, windowed }, where
  // `windowed` is the long body's own keeper of its parts (doc-body.js), kept along with them.
  let held = null;

  // Changes a kept body may carry: they are what drawing it later would have done anyway.
  // Highlighting rewrites a code block's contents in one go and marks the block; a find hit in
  // a code block is not part of its drawing.
  function drawnLater(record) {
    const target = record.target.nodeType === 1 ? record.target : record.target.parentElement;
    if (!target) return false;
    if (target.closest('.mermaid')) return true;
    if (target.matches('pre > code')) {
      return record.type === 'attributes' || !Array.from(record.addedNodes).some((node) => node.nodeName === 'MARK');
    }
    return record.type === 'attributes' && target.localName === 'img';
  }

  function note(entry, records) {
    if (!entry.spoilt && records.some((record) => !drawnLater(record))) entry.spoilt = true;
  }

  // `tab`'s body, drawn from `text`, is in `container` as its text renders to: it is kept from now
  // on, unless something changes it.
  function hold(tab, container, text) {
    putAway(() => false);
    const windowed = root.TovraDocBody ? root.TovraDocBody.of(container) : null;
    const entry = { tab, container, spoilt: false, watcher: null, windowed };
    entry.watcher = new MutationObserver((records) => note(entry, records));
    entry.watcher.observe(container, { childList: true, subtree: true, attributes: true, characterData: true });
    tab.renderCache = ON_SCREEN;
    tab.renderCacheFor = text;
    held = entry;
  }

  // Before another body goes into the container: the body on screen goes to its tab's cache,
  // if the tab is still open (`isOpen(tab)`), its text is still the one drawn and nothing changed
  // the body since; otherwise it is let go. Someone who set the tab's cache aside meanwhile
  // (a comment added, the file changed outside) has the last word.
  function putAway(isOpen) {
    const entry = held;
    if (!entry) return;
    held = null;
    note(entry, entry.watcher.takeRecords());
    entry.watcher.disconnect();
    const { tab, container } = entry;
    const letGo = tab.renderCache !== ON_SCREEN || entry.spoilt || tab.renderCacheFor !== tab.content || !isOpen(tab);
    if (entry.windowed) {
      if (letGo) entry.windowed.stop();
      else entry.windowed.suspend();
    }
    if (tab.renderCache !== ON_SCREEN) return;
    if (letGo) {
      tab.renderCache = null;
      tab.renderCacheFor = undefined;
      return;
    }
    const kept = container.ownerDocument.createDocumentFragment();
    while (container.firstChild) kept.appendChild(container.firstChild);
    kept.windowed = entry.windowed;
    tab.renderCache = kept;
  }

  // Runs `change`, a change of the body that drawing it would have made anyway (a long body's
  // parts coming in and going out), without it counting against the body kept.
  function quietly(change) {
    const entry = held;
    if (!entry) return change();
    note(entry, entry.watcher.takeRecords());
    try {
      return change();
    } finally {
      entry.watcher.takeRecords();
    }
  }

  // Whether `tab` has a kept body for its text as it stands.
  function has(tab) {
    return tab.renderCache instanceof root.DocumentFragment && tab.renderCacheFor === tab.content;
  }

  // Puts `tab`'s kept body into `container`; the caller holds it again once it is set up. Answers
  // the long body's keeper of its parts, when it has one, for the caller to take on again.
  function restore(tab, container) {
    const kept = tab.renderCache;
    tab.renderCache = null;
    container.replaceChildren(kept);
    return kept.windowed || null;
  }

  const TovraBodyCache = { hold, putAway, has, restore, quietly };
  root.TovraBodyCache = TovraBodyCache;
})(window);

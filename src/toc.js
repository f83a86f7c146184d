// TovraTOC: the table of contents over the rendered body, listing its headings h1 to h4. The list is
// rebuilt only while it is shown, so rendering a large document pays nothing for it otherwise.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const HEADINGS = 'h1, h2, h3, h4';

  function el(id) {
    return root.document.getElementById(id);
  }

  function isShown() {
    const panel = el('toc-panel');
    return Boolean(panel && !panel.classList.contains('hidden'));
  }

  function entry(level, text, go) {
    const item = root.document.createElement('div');
    item.className = 'toc-item toc-h' + level;
    item.textContent = text;
    item.title = text;
    item.addEventListener('click', go);
    return item;
  }

  function entryFor(heading) {
    return entry(heading.tagName.slice(1), heading.textContent, () => heading.scrollIntoView({ behavior: 'smooth', block: 'start' }));
  }

  // A long body holds only the parts near the view: its headings come from its text, and a jump
  // brings the heading's part in first. The jump is immediate, as the parts around the place
  // reached come in only once the view has stopped there.
  function windowedEntries(windowed) {
    return windowed.headings().filter((heading) => heading.level <= 4).map((heading) => entry(heading.level, heading.text, () => {
      const target = windowed.headingElement(heading);
      if (target) target.scrollIntoView({ block: 'start' });
    }));
  }

  function refresh() {
    if (!isShown()) return;
    const list = el('toc-list');
    const viewer = el('viewer');
    list.replaceChildren();
    const windowed = viewer && root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
    const entries = windowed ? windowedEntries(windowed) : null;
    const headings = entries || (viewer ? viewer.querySelectorAll(HEADINGS) : []);
    if (headings.length === 0) {
      const none = root.document.createElement('div');
      none.className = 'toc-empty';
      none.textContent = '見出しがありません';
      list.appendChild(none);
      return;
    }
    for (const heading of headings) list.appendChild(entries ? heading : entryFor(heading));
  }

  // No argument switches; true shows (and rebuilds); false hides.
  function toggle(force) {
    const show = force === undefined ? !isShown() : Boolean(force);
    el('toc-panel').classList.toggle('hidden', !show);
    const button = el('btn-toc');
    if (button) button.classList.toggle('active-toggle', show);
    if (show) refresh();
  }

  // Alt+T stays available while a dialog is open: the table only reads the body.
  function onKey(event) {
    if (!event.altKey) return;
    if (String(event.key || '').toLowerCase() !== 't') return;
    event.preventDefault();
    toggle();
  }

  function init() {
    const button = el('btn-toc');
    if (button) button.addEventListener('click', () => toggle());
    el('toc-close').addEventListener('click', () => toggle(false));
    root.addEventListener('keydown', onKey);
  }

  const TovraTOC = { init, toggle, refresh };

  root.TovraTOC = TovraTOC;
  if (typeof module === 'object' && module.exports) module.exports = TovraTOC;
})(typeof window !== 'undefined' ? window : globalThis);

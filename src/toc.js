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

  function entryFor(heading) {
    const doc = root.document;
    const item = doc.createElement('div');
    const text = heading.textContent;
    item.className = 'toc-item toc-' + heading.tagName.toLowerCase();
    item.textContent = text;
    item.title = text;
    item.addEventListener('click', () => heading.scrollIntoView({ behavior: 'smooth', block: 'start' }));
    return item;
  }

  function refresh() {
    if (!isShown()) return;
    const list = el('toc-list');
    const viewer = el('viewer');
    list.replaceChildren();
    const headings = viewer ? viewer.querySelectorAll(HEADINGS) : [];
    if (headings.length === 0) {
      const none = root.document.createElement('div');
      none.className = 'toc-empty';
      none.textContent = '見出しがありません';
      list.appendChild(none);
      return;
    }
    for (const heading of headings) list.appendChild(entryFor(heading));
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

// TovraCommentUI: the small pieces of comment display that the body, the comment panel and the
// change notes share: the number badges on highlighted passages and the header of a thread entry.
// Every field of a comment comes from the document's file and reaches the DOM only as text.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const ASSISTANTS = {
    claude: { name: 'Claude Code', initial: 'C' },
    codex: { name: 'Codex', initial: 'C' },
  };

  function asText(value) {
    return value == null ? '' : String(value);
  }

  // The badge carries no text: the style sheet draws the number from data-num, so badges never
  // enter a selection, a quote search or what is read aloud. It stands at the end of the passage:
  // a piece of a highlight that goes on after another one's end has none.
  function installBadges(rootEl, options) {
    if (!rootEl) return 0;
    const interactive = !(options && options.interactive === false);
    const doc = rootEl.ownerDocument;
    let added = 0;
    for (const mark of rootEl.querySelectorAll('mark.tovra-comment:not([data-part="more"])')) {
      if (Array.from(mark.children).some((child) => child.classList.contains('tovra-comment-badge'))) continue;
      const num = asText(mark.getAttribute('data-num'));
      const badge = doc.createElement(interactive ? 'button' : 'span');
      if (interactive) badge.type = 'button';
      badge.className = 'tovra-comment-badge';
      badge.setAttribute('data-cid', asText(mark.getAttribute('data-cid')));
      badge.setAttribute('data-num', num);
      const label = 'コメント ' + num + (interactive ? ' を開く' : '');
      badge.setAttribute('aria-label', label);
      badge.title = label;
      mark.appendChild(badge);
      added += 1;
    }
    return added;
  }

  function authorOf(entry) {
    const assistant = ASSISTANTS[entry.role];
    if (assistant) return { name: assistant.name, initial: assistant.initial, assistant: true };
    const names = root.TovraUserName;
    if (!names) return { name: 'あなた', initial: 'あ', assistant: false };
    return { name: names.get(), initial: names.initial(), assistant: false };
  }

  function element(doc, tag, className, text) {
    const el = doc.createElement(tag);
    el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // options: {number, stamp, state}; the document's own entry gives the role, model and source.
  function buildHeader(entry, options) {
    const e = entry && typeof entry === 'object' ? entry : {};
    const o = options || {};
    const doc = root.document;
    const author = authorOf(e);
    const header = element(doc, 'div', 'cc-thread-header');

    const avatar = element(doc, 'span', author.assistant ? 'cc-avatar assistant' : 'cc-avatar', author.initial);
    avatar.setAttribute('aria-hidden', 'true');
    header.appendChild(avatar);

    const person = element(doc, 'div', 'cc-person');
    const name = element(doc, 'div', 'cc-author', author.name);
    const model = asText(e.model);
    if (model) name.title = [model, asText(e.effort)].filter(Boolean).join(' / ');
    person.appendChild(name);
    const time = [asText(o.stamp), e.source === 'fix' ? '対応内容' : '', asText(e.edited) ? '編集済み' : '']
      .filter(Boolean).join(' · ');
    person.appendChild(element(doc, 'div', 'cc-time', time));
    header.appendChild(person);

    if (o.number != null && o.number !== '') header.appendChild(element(doc, 'span', 'cc-num', asText(o.number)));
    if (o.state === 'resolved') header.appendChild(element(doc, 'span', 'cc-state', '解決済み'));
    return header;
  }

  const TovraCommentUI = Object.freeze({ installBadges, buildHeader });

  root.TovraCommentUI = TovraCommentUI;
  if (typeof module === 'object' && module.exports) module.exports = TovraCommentUI;
})(typeof window !== 'undefined' ? window : globalThis);

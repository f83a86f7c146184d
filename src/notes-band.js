// TovraNotesBand: one change-notes band (under the main side or under the compare pane): looking
// the notes up for the shown file, drawing them with their comment cards, the band's menu, folding
// and the height the user chose. Comment writes go through TovraNotesComments.
(function (root) {
  'use strict';

  const call = (command, args) => root.tovraShell.invoke(command, args);

  const MIN_HEIGHT_PX = 48;
  const MAX_HOST_SHARE = 0.85;
  const NO_NUMBER = 1e9;

  const byId = (id) => root.document.getElementById(id);

  function el(tag, className, text) {
    const node = root.document.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }

  function fileSystem() {
    return {
      stat: (path) => call('stat_path', { path }),
      read: (path) => call('read_md', { path }),
    };
  }

  function commentsOf(text) {
    try {
      return root.TovraComments.parseDocument(text).comments.filter((c) => c && typeof c === 'object' && !Array.isArray(c));
    } catch (_) {
      return [];
    }
  }

  // prefix: "main-notes" or "pane-notes"; host: the element the band lies at the bottom of;
  // onLayout: called after every change of the band's height or visibility.
  function create(prefix, { host, onLayout = () => {} }) {
    const part = (suffix) => byId(prefix + suffix);
    const band = byId(prefix);
    const body = part('-body');
    const list = part('-cclist');
    const ccButton = part('-cc');
    const title = part('-title');
    const arrow = part('-arrow');
    const resizer = part('-resizer');

    let notes = null;
    let shownFor = null;
    let collapsed = false;
    let chosenHeight = null;
    let loads = 0;

    const ops = () => root.TovraNotesComments;

    function applyHeight() {
      const sized = chosenHeight != null && !collapsed;
      band.classList.toggle('user-sized', sized);
      band.style.height = sized ? chosenHeight + 'px' : '';
      band.classList.toggle('collapsed', collapsed);
      arrow.textContent = collapsed ? '▸' : '▾';
      onLayout();
    }

    function fixToolbar(ticked) {
      const bar = el('div', 'cp-toolbar');
      const button = el('button', null, ticked ? 'Claude Codeで対応 (' + ticked + '件)' : 'Claude Codeで対応');
      button.type = 'button';
      button.setAttribute('data-notes-fix', '1');
      button.disabled = ticked === 0;
      bar.append(button);
      return bar;
    }

    function drawList() {
      const comments = notes ? notes.comments : [];
      if (comments.length === 0) {
        list.replaceChildren(el('div', 'cp-empty', 'コメントはありません。ノートの文字を選択して右クリック →「コメントを追加」'));
        return;
      }
      const numbers = root.commentNumbersIn(body);
      const numberOf = (c) => (numbers.has(c.id) ? numbers.get(c.id) : NO_NUMBER);
      const cards = comments.slice().sort((a, b) => numberOf(a) - numberOf(b))
        .map((c) => root.buildCommentCard(c, numbers.has(c.id) ? numbers.get(c.id) : null, { path: notes.source }));
      // The fix run merges the tool's answers with the fixing module; without it ticks are kept only.
      if (ops().canFix()) cards.push(fixToolbar(comments.filter((c) => c.fix).length));
      list.replaceChildren(...cards);
    }

    function updateCcButton() {
      const comments = notes ? notes.comments : [];
      const open = comments.filter((c) => c.status !== 'resolved').length;
      ccButton.textContent = comments.length ? '💬 ' + open + '/' + comments.length : '💬';
      ccButton.classList.remove('hidden');
      ccButton.classList.toggle('on', !list.classList.contains('hidden'));
    }

    function showList(show) {
      list.classList.toggle('hidden', !show);
      ccButton.classList.toggle('on', show);
      if (show) drawList();
    }

    function clear() {
      notes = null;
      band.classList.add('hidden');
      body.replaceChildren();
      list.replaceChildren();
      list.classList.add('hidden');
      ccButton.classList.add('hidden');
      ccButton.classList.remove('on');
      onLayout();
    }

    function unchanged(found) {
      return notes && notes.source === found.source && notes.text === found.text && notes.fullText === found.fullText;
    }

    function draw(found) {
      if (!found || !String(found.text).trim()) {
        clear();
        return;
      }
      // Looked up again on every focus: the same notes keep their body, so the reader's place and
      // selection in it stay.
      if (!unchanged(found)) {
        root.TovraSplitRender.renderNotesMarkdown(found.text, body);
        notes = Object.assign({}, found, { comments: commentsOf(found.fullText) });
      }
      updateCcButton();
      if (!list.classList.contains('hidden')) drawList();
      title.textContent = '📝 変更点（' + root.TovraPaths.basename(found.source) + '）';
      title.title = found.source;
      band.classList.remove('hidden');
      applyHeight();
    }

    // Looks up the notes of `path` (none: the band hides); a later call makes this one void.
    async function load(path) {
      loads += 1;
      const mine = loads;
      shownFor = path || null;
      if (!path) {
        clear();
        return;
      }
      let found = null;
      try {
        found = await root.TovraChangeNotes.lookup(path, fileSystem());
      } catch (_) {
        found = null;
      }
      if (mine === loads) draw(found);
    }

    function hide() {
      loads += 1;
      shownFor = null;
      clear();
    }

    function reloadIfSource(path) {
      if (notes && notes.source === path) return load(shownFor);
      return Promise.resolve();
    }

    // ---- the card list

    function scrollToMark(cid) {
      const mark = Array.from(body.querySelectorAll('mark.tovra-comment')).find((m) => m.getAttribute('data-cid') === cid);
      if (!mark) return;
      mark.scrollIntoView({ behavior: 'smooth', block: 'center' });
      root.flashMark(mark);
    }

    function scrollToCard(cid) {
      const card = Array.from(list.querySelectorAll('.comment-card')).find((c) => c.getAttribute('data-cid') === cid);
      if (card) card.scrollIntoView({ block: 'nearest' });
    }

    async function editReply(cid, index) {
      const comment = notes.comments.find((c) => c.id === cid);
      const reply = comment && Array.isArray(comment.replies) ? comment.replies[index] : null;
      if (!reply || reply.role === 'claude' || reply.role === 'codex') return;
      const answer = await root.promptModal({ title: '返信を編集', defaultValue: reply.body || '', okLabel: '保存' });
      if (answer == null || answer === String(reply.body || '')) return;
      const mine = notes;
      let next;
      try {
        next = root.TovraComments.updateReply(mine.fullText, cid, index, { body: String(answer), edited: root.nowStamp() });
      } catch (error) {
        root.setStatus(root.errorMessage(error));
        return;
      }
      await ops().save(mine, next, '返信を更新しました');
    }

    function onListClick(event) {
      const target = event.target;
      if (!notes || !target || typeof target.closest !== 'function') return;
      if (target.closest('[data-notes-fix]')) {
        ops().runFix(notes);
        return;
      }
      const card = target.closest('.comment-card');
      if (!card || target.closest('.cc-fix')) return;
      const cid = card.getAttribute('data-cid');
      const actionEl = target.closest('[data-cc-action]');
      const action = actionEl && card.contains(actionEl) ? actionEl.getAttribute('data-cc-action') : '';
      const actions = {
        noop: () => {},
        continue: () => root.continueAskFromComment(notes.source, notes.comments.find((c) => c.id === cid), root.askTargets(notes.source)),
        reply: () => ops().reply(notes, cid),
        resolve: () => ops().toggleResolved(notes, cid),
        edit: () => ops().edit(notes, cid),
        delete: () => ops().remove(notes, cid),
        'edit-reply': () => {
          const item = target.closest('.cc-reply');
          return editReply(cid, item ? Number(item.getAttribute('data-reply-index')) : -1);
        },
      };
      const run = Object.prototype.hasOwnProperty.call(actions, action) ? actions[action] : () => scrollToMark(cid);
      Promise.resolve(run()).catch((error) => root.setStatus(root.errorMessage(error)));
    }

    function onListChange(event) {
      const box = event.target;
      if (!notes || !box || box.getAttribute('data-cc-fix') !== '1') return;
      const card = box.closest('.comment-card');
      if (card) ops().setFix(notes, card.getAttribute('data-cid'), box.checked);
    }

    function onBadgeClick(event) {
      const badge = event.target && event.target.closest ? event.target.closest('button.tovra-comment-badge') : null;
      if (!badge || !body.contains(badge)) return;
      event.preventDefault();
      event.stopPropagation();
      showList(true);
      scrollToCard(badge.getAttribute('data-cid'));
    }

    // ---- the body's menu

    function selectionInBody() {
      const sel = root.getSelection ? root.getSelection() : null;
      const quote = sel ? sel.toString() : '';
      if (!quote.trim() || !sel.anchorNode) return null;
      const anchor = sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement;
      return anchor && body.contains(anchor) ? { sel, quote } : null;
    }

    function askItem(label, quote) {
      const targets = root.askTargets(notes.source);
      return [{ label, onClick: () => root.TovraAsk.askAbout({ quote, targets }) }];
    }

    function menuItems() {
      const mine = notes;
      const selection = selectionInBody();
      const items = [];
      if (selection) {
        const { sel, quote } = selection;
        const quoted = root.selectionQuote(sel) || quote;
        const occurrence = root.TovraChangeNotes.occurrenceInFile(mine, quoted, root.occurrenceBeforeSelection(sel, quoted, body));
        items.push({
          label: 'コメントを追加',
          onClick: async () => {
            showList(true);
            await ops().add(mine, quoted, occurrence);
          },
        });
        items.push(...askItem('Claude Code に聞く', quote));
      } else {
        items.push(...askItem('Claude Code に聞く（このノート全体）', ''));
      }
      if (items.length) items.push({ separator: true });
      items.push(
        { label: 'コメント一覧の表示/非表示', onClick: () => showList(list.classList.contains('hidden')) },
        { label: 'ノートをタブで開く', onClick: () => root.loadFile(mine.source, { newTab: true }) },
        { separator: true },
        { label: '保存場所を表示', onClick: () => call('open_in_explorer', { path: mine.source }) },
        { label: 'パスをコピー', onClick: () => root.copyToClipboard(mine.source, 'パス') },
      );
      return items;
    }

    function onContextMenu(event) {
      if (!notes) return;
      event.preventDefault();
      event.stopPropagation();
      root.showContextMenu(menuItems(), event.clientX, event.clientY);
    }

    // ---- folding and height

    function bindResizer() {
      resizer.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        root.document.body.classList.add('split-resizing');
        root.trackMouseDrag('row-resize', (e) => {
          const bottom = band.getBoundingClientRect().bottom;
          const most = host.clientHeight * MAX_HOST_SHARE;
          chosenHeight = Math.round(Math.max(MIN_HEIGHT_PX, Math.min(most, bottom - e.clientY)));
          applyHeight();
        }, () => root.document.body.classList.remove('split-resizing'));
      });
      resizer.addEventListener('dblclick', () => {
        chosenHeight = null;
        applyHeight();
      });
    }

    function bind() {
      part('-head').addEventListener('click', (event) => {
        if (event.target.closest && event.target.closest('.notes-cc-btn')) return;
        collapsed = !collapsed;
        applyHeight();
      });
      ccButton.addEventListener('click', (event) => {
        event.stopPropagation();
        showList(list.classList.contains('hidden'));
      });
      list.addEventListener('click', onListClick);
      list.addEventListener('change', onListChange);
      body.addEventListener('click', onBadgeClick, true);
      body.addEventListener('contextmenu', onContextMenu);
      root.TovraSplitRender.bindLinks(body, () => (notes ? root.TovraPaths.parentDir(notes.source) : ''));
      bindResizer();
    }

    bind();
    return {
      load,
      hide,
      reloadIfSource,
      source: () => (notes ? notes.source : null),
      element: band,
    };
  }

  const TovraNotesBand = Object.freeze({ create });

  root.TovraNotesBand = TovraNotesBand;
})(window);

// TovraViewers: every file that is not rendered as Markdown. Pictures, video, music, PDF, HTML
// previews and other files get a wrapper in the media view, built once per tab and moved into the
// hidden dock on a tab switch (so that music goes on and a video keeps its place); code and CSV
// are drawn into the body. The compare pane builds its own wrappers with the same builders.
(function (root) {
  'use strict';

  const IMAGE_ZOOM_MIN = 0.05;
  const IMAGE_ZOOM_MAX = 8;
  const ZOOM_BUTTON_STEP = 1.25;
  const WHEEL_IN = 1.1;
  const WHEEL_OUT = 0.9;
  const PAN_THRESHOLD_PX = 4;
  const VIDEO_SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2];
  const CODE_HIGHLIGHT_MAX_CHARS = 200 * 1024;
  const CSV_SHOWN_ROWS = 3000;
  const CSV_MAX_COLUMNS = 120;
  const CSV_MIN_COLUMNS = 8;
  const CSV_CELL_BUDGET = 60000;
  // The iframes of these kinds would reload and lose their place if moved.
  const KEPT_KINDS = new Set(['pdf', 'html']);
  const FRAME_LINK_EVENT = 'tovra2://frame-link';
  const VIDEO_ERROR = 'この形式はアプリ内で再生できません(H.264/VP9/AV1等に対応)。既定のアプリでお試しください。';

  const views = new Map(); // tab uid -> {element, kind, tab}
  const grouped = new Intl.NumberFormat('ja-JP');
  const doc = () => root.document;
  const byId = (id) => doc().getElementById(id);

  // ---- small helpers

  function shell() {
    return root.tovraShell;
  }

  function call(command, args) {
    return shell().invoke(command, args);
  }

  function assetUrl(path) {
    return shell().convertFileSrc(path);
  }

  function baseName(path) {
    return root.TovraPaths.basename(path);
  }

  function toast(message, options) {
    root.TovraUI.toast(message, options);
  }

  function el(tag, className, text) {
    const node = doc().createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }

  function button(text, title, onClick) {
    const node = el('button', null, text);
    node.type = 'button';
    if (title) node.title = title;
    node.addEventListener('click', onClick);
    return node;
  }

  function checkbox(label, checked, onChange) {
    const wrap = el('label', 'media-check');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = checked;
    if (onChange) box.addEventListener('change', () => onChange(box.checked));
    wrap.append(box, label);
    return { wrap, box };
  }

  // The refusal of a program, script or desktop entry shows in the status line (the core's
  // openExternal); other failures of these two buttons are silent.
  function openWithDefaultApp(path) {
    return root.openExternal(path);
    return call('open_external', { path }).catch(() => {});
  }

  function sharedButtons(path) {
    return [
      button('既定のアプリで開く', null, () => openWithDefaultApp(path)),
      button('保存場所を表示', null, () => call('open_in_explorer', { path }).catch(() => {})),
    ];
  }

  function toolbar(...children) {
    const bar = el('div', 'media-toolbar');
    bar.append(...children);
    return bar;
  }

  function bgAudioOn() {
    const theme = root.TovraTheme;
    return !theme || theme.getSetting('bgAudio', true) !== false;
  }

  // ---- image viewer

  function clampZoom(zoom) {
    return Math.min(IMAGE_ZOOM_MAX, Math.max(IMAGE_ZOOM_MIN, zoom));
  }

  // The factor a fitted image is shown at: it fits the scroller and is never enlarged.
  function fittedFactor(boxWidth, boxHeight, naturalWidth, naturalHeight) {
    if (!naturalWidth || !naturalHeight) return 1;
    return Math.min(boxWidth / naturalWidth, boxHeight / naturalHeight, 1);
  }

  // Zoom 0 means fitted. The buttons step from the factor, or from 100 % when fitted; the wheel
  // from the factor the fitted image is really shown at, so the first turn does not jump.
  const imageZoom = Object.freeze({
    zoomIn: (zoom) => clampZoom((zoom || 1) * ZOOM_BUTTON_STEP),
    zoomOut: (zoom) => clampZoom((zoom || 1) / ZOOM_BUTTON_STEP),
    wheel: (zoom, fitted, deltaY) => clampZoom((zoom || fitted) * (deltaY < 0 ? WHEEL_IN : WHEEL_OUT)),
    fittedFactor,
  });

  function bindPanning(scroller, view) {
    let drag = null;
    const end = () => {
      if (!drag) return;
      scroller.classList.remove('panning');
      drag = null;
    };
    scroller.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.button !== 1) return;
      if (event.button === 1) event.preventDefault();
      view.moved = false;
      drag = { x: event.clientX, y: event.clientY, travel: 0 };
      try {
        scroller.setPointerCapture(event.pointerId);
      } catch (_) {
        // Without the capture the drag still ends on release over the scroller.
      }
      if (scroller.classList.contains('pannable')) scroller.classList.add('panning');
    });
    scroller.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      drag.x = event.clientX;
      drag.y = event.clientY;
      drag.travel += Math.abs(dx) + Math.abs(dy);
      if (drag.travel > PAN_THRESHOLD_PX) view.moved = true;
      scroller.scrollLeft -= dx;
      scroller.scrollTop -= dy;
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) scroller.addEventListener(type, end);
    // The middle button would start the engine's autoscroll instead.
    for (const type of ['mousedown', 'auxclick']) {
      scroller.addEventListener(type, (event) => {
        if (event.button === 1) event.preventDefault();
      });
    }
  }

  function buildImage(wrap, tab) {
    const info = el('span', 'media-info');
    const scroller = el('div', 'img-scroller');
    const image = el('img', 'img-view fit');
    image.draggable = false;
    image.alt = baseName(tab.path);
    scroller.append(image);
    const view = { zoom: 0, rotation: 0, moved: false };
    const handle = {
      getZoom: () => view.zoom,
      getRotation: () => view.rotation,
      setView(zoom, rotation) {
        view.zoom = zoom > 0 ? clampZoom(zoom) : 0;
        if (rotation != null) view.rotation = ((Math.round(rotation / 90) * 90) % 360 + 360) % 360;
        apply();
      },
      scroller,
      image,
      onZoom: null,
    };

    function apply() {
      const fitted = view.zoom === 0;
      image.classList.toggle('fit', fitted);
      image.style.width = fitted ? '' : image.naturalWidth * view.zoom + 'px';
      image.style.transform = view.rotation ? 'rotate(' + view.rotation + 'deg)' : '';
      if (image.naturalWidth) {
        info.textContent = image.naturalWidth + '×' + image.naturalHeight + ' · ' +
          (fitted ? 'フィット' : Math.round(view.zoom * 100) + '%');
      }
      root.requestAnimationFrame(() => {
        const wide = scroller.scrollWidth > scroller.clientWidth + 1;
        const tall = scroller.scrollHeight > scroller.clientHeight + 1;
        scroller.classList.toggle('pannable', wide || tall);
      });
      if (typeof handle.onZoom === 'function') handle.onZoom(view.zoom, view.rotation);
    }

    const setZoom = (zoom) => {
      view.zoom = zoom;
      apply();
    };
    image.addEventListener('load', apply);
    // The engine's broken-picture box, with the name in its corner, would say less than this.
    image.addEventListener('error', () => {
      const message = '画像を読み込めませんでした';
      info.textContent = message;
      image.hidden = true;
      if (!scroller.querySelector('.media-error')) scroller.append(el('div', 'media-error', message));
    });
    image.addEventListener('click', () => {
      if (view.moved) {
        view.moved = false;
        return;
      }
      setZoom(view.zoom === 0 ? 1 : 0);
    });
    scroller.addEventListener('wheel', (event) => {
      if (event.ctrlKey || !event.deltaY) return;
      event.preventDefault();
      const fitted = fittedFactor(scroller.clientWidth, scroller.clientHeight, image.naturalWidth, image.naturalHeight);
      setZoom(imageZoom.wheel(view.zoom, fitted, event.deltaY));
    }, { passive: false });
    bindPanning(scroller, view);

    wrap.append(toolbar(
      button('フィット', 'ウィンドウに合わせる', () => setZoom(0)),
      button('100%', '原寸表示', () => setZoom(1)),
      button('＋', '拡大', () => setZoom(imageZoom.zoomIn(view.zoom))),
      button('－', '縮小', () => setZoom(imageZoom.zoomOut(view.zoom))),
      button('⟳', '右に90°回転', () => {
        view.rotation = (view.rotation + 90) % 360;
        apply();
      }),
      info,
      ...sharedButtons(tab.path),
    ), scroller);
    wrap.tovraImageView = handle;
    image.src = assetUrl(tab.path);
  }

  // ---- video viewer

  async function togglePictureInPicture(video) {
    try {
      if (doc().pictureInPictureElement === video) await doc().exitPictureInPicture();
      else await video.requestPictureInPicture();
    } catch (_) {
      toast('この動画はPiPに対応していません', { type: 'warn' });
    }
  }

  function buildVideo(wrap, tab) {
    const video = el('video', 'video-view');
    video.controls = true;
    video.preload = 'metadata';
    const speed = el('select');
    speed.title = '再生速度';
    for (const rate of VIDEO_SPEEDS) {
      const option = el('option', null, rate + 'x');
      option.value = String(rate);
      option.selected = rate === 1;
      speed.append(option);
    }
    speed.addEventListener('change', () => { video.playbackRate = Number(speed.value); });
    const loop = checkbox(' ループ', false, (on) => { video.loop = on; });
    const pip = button('PiP', 'ピクチャインピクチャ', () => togglePictureInPicture(video));
    video.addEventListener('error', () => {
      if (wrap.querySelector('.media-error')) return;
      video.after(el('div', 'media-error', VIDEO_ERROR));
    });
    wrap.append(toolbar(speed, loop.wrap, pip, ...sharedButtons(tab.path)), video);
    video.src = assetUrl(tab.path);
  }

  // ---- audio player

  function audioFilesOf(entries) {
    const files = (Array.isArray(entries) ? entries : []).filter((entry) =>
      entry && !entry.is_dir && typeof entry.path === 'string' && root.TovraTypes.kindOf(entry.name || entry.path) === 'audio');
    const nameKey = (entry) => String(entry.name || baseName(entry.path)).toLowerCase();
    return files.sort((a, b) => nameKey(a).localeCompare(nameKey(b))).map((entry) => entry.path);
  }

  // Playback that the engine refuses (no gesture yet, a broken file) is not an error here.
  function startPlaying(media) {
    try {
      const started = media.play();
      if (started && typeof started.catch === 'function') started.catch(() => {});
    } catch (_) {
      // As above.
    }
  }

  function buildAudio(wrap, tab) {
    const card = el('div', 'audio-card');
    const title = el('div', 'audio-title');
    const audio = el('audio');
    audio.controls = true;
    const list = el('div', 'audio-playlist');
    const player = { playlist: [tab.path], index: 0 };
    const autoNext = checkbox(' 連続再生', true);

    function renderList() {
      const rows = player.playlist.map((path, i) => {
        const row = el('div', i === player.index ? 'audio-track now' : 'audio-track',
          (i === player.index ? '▶ ' : '') + baseName(path));
        row.title = path;
        row.addEventListener('dblclick', () => play(i));
        return row;
      });
      list.replaceChildren(...rows);
    }

    function select(i) {
      player.index = i;
      const path = player.playlist[i];
      audio.src = assetUrl(path);
      audio.dataset.path = path;
      title.textContent = baseName(path);
      renderList();
    }

    function play(i) {
      select(i);
      startPlaying(audio);
      if (typeof TovraViewers.onTrackChange === 'function') TovraViewers.onTrackChange(tab.uid, player.playlist[i]);
      updateAudioChip();
    }

    const step = (delta) => {
      const count = player.playlist.length;
      play((player.index + delta + count) % count);
    };
    audio.addEventListener('ended', () => {
      const more = player.index < player.playlist.length - 1;
      if (autoNext.box.checked && player.playlist.length > 1 && more) play(player.index + 1);
      else updateAudioChip();
    });
    for (const type of ['play', 'playing', 'pause']) audio.addEventListener(type, updateAudioChip);

    const controls = el('div', 'audio-controls');
    controls.append(button('⏮ 前の曲', null, () => step(-1)), button('次の曲 ⏭', null, () => step(1)), autoNext.wrap);
    card.append(el('div', 'audio-art', '🎵'), title, audio, controls, list);
    wrap.append(toolbar(...sharedButtons(tab.path)), card);
    select(0);

    const folder = root.TovraPaths.parentDir(tab.path);
    call('list_dir', { path: folder }).then((entries) => {
      const files = audioFilesOf(entries);
      if (files.length === 0) return;
      const key = root.TovraPaths.pathKey(player.playlist[player.index]);
      const at = files.findIndex((path) => root.TovraPaths.pathKey(path) === key);
      player.playlist = files;
      player.index = Math.max(at, 0);
      // The element keeps what it plays; only a file missing from the listing makes it start over.
      if (at < 0) select(0);
      else renderList();
    }, () => {});
  }

  // ---- PDF, HTML and other files

  function buildPdf(wrap, tab) {
    const frame = el('iframe', 'pdf-frame');
    frame.src = assetUrl(tab.path);
    wrap.append(toolbar(...sharedButtons(tab.path)), frame);
  }

  function scrollToFragment(id) {
    return root.scrollToAnchor(id);
    const target = doc().getElementById(id);
    if (target) target.scrollIntoView();
    return undefined;
  }

  // A local target of a preview's link: it must be a file the program shows, and it must exist.
  async function openLocalTarget(target, newWindow) {
    if (root.TovraTypes.kindOf(target.path) === 'other') throw new Error('このファイル形式はプレビューから開けません');
    let info = null;
    try {
      info = await call('stat_path', { path: target.path });
    } catch (_) {
      info = null;
    }
    if (!info || !info.exists || info.is_dir) throw new Error('リンク先のファイルが見つかりません');
    await root.loadFile(target.path, newWindow ? { newWindow: true } : { newTab: true });
    if (newWindow || !target.hash || target.hash === '#') return;
    if (root.TovraTypes.kindOf(target.path) === 'html') root.TovraHtmlPreview.jumpToPath(target.path, target.hash);
    else scrollToFragment(root.TovraLinks.safeDecodeURIComponent(target.hash.slice(1)));
  }

  function previewOptions(tab) {
    return {
      path: tab ? tab.path : null,
      content: tab ? tab.content : null,
      assetUrl,
      openExternal: (url) => call('open_url', { url }),
      openLocal: openLocalTarget,
      onError: (message) => toast(message),
    };
  }

  function buildHtml(wrap, tab) {
    const frame = el('iframe', 'html-frame');
    frame.setAttribute('sandbox', 'allow-same-origin');
    wrap.append(toolbar(
      el('span', 'media-info', 'プレビュー(スクリプト無効) · Ctrl+E でソース編集'),
      button('⟳ 再読込', null, () => root.TovraHtmlPreview.reload(frame)),
      ...sharedButtons(tab.path),
    ), frame);
    root.TovraHtmlPreview.mount(frame, previewOptions(tab));
  }

  function buildInfoCard(wrap, tab) {
    const card = el('div', 'file-card');
    const pathLine = el('div', 'file-path', tab.path);
    const copy = button('パスをコピー', null, () => {
      Promise.resolve(shell().clipboard.writeText(tab.path)).then(() => toast('パスをコピーしました'), () => {});
    });
    const actions = el('div', 'file-actions');
    actions.append(...sharedButtons(tab.path), copy);
    card.append(el('div', 'file-icon', root.TovraTypes.iconFor('other')), el('div', 'file-name', baseName(tab.path)),
      pathLine, actions);
    wrap.append(card);
    call('stat_path', { path: tab.path }).then((info) => {
      if (!info || !info.exists) return;
      const facts = root.TovraUI.fmtSize(info.size) + ' · ' + root.TovraUI.fmtDateTime(info.modified);
      pathLine.replaceChildren(doc().createTextNode(tab.path), el('br'), doc().createTextNode(facts));
    }, () => {});
  }

  const BUILDERS = { image: buildImage, video: buildVideo, audio: buildAudio, pdf: buildPdf, html: buildHtml };

  function build(tab) {
    const wrap = el('div', 'media-wrap media-' + tab.kind);
    wrap.dataset.uid = tab.uid;
    if (KEPT_KINDS.has(tab.kind)) wrap.dataset.keep = '1';
    (BUILDERS[tab.kind] || buildInfoCard)(wrap, tab);
    return wrap;
  }

  // Stops what the wrapper plays and lets go of its file before it is removed.
  function teardown(wrap) {
    for (const frame of wrap.querySelectorAll('iframe.html-frame')) root.TovraHtmlPreview.dispose(frame);
    for (const media of wrap.querySelectorAll('video, audio')) {
      media.pause();
      media.removeAttribute('src');
      media.load();
    }
    wrap.remove();
  }

  // ---- showing and docking

  function sweep(keep) {
    const view = byId('mediaview');
    const dock = byId('media-dock');
    for (const child of [...view.children]) {
      if (child === keep) continue;
      if (child.dataset.keep) {
        child.style.display = 'none';
        continue;
      }
      for (const video of child.querySelectorAll('video')) video.pause();
      if (!bgAudioOn()) for (const audio of child.querySelectorAll('audio')) audio.pause();
      dock.append(child);
    }
  }

  function show(tab) {
    let entry = views.get(tab.uid);
    if (!entry) {
      entry = { element: build(tab), kind: tab.kind, tab };
      views.set(tab.uid, entry);
    } else {
      entry.tab = tab;
      const frame = entry.element.querySelector('iframe.html-frame');
      if (frame) root.TovraHtmlPreview.update(frame, tab.content, tab.path);
    }
    const view = byId('mediaview');
    sweep(entry.element);
    if (entry.element.parentElement !== view) view.append(entry.element);
    entry.element.style.display = '';
    view.classList.remove('hidden');
    updateAudioChip();
  }

  function hide() {
    byId('mediaview').classList.add('hidden');
  }

  function dockCurrent() {
    hide();
    sweep(null);
    updateAudioChip();
  }

  function destroy(uid) {
    const entry = views.get(uid);
    if (!entry) return;
    views.delete(uid);
    teardown(entry.element);
    updateAudioChip();
  }

  function destroyStandalone(host) {
    if (!host) return;
    for (const wrap of [...host.querySelectorAll('.media-wrap')]) teardown(wrap);
    host.replaceChildren();
  }

  function buildStandalone(tab, host) {
    destroyStandalone(host);
    const wrap = build(tab);
    host.append(wrap);
    return wrap;
  }

  // ---- the audio chip

  function playingAudio() {
    for (const [uid, entry] of views) {
      if (entry.kind !== 'audio') continue;
      const audio = entry.element.querySelector('audio');
      if (audio && !audio.paused && !audio.ended) return { element: audio, uid };
    }
    return null;
  }

  function updateAudioChip() {
    const chip = byId('audio-chip');
    if (!chip) return;
    const playing = playingAudio();
    chip.classList.toggle('hidden', !playing);
    const title = chip.querySelector('.chip-title');
    if (playing && title) title.textContent = '♪ ' + baseName(playing.element.dataset.path || '');
  }

  function bindAudioChip() {
    const chip = byId('audio-chip');
    if (!chip) return;
    chip.querySelector('.chip-title').addEventListener('click', () => {
      const playing = playingAudio();
      if (playing && typeof TovraViewers.onRequestActivate === 'function') TovraViewers.onRequestActivate(playing.uid);
    });
    chip.querySelector('.chip-pause').addEventListener('click', () => {
      const playing = playingAudio();
      if (playing) playing.element.pause();
    });
  }

  // ---- code and CSV in the body

  // The code or CSV view drawn into each body: only its lines or rows near the view are in the
  // page, so find in page and going to a line ask the view, not the page.
  const windowed = new WeakMap();

  function replaceWindowed(body, view) {
    const old = windowed.get(body);
    if (old) old.destroy();
    if (view) windowed.set(body, view);
    else windowed.delete(body);
  }

  // The body's code or CSV view while it is the one shown there.
  function windowedView(body) {
    const view = body ? windowed.get(body) : null;
    return view && body.contains(view.element) ? view : null;
  }

  function renderCode(tab, body) {
    body.replaceChildren();
    if (tab.readonly) body.append(el('div', 'trunc-note', 'サイズが大きいため先頭のみ表示しています(編集不可)'));
    const view = root.TovraCodeView.create(tab, body, {
      language: root.TovraTypes.langFor(tab.path), highlightMax: CODE_HIGHLIGHT_MAX_CHARS,
    });
    replaceWindowed(body, view);
    view.mount();
  }

  // Rows of cells, at most maxRows. Inside quotes two quotes are one and a single one ends the
  // quoted part; outside, a quote starts one (also mid-cell), the delimiter ends a cell and LF, CR
  // or CRLF ends a row. A last row without its line break counts when it holds anything. A
  // byte-order mark (spreadsheets write one) is not part of the first cell.
  // The rows' list also says on which line (from 0, counting line feeds) each row starts: `lineOf`.
  function parseCsv(text, delimiter, maxRows) {
    const rows = [];
    const lineOf = [];
    const n = text.length;
    let row = [];
    let cell = '';
    let started = false;
    let line = 0;
    let rowLine = 0;
    let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
    const countFeeds = (part) => {
      for (let at = part.indexOf('\n'); at >= 0; at = part.indexOf('\n', at + 1)) line += 1;
    };
    while (i < n && rows.length < maxRows) {
      const c = text[i];
      if (c === '"') {
        started = true;
        i += 1;
        for (;;) {
          const quote = text.indexOf('"', i);
          if (quote < 0) {
            countFeeds(text.slice(i));
            cell += text.slice(i);
            i = n;
            break;
          }
          countFeeds(text.slice(i, quote));
          cell += text.slice(i, quote);
          if (text[quote + 1] === '"') {
            cell += '"';
            i = quote + 2;
          } else {
            i = quote + 1;
            break;
          }
        }
      } else if (c === delimiter) {
        row.push(cell);
        cell = '';
        started = true;
        i += 1;
      } else if (c === '\n' || c === '\r') {
        row.push(cell);
        rows.push(row);
        lineOf.push(rowLine);
        row = [];
        cell = '';
        started = false;
        const feed = c === '\n' || text[i + 1] === '\n';
        i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
        if (feed) line += 1;
        rowLine = line;
      } else {
        let end = i + 1;
        while (end < n) {
          const d = text[end];
          if (d === '"' || d === delimiter || d === '\n' || d === '\r') break;
          end += 1;
        }
        cell += text.slice(i, end);
        started = true;
        i = end;
      }
    }
    if (rows.length < maxRows && (started || row.length > 0)) {
      row.push(cell);
      rows.push(row);
      lineOf.push(rowLine);
    }
    Object.defineProperty(rows, 'lineOf', { value: lineOf });
    return rows;
  }

  // What of the parsed rows is shown: {rows, columns, widest, note}.
  function csvLayout(parsed) {
    const rows = Math.min(parsed.length, CSV_SHOWN_ROWS);
    let widest = 0;
    for (let r = 0; r < rows; r++) widest = Math.max(widest, parsed[r].length);
    const columns = Math.min(widest, CSV_MAX_COLUMNS, Math.max(CSV_MIN_COLUMNS, Math.floor(CSV_CELL_BUDGET / Math.max(rows, 1))));
    const cuts = [];
    if (parsed.length > CSV_SHOWN_ROWS) cuts.push(grouped.format(CSV_SHOWN_ROWS) + '行で省略');
    if (widest > columns) cuts.push(grouped.format(widest) + '列中' + grouped.format(columns) + '列を表示');
    const note = grouped.format(rows) + '行を表示' + (cuts.length ? '(' + cuts.join('・') + '・全体は編集モードで)' : '') +
      ' · Ctrl+E で編集';
    return { rows, columns, widest, note };
  }

  function renderCsv(tab, body) {
    const delimiter = /\.tsv$/i.test(tab.path || '') ? '\t' : ',';
    const parsed = parseCsv(tab.content || '', delimiter, CSV_SHOWN_ROWS + 1);
    const layout = csvLayout(parsed);
    const view = root.TovraCsvView.create(parsed, layout, body, {
      scrollerOf: root.TovraCodeView.scrollerOf, originIn: root.TovraCodeView.originIn,
    });
    replaceWindowed(body, view);
    view.mount(el('div', 'csv-note', layout.note));
    view.rowOfLine = (line) => rowOfLine(parsed, line);
  }

  // The row (from 0) that holds source line `line` (from 0), or -1 past the rows shown.
  function rowOfLine(parsed, line) {
    const starts = parsed.lineOf;
    const shown = Math.min(parsed.length, CSV_SHOWN_ROWS);
    if (!starts || shown === 0 || (parsed.length > shown && line >= starts[shown])) return -1;
    let low = 0;
    let high = shown - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (starts[mid] <= line) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  // Brings source line `line` (from 1) of the body's code or CSV into view with `above` lines or
  // rows over it; a line past the rows a table shows brings its last row. False when the body
  // shows neither.
  function revealLine(body, line, above = 0) {
    const view = windowedView(body);
    if (!view) return false;
    if (view.revealLine) {
      view.revealLine(line - 1, above);
      return true;
    }
    const row = view.rowOfLine(line - 1);
    view.scrollToRow(row < 0 ? view.rowCount() - 1 : row, above);
    view.draw();
    return true;
  }

  // ---- link clicks that the shell hands over (frames, the PDF viewer)

  function listenForFrameLinks() {
    const page = shell();
    if (!page || typeof page.listen !== 'function' || !root.TovraHtmlPreview) return;
    page.listen(FRAME_LINK_EVENT, (event) => {
      root.TovraHtmlPreview.followShellLink(event && event.payload, previewOptions(null));
    });
  }

  const TovraViewers = {
    show,
    hide,
    dockCurrent,
    destroy,
    buildStandalone,
    destroyStandalone,
    renderCode,
    renderCsv,
    windowedView,
    revealLine,
    bindAudioChip,
    updateAudioChip,
    playingAudio,
    onTrackChange: null,
    onRequestActivate: null,
    // Pure steps, published for the tests.
    parseCsv,
    csvLayout,
    imageZoom,
  };

  // Printing shows the whole file; the view goes back to the lines near it afterwards. The
  // program's own PDF export calls these around the shell's print dialog; the engine's print
  // events cover a print started any other way.
  function drawWholeForPrint() {
    const view = windowedView(byId('viewer'));
    if (view) view.drawAll();
  }

  function drawViewAfterPrint() {
    const view = windowedView(byId('viewer'));
    if (view) view.draw();
  }

  TovraViewers.drawWholeForPrint = drawWholeForPrint;
  TovraViewers.drawViewAfterPrint = drawViewAfterPrint;
  root.addEventListener('beforeprint', drawWholeForPrint);
  root.addEventListener('afterprint', drawViewAfterPrint);

  root.TovraViewers = TovraViewers;
  listenForFrameLinks();
})(window);

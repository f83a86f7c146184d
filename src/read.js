// TovraRead: reading the rendered body aloud, sentence by sentence, with the sentence and the word
// being spoken highlighted and kept in view. Speech goes through the host's native commands (the
// web view's own synthesis has no Japanese voice here); nothing leaves the machine.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const RATES = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3];
  const MAX_TEXT = 320;  // what one native call takes; a sentence never needs more
  const WORD_SCAN = 40;
  const WORD_STOPS = /[\s、。，．!?！？]/;
  const SCROLL_MARGIN = 48;
  const VOICE_PREFIX = 'ws:';
  const NO_TEXT = '読み上げできる本文がありません';

  const state = {
    plan: null,
    chunkOf: [],
    mode: 'idle', // idle, playing, paused
    current: 0,
    rate: 1,
    voice: '', // the chosen voice's id
    voices: [],
    generation: 0,
    prepared: false, // the voice was loaded ahead of the first sentence
  };

  function el(id) {
    return root.document.getElementById(id);
  }

  // ---- the native speech, behind the few operations the player uses

  const speech = {
    call(command, args) {
      const shell = root.tovraShell;
      if (!shell) return Promise.reject('読み上げ機能がありません');
      return shell.invoke(command, args);
    },
    voices() {
      return speech.call('speech_voices', {}).then((list) => (Array.isArray(list) ? list : []), () => []);
    },
    // onWord(index, length) for each word heard; resolves with {cancelled}.
    speak(text, voice, rate, onWord) {
      const shell = root.tovraShell;
      if (!shell) return Promise.reject('読み上げ機能がありません');
      const onEvent = new shell.Channel((m) => {
        if (m && m.event === 'word') onWord(m.index, m.length);
      });
      return shell.invoke('speech_speak', { text, voice, rate, onEvent });
    },
    pause: () => speech.call('speech_pause', {}).catch(() => false),
    resume: () => speech.call('speech_resume', {}).catch(() => false),
    cancel: () => speech.call('speech_cancel', {}).catch(() => false),
  };

  // ---- settings

  function setting(key, fallback) {
    const theme = root.TovraTheme;
    return theme && theme.getSetting ? theme.getSetting(key, fallback) : fallback;
  }

  function store(key, value) {
    const theme = root.TovraTheme;
    if (theme && theme.setSetting) theme.setSetting(key, value);
  }

  // ---- the plan

  function includesCode() {
    if (setting('readCodeBlocks', false) === true) return true;
    const tab = root.activeTab();
    return Boolean(tab && tab.kind && tab.kind !== 'md');
  }

  function ensurePlan() {
    if (state.plan) return state.plan;
    const viewer = el('viewer');
    if (!viewer || viewer.classList.contains('hidden')) {
      state.plan = { text: '', map: [], sentences: [], chunks: [] };
    } else {
      // A long body holds only the parts near the view: the whole of it comes in to be read, and
      // stays while the plan points into it.
      const windowed = root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
      if (windowed) windowed.holdAll();
      state.plan = root.TovraReadText.buildPlan(viewer, { includePre: includesCode(), chunkMax: 600 });
    }
    state.chunkOf = [];
    state.plan.chunks.forEach((c, ci) => {
      for (let i = c.from; i <= c.to; i++) state.chunkOf[i] = ci;
    });
    return state.plan;
  }

  // ---- highlights

  function highlights() {
    const css = root.CSS;
    return css && css.highlights && typeof root.Highlight === 'function' ? css.highlights : null;
  }

  function clearHighlights() {
    const h = highlights();
    if (h) {
      h.delete('tovra-read');
      h.delete('tovra-read-word');
    }
    for (const b of root.document.querySelectorAll('.reading-block')) b.classList.remove('reading-block');
  }

  function highlightSentence(sentence) {
    clearHighlights();
    const range = sentence.range();
    const h = highlights();
    if (range && h) h.set('tovra-read', new root.Highlight(range));
    else if (sentence.block && sentence.block.classList) sentence.block.classList.add('reading-block');
    return range;
  }

  // A word without a reported length runs to the next blank or mark, at most WORD_SCAN characters.
  function wordLength(text, index) {
    let end = index;
    while (end < text.length && end - index < WORD_SCAN && !WORD_STOPS.test(text[end])) end++;
    return Math.max(1, end - index);
  }

  function highlightWord(sentence, index, length) {
    const h = highlights();
    if (!h || !Number.isInteger(index) || index < 0 || index >= sentence.text.length) return;
    const size = Number.isInteger(length) && length > 0 ? length : wordLength(sentence.text, index);
    const start = sentence.start + index;
    const range = root.TovraReadText.rangeOf(state.plan.map, start, Math.min(start + size, sentence.end));
    if (range) h.set('tovra-read-word', new root.Highlight(range));
  }

  function scrollToSentence(range) {
    const body = el('viewer');
    if (!range || !body) return;
    const box = range.getBoundingClientRect();
    if (!box || (box.width === 0 && box.height === 0)) return;
    const frame = body.getBoundingClientRect();
    if (box.top >= frame.top + SCROLL_MARGIN && box.bottom <= frame.bottom - SCROLL_MARGIN) return;
    const target = body.scrollTop + (box.top - frame.top) - body.clientHeight * 0.35;
    const far = Math.abs(target - body.scrollTop) > body.clientHeight * 1.5;
    body.scrollTo({ top: target, behavior: far ? 'auto' : 'smooth' });
  }

  // ---- playing

  function voiceFor() {
    const offered = state.voices.find((v) => v.id === state.voice);
    if (offered) return offered.id;
    const japanese = state.voices.find((v) => String(v.lang || '').toLowerCase().startsWith('ja'));
    return japanese ? japanese.id : state.voices[0] ? state.voices[0].id : '';
  }

  // Never parts a surrogate pair when a sentence must be shortened.
  function sendable(text) {
    if (text.length <= MAX_TEXT) return text;
    const code = text.charCodeAt(MAX_TEXT - 1);
    return text.slice(0, code >= 0xd800 && code <= 0xdbff ? MAX_TEXT - 1 : MAX_TEXT);
  }

  function setMode(mode) {
    state.mode = mode;
    root.document.body.classList.toggle('reading', mode !== 'idle');
    updateBar();
  }

  function speakSentence(i) {
    const generation = state.generation;
    const sentence = state.plan.sentences[i];
    const rate = Math.min(10, Math.max(0.1, state.rate));
    speech.speak(sendable(sentence.text), voiceFor(), rate, (index, length) => {
      if (generation === state.generation) highlightWord(sentence, index, length);
    }).then((answer) => {
      if (generation !== state.generation || (answer && answer.cancelled)) return;
      advance(i + 1);
    }, (error) => {
      if (generation !== state.generation) return;
      stop();
      const reason = error ? String(error) : '不明なエラー';
      root.TovraUI.toast('読み上げに失敗しました: ' + reason, { type: 'warn' });
    });
  }

  function show(i) {
    state.current = i;
    scrollToSentence(highlightSentence(state.plan.sentences[i]));
    updateBar();
    speakSentence(i);
  }

  function startAt(i) {
    const plan = ensurePlan();
    if (plan.sentences.length === 0) return warnNoText();
    state.generation++;
    speech.cancel();
    setMode('playing');
    show(Math.max(0, Math.min(i, plan.sentences.length - 1)));
  }

  function advance(i) {
    if (i >= state.plan.sentences.length) {
      finish();
      return;
    }
    show(i);
  }

  function finish() {
    stop();
    root.TovraUI.toast('読み上げが終わりました');
  }

  function warnNoText() {
    root.TovraUI.toast(NO_TEXT, { type: 'warn' });
  }

  function pause() {
    if (state.mode !== 'playing') return;
    speech.pause();
    setMode('paused');
  }

  function resume() {
    if (state.mode !== 'paused') return;
    speech.resume();
    setMode('playing');
  }

  function sentenceAtSelection() {
    const selection = root.getSelection ? root.getSelection() : null;
    const viewer = el('viewer');
    if (!selection || selection.rangeCount === 0 || !viewer || !viewer.contains(selection.anchorNode)) return -1;
    const range = selection.getRangeAt(0);
    const reader = root.TovraReadText;
    return reader.sentenceAt(state.plan, reader.offsetOf(state.plan, range.startContainer, range.startOffset));
  }

  function play() {
    const plan = ensurePlan();
    if (plan.sentences.length === 0) return warnNoText();
    if (state.mode === 'paused') return resume();
    if (state.mode === 'playing') return pause();
    const under = sentenceAtSelection();
    startAt(under >= 0 ? under : state.current);
  }

  function step(delta) {
    const plan = ensurePlan();
    if (plan.chunks.length === 0) return;
    const chunk = Math.max(0, (state.chunkOf[state.current] || 0) + delta);
    if (chunk >= plan.chunks.length) {
      finish();
      return;
    }
    startAt(plan.chunks[chunk].from);
  }

  function stop() {
    state.generation++;
    speech.cancel();
    clearHighlights();
    state.current = 0;
    setMode('idle');
  }

  // ---- the bar

  function isShown() {
    const bar = el('readbar');
    return Boolean(bar && !bar.classList.contains('hidden'));
  }

  // The voice and the Japanese dictionary take seconds to load: while the user looks at the bar,
  // not after the first key, which would otherwise be heard that much later than every other.
  function prepareVoice() {
    if (state.prepared) return;
    state.prepared = true;
    speech.call('speech_prepare', { voice: state.voice || voiceFor() }).catch(() => {});
  }

  function toggle(force) {
    const bar = el('readbar');
    if (!bar) return;
    const showIt = typeof force === 'boolean' ? force : !isShown();
    if (showIt) {
      bar.classList.remove('hidden');
      ensurePlan();
      prepareVoice();
    } else {
      bar.classList.add('hidden');
      if (state.mode !== 'idle') stop();
    }
    const button = el('btn-read');
    if (button) button.classList.toggle('active-toggle', showIt);
    updateBar();
  }

  function updateBar() {
    if (!isShown()) return;
    const playing = state.mode === 'playing';
    const button = el('rd-play');
    button.textContent = playing ? '⏸' : '▶';
    button.title = playing ? '一時停止 (Ctrl+Shift+U)' : '再生 (Ctrl+Shift+U)';
    const chunks = state.plan ? state.plan.chunks.length : 0;
    let progress = '';
    if (chunks > 0) {
      progress = state.mode === 'idle' ? chunks + ' 段落' : (state.chunkOf[state.current] || 0) + 1 + ' / ' + chunks;
    }
    el('rd-progress').textContent = progress;
  }

  // ---- voices and speed

  function fillVoices(list) {
    state.voices = list;
    const select = el('rd-voice');
    if (!select) return;
    select.replaceChildren();
    const doc = root.document;
    if (list.length === 0) {
      const none = doc.createElement('option');
      none.value = VOICE_PREFIX;
      none.textContent = '(利用可能な内蔵音声なし)';
      select.appendChild(none);
      return;
    }
    const group = doc.createElement('optgroup');
    group.label = '内蔵(オフライン)';
    for (const v of list) {
      const option = doc.createElement('option');
      option.value = VOICE_PREFIX + v.id;
      option.textContent = v.name;
      group.appendChild(option);
    }
    select.appendChild(group);
    const stored = String(setting('readVoice', '') || '');
    const storedId = stored.startsWith(VOICE_PREFIX) ? stored.slice(VOICE_PREFIX.length) : null;
    state.voice = list.some((v) => v.id === storedId) ? storedId : voiceFor();
    select.value = VOICE_PREFIX + state.voice;
  }

  function fillRates() {
    const select = el('rd-rate');
    if (!select) return;
    select.replaceChildren();
    for (const r of RATES) {
      const option = root.document.createElement('option');
      option.value = String(r);
      option.textContent = r + 'x';
      select.appendChild(option);
    }
    const stored = Number(setting('readRate', 1));
    state.rate = Number.isFinite(stored) && stored > 0 ? stored : 1;
    select.value = String(state.rate);
  }

  function onVoiceChange() {
    const select = el('rd-voice');
    const wasPlaying = state.mode === 'playing';
    const at = state.current;
    stop();
    state.voice = select.value.startsWith(VOICE_PREFIX) ? select.value.slice(VOICE_PREFIX.length) : '';
    store('readVoice', select.value);
    if (wasPlaying) startAt(at);
  }

  function onRateChange() {
    const value = Number(el('rd-rate').value);
    state.rate = Number.isFinite(value) && value > 0 ? value : 1;
    store('readRate', state.rate);
    // A running utterance keeps its speed, so the sentence starts again at the new one.
    if (state.mode === 'playing') startAt(state.current);
  }

  // ---- keys and clicks

  function typingTarget(target) {
    const tag = target && target.tagName;
    return tag === 'TEXTAREA' || tag === 'INPUT' || tag === 'SELECT' || Boolean(target && target.isContentEditable);
  }

  function blocked() {
    return root.isUiBlocked();
  }

  function onKey(event) {
    if (blocked() || typingTarget(event.target) || typingTarget(root.document.activeElement)) return;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && event.shiftKey && (event.code === 'KeyU' || event.key === 'U' || event.key === 'u')) {
      event.preventDefault();
      if (!isShown()) toggle(true);
      play();
      return;
    }
    if (!isShown()) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      toggle(false);
    } else if (mod && !event.shiftKey && event.key === 'ArrowRight') {
      event.preventDefault();
      step(1);
    } else if (mod && !event.shiftKey && event.key === 'ArrowLeft') {
      event.preventDefault();
      step(-1);
    }
  }

  function onDoubleClick() {
    if (!isShown()) return;
    ensurePlan();
    const under = sentenceAtSelection();
    if (under >= 0) startAt(under);
  }

  function caretAt(x, y) {
    const doc = root.document;
    if (typeof doc.caretRangeFromPoint === 'function') {
      const r = doc.caretRangeFromPoint(x, y);
      return r ? { node: r.startContainer, offset: r.startOffset } : null;
    }
    if (typeof doc.caretPositionFromPoint === 'function') {
      const p = doc.caretPositionFromPoint(x, y);
      return p ? { node: p.offsetNode, offset: p.offset } : null;
    }
    return null;
  }

  // The body's context menu: at the selection, else at the clicked point, else from the start.
  function readFrom(at, withSelection) {
    const where = at || {};
    const useSelection = where.useSelection !== undefined ? where.useSelection : withSelection;
    toggle(true);
    const plan = ensurePlan();
    if (plan.sentences.length === 0) return warnNoText();
    let index = useSelection ? sentenceAtSelection() : -1;
    if (index < 0 && Number.isFinite(where.x) && Number.isFinite(where.y)) {
      const caret = caretAt(where.x, where.y);
      const reader = root.TovraReadText;
      if (caret) index = reader.sentenceAt(plan, reader.offsetOf(plan, caret.node, caret.offset));
    }
    startAt(index >= 0 ? index : 0);
  }

  function onContentRerendered() {
    state.plan = null;
    state.chunkOf = [];
    if (state.mode !== 'idle') stop();
    else clearHighlights();
  }

  function init() {
    fillRates();
    fillVoices([]);
    speech.voices().then(fillVoices);
    const on = (id, fn) => {
      const node = el(id);
      if (node) node.addEventListener('click', fn);
    };
    on('btn-read', () => toggle());
    on('rd-play', () => play());
    on('rd-prev', () => step(-1));
    on('rd-next', () => step(1));
    on('rd-close', () => toggle(false));
    const voice = el('rd-voice');
    if (voice) voice.addEventListener('change', onVoiceChange);
    const rate = el('rd-rate');
    if (rate) rate.addEventListener('change', onRateChange);
    const viewer = el('viewer');
    if (viewer) viewer.addEventListener('dblclick', onDoubleClick);
    root.addEventListener('keydown', onKey);
    // The host also ends a reloading page's speech; this only makes it end sooner.
    root.addEventListener('beforeunload', () => speech.cancel());
  }

  const TovraRead = {
    init, toggle, stop, readFrom, onContentRerendered,
    isActive: () => state.mode !== 'idle',
  };

  root.TovraRead = TovraRead;
  if (typeof module === 'object' && module.exports) module.exports = TovraRead;
})(typeof window !== 'undefined' ? window : globalThis);

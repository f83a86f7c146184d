'use strict';
// Opening and closing documents for a long while: does the web process level off? In the
// program's own web view, 35 real READMEs (from /usr/share/doc, unpacked when compressed; generated
// notes fill up when fewer are found) are opened one after another as new tabs, as the open dialog
// does, and then all closed again, as the tabs' close buttons do; 16 such rounds. After each round
// the page idles for a moment and the heap of the web processes (and of the host) is read: their
// anonymous memory's proportional set size, which the kernel's dropping of mapped file pages on a
// busy machine leaves alone (the whole set size is printed beside it). Target: from the fourth
// round on, the level stays within a few MiB (the rise from round 3 to the last is printed with
// its mean per round). Each round also prints what the page still holds: the elements of its
// document and how many of the tabs made so far the engine has not yet collected. Closed tabs that
// are only garbage wait for a full collection: the page asks for one two seconds after the last
// close, within the round's settling time (without the web processes' extension, the engine's own
// next one may be many rounds away); with FULL_GC=1 every collection is a full one (a setting of
// the script engine, for this run only), so a tab still counted then is one the page still reaches.
// WEBKIT_DISABLE_COMPOSITING_MODE=1 leaves the compositor's software GL memory (some 170 MiB under
// Xvfb, moving by about 10 MiB a round) out of the count.
//   node bench/tab-soak.js [rounds] [documents]
//   BUILD_DIR=build-mine node bench/tab-soak.js 30
//   FULL_GC=1 node bench/tab-soak.js 8
//   WEBKIT_DISABLE_COMPOSITING_MODE=1 FULL_GC=1 node bench/tab-soak.js 12

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { callInPage, runPageBench } = require('./lib/page-bench');
const { markerOf, measure } = require('./lib/process-memory');
const { sleep } = require('../tests/e2e/lib/wait');

const ROUNDS = Number(process.argv[2]) || 16;
const DOCUMENTS = Number(process.argv[3]) || 35;
const SETTLE_MS = 3000;
const IDLE_MS = 30000;
const DOC_ROOT = '/usr/share/doc';
// Read by the web process's script engine at its start; the program's environment is this one's.
if (process.env.FULL_GC === '1') process.env.JSC_useGenerationalGC = '0';

function realReadmes(count) {
  const found = [];
  let packages = [];
  try {
    packages = fs.readdirSync(DOC_ROOT).sort();
  } catch {
    return found;
  }
  for (const name of packages) {
    if (found.length >= count) break;
    let entries = [];
    try {
      entries = fs.readdirSync(path.join(DOC_ROOT, name)).filter((entry) => /^README/.test(entry)).sort();
    } catch {
      continue;
    }
    for (const entry of entries) {
      const file = path.join(DOC_ROOT, name, entry);
      try {
        if (!fs.statSync(file).isFile()) continue;
        const bytes = fs.readFileSync(file);
        const text = (entry.endsWith('.gz') ? zlib.gunzipSync(bytes) : bytes).toString('utf8');
        if (text.includes('\u0000') || text.trim().length === 0) continue;
        found.push({ name: `${name}-${entry.replace(/\.gz$/, '')}.md`, text });
        break;
      } catch {
        // unreadable or not gzip after all
      }
    }
  }
  return found;
}

function generated(i) {
  const lines = [`# ノート ${i}`, ''];
  for (let p = 0; p < 40; p++) lines.push(`段落 ${p}: *強調*と \`コード\` と [リンク](https://example.com/${i}/${p}) を含む本文です。`, '');
  return { name: `note-${i}.md`, text: lines.join('\n') };
}

// Counts the tabs the page makes from now on, and those of them the engine has collected.
function countTabs() {
  const made = { all: 0, collected: 0 };
  const registry = new FinalizationRegistry(() => { made.collected += 1; });
  const makeTabFirst = window.makeTab;
  window.makeTab = (...args) => {
    const tab = makeTabFirst(...args);
    made.all += 1;
    registry.register(tab, null);
    return tab;
  };
  window.tabSoakCounts = () => ({ elements: document.getElementsByTagName('*').length, uncollected: made.all - made.collected, made: made.all });
}

async function round(files) {
  for (const file of files) await loadFile(file, { newTab: true });
  while (state.tabs.length > 0) {
    const close = document.querySelector('#tabbar .tab.active .tab-close') || document.querySelector('#tabbar .tab .tab-close');
    if (!close) throw new Error('no close button on the bar');
    const before = state.tabs.length;
    close.click();
    // The close goes on after the click's handler returns; the bar answers once it is done.
    for (let wait = 0; state.tabs.length === before && wait < 500; wait++) await new Promise((r) => setTimeout(r, 2));
    if (state.tabs.length === before) throw new Error('a click on a close button closed nothing');
  }
  await new Promise((r) => setTimeout(r, 50));
  return document.querySelectorAll('#tabbar .tab').length;
}

const docs = realReadmes(DOCUMENTS);
const real = docs.length;
while (docs.length < DOCUMENTS) docs.push(generated(docs.length));

runPageBench('tab soak', async ({ session, testEnv }) => {
  const marker = markerOf(testEnv);
  const files = docs.map((doc) => testEnv.writeDoc(doc.name, doc.text));
  const bytes = docs.reduce((sum, doc) => sum + Buffer.byteLength(doc.text), 0);
  console.log(`${DOCUMENTS} documents (${real} real READMEs, ${(bytes / 1024).toFixed(0)} KiB), ${ROUNDS} rounds`);
  await callInPage(session, () => TovraSession.stop());
  await callInPage(session, countTabs);
  await sleep(SETTLE_MS);
  const start = measure(marker);
  const host = () => measure(marker, 'tovra2');
  const startHost = host();
  const line = (web, tovra) => `web heap ${web.anonMib.toFixed(1)} MiB (all ${web.mib.toFixed(1)}), host heap ${tovra.anonMib.toFixed(1)} MiB`;
  console.log(`before:   ${line(start, startHost)}; ${start.processes} web process(es)`);
  const levels = [];
  const hosts = [];
  for (let r = 1; r <= ROUNDS; r++) {
    const left = await callInPage(session, round, [files]);
    if (left !== 0) throw new Error(`round ${r}: ${left} tabs left on the bar`);
    await sleep(SETTLE_MS);
    const now = measure(marker);
    const tovra = host();
    const step = now.anonMib - (levels.length ? levels.at(-1) : start.anonMib);
    levels.push(now.anonMib);
    hosts.push(tovra.anonMib);
    const page = await callInPage(session, () => window.tabSoakCounts());
    console.log(`round ${String(r).padStart(2)}: ${line(now, tovra)}, web heap ${step >= 0 ? '+' : ''}${step.toFixed(1)}; `
      + `page: ${page.elements} elements, ${page.uncollected} of ${page.made} tabs not collected yet`);
  }
  await sleep(IDLE_MS);
  console.log(`after ${IDLE_MS / 1000} s idle: ${line(measure(marker), host())}`);
  if (ROUNDS >= 4) {
    const rise = levels.at(-1) - levels[2];
    const later = levels.slice(3);
    console.log(`rounds 3-${ROUNDS}: web heap rose ${rise.toFixed(1)} MiB (${(rise / (ROUNDS - 3)).toFixed(2)} MiB a round), `
      + `spread from round 4 on ${(Math.max(...later) - Math.min(...later)).toFixed(1)} MiB; host heap rose ${(hosts.at(-1) - hosts[2]).toFixed(1)} MiB`);
    console.log('target: from round 4 on the web heap stays within a few MiB (no steady rise per round)');
  }
});

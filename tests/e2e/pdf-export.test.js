'use strict';
// PDF export as the user meets it, the dialog answered by a real key press: the dialog offers the
// document's name without its last extension in the document's folder with printing to a file
// chosen, the status line's hint is there while the dialog is open, and the pages written have
// margins of 16 mm.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const zlib = require('node:zlib');
const { missingBinary, openProgram } = require('./lib/program');
const { missingXdotool, xdotool } = require('./lib/xinput');
const { waitFor } = require('./lib/wait');
const { openDocument } = require('./lib/page');

const skip = missingBinary() || missingXdotool();
const MM = 72 / 25.4;

// The page's clip rectangle in the first content stream: the printable area inside the margins.
function printableArea(pdf) {
  const text = pdf.toString('latin1');
  const box = /\/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\]/.exec(text);
  for (let at = text.indexOf('stream'); at !== -1; at = text.indexOf('stream', at + 6)) {
    const start = at + (text[at + 6] === '\r' ? 8 : 7);
    const end = text.indexOf('endstream', start);
    let content;
    try { content = zlib.inflateSync(pdf.subarray(start, end)).toString('latin1'); } catch { continue; }
    const clip = /([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+) re\s+W/.exec(content);
    if (clip) return { page: box.slice(3, 5).map(Number), clip: clip.slice(1, 5).map(Number) };
  }
  return null;
}

test('PDF export: the name and folder offered, printing to a file, the hint during the dialog, 16 mm margins', { skip }, async () => {
  const program = await openProgram();
  const { session, testEnv } = program;
  try {
    const file = testEnv.writeDoc('report.final.md', '# 報告\n\n本文の一行目です。\n');
    await openDocument(session, file);
    await session.execute('exportToPdf(); return true');
    const dialog = await waitFor(async () => {
      const ids = await xdotool(testEnv.env, ['search', '--onlyvisible', '--name', '^(Print|印刷)$']).catch(() => '');
      return ids.split(/\s+/).filter(Boolean)[0] || null;
    }, { what: 'the print dialog', timeout: 20000 });
    assert.equal(await session.execute("return document.getElementById('status-info').textContent"),
      '印刷ダイアログで「PDF として保存」を選択してください', 'the hint is shown while the dialog is open');
    await xdotool(testEnv.env, ['windowfocus', '--sync', dialog]).catch(() => {});
    // Print is the default button: it is enabled only with a printer chosen.
    await xdotool(testEnv.env, ['key', '--window', dialog, 'Return']);
    const pdfPath = testEnv.doc('report.final.pdf');
    const pdf = await waitFor(() => {
      const bytes = fs.existsSync(pdfPath) ? fs.readFileSync(pdfPath) : null;
      return bytes && bytes.toString('latin1').trimEnd().endsWith('%%EOF') ? bytes : null;
    }, { what: 'report.final.pdf beside the document', timeout: 20000 });
    assert.equal(fs.existsSync(`${testEnv.home}/Tovra2.pdf`), false);
    const area = printableArea(pdf);
    assert.ok(area, 'a clip rectangle in the page');
    const [left, top, width, height] = area.clip;
    const [pageWidth, pageHeight] = area.page;
    const margins = [left, top, pageWidth - left - width, pageHeight - top - height].map((v) => v / MM);
    for (const m of margins) assert.ok(Math.abs(m - 16) < 0.5, `margins ${margins.map((v) => v.toFixed(2)).join(', ')} mm`);
    await waitFor(() => session.execute("return document.title === 'Tovra2'"), { what: 'the title back' });
  } finally {
    await program.close();
  }
});

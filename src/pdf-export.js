// Printing the shown text document, so that the print dialog can save it as a PDF.
/* global TovraDocBody, TovraPaths, TovraViewers, activeTab, applyEditingUI, editorText, errorMessage, setStatus, showTabView, viewer */
/* exported exportToPdf */
'use strict';

const PDF_KINDS = new Set(['md', 'text', 'csv']);

// The name offered for the PDF, which the page also shows as its title while the dialog is open.
function pdfTitleFor(path) {
  const name = TovraPaths.basename(path || '');
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem || 'document';
}

async function exportToPdf() {
  const tab = activeTab();
  if (!tab) {
    setStatus('PDF化するファイルを開いてください');
    return;
  }
  if (!PDF_KINDS.has(tab.kind)) {
    setStatus('PDF書き出しはテキスト系(md/コード/CSV)のタブのみ対応です');
    return;
  }
  if (tab.editing) {
    tab.editing = false;
    tab.content = editorText(tab);
    applyEditingUI(false);
    await showTabView(tab);
    // The user may have switched tabs while the body rendered; that page is not this export's.
    if (activeTab() !== tab) return;
  }
  const previousTitle = document.title;
  const name = pdfTitleFor(tab.path);
  document.title = name;
  setStatus('印刷ダイアログで「PDF として保存」を選択してください');
  // The page keeps running while the shell's dialog is open, so the hint is drawn with it.
  // A long body, a code file or a table holds only what is near the view; the whole is printed.
  const windowed = TovraDocBody.of(viewer);
  if (windowed) windowed.holdAll();
  TovraViewers.drawWholeForPrint();
  try {
    await printPdf(name, TovraPaths.parentDir(tab.path || ''));
  } catch (error) {
    setStatus('PDF出力に失敗しました: ' + errorMessage(error));
  } finally {
    document.title = previousTitle;
    if (windowed) windowed.release();
    TovraViewers.drawViewAfterPrint();
  }
}

// The shell's print dialog names the file and its folder itself: the engine's own window.print()
// could only offer the title, which reaches the shell later than the print request.
function printPdf(name, folder) {
  const shellWindow = window.tovraShell && window.tovraShell.window;
  if (!shellWindow || typeof shellWindow.printPdf !== 'function') throw new Error('印刷ダイアログを利用できません');
  return shellWindow.printPdf(name, folder || null);
}

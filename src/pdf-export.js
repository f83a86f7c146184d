// Printing the shown text document, so that the print dialog can save it as a PDF.
/* global TovraDocBody, TovraPaths, activeTab, applyEditingUI, editorText, errorMessage, setStatus, showTabView, viewer */
/* exported exportToPdf */
'use strict';

const PDF_KINDS = new Set(['md', 'text', 'csv']);

// The print dialog offers the page title as the PDF's file name.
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
  let restored = false;
  const restoreTitle = () => {
    if (restored) return;
    restored = true;
    window.removeEventListener('afterprint', restoreTitle);
    document.title = previousTitle;
  };
  document.title = pdfTitleFor(tab.path);
  setStatus('印刷ダイアログで「PDF として保存」を選択してください');
  window.addEventListener('afterprint', restoreTitle);
  // A long body holds only the parts near the view; the whole document is printed.
  const windowed = TovraDocBody.of(viewer);
  if (windowed) windowed.holdAll();
  try {
    window.print();
  } catch (error) {
    restoreTitle();
    setStatus('PDF出力に失敗しました: ' + errorMessage(error));
    return;
  } finally {
    if (windowed) windowed.release();
  }
  // print() returns once the dialog has closed; afterprint restores it where the engine fires it earlier.
  restoreTitle();
}

/*
 * Holds the practice text and puts it into a folder of its own under the configuration folder.
 * product_sample finds the configuration folder, makes the subfolder and then creates the file,
 * stopping at the first step that fails with the message for that step.
 */
#include "commands/product_sample.h"

#include <filesystem>

#include "store/config_store.h"
#include "store/own_folder.h"

namespace tovra {

const std::string& sample_text() {
  // Built once, at the first call, so the returned reference stays good for later callers.
  static const std::string text =
      "# はじめてのTovra2\n"
      "\n"
      "これは操作練習用の架空資料です。\n"
      "\n"
      "## 1. 読む\n"
      "\n"
      "左のフォルダから資料を開けます。上の「目次」で読みたい節へ進めます。\n"
      "\n"
      "## 2. コメントを付ける\n"
      "\n"
      "この文章を選択し、右クリックからコメントを追加してみてください。\n"
      "\n"
      "## 3. 修正して確認する\n"
      "\n"
      "上の「編集」で文章を直し、「保存」を押します。「履歴」で保存前の内容と見比べられます。"
      "AIへの修正依頼は、ヘルプの「AI連携」で準備してから使えます。\n"
      "\n"
      "- [ ] コメントを1つ追加する\n"
      "- [ ] 文章を直して保存する\n"
      "- [ ] 履歴を開いて確認する\n";
  return text;
}

Result<std::string> product_sample() {
  auto config = config_dir();
  if (!config) return fail(kSampleNoFolder);
  Result<OwnFolder> folder = OwnFolder::make(*config, {"examples"});
  if (!folder) return fail(kSampleNoExamples);
  switch (folder->create_file(kSampleName, sample_text())) {
    case CreateOutcome::Created:
    // A file that is already there counts as success and gives the same path.
    case CreateOutcome::Existed:
      return folder->path_of(kSampleName).string();
    case CreateOutcome::CreateFailed:
      return fail(kSampleNotCreated);
    case CreateOutcome::WriteFailed:
      break;
  }
  return fail(kSampleNotWritten);
}

}  // namespace tovra

#pragma once
// The fixed texts with which the file operation commands refuse; each is followed by a path.
#include <string>

namespace tovra {

inline const std::string kNameTaken = "同じ名前が既に存在します: ";
inline const std::string kBadPath = "不正なパスです: ";
inline const std::string kSourceMissing = "元のパスが存在しません: ";
inline const std::string kPathMissing = "パスが存在しません: ";
inline const std::string kNoDestFolder = "コピー先フォルダがありません: ";
inline const std::string kIntoItself = "フォルダを自分自身またはその中へは移動できません: ";
inline const std::string kMoveCopyMissing = "移動のためのコピーに失敗しました: ";
inline const std::string kMoveDeleteFailed = "移動後の元削除に失敗: ";
inline const std::string kTrashFailed = "ごみ箱へ移動できませんでした: ";
// After a folder copy's failure, on a line of its own: where the part already copied is.
inline const std::string kPartialCopyLeft = "\n途中までのコピーが残っています: ";
// The detail after "path: " for pipes, devices and sockets, which are never opened or copied.
inline const std::string kSpecialFile = "名前付きパイプ・デバイス・ソケットは扱えません";

}  // namespace tovra

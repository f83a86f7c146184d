#pragma once
// The fixed failure texts of runs of the `claude` tool; each is followed by its detail.
namespace tovra {

inline constexpr const char* kLaunchFailedPrefix = "claude を起動できませんでした(インストール/PATHを確認): ";
inline constexpr const char* kRunFailedPrefix = "claude の実行に失敗しました: ";
inline constexpr const char* kToolFailedPrefix = "Claude がエラー終了しました: ";
// A one-shot run that ended with 0 but whose result says it failed; the detail is its "result".
inline constexpr const char* kToolReportedErrorPrefix = "Claude がエラーを返しました: ";
inline constexpr const char* kUnknownCause = "原因不明";
inline constexpr const char* kQuestionSendFailedPrefix = "質問の送信に失敗しました: ";
inline constexpr const char* kInstructionSendFailedPrefix = "指示の送信に失敗しました: ";
inline constexpr const char* kMissingFolderPrefix = "フォルダが存在しません: ";

}  // namespace tovra

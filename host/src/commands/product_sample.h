#pragma once
// The practice document of the help dialog: "はじめてのTovra2.md" in the configuration folder's
// "examples". It is written once; a copy the user has changed is never written over.
#include <string>

#include "base/result.h"

namespace tovra {

inline constexpr const char* kSampleName = "はじめてのTovra2.md";
inline constexpr const char* kSampleNoFolder = "練習用ファイルの保存先を確認できません。";
inline constexpr const char* kSampleNoExamples = "練習用ファイルの保存先を作れません。";
inline constexpr const char* kSampleNotCreated = "練習用ファイルを作れません。";
inline constexpr const char* kSampleNotWritten = "練習用ファイルを保存できません。";

const std::string& sample_text();

// The document's full path, creating it whole when it is not there yet.
Result<std::string> product_sample();

}  // namespace tovra

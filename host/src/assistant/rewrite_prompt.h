#pragma once
// The system prompt that replaces the tool's own when it rewrites a passage: it must answer with a
// JSON array of candidates and nothing else.
namespace tovra {

inline constexpr const char* REWRITE_SYSTEM_PROMPT =
    R"prompt(あなたは日本語ビジネス文書の編集者です。与えられた文脈と指示に従い、案を指定された個数だけ出してください。出力は JSON 配列のみ。前置き・説明・コードフェンスは書かないこと。各要素は {"text": "本文", "note": "案の狙いを15字以内"} の形にすること。text には Markdown の本文だけを入れ、指示文や記号の説明を混ぜないこと。)prompt";

}  // namespace tovra

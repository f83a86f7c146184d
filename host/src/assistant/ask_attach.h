#pragma once
// Pictures pasted into the assistant's question, kept as files the tool can be told to read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/call.h"
#include "base/result.h"

namespace tovra {

inline constexpr std::uint64_t kAskAttachMaxBytes = 20u * 1024u * 1024u;

// The extension the page names in "x-ext": trimmed, without leading dots, ASCII lower-case; empty
// when the header is missing or holds anything but visible ASCII and tabs.
std::string attach_extension(const RawBody& body);

// "YYYYMMDD" of the UTC day the Unix milliseconds fall on.
std::string utc_day_folder_name(std::uint64_t unix_millis);

// Saves the bytes as a new "img-<12 hex>.<ext>" file in data_root/ask-attach/YYYYMMDD and answers
// its path. data_root is the local data folder, or the message why it is unknown.
Result<std::string> ask_attach_save(const std::optional<RawBody>& body,
                                    const Result<std::filesystem::path>& data_root,
                                    std::uint64_t now_unix_millis);

}  // namespace tovra

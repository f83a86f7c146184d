#pragma once
// Case mapping and other character-level helpers that the name sort and the search need on valid
// UTF-8 (file names and contents are made valid with utf8_lossy first, app/utf8.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

bool is_ascii(std::string_view bytes);
// The same answer as is_valid_utf8 (app/utf8.h), skipping runs of ASCII eight bytes at a time.
bool is_valid_utf8_quick(std::string_view bytes);
// The bytes unchanged when they are valid UTF-8, else lossily decoded; out is replaced and reused.
void assign_valid_utf8(std::string_view bytes, std::string& out);

// Full Unicode lower-case mapping in the root locale (no language-specific rules; final sigma by
// its context). out is replaced; it may come out longer than the input.
void unicode_lower_into(std::string_view utf8, std::string& out);
std::string unicode_lower(std::string_view utf8);
// A-Z to a-z only: the same as the full mapping when the text is ASCII, and much cheaper.
// out holds at least ascii.size() bytes.
void ascii_lower(std::string_view ascii, char* out);
void ascii_lower_into(std::string_view ascii, std::string& out);

// The byte length of the first max_chars code points (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view utf8, std::size_t max_chars);

}  // namespace tovra

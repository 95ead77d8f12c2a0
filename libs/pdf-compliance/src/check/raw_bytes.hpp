// Searches over the file's raw bytes, as the header, cross-reference,
// trailer and stream rules read them: the whole file as it was opened, held
// in memory and never copied, every window clamped to the file.
// Library-internal.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check::raw {

inline constexpr std::size_t npos = std::string_view::npos;

// The document's file bytes as text.
inline std::string_view file_of(const pdf_syntax::pdf::Pdf& pdf) { return pdf_syntax::as_text(pdf.data().bytes()); }

// The first `needle` at or after `from`. glibc's memmem is linear in the
// haystack for any needle, where a find that scans for the first byte and
// compares slows down on data full of that byte.
inline std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (from > hay.size() || needle.size() > hay.size() - from) return npos;
    if (needle.empty()) return from;
    const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
}

inline bool contains(std::string_view hay, std::string_view needle) { return find(hay, needle) != npos; }

// The last `needle` of `hay`: memrchr to each earlier place of its first
// byte, then a compare.
inline std::size_t rfind(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return hay.size();
    if (needle.size() > hay.size()) return npos;
    std::size_t limit = hay.size() - needle.size() + 1;
    while (limit > 0) {
        const void* at = ::memrchr(hay.data(), needle[0], limit);
        if (at == nullptr) return npos;
        const auto p = static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
        if (hay.compare(p, needle.size(), needle) == 0) return p;
        limit = p;
    }
    return npos;
}

// The `length` bytes from `at` on, fewer at the end of the file.
inline std::string_view window(std::string_view file, std::size_t at, std::size_t length) {
    if (at >= file.size()) return {};
    return file.substr(at, std::min(length, file.size() - at));
}

// The `length` bytes before `at`, fewer at the start of the file.
inline std::string_view before(std::string_view file, std::size_t at, std::size_t length) {
    at = std::min(at, file.size());
    const std::size_t start = at > length ? at - length : 0;
    return file.substr(start, at - start);
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_eol(char c) { return c == '\n' || c == '\r'; }

}  // namespace pdf_compliance::check::raw

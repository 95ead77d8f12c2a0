// What the byte-level content steps of the fix-up pass share: the byte
// classes, lookups of a content stream for reading and for change, and the
// end of an inline image's data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa_fixups::scan {

// NUL is no white space here: content that holds one is taken as written.
inline bool is_white(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

inline bool is_delimiter(std::uint8_t c) {
    return is_white(c) || c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}

inline bool starts_with(const Bytes& bytes, std::size_t at, std::string_view text) {
    return at + text.size() <= bytes.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

inline bool contains(const Bytes& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The stream stored under `id`, or null for anything else. The shared
// lookup: reading marks nothing as changed.
inline const Stream* stream_at(const Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    return found == document.objects.end() ? nullptr : found->second.if_stream();
}

inline Stream* stream_for_change(Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    return found == document.objects.end() ? nullptr : found->second.if_stream();
}

// Where the data of an inline image that starts at `from` ends: at the first
// white-space byte followed by "EI" and a delimiter or the end of the data
// (that white-space byte is not data). The end of the bytes when none.
inline std::size_t inline_data_end(const Bytes& bytes, std::size_t from) {
    for (std::size_t i = from; i + 2 < bytes.size(); ++i)
        if (is_white(bytes[i]) && bytes[i + 1] == 'E' && bytes[i + 2] == 'I' &&
            (i + 3 == bytes.size() || is_delimiter(bytes[i + 3])))
            return i;
    return bytes.size();
}

}  // namespace pdf_manip::pdfa_fixups::scan

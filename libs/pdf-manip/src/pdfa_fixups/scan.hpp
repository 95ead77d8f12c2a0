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

inline bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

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

// The ends of what content scanners copy whole, each from its first byte
// at `at`: a literal string (through its balancing ")", a backslash taking
// the next byte with it), a dictionary (through the ">>" that closes its
// "<<", strings and comments inside skipped), an array (through its
// balancing "]", strings and comments inside skipped), a hexadecimal string
// (through its ">"), a comment (up to its end of line) and a name (up to the
// next delimiter). Unclosed, each takes the rest.
inline std::size_t literal_end(const Bytes& b, std::size_t at) {
    int depth = 0;
    for (; at < b.size(); ++at) {
        if (b[at] == '\\') {
            ++at;
        } else if (b[at] == '(') {
            ++depth;
        } else if (b[at] == ')' && --depth == 0) {
            return at + 1;
        }
    }
    return b.size();
}

inline std::size_t comment_end(const Bytes& b, std::size_t at) {
    while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
    return at;
}

inline std::size_t hex_string_end(const Bytes& b, std::size_t at) {
    while (at < b.size() && b[at] != '>') ++at;
    return std::min(at + 1, b.size());
}

// A hexadecimal string's ">" is its own: in "<</A<41>>>" the dictionary
// closes at the last two, not at the string's ">" and the one after it,
// which would leave a stray ">" behind for a later step to drop.
inline std::size_t dictionary_end(const Bytes& b, std::size_t at) {
    int depth = 0;
    while (at < b.size()) {
        if (b[at] == '(') {
            at = literal_end(b, at);
        } else if (b[at] == '%') {
            at = comment_end(b, at);
        } else if (starts_with(b, at, "<<")) {
            ++depth;
            at += 2;
        } else if (starts_with(b, at, ">>")) {
            at += 2;
            if (--depth == 0) return at;
        } else if (b[at] == '<') {
            at = hex_string_end(b, at);
        } else {
            ++at;
        }
    }
    return b.size();
}

inline std::size_t array_end(const Bytes& b, std::size_t at) {
    int depth = 0;
    while (at < b.size()) {
        if (b[at] == '(') {
            at = literal_end(b, at);
            continue;
        }
        if (b[at] == '%') {
            at = comment_end(b, at);
            continue;
        }
        if (b[at] == '[') ++depth;
        if (b[at] == ']' && --depth == 0) return at + 1;
        ++at;
    }
    return b.size();
}

inline std::size_t name_end(const Bytes& b, std::size_t at) {
    ++at;
    while (at < b.size() && !is_delimiter(b[at])) ++at;
    return at;
}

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
// white-space byte followed by "EI", a delimiter or the end of the data, and
// then (after white space) something that can be content: a printable byte
// or the end. That white-space byte is not data. The end of the bytes when
// none. The content reader finds the end the same way, so that what a
// scanner copies as data is what the reader takes for data: an "EI"
// followed by binary bytes is inside the image.
inline std::size_t inline_data_end(const Bytes& bytes, std::size_t from) {
    for (std::size_t i = from; i + 2 < bytes.size(); ++i) {
        if (!is_white(bytes[i]) || bytes[i + 1] != 'E' || bytes[i + 2] != 'I') continue;
        if (i + 3 < bytes.size() && !is_delimiter(bytes[i + 3])) continue;
        std::size_t next = i + 3;
        while (next < bytes.size() && is_white(bytes[next])) ++next;
        if (next < bytes.size() && (bytes[next] < 0x21 || bytes[next] > 0x7E)) continue;
        return i;
    }
    return bytes.size();
}

// Whether the "ID" at `at` opens inline-image data, by the content reader's
// rule: the keyword ends there (the end of the bytes, white space, NUL or a
// delimiter follows). "ID" glued to a regular byte is no keyword, as the
// viewers read it too. Every scanner decides with this, so that what one
// copies as data is what the reader takes for data.
inline bool opens_image_data(const Bytes& bytes, std::size_t at) {
    if (!starts_with(bytes, at, "ID")) return false;
    if (at + 2 == bytes.size()) return true;
    const std::uint8_t next = bytes[at + 2];
    return next == 0 || is_delimiter(next);
}

// Where the data of the inline image whose "ID" stands at `id_at` begin:
// after one white-space byte other than NUL, else right after "ID".
inline std::size_t image_data_start(const Bytes& bytes, std::size_t id_at) {
    const std::size_t after = std::min(id_at + 2, bytes.size());
    return after < bytes.size() && is_white(bytes[after]) ? after + 1 : after;
}

// The end of the data of the inline image whose "ID" stands at `id_at`:
// after the length its dictionary gives, when that can be known and a
// delimited "EI" follows there, else by the white-space-EI-delimiter rule.
// Binary data of a known size may hold " EI " itself.
inline std::size_t image_data_end(const Bytes& bytes, std::size_t id_at) {
    const std::size_t data = image_data_start(bytes, id_at);
    const std::string_view before(reinterpret_cast<const char*>(bytes.data()), std::min(id_at, bytes.size()));
    if (const std::size_t bi = before.rfind("BI"); bi != std::string_view::npos) {
        const std::uint64_t length = inline_image_data_length(before.substr(bi));
        if (length > 0 && length <= bytes.size() - data) {
            std::size_t end = data + static_cast<std::size_t>(length);
            while (end < bytes.size() && is_white(bytes[end])) ++end;
            // "EI$" is no end: the reader goes on looking.
            if (starts_with(bytes, end, "EI") && (end + 2 == bytes.size() || is_delimiter(bytes[end + 2])))
                return data + static_cast<std::size_t>(length);
        }
    }
    return inline_data_end(bytes, data);
}

}  // namespace pdf_manip::pdfa_fixups::scan

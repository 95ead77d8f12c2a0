// Pieces the two copies of the XMP text functions share. Library-internal.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <string.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_compliance::xmp_scan {

// The first occurrence of `pattern` in `text` at or after `from`, or npos:
// std::string_view::find's answer, by memmem, which skips through the text
// instead of stopping at every occurrence of the pattern's first byte (a
// "<" every few bytes of a packet).
inline std::size_t find(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    if (from > text.size() || pattern.size() > text.size() - from) return std::string_view::npos;
    if (pattern.empty()) return from;
    const void* hit = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

// "<name>" and "</name>".
std::string open_tag(std::string_view name);
std::string close_tag(std::string_view name);

// The first rdf:li of a stretch: the text between the ">" of its start tag
// and the next "</rdf:li>", trimmed and entity-decoded.
std::optional<std::string> first_li_value(std::string_view stretch);

// Forward searches over one text whose starting points mostly grow, each
// answered from the last answer where it still holds. A search for a
// pattern from `from` that last found it at `found >= from` (or found none
// from an earlier start) needs no new scan, so a walk that asks again and
// again for a pattern that is not there, or far away, reads the text once
// instead of once per question.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}
    // The first occurrence of the pattern at or after `from`, or npos.
    std::size_t next(std::size_t from);

private:
    std::string_view text_;
    std::string_view pattern_;
    std::size_t searched_from_ = std::string_view::npos;
    std::size_t found_ = std::string_view::npos;
};

// The closing tags "</name>" of one text, looked up by element name: the
// first one at or after a position. Each name remembers its last answer as
// `ForwardFinder` does, so a packet of many opening tags whose closing tag
// never comes costs one scan per distinct name, not one per tag.
class ClosingTags {
public:
    explicit ClosingTags(std::string_view text) : text_(text) {}
    // `name` must stay valid while this object lives (a slice of the text).
    std::size_t next(std::string_view name, std::size_t from);

private:
    struct Answer {
        std::string tag;
        std::size_t searched_from = std::string_view::npos;
        std::size_t found = std::string_view::npos;
    };
    std::string_view text_;
    absl::flat_hash_map<std::string_view, Answer> answers_;
};

}  // namespace pdf_compliance::xmp_scan

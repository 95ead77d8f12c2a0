/*
 * Turns the cross-reference table's byte offsets into the stretches of file each object occupies,
 * with any stream data marked off. The overload taking a Pdf gathers the offsets and hands them to
 * the one over raw bytes, which sorts them and bounds each object by the next offset before
 * searching for its keywords.
 */
#include "check/object_spans.hpp"

#include <algorithm>
#include <variant>

#include "check/raw_bytes.hpp"

namespace pdf_compliance::check {

bool is_stream_keyword(std::string_view file, std::size_t at, std::size_t floor) {
    if (at > 0 && file[at - 1] == 'd') return false;
    std::size_t p = at;
    while (p > floor) {
        const char c = file[p - 1];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            --p;
            continue;
        }
        return c == '>';
    }
    // Everything back to the floor was white space, so no dictionary end stands before the keyword
    // inside this object.
    return false;
}

std::vector<ObjectSpan> object_spans(std::string_view file, std::vector<std::uint64_t> offsets) {
    // Order and uniqueness matter: each offset's successor serves as its limit, and a repeated
    // offset would give an empty object.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::vector<ObjectSpan> spans;
    spans.reserve(offsets.size());
    std::size_t floor = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] >= file.size()) break;
        const auto begin = static_cast<std::size_t>(offsets[i]);
        // An entry that points into the object before it names no object
        // of its own there.
        if (begin < floor) continue;
        const std::size_t limit =
            i + 1 < offsets.size() ? std::min<std::uint64_t>(offsets[i + 1], file.size()) : file.size();
        const std::string_view area = file.substr(0, limit);
        ObjectSpan span{begin, limit, 0, 0};
        // The stream keyword first: in a stream object it stands in the
        // first bytes, and the data after it is searched once, for its end.
        std::size_t keyword = raw::find(area, "stream", begin);
        // A rejected match, such as the word inside a string, moves the search on by the keyword's
        // 6 bytes.
        while (keyword != raw::npos && !is_stream_keyword(file, keyword, begin)) {
            keyword = raw::find(area, "stream", keyword + 6);
        }
        // An "endobj" ahead of the keyword closes the object first, so the later "stream" is not
        // its own and the span keeps no data.
        const std::size_t endobj = raw::find(file.substr(0, keyword == raw::npos ? limit : keyword), "endobj", begin);
        if (endobj != raw::npos) {
            span.end = endobj + 6;
        } else if (keyword != raw::npos) {
            std::size_t data = keyword + 6;
            // Passes CR, LF or the pair: with the keyword at 100 and CR LF after it, the data
            // begins at 108.
            if (data < limit && file[data] == '\r') ++data;
            if (data < limit && file[data] == '\n') ++data;
            span.data_begin = data;
            const std::size_t endstream = raw::find(area, "endstream", data);
            if (endstream == raw::npos) {
                // Unterminated data runs to the limit, where the span's end already stands.
                span.data_end = limit;
            } else {
                span.data_end = endstream;
                // Searching only after "endstream" keeps an "endobj" among the data bytes from
                // ending the object early.
                const std::size_t last = raw::find(area, "endobj", endstream + 9);
                if (last != raw::npos) span.end = last + 6;
            }
        }
        spans.push_back(span);
        floor = span.end;
    }
    return spans;
}

std::vector<ObjectSpan> object_spans(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<std::uint64_t> offsets;
    const auto& xref = pdf.xref();
    if (xref.is_empty()) return {};
    const auto walk = xref.objects();
    offsets.reserve(walk.entries().size());
    for (const auto& entry : walk.entries()) {
        const auto where = xref.entry(entry.id);
        if (!where) continue;
        if (const auto* normal = std::get_if<pdf_syntax::xref::EntryType::Normal>(&where->value)) {
            offsets.push_back(normal->offset);
        }
    }
    return object_spans(raw::file_of(pdf), std::move(offsets));
}

}  // namespace pdf_compliance::check

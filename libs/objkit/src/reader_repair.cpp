// The repair of a cross-reference table that cannot be located or parsed.
// The scan of the file is the read side's (one scan for both readers, so
// that they find the same objects and the same trailer); the choice among
// several headers of one number is this reader's: a header in the clear
// wins over one inside stream data, and a header must lead to an object
// this grammar reads.

#include <limits>
#include <string_view>
#include <vector>

#include "folivane_objkit/reader.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/parallel.hpp"
#include "pdf_syntax/repair.hpp"
#include "reader_common.hpp"

namespace folivane_objkit::reader {

using object::Dictionary;
using object::Object;
using object::ObjectId;
using xref::Xref;
using xref::XrefEntry;

namespace {

// White space without NUL.
constexpr bool is_space(std::uint8_t b) { return folivane_support::byte_class::is_white_space_without_nul(b); }

struct Range {
    std::size_t start;
    std::size_t end;
};

// The data ranges of streams: from a "stream" keyword that follows a
// dictionary and ends its line, to just after the next "endstream".
std::vector<Range> stream_ranges(std::string_view text) {
    std::vector<Range> ranges;
    if (text.size() < 6) return ranges;
    std::size_t from = 0;
    while (true) {
        const std::size_t p = text.find("stream", from);
        if (p == std::string_view::npos) break;
        from = p + 1;
        if (p >= 3 && text.substr(p - 3, 3) == "end") continue;
        if (p == 0) continue;
        const std::size_t after = p + 6;
        const bool line_end = (after < text.size() && text[after] == '\n') ||
                              (after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n');
        if (!line_end) continue;
        std::size_t q = p;
        while (q > 0 && is_space(static_cast<std::uint8_t>(text[q - 1]))) --q;
        if (q < 2 || text.substr(q - 2, 2) != ">>") continue;
        const std::size_t end = text.find("endstream", after);
        if (end == std::string_view::npos) break;
        ranges.push_back({p, end + 9});
        from = end + 9;
    }
    return ranges;
}

struct Found {
    ObjectId id;
    std::uint64_t position;
    bool in_stream_data;
};

// The headers the repair scan found (the scan both readers share), marked
// when they lie inside stream data.
std::vector<Found> candidates_of(const pdf_syntax::xref::RepairScan& scan, const std::vector<Range>& ranges) {
    std::vector<Found> found;
    found.reserve(scan.headers.size());
    std::size_t cursor = 0;  // first stream range that may still hold a header
    for (const auto& [id, position] : scan.headers) {
        // Numbers a cross-reference section cannot list are no candidates.
        if (id.obj_number < 0 || id.gen_number < 0 || id.gen_number >= 65536) continue;
        while (cursor < ranges.size() && ranges[cursor].end <= position) ++cursor;
        const bool inside = cursor < ranges.size() && ranges[cursor].start <= position && position < ranges[cursor].end;
        found.push_back({ObjectId{static_cast<std::uint32_t>(id.obj_number), static_cast<std::uint16_t>(id.gen_number)},
                         position, inside});
    }
    return found;
}

bool keys_of_root_only(const Dictionary& trailer) { return trailer.size() == 1 && trailer.has("Root"); }

}  // namespace

std::optional<Dictionary> Reader::last_trailer_keyword_dictionary() const {
    const std::string_view text = view(buffer);
    for (std::size_t p = text.rfind("trailer"); p != std::string_view::npos;
         p = p == 0 ? std::string_view::npos : text.rfind("trailer", p - 1)) {
        std::size_t at = p + 7;
        while (at < buffer.size() && is_space(buffer[at])) ++at;
        auto value = parser::direct_object(buffer.subspan(at));
        if (!value) continue;
        if (Dictionary* d = value->if_dict(); d && d->has("Root")) return std::move(*d);
    }
    return std::nullopt;
}

std::optional<Dictionary> Reader::repaired_trailer(const pdf_syntax::xref::TrailerData& found) const {
    if (const auto* root = std::get_if<pdf_syntax::object::ObjectIdentifier>(&found.value)) {
        if (root->obj_number < 0 || root->gen_number < 0 || root->gen_number >= 65536) return std::nullopt;
        Dictionary trailer;
        trailer.set("Root", ObjectId{static_cast<std::uint32_t>(root->obj_number),
                                     static_cast<std::uint16_t>(root->gen_number)});
        return trailer;
    }
    // The text is a view of this buffer: read it in place, where the
    // grammar sees what follows it.
    std::span<const std::uint8_t> text = std::get<pdf_syntax::SharedBytes>(found.value).bytes();
    const std::uint8_t* first = buffer.data();
    if (!text.empty() && text.data() >= first && text.data() < first + buffer.size()) {
        text = buffer.subspan(static_cast<std::size_t>(text.data() - first));
    }
    auto value = parser::direct_object_as_read(text);
    if (!value || !value->if_dict()) return std::nullopt;
    return std::move(*value->if_dict());
}

std::optional<std::pair<Xref, Dictionary>> Reader::rebuild_xref() {
    // The buffer outlives the scan: a borrowed view.
    const pdf_syntax::xref::RepairScan scan = pdf_syntax::xref::repair_scan(pdf_syntax::SharedBytes({}, buffer));
    if (scan.headers_capped) {
        folivane_support::log::warn(TARGET, "stopped rebuilding the cross-reference table at {} objects",
                                    pdf_syntax::xref::REPAIR_HEADER_LIMIT);
    }
    const std::vector<Found> found = candidates_of(scan, stream_ranges(view(buffer)));
    if (found.empty()) return std::nullopt;
    folivane_support::log::warn(TARGET, "cross-reference table unusable; rebuilt from {} objects", found.size());

    // Candidates by number, in file order.
    std::map<std::uint32_t, std::vector<Candidate>> candidates;
    for (const Found& f : found) {
        if (f.position > std::numeric_limits<std::uint32_t>::max()) continue;
        candidates[f.id.number].push_back(
            Candidate{static_cast<std::uint32_t>(f.position), f.id.generation, f.in_stream_data});
    }
    if (candidates.empty()) return std::nullopt;

    // Provisional table: the last header of each number. The validation
    // parses below resolve indirect lengths through it.
    Xref table(0, xref::XrefFormat::Table);
    for (const auto& [number, list] : candidates) {
        table.insert(number, XrefEntry::in_use(list.back().offset, list.back().generation));
    }
    document.reference_table = table;

    // Choice: the last header outside stream data that parses, else the last
    // one that parses at all. Numbers are independent, so they are checked
    // in parallel; the outcome is applied in number order.
    std::vector<std::pair<std::uint32_t, const std::vector<Candidate>*>> numbers;
    numbers.reserve(candidates.size());
    for (const auto& [number, list] : candidates) numbers.emplace_back(number, &list);
    std::vector<std::optional<Candidate>> winners(numbers.size());
    // Headers are first held to the strict grammar, so that text that merely
    // looks like a header (in a comment, say) never wins over an object; the
    // read side's reading only decides between headers none of which parses.
    auto validates = [&](const Candidate& c, parser::Reading reading = parser::Reading::Strict) {
        if (c.offset > buffer.size()) return false;
        parser::ResolvingIds resolving;
        return parser::_indirect_object(buffer.subspan(c.offset), c.offset, std::nullopt, this, resolving, reading)
            .has_value();
    };
    folivane_support::parallel::for_ranges(numbers.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto& list = *numbers[i].second;
            for (auto it = list.rbegin(); it != list.rend() && !winners[i]; ++it) {
                if (!it->in_stream_data && validates(*it)) winners[i] = *it;
            }
            for (auto it = list.rbegin(); it != list.rend() && !winners[i]; ++it) {
                if (validates(*it)) winners[i] = *it;
            }
            for (auto it = list.rbegin(); it != list.rend() && !winners[i]; ++it) {
                if (!it->in_stream_data && validates(*it, parser::Reading::AsRead)) winners[i] = *it;
            }
            // Last, a header the scan placed inside stream
            // data (a stream without /Length whose data
            // the scan ran on past the objects after it)
            // read as the read side reads it.
            for (auto it = list.rbegin(); it != list.rend() && !winners[i]; ++it) {
                if (it->in_stream_data && validates(*it, parser::Reading::AsRead)) winners[i] = *it;
            }
        }
    });
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t number = numbers[i].first;
        if (winners[i]) {
            table.insert(number, XrefEntry::in_use(winners[i]->offset, winners[i]->generation));
        } else {
            table.entries.erase(number);
        }
    }
    // Members of object streams, where the scan placed them: of two
    // streams holding one number the later in the file wins, as on the read
    // side; an object with a header of its own wins over both.
    for (const auto& [id, entry] : scan.map) {
        const auto* member = std::get_if<pdf_syntax::xref::EntryType::ObjStream>(&entry.value);
        if (member == nullptr || id.obj_number < 0 || member->index > std::numeric_limits<std::uint16_t>::max()) {
            continue;
        }
        const auto number = static_cast<std::uint32_t>(id.obj_number);
        if (table.get(number) != nullptr) continue;
        table.insert(number, XrefEntry::compressed(member->obj_stream, static_cast<std::uint16_t>(member->index)));
    }
    document.reference_table = table;

    // The trailer the scan chose: the last dictionary whose /Root leads to
    // a page tree (a trailer or a cross-reference stream's dictionary), else
    // one made from the last catalog. Neither: the objects may still hold
    // pages, for which the load makes a page tree and a catalog
    // (restore_page_tree).
    std::optional<Dictionary> trailer;
    if (scan.trailer) trailer = repaired_trailer(*scan.trailer);
    if (!trailer && scan.root) trailer = repaired_trailer(pdf_syntax::xref::TrailerData::root(*scan.root));
    // A trailer whose /Root leads nowhere still holds the document's /ID,
    // /Info and /Encrypt: the last one after a "trailer" keyword gives
    // them, around the catalog the scan found.
    if (!trailer || keys_of_root_only(*trailer)) {
        if (std::optional<Dictionary> kept = last_trailer_keyword_dictionary()) {
            if (trailer) kept->set("Root", *trailer->find("Root"));
            trailer = std::move(kept);
        }
    }
    if (!trailer) trailer = Dictionary{};
    return std::pair<Xref, Dictionary>{std::move(table), std::move(*trailer)};
}

}  // namespace folivane_objkit::reader

// The rebuild of a cross-reference table that cannot be located or parsed:
// a scan for object headers, one validated location per number, and a
// trailer found in the file or made from the catalog.
#include <tbb/parallel_for.h>

#include <limits>
#include <string_view>
#include <vector>

#include "folivane_objkit/reader.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::reader {

using object::Dictionary;
using object::Object;
using object::ObjectId;
using xref::Xref;
using xref::XrefEntry;

namespace {

constexpr std::string_view LOG_TARGET = "folivane_objkit::reader";
constexpr std::size_t MAX_CANDIDATES = 500'000;

std::string_view view(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// White space without NUL; a delimiter here is any byte that ends a token.
constexpr bool is_space(std::uint8_t b) { return folivane_support::byte_class::is_white_space_without_nul(b); }
constexpr bool is_delimiter(std::uint8_t b) { return folivane_support::byte_class::is_stop(b); }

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

std::vector<Found> scan_candidates(std::span<const std::uint8_t> buf, const std::vector<Range>& ranges) {
    std::vector<Found> found;
    const std::string_view text = view(buf);
    if (text.size() < 3) return found;
    std::size_t cursor = 0;  // first stream range that may still hold a header
    for (std::size_t q = text.find("obj"); q != std::string_view::npos; q = text.find("obj", q + 1)) {
        if (found.size() >= MAX_CANDIDATES) {
            folivane_support::log::warn(LOG_TARGET, "stopped rebuilding the cross-reference table at {} objects",
                                        MAX_CANDIDATES);
            break;
        }
        if (q + 3 < buf.size() && !is_delimiter(buf[q + 3])) continue;
        auto generation = read_number_backwards(buf, q);
        if (!generation) continue;
        auto number = read_number_backwards(buf, generation->second);
        if (!number) continue;
        const std::size_t s = number->second;
        if (s > 0 && !is_delimiter(buf[s - 1])) continue;
        while (cursor < ranges.size() && ranges[cursor].end <= s) ++cursor;
        const bool inside = cursor < ranges.size() && ranges[cursor].start <= s && s < ranges[cursor].end;
        if (generation->first >= 65536 || number->first > std::numeric_limits<std::uint32_t>::max()) continue;
        found.push_back(
            {ObjectId{static_cast<std::uint32_t>(number->first), static_cast<std::uint16_t>(generation->first)}, s,
             inside});
    }
    return found;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::size_t>> read_number_backwards(std::span<const std::uint8_t> buffer,
                                                                           std::size_t position) {
    if (position > buffer.size()) return std::nullopt;
    std::size_t p = position;
    while (p > 0 && is_space(buffer[p - 1])) --p;
    if (p == position) return std::nullopt;
    const std::size_t digits_end = p;
    while (p > 0 && buffer[p - 1] >= '0' && buffer[p - 1] <= '9') --p;
    const std::size_t count = digits_end - p;
    if (count == 0 || count > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t k = p; k < digits_end; ++k) value = value * 10 + (buffer[k] - '0');
    return std::pair<std::uint64_t, std::size_t>{value, p};
}

std::optional<std::pair<Xref, Dictionary>> Reader::rebuild_xref() {
    const std::string_view text = view(buffer);
    const std::vector<Range> ranges = stream_ranges(text);
    const std::vector<Found> found = scan_candidates(buffer, ranges);
    if (found.empty()) return std::nullopt;
    folivane_support::log::warn(LOG_TARGET, "cross-reference table unusable; rebuilt from {} objects", found.size());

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
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, numbers.size()),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i < r.end(); ++i) {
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
    document.reference_table = table;

    // Trailer, first way: a "trailer" keyword followed by a dictionary with /Root.
    std::optional<Dictionary> trailer;
    for (std::size_t p = text.rfind("trailer"); p != std::string_view::npos;
         p = p == 0 ? std::string_view::npos : text.rfind("trailer", p - 1)) {
        std::size_t at = p + 7;
        while (at < buffer.size() && is_space(buffer[at])) ++at;
        auto value = parser::direct_object(buffer.subspan(at));
        if (value) {
            if (Dictionary* d = value->if_dict(); d && d->has("Root")) {
                trailer = std::move(*d);
                break;
            }
        }
    }

    // Second way: the first object whose dictionary has /Root (a
    // cross-reference stream, say); third way: a trailer made from the
    // first catalog; else an empty trailer.
    if (!trailer) {
        std::optional<ObjectId> catalog;
        for (const auto& [number, entry] : table.entries) {
            if (entry.kind != XrefEntry::Kind::InUse || entry.offset() > buffer.size()) continue;
            parser::ResolvingIds resolving;
            auto parsed =
                parser::_indirect_object(buffer.subspan(entry.offset()), entry.offset(), std::nullopt, this, resolving);
            if (!parsed) continue;
            const Dictionary* dict = parsed->second.if_dict();
            if (!dict) {
                if (const object::Stream* s = parsed->second.if_stream()) dict = &s->dict;
            }
            if (!dict) continue;
            if (dict->has("Root")) {
                trailer = *dict;
                break;
            }
            if (!catalog && dict->has_type("Catalog")) catalog = ObjectId{number, entry.generation()};
        }
        if (!trailer && catalog) {
            trailer = Dictionary{};
            trailer->set("Root", *catalog);
        }
    }
    // Neither: the objects may still hold pages, for which the load makes a
    // page tree and a catalog (restore_page_tree). Nothing parsed: nothing.
    if (!trailer) {
        if (table.entries.empty()) return std::nullopt;
        trailer = Dictionary{};
    }
    return std::pair<Xref, Dictionary>{std::move(table), std::move(*trailer)};
}

}  // namespace folivane_objkit::reader

/*
 * Loads an in-memory PDF by reading the cross-reference chain from the last startxref, or by
 * searching the bytes for object headers and trailers when that chain gives no result. Either way
 * it ends with one table, and scan_load then parses the table's entries one after another into the
 * document. While an object is parsed, the parser can call back into Source to resolve references,
 * which may in turn open object streams. Offsets count from the %PDF- header, not from the first
 * byte of the file. Source's table is filled only after read_chain has returned.
 */
#include "folivane_objkit_testing/scan_loader.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "folivane_objkit/parser.hpp"

namespace folivane_objkit_testing {

namespace {

using folivane_objkit::Error;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_objkit::xref::Xref;
using folivane_objkit::xref::XrefEntry;
namespace parser = folivane_objkit::parser;

std::string_view view(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Holds a view, not a copy, so the bytes must outlive it. The mutex guards only cache_; the table
// has no lock and must be in place before objects are looked up through it.
class Source final : public parser::ObjectSource {
public:
    explicit Source(std::span<const std::uint8_t> buf) : buf_(buf) {}
    Xref table;

    std::expected<Object, Error> get_object(ObjectId id, parser::ResolvingIds& resolving) const override {
        // The set collects the ids met on the way to one object, and nothing here erases them. A
        // second visit with the same set is reported as a cycle, for instance object 5 whose
        // Length is 5 0 R.
        if (!resolving.insert(id).second) {
            return std::unexpected(folivane_objkit::error::ReferenceCycle{id.number, id.generation});
        }
        const XrefEntry* e = table.get(id.number);
        if (!e) return std::unexpected(folivane_objkit::error::MissingXrefEntry{});
        if (e->kind == XrefEntry::Kind::InUse) {
            // Must come before subspan, which is undefined for a start beyond the end of the
            // buffer.
            if (e->offset() >= buf_.size()) return std::unexpected(folivane_objkit::error::InvalidOffset{e->offset()});
            auto r = parser::_indirect_object(buf_.subspan(e->offset()), e->offset(), id, this, resolving);
            if (!r) return std::unexpected(r.error());
            return std::move(r->second);
        }
        // Objects inside an object stream have generation 0 by definition, so a reference such as
        // 7 1 R to a compressed entry ends as missing, like a free entry.
        if (e->kind == XrefEntry::Kind::Compressed && id.generation == 0) {
            auto members = object_stream(e->container(), resolving);
            if (!members) return std::unexpected(members.error());
            auto it = members->find(id.number);
            if (it == members->end()) return std::unexpected(folivane_objkit::error::MissingXrefEntry{});
            return it->second;
        }
        return std::unexpected(folivane_objkit::error::MissingXrefEntry{});
    }

    // The members of object stream `container`, parsed once.
    std::expected<std::map<std::uint32_t, Object>, Error> object_stream(std::uint32_t container,
                                                                        parser::ResolvingIds& resolving) const {
        {
            // The lock is dropped before the container is parsed. Resolving it can lead back into
            // this method for another container, and std::mutex may not be locked twice by one
            // thread.
            std::lock_guard lock(mutex_);
            auto it = cache_.find(container);
            if (it != cache_.end()) return it->second;
        }
        auto obj = get_object({container, 0}, resolving);
        if (!obj) return std::unexpected(obj.error());
        Stream* s = obj->if_stream();
        if (!s) return std::unexpected(folivane_objkit::error::object_type("Stream", obj->type_name()));
        fill_content(*s, 0, resolving);
        auto data = s->decode_filters_mode(std::nullopt, false);
        if (!data) return std::unexpected(data.error());
        const Object* n = s->dict.find("N");
        const Object* first = s->dict.find("First");
        std::map<std::uint32_t, Object> out;
        // The decoded data open with N pairs of object number and offset, and offsets count from
        // First. With First 8 and a header "7 0 8 5 ", object 7 starts at byte 8 and object 8 at
        // byte 13. Without usable N and First the result is an empty map, not an error.
        if (n && first && n->is_integer() && first->is_integer() && *first->if_integer() >= 0) {
            parser::Input rest(*data);
            std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
            // A header shorter than N promises ends the loop: complete pairs are kept and a
            // half-read one is dropped. A negative N reads nothing.
            for (std::int64_t i = 0; i < *n->if_integer(); ++i) {
                rest = parser::space(rest);
                auto num = parser::integer(rest);
                if (!num) break;
                rest = parser::space(num->second);
                auto off = parser::integer(rest);
                if (!off) break;
                rest = off->second;
                pairs.emplace_back(num->first, off->first);
            }
            const auto base = static_cast<std::uint64_t>(*first->if_integer());
            for (const auto& [num, off] : pairs) {
                if (num < 0 || off < 0 || base + static_cast<std::uint64_t>(off) >= data->size()) continue;
                auto v = parser::direct_object(parser::Input(*data).subspan(base + static_cast<std::uint64_t>(off)));
                // A member that fails to parse is left out, so callers see it as missing. emplace
                // keeps the first of two members with the same number.
                if (v) out.emplace(static_cast<std::uint32_t>(num), std::move(*v));
            }
        }
        std::lock_guard lock(mutex_);
        // Only successful results are stored; the error returns above leave the cache alone, so a
        // failing container is tried again on the next call.
        cache_.emplace(container, out);
        return out;
    }

    // A stream whose indirect length could not be resolved while it was
    // parsed: take its data now. `offset` makes its position absolute.
    void fill_content(Stream& s, std::uint64_t offset, parser::ResolvingIds& resolving) const {
        // Does nothing for a stream that has its data. The position is cleared before the length
        // is checked, so a failed attempt leaves the content empty and is not repeated.
        if (!s.start_position || !s.content.empty()) return;
        const std::uint64_t start = *s.start_position + offset;
        s.start_position.reset();
        const Object* len = s.dict.find("Length");
        std::optional<std::int64_t> n;
        if (len && len->is_integer()) n = *len->if_integer();
        if (len && len->is_reference()) {
            auto r = get_object(*len->if_reference(), resolving);
            if (r && r->is_integer()) n = *r->if_integer();
        }
        // Comparing with the space that remains avoids overflow in start + n, and testing start
        // first keeps the subtraction from wrapping. In a 100-byte buffer with start 90, a length
        // of 10 passes and 11 is refused.
        if (!n || *n < 0 || start > buf_.size() || static_cast<std::uint64_t>(*n) > buf_.size() - start) return;
        s.set_content(Bytes(buf_.begin() + static_cast<std::ptrdiff_t>(start),
                            buf_.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::uint64_t>(*n))));
    }

    std::span<const std::uint8_t> buf() const { return buf_; }

private:
    std::span<const std::uint8_t> buf_;
    mutable std::mutex mutex_;
    // Container number to member number to object. It is mutable, like the mutex, because
    // get_object is const in the interface; lookups hand out copies, so no reference escapes the
    // lock.
    mutable std::map<std::uint32_t, std::map<std::uint32_t, Object>> cache_;
};

// The cross-reference chain from startxref, newest entries first.
std::optional<std::pair<Xref, Dictionary>> read_chain(std::span<const std::uint8_t> buf, const Source& source) {
    const std::string_view text = view(buf);
    // Each incremental update appends its own startxref, so the last one leads to the newest
    // section. The 9 below is the length of that word.
    const std::size_t sx = text.rfind("startxref");
    if (sx == std::string_view::npos) return std::nullopt;
    auto num = parser::integer(parser::space(buf.subspan(sx + 9)));
    if (!num || num->first < 0 || static_cast<std::uint64_t>(num->first) >= buf.size()) return std::nullopt;
    std::optional<std::pair<Xref, Dictionary>> result;
    std::set<std::int64_t> visited;
    std::vector<std::int64_t> pending{num->first};
    while (!pending.empty()) {
        const std::int64_t at = pending.front();
        pending.erase(pending.begin());
        // Remembering visited offsets ends chains whose Prev points back to a section already
        // read.
        if (at < 0 || static_cast<std::uint64_t>(at) >= buf.size() || !visited.insert(at).second) continue;
        auto section = parser::xref_and_trailer(buf.subspan(static_cast<std::size_t>(at)), &source);
        if (!section) {
            // If the newest section is unreadable the caller falls back to scanning; an unreadable
            // older one only costs its own entries and whatever it links to.
            if (!result) return std::nullopt;
            continue;
        }
        // The section's stream goes to the front of the queue and Prev to the back, so the stream
        // is merged before older sections. Both keys are read before the section is moved from
        // below.
        if (const Object* stm = section->second.find("XRefStm"); stm && stm->is_integer()) {
            pending.insert(pending.begin(), *stm->if_integer());
        }
        if (const Object* prev = section->second.find("Prev"); prev && prev->is_integer()) {
            pending.push_back(*prev->if_integer());
        }
        if (!result) {
            result = std::move(*section);
        } else {
            result->first.merge(std::move(section->first));
            for (const auto& e : section->second) {
                // Newer trailers win: if the newest has Size 20 and an older one Size 12, 20
                // stays, while a key found only in the older one is added.
                if (!result->second.has(e.key)) result->second.set(e.key, e.value);
            }
        }
    }
    return result;
}

// Offsets of "N G obj" headers, the last one of each number winning.
Xref scan_headers(std::span<const std::uint8_t> buf) {
    Xref table(0, folivane_objkit::xref::XrefFormat::Table);
    const std::string_view text = view(buf);
    auto is_ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Walks backwards from each "obj". For "12 0 obj" at offset 0, p is 5, the generation spans 3
    // to 4, the number 0 to 2, and the entry is 12 at offset 0. "endobj" drops out because no
    // digit precedes "obj".
    for (std::size_t p = text.find("obj"); p != std::string_view::npos; p = text.find("obj", p + 3)) {
        std::size_t i = p;
        while (i > 0 && is_ws(text[i - 1])) --i;
        const std::size_t gen_end = i;
        while (i > 0 && digit(text[i - 1])) --i;
        if (i == gen_end || i == 0 || !is_ws(text[i - 1])) continue;
        while (i > 0 && is_ws(text[i - 1])) --i;
        const std::size_t num_end = i;
        while (i > 0 && digit(text[i - 1])) --i;
        if (i == num_end || (i > 0 && !is_ws(text[i - 1]))) continue;
        auto id = parser::integer(buf.subspan(i));
        if (!id) continue;
        auto gen = parser::integer(parser::space(id->second));
        // The entry holds a 32-bit number and offset and a 16-bit generation; larger values are
        // skipped because the casts below would cut them.
        if (!gen || id->first < 0 || id->first > 0xFFFFFFFF || gen->first < 0 || gen->first > 0xFFFF ||
            i > 0xFFFFFFFF) {
            continue;
        }
        table.insert(static_cast<std::uint32_t>(id->first),
                     XrefEntry::in_use(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(gen->first)));
    }
    return table;
}

// Searches from the end, so the latest trailer whose dictionary has a Root wins. At p 0 the search
// must stop, as p - 1 would wrap around and restart it from the end.
std::optional<Dictionary> scan_trailer(std::span<const std::uint8_t> buf) {
    const std::string_view text = view(buf);
    for (std::size_t p = text.rfind("trailer"); p != std::string_view::npos;
         p = p == 0 ? std::string_view::npos : text.rfind("trailer", p - 1)) {
        auto v = parser::direct_object(parser::space(buf.subspan(p + 7)));
        if (v && v->is_dict() && v->if_dict()->has("Root")) return *v->if_dict();
        if (p == 0) break;
    }
    return std::nullopt;
}

}  // namespace

std::expected<ScanLoad, std::string> scan_load(std::span<const std::uint8_t> file) {
    const std::size_t header = view(file).find("%PDF-");
    if (header == std::string_view::npos) return std::unexpected(std::string("no %PDF- header"));
    // Bytes before the header are cut off: with 3 of them, offset 100 in the table means byte 103
    // of the file.
    const std::span<const std::uint8_t> buf = file.subspan(header);
    Source source(buf);
    ScanLoad out;
    auto& doc = out.document;
    {
        // Starts after the five characters of "%PDF-". For "%PDF-1.7" and a line end, v stops at 8
        // and the version is "1.7".
        std::size_t v = 5;
        while (v < buf.size() && ((buf[v] >= '0' && buf[v] <= '9') || buf[v] == '.')) ++v;
        doc.version = std::string(view(buf.subspan(5, v - 5)));
    }
    auto chain = read_chain(buf, source);
    if (chain) {
        source.table = std::move(chain->first);
        doc.trailer = std::move(chain->second);
    } else {
        out.scanned = true;
        source.table = scan_headers(buf);
        if (auto t = scan_trailer(buf)) doc.trailer = std::move(*t);
    }
    // Both hold byte positions of sections in this buffer, which read_chain has already followed.
    doc.trailer.remove("Prev");
    doc.trailer.remove("XRefStm");

    for (const auto& [number, entry] : source.table.entries) {
        // A fresh set for each entry, so ids visited for one object do not look like a cycle in
        // the next.
        parser::ResolvingIds resolving;
        if (entry.kind == XrefEntry::Kind::InUse) {
            if (entry.offset() >= buf.size()) {
                ++out.failed_objects;
                continue;
            }
            auto r =
                parser::_indirect_object(buf.subspan(entry.offset()), entry.offset(), std::nullopt, &source, resolving);
            if (!r) {
                ++out.failed_objects;
                continue;
            }
            if (Stream* s = r->second.if_stream()) {
                if (s->dict.has_type("ObjStm")) continue;  // expanded through its members
                source.fill_content(*s, entry.offset(), resolving);
            }
            // Stored under the id read from the object's own header, not under the table's number;
            // if two entries lead to the same id, the later one replaces the earlier.
            doc.objects.insert_or_assign(r->first, std::move(r->second));
        } else if (entry.kind == XrefEntry::Kind::Compressed) {
            auto members = source.object_stream(entry.container(), resolving);
            if (!members || !members->contains(number)) {
                ++out.failed_objects;
                continue;
            }
            doc.objects.insert_or_assign(ObjectId{number, 0}, members->at(number));
        }
    }
    doc.reference_table = source.table;
    // Relies on the map being ordered by object number first.
    doc.max_id = doc.objects.empty() ? 0 : doc.objects.rbegin()->first.number;
    // Single broken objects only raise failed_objects; the load fails when none could be stored.
    if (doc.objects.empty()) return std::unexpected(std::string("no objects"));
    return out;
}

}  // namespace folivane_objkit_testing

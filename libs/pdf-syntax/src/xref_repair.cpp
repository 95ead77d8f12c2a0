// The repair of a table by scanning the whole file: every object header, every
// object stream, and the trailer chosen among the dictionaries that name a
// catalog. Used at opening when the file's own table is unusable, once per
// document by the lazy repair, and by the writable model's reader, so that
// both readers find the same objects in a damaged file.
#include <algorithm>
#include <array>
#include <folivane_support/log.hpp>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object_stream.hpp"
#include "pdf_syntax/repair.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_scan.hpp"

namespace pdf_syntax::xref {

namespace {

using byte_reader::Reader;
using detail::Map;
using object::Dict;

reader::ReaderContext scan_context() { return reader::ReaderContext::detached(false, PdfLimits::unlimited()); }

// Bytes at which a header (a digit or a sign) or a dictionary ("<") may start.
constexpr std::array<bool, 256> make_interesting() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    t['+'] = t['-'] = t['<'] = true;
    return t;
}
constexpr std::array<bool, 256> INTERESTING = make_interesting();

struct ObjStmSite {
    std::size_t dict_start;
    ObjectIdentifier container;
};

struct FirstPass {
    Map map;
    std::vector<Dict> candidates;  // dictionaries with a Root key, in file order
    std::optional<ObjectIdentifier> catalog;
    std::vector<ObjStmSite> object_streams;
    bool saw_security_handler = false;
    std::vector<std::pair<ObjectIdentifier, std::uint64_t>> headers;  // when listed
    bool headers_capped = false;
};

bool followed_by_stream(Reader reader) {
    reader.skip_white_spaces_and_comments();
    return reader.starts_with("stream");
}

// Where object headers ("N G obj" followed by a delimiter, white space or the
// end) start, in file order. A real object never runs into the next header,
// so each attempt to step over an object stops there: a damaged file full of
// unterminated strings or dictionaries costs linear time, not quadratic.
std::vector<std::size_t> header_starts(Bytes data) {
    std::vector<std::size_t> out;
    const std::string_view text = as_text(data);
    auto ws = [&](std::size_t i) { return byte_reader::is_white_space(data[i]); };
    auto digit = [&](std::size_t i) { return byte_reader::is_digit(data[i]); };
    for (std::size_t k = text.find("obj"); k != std::string_view::npos; k = text.find("obj", k + 3)) {
        if (k + 3 < data.size() && byte_reader::is_regular(data[k + 3])) continue;
        std::size_t j = k;
        auto back_over = [&](auto pred) {
            const std::size_t from = j;
            while (j > 0 && pred(j - 1)) --j;
            return j != from;
        };
        if (!back_over(ws) || !back_over(digit) || !back_over(ws) || !back_over(digit)) continue;
        if (j > 0 && (data[j - 1] == '-' || data[j - 1] == '+')) --j;
        out.push_back(j);
    }
    return out;
}

// Where the dictionary opening at `start` closes, found by a plain bracket
// count over [start, end): strings, names and comments are stepped over,
// nesting is limited as the object reader limits it. Linear in the bytes it
// looks at, so a failed candidate costs no more than a walk over its span
// (the object reader, on the same garbage, would reparse nested parts).
std::optional<std::size_t> dict_extent(Bytes data, std::size_t start, std::size_t end) {
    constexpr std::size_t MAX_DEPTH = 256;
    char stack[MAX_DEPTH];
    std::size_t depth = 0;
    std::size_t i = start;
    while (i < end) {
        const std::uint8_t c = data[i];
        switch (c) {
            case '%':
                while (i < end && data[i] != '\r' && data[i] != '\n') ++i;
                break;
            case '(': {
                std::size_t nest = 1;
                ++i;
                while (i < end && nest > 0) {
                    if (data[i] == '\\') {
                        i += 2;
                        continue;
                    }
                    if (data[i] == '(') ++nest;
                    if (data[i] == ')') --nest;
                    ++i;
                }
                if (nest > 0) return std::nullopt;
                break;
            }
            case '<':
                if (i + 1 < end && data[i + 1] == '<') {
                    if (depth == MAX_DEPTH) return std::nullopt;
                    stack[depth++] = '<';
                    i += 2;
                } else {
                    while (i < end && data[i] != '>') ++i;
                    if (i == end) return std::nullopt;
                    ++i;
                }
                break;
            case '>':
                if (i + 1 >= end || data[i + 1] != '>' || depth == 0 || stack[depth - 1] != '<') return std::nullopt;
                i += 2;
                if (--depth == 0) return i;
                break;
            case '[':
                if (depth == MAX_DEPTH) return std::nullopt;
                stack[depth++] = '[';
                ++i;
                break;
            case ']':
                if (depth == 0 || stack[depth - 1] != '[') return std::nullopt;
                --depth;
                ++i;
                break;
            default:
                ++i;
                break;
        }
    }
    return std::nullopt;
}

// A reader over [start, end) of the file, values sharing the file's bytes.
Reader window(const SharedBytes& file, std::size_t start, std::size_t end) {
    Reader reader(file.bytes().first(end), file.owner());
    reader.jump(start);
    return reader;
}

FirstPass first_pass(const SharedBytes& file, bool list_headers) {
    FirstPass pass;
    const reader::ReaderContext ctx = scan_context();
    const Bytes data = file.bytes();
    const std::vector<std::size_t> headers = header_starts(data);
    auto next_header = [&](std::size_t after) {
        auto it = std::upper_bound(headers.begin(), headers.end(), after);
        return it == headers.end() ? data.size() : *it;
    };
    // Dictionary reads that fail may each run to the next header; past this
    // budget they look at most SMALL_WINDOW bytes, which every trailer and
    // object-stream dictionary fits in.
    constexpr std::size_t HEADER_WINDOW = 128;
    constexpr std::size_t SMALL_WINDOW = 2048;
    std::uint64_t budget = 8 * std::uint64_t{data.size()} + (1u << 20);

    std::optional<ObjectIdentifier> last;
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (!INTERESTING[data[pos]]) {
            ++pos;
            continue;
        }
        const std::uint8_t b = data[pos];
        if (b != '<') {
            Reader reader = window(file, pos, std::min(data.size(), pos + HEADER_WINDOW));
            if (auto id = object::ObjectIdentifier::read(reader, ctx)) {
                const std::size_t after = reader.offset();
                Reader body = window(file, after, next_header(after));
                body.skip_white_spaces_and_comments();
                if (object::Object::skip(body, false)) {
                    detail::put(pass.map, *id, EntryType::normal(pos));
                    last = *id;
                    if (list_headers) {
                        if (pass.headers.size() < REPAIR_HEADER_LIMIT) {
                            pass.headers.emplace_back(*id, pos);
                        } else {
                            pass.headers_capped = true;
                        }
                    }
                }
                pos = after;  // the body is scanned like everything else
                continue;
            }
            // A header cannot start inside the digits that follow: it would
            // read the same tail.
            ++pos;
            while (pos < data.size() && byte_reader::is_digit(data[pos])) ++pos;
            continue;
        }
        if (pos + 1 >= data.size() || data[pos + 1] != '<') {
            ++pos;
            continue;
        }
        std::size_t end = next_header(pos);
        if (budget == 0) end = std::min(end, pos + SMALL_WINDOW);
        const auto extent = dict_extent(data, pos, end);
        Reader reader = window(file, pos, extent.value_or(pos));
        std::optional<Dict> dict;
        if (extent) dict = Dict::read(reader, ctx);
        if (!dict) {
            budget -= std::min<std::uint64_t>(budget, end - pos);
            // Inside a run of "<" only the last pair can open a dictionary:
            // the others would open one whose first key is not a name.
            std::size_t run = pos;
            while (run < data.size() && data[run] == '<') ++run;
            pos = run - pos > 2 ? run - 2 : pos + 1;
            continue;
        }
        const std::size_t after = reader.offset();
        if (dict->contains_key("Root")) pass.candidates.push_back(*dict);
        if (dict->get<object::Name>("Filter") == object::Name("Standard") && dict->contains_key("O") &&
            dict->contains_key("U"))
            pass.saw_security_handler = true;
        if (auto type = dict->get<object::Name>("Type")) {
            if (*type == "Catalog" && last) pass.catalog = *last;
            // A stream is read only where one stands: other dictionaries never
            // pay for a stream read or its fallback search.
            if (*type == "ObjStm" && last && followed_by_stream(window(file, after, data.size())))
                pass.object_streams.push_back(ObjStmSite{pos, *last});
        }
        pos = after;
    }
    return pass;
}

// Indexes the members of one object stream. Objects with a header of their
// own win over members; of two containers holding the same object, the later
// one in the file wins.
void index_object_stream(const SharedBytes& file, const ObjStmSite& site, std::size_t end,
                         const reader::ReaderContext& base, Map& map) {
    reader::ReaderContext ctx = base;
    ctx.set_current_object(site.container);
    Reader reader = window(file, site.dict_start, end);
    auto stream = reader::read<object::Stream>(reader, ctx);
    if (!stream) return;
    auto decoded = stream->decoded();
    if (!decoded) return;
    auto view = ObjectStream::create(*stream, SharedBytes::from_vector(std::move(*decoded)), ctx);
    if (!view) return;
    if (site.container.obj_number < 0) return;
    const auto container = static_cast<std::uint32_t>(site.container.obj_number);
    std::uint32_t index = 0;
    for (const auto& [number, offset] : view->offsets()) {
        const ObjectIdentifier id{static_cast<std::int32_t>(number), 0};
        auto it = map.find(id);
        if (it == map.end() || std::holds_alternative<EntryType::ObjStream>(it->second.value))
            detail::put(map, id, EntryType::obj_stream(container, index));
        ++index;
    }
}

// A candidate qualifies when its Root leads to a dictionary with Pages.
bool qualifies(const Dict& candidate, const XRef& table) {
    auto root = candidate.get_raw<Dict>("Root");
    if (!root) return false;
    if (const Dict* direct = root->as_direct()) return direct->contains_key("Pages");
    auto catalog = table.get<Dict>(root->as_ref()->id());
    return catalog && catalog->contains_key("Pages");
}

}  // namespace

namespace detail {

std::expected<ScanResult, XRefError> scan_file(const SharedBytes& file, const ScanKeys& keys) {
    FirstPass pass = first_pass(file, keys.list_headers);
    ScanResult result;
    result.security = keys.security;

    // A table of the headers found so far, for reading what the headers lead
    // to (encryption dictionary, stream lengths, catalogs). It is marked as
    // repaired, so nothing read through it starts another scan.
    auto table_of = [&](const Map& map) {
        MapRepr repr;
        repr.map = map;
        repr.repaired = true;
        XRef table = XRef::from_map(file, std::move(repr));
        table.install_decryptor(result.security.decryptor, result.security.encrypt_metadata);
        return table;
    };

    if (!result.security.decryptor && keys.password) {
        // The newest trailer that names an encryption decides; a password it
        // refuses refuses the document, however damaged, so that the caller
        // can ask for the right one.
        for (auto it = pass.candidates.rbegin(); it != pass.candidates.rend(); ++it) {
            if (!it->contains_key("Encrypt")) continue;
            auto security = security_from_trailer(table_of(pass.map), *it, *keys.password);
            if (!security) return std::unexpected(XRefError::decryption_error(security.error()));
            result.security = *security;
            break;
        }
    }

    if (!pass.object_streams.empty()) {
        const XRef table = table_of(pass.map);
        const reader::ReaderContext ctx(table);
        // A container's data end before the next container begins; each
        // read, the search for "endstream" included, stays inside that span.
        const auto& sites = pass.object_streams;
        for (std::size_t i = 0; i < sites.size(); ++i) {
            const std::size_t end = i + 1 < sites.size() ? sites[i + 1].dict_start : file.size();
            index_object_stream(file, sites[i], end, ctx, pass.map);
        }
    }

    const XRef table = table_of(pass.map);
    for (auto it = pass.candidates.rbegin(); it != pass.candidates.rend(); ++it) {
        if (qualifies(*it, table)) {
            result.trailer = TrailerData::dict(it->data());
            break;
        }
    }
    if (!result.trailer && pass.catalog) result.trailer = TrailerData::root(*pass.catalog);
    result.map = std::move(pass.map);
    result.saw_security_handler = pass.saw_security_handler;
    result.headers = std::move(pass.headers);
    result.headers_capped = pass.headers_capped;
    return result;
}

void keep_resolvable_entries(const SharedBytes& file, const Map& old_map, Map& next) {
    const reader::ReaderContext ctx = scan_context();
    std::vector<std::pair<ObjectIdentifier, EntryType>> in_streams;
    for (const auto& [id, entry] : old_map) {
        if (next.contains(id)) continue;
        if (const auto* normal = std::get_if<EntryType::Normal>(&entry.value)) {
            if (normal->offset >= file.size()) continue;
            Reader reader(file);
            reader.jump(static_cast<std::size_t>(normal->offset));
            auto header = object::ObjectIdentifier::read(reader, ctx);
            if (header && *header == id) put(next, id, entry);
        } else {
            in_streams.emplace_back(id, entry);
        }
    }
    for (const auto& [id, entry] : in_streams) {
        const auto& in_stream = std::get<EntryType::ObjStream>(entry.value);
        const ObjectIdentifier container{static_cast<std::int32_t>(in_stream.obj_stream), 0};
        if (next.contains(container)) put(next, id, entry);
    }
}

}  // namespace detail

namespace {

std::expected<XRef, XRefError> repair_table(const SharedBytes& file, Bytes password, PdfLimits limits,
                                            bool without_catalog) {
    folivane_support::log::warn(TARGET, "xref table was invalid, trying to manually build xref table");
    detail::ScanKeys keys;
    keys.password = password;
    auto scanned = detail::scan_file(file, keys);
    if (!scanned) return std::unexpected(scanned.error());
    if (!scanned->trailer) {
        // A file cut before its trailer and catalog may still hold its pages.
        // Without a trailer nothing says how an encrypted file is protected,
        // so one whose security handler is seen is not opened in the clear.
        if (!without_catalog || scanned->map.empty() || scanned->saw_security_handler) {
            folivane_support::log::warn(TARGET, "couldn't find trailer dictionary, failed to rebuild xref table");
            return std::unexpected(XRefError::invalid());
        }
        folivane_support::log::warn(TARGET,
                                    "couldn't find trailer dictionary or catalog, looking for pages among {} objects",
                                    scanned->map.size());
        MapRepr map;
        map.map = std::move(scanned->map);
        map.repaired = true;
        return XRef::from_map(file, std::move(map), limits);
    }
    folivane_support::log::warn(TARGET, "rebuild xref table with {} entries", scanned->map.size());
    MapRepr map;
    map.map = std::move(scanned->map);
    map.repaired = true;
    KeySource key_source{password, scanned->security.decryptor, scanned->security.encrypt_metadata};
    auto xref = XRef::create(file, std::move(map), *scanned->trailer, key_source, limits);
    if (!xref && !xref.error().is_decryption()) return std::unexpected(XRefError::invalid());
    return xref;
}

}  // namespace

RepairScan repair_scan(const SharedBytes& file) {
    detail::ScanKeys keys;
    keys.list_headers = true;
    // Without a password the scan cannot be refused.
    auto scanned = detail::scan_file(file, keys);
    RepairScan out;
    if (!scanned) return out;
    out.headers = std::move(scanned->headers);
    out.headers_capped = scanned->headers_capped;
    out.map = std::move(scanned->map);
    out.trailer = std::move(scanned->trailer);
    out.saw_security_handler = scanned->saw_security_handler;
    if (out.trailer) {
        if (const auto* text = std::get_if<SharedBytes>(&out.trailer->value)) {
            Reader reader(text->bytes(), text->owner());
            if (auto dict = Dict::read(reader, scan_context())) {
                auto root = dict->get_raw<Dict>("Root");
                if (root && root->as_ref()) out.root = root->as_ref()->id();
            }
        }
    }
    return out;
}

std::expected<XRef, XRefError> fallback(const SharedBytes& file, Bytes password, PdfLimits limits) {
    return repair_table(file, password, limits, false);
}

std::expected<XRef, XRefError> fallback_for_open(const SharedBytes& file, Bytes password, PdfLimits limits) {
    return repair_table(file, password, limits, true);
}

}  // namespace pdf_syntax::xref

// Rebuilding a table by scanning the whole file: every object header, every
// object stream, and the trailer chosen among the dictionaries that name a
// catalog. Used at opening when the file's own table is unusable, and once per
// document by the lazy repair.
#include <array>
#include <folivane_support/log.hpp>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object_stream.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_scan.hpp"

namespace pdf_syntax::xref {

namespace {

using byte_reader::Reader;
using detail::Map;
using object::Dict;

constexpr std::string_view TARGET = "pdf_syntax::xref";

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
};

bool followed_by_stream(Reader reader) {
    reader.skip_white_spaces_and_comments();
    return reader.starts_with("stream");
}

FirstPass first_pass(const SharedBytes& file) {
    FirstPass pass;
    const reader::ReaderContext ctx = scan_context();
    const Bytes data = file.bytes();
    Reader reader(file);
    std::optional<ObjectIdentifier> last;
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (!INTERESTING[data[pos]]) {
            ++pos;
            continue;
        }
        const std::uint8_t b = data[pos];
        if (b != '<') {
            reader.jump(pos);
            if (auto id = object::ObjectIdentifier::read(reader, ctx)) {
                const std::size_t after = reader.offset();
                Reader body = reader;
                body.skip_white_spaces_and_comments();
                if (object::Object::skip(body, false)) {
                    detail::put(pass.map, *id, EntryType::normal(pos));
                    last = *id;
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
        reader.jump(pos);
        auto dict = Dict::read(reader, ctx);
        if (!dict) {
            ++pos;
            continue;
        }
        const std::size_t after = reader.offset();
        if (dict->contains_key("Root")) pass.candidates.push_back(*dict);
        if (auto type = dict->get<object::Name>("Type")) {
            if (*type == "Catalog" && last) pass.catalog = *last;
            // A stream is read only where one stands: other dictionaries never
            // pay for a stream read or its fallback search.
            if (*type == "ObjStm" && last && followed_by_stream(reader))
                pass.object_streams.push_back(ObjStmSite{pos, *last});
        }
        pos = after;
    }
    return pass;
}

// Indexes the members of one object stream. Objects with a header of their
// own win over members; of two containers holding the same object, the later
// one in the file wins.
void index_object_stream(const SharedBytes& file, const ObjStmSite& site, const reader::ReaderContext& base,
                         Map& map) {
    reader::ReaderContext ctx = base;
    ctx.set_current_object(site.container);
    Reader reader(file);
    reader.jump(site.dict_start);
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
    FirstPass pass = first_pass(file);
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
        for (const auto& site : pass.object_streams) index_object_stream(file, site, ctx, pass.map);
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

std::expected<XRef, XRefError> fallback(const SharedBytes& file, Bytes password, PdfLimits limits) {
    folivane_support::log::warn(TARGET, "xref table was invalid, trying to manually build xref table");
    detail::ScanKeys keys;
    keys.password = password;
    auto scanned = detail::scan_file(file, keys);
    if (!scanned) return std::unexpected(scanned.error());
    if (!scanned->trailer) {
        folivane_support::log::warn(TARGET, "couldn't find trailer dictionary, failed to rebuild xref table");
        return std::unexpected(XRefError::invalid());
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

}  // namespace pdf_syntax::xref

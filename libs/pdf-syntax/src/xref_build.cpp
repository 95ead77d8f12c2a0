// Building a document's table from its own cross-reference data: the section
// named by the last "startxref", its chain of predecessors (classic tables,
// cross-reference streams and hybrid files), and the trailer.
#include <algorithm>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <limits>

#include "pdf_syntax/crypto/encryption_dict.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_scan.hpp"

namespace pdf_syntax::xref {

namespace {

using byte_reader::Reader;
using detail::Map;
using object::Dict;
namespace num = folivane_support::num;

constexpr std::uint32_t MAX_CHAIN_DEPTH = 64;

// Dictionaries of the chain are read without a document: a value written as a
// reference counts as absent, and cross-reference streams decode without limits.
reader::ReaderContext chain_context() { return reader::ReaderContext::detached(false, PdfLimits::unlimited()); }

// The table of an earlier file that the one being read begins with: where
// its last section starts, the depth its walk reached and its entries.
struct EarlierTable {
    std::uint64_t start = 0;
    std::uint32_t deepest = 0;
    const Map* map = nullptr;
};

// What one walk of a chain carries along: the deepest section it reached and,
// for a file that is an earlier one with one update appended, that earlier
// file's table.
struct Chain {
    std::uint32_t deepest = 0;
    const EarlierTable* earlier = nullptr;
};

std::optional<SharedBytes> populate_xref_depth(const SharedBytes& file, std::uint64_t offset, Map& map,
                                               std::uint32_t depth, Chain& chain);

// The offset of a predecessor: Prev and XRefStm are byte offsets, read in 64
// bits so that files beyond 2 GiB keep their own tables.
std::optional<std::uint64_t> section_offset(const Dict& dict, std::string_view key) {
    auto value = dict.get<std::int64_t>(key);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

struct SubsectionHeader {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

// "start count" and the white space after it.
std::optional<SubsectionHeader> read_subsection_header(Reader& reader) {
    const std::size_t at = reader.offset();
    auto start = object::number::read_u32(reader);
    if (!start) {
        reader.jump(at);
        return std::nullopt;
    }
    reader.skip_white_spaces();
    auto count = object::number::read_u32(reader);
    if (!count) {
        reader.jump(at);
        return std::nullopt;
    }
    reader.skip_white_spaces();
    return SubsectionHeader{*start, *count};
}

bool all_digits(Bytes bytes) {
    for (auto b : bytes)
        if (!byte_reader::is_digit(b)) return false;
    return true;
}

std::uint64_t digits_value(Bytes bytes) {
    std::uint64_t v = 0;
    for (auto b : bytes) v = v * 10 + static_cast<std::uint64_t>(b - '0');
    return v;
}

std::optional<SharedBytes> classic_section(const SharedBytes& file, Reader reader, Map& map, std::uint32_t depth,
                                           Chain& chain) {
    if (!reader.forward_tag("xref")) return std::nullopt;
    reader.skip_white_spaces();
    const std::size_t entries_start = reader.offset();

    // First pass: step over whole subsections to reach the trailer.
    while (auto header = read_subsection_header(reader)) {
        const auto size = num::checked_mul<std::uint64_t>(header->count, 20);
        if (!size || *size > reader.remaining()) return std::nullopt;
        reader.advance(static_cast<std::size_t>(*size));
    }
    reader.skip_white_spaces();
    if (reader.at_end() || !reader.forward_tag("trailer")) return std::nullopt;
    reader.skip_white_spaces();
    const std::size_t dict_start = reader.offset();
    auto trailer = Dict::read(reader, chain_context());
    if (!trailer) return std::nullopt;
    const SharedBytes trailer_text = reader.share(dict_start, reader.offset());

    // Predecessors first, so that this section's entries replace theirs.
    if (trailer->contains_key("Prev")) {
        if (auto prev = section_offset(*trailer, "Prev")) {
            const EarlierTable* earlier = chain.earlier;
            if (earlier && depth == 0 && *prev == earlier->start && !trailer->contains_key("XRefStm")) {
                // The earlier file's chain, read at one level deeper: what
                // that walk put in its map, and the same refusal when it
                // would now go past the depth bound.
                if (earlier->deepest + 1 > MAX_CHAIN_DEPTH) {
                    folivane_support::log::warn(TARGET, "Xref chain depth exceeds {}, stopping traversal",
                                                MAX_CHAIN_DEPTH);
                    return std::nullopt;
                }
                map = *earlier->map;
                chain.deepest = std::max(chain.deepest, earlier->deepest + 1);
            } else if (!populate_xref_depth(file, *prev, map, depth + 1, chain)) {
                return std::nullopt;
            }
        }
    }
    if (trailer->contains_key("XRefStm")) {
        if (auto stm = section_offset(*trailer, "XRefStm")) {
            if (!populate_xref_depth(file, *stm, map, depth + 1, chain)) return std::nullopt;
        }
    }

    reader.jump(entries_start);
    const Bytes data = reader.data();
    while (auto header = read_subsection_header(reader)) {
        if (!num::checked_add<std::uint32_t>(header->start, header->count)) return std::nullopt;
        for (std::uint32_t i = 0; i < header->count; ++i) {
            if (reader.remaining() < 20) return std::nullopt;
            const Bytes row = data.subspan(reader.offset(), 20);
            if (!all_digits(row.first(10)) || !all_digits(row.subspan(11, 5))) return std::nullopt;
            // Ten digits are taken whole: offsets of files beyond 4 GiB fit.
            const std::uint64_t offset = digits_value(row.first(10));
            const auto gen = static_cast<std::int32_t>(digits_value(row.subspan(11, 5)));
            if (row[17] == 'n') {
                const ObjectIdentifier id{static_cast<std::int32_t>(header->start + i), gen};
                detail::put(map, id, EntryType::normal(offset));
            }
            reader.advance(20);
        }
    }
    return trailer_text;
}

bool xref_stream_subsection(Reader& reader, std::uint32_t start, std::uint32_t count, std::uint8_t w0, std::uint8_t w1,
                            std::uint8_t w2, Map& map) {
    const std::size_t row = std::size_t{w0} + w1 + w2;
    // Rows past the data fail the section, and a failed section drops the
    // whole map: checking the length first gives the same outcome.
    if (row != 0 && reader.remaining() / row < count) return false;
    // Rows of no bytes consume nothing; the ceiling bounds how many of them
    // can become entries.
    if (row == 0) count = static_cast<std::uint32_t>(std::min<std::size_t>(count, detail::ENTRY_CEILING));
    const std::uint8_t* p = reader.data().data() + reader.offset();
    reader.advance(row * count);
    if (w0 > 8 || w2 > 8) {
        folivane_support::log::warn(TARGET, "invalid xref stream number {}", std::max(w0, w2));
        return count == 0;
    }
    auto field = [](const std::uint8_t* f, std::uint8_t w) {
        std::uint64_t v = 0;
        for (std::uint8_t i = 0; i < w; ++i) v = (v << 8) | f[i];
        return v;
    };
    for (std::uint32_t i = 0; i < count; ++i, p += row) {
        const auto number = static_cast<std::int32_t>(start + i);  // wraps, as the numbers run
        const std::uint64_t type = w0 > 0 ? field(p, w0) : 1;
        const std::uint64_t f1 = field(p + w0, w1);
        const std::uint64_t f2 = field(p + w0 + w1, w2);
        switch (type) {
            case 0:
                break;
            case 1:
                if (f2 > std::numeric_limits<std::uint32_t>::max()) {
                    folivane_support::log::warn(TARGET, "xref stream number is too large");
                    return false;
                }
                detail::put(map, ObjectIdentifier{number, static_cast<std::int32_t>(f2)}, EntryType::normal(f1));
                break;
            case 2:
                if (w1 == 0) return false;
                if (f1 > std::numeric_limits<std::uint32_t>::max() || f2 > std::numeric_limits<std::uint32_t>::max()) {
                    folivane_support::log::warn(TARGET, "xref stream number is too large");
                    return false;
                }
                detail::put(map, ObjectIdentifier{number, 0},
                            EntryType::obj_stream(static_cast<std::uint32_t>(f1), static_cast<std::uint32_t>(f2)));
                break;
            default:
                folivane_support::log::warn(TARGET, "xref has unknown field type {}", type);
                return false;
        }
    }
    return true;
}

std::optional<SharedBytes> stream_section(const SharedBytes& file, Reader reader, Map& map, std::uint32_t depth,
                                          Chain& chain) {
    auto object = reader::read<object::IndirectObject<object::Stream>>(reader, chain_context());
    if (!object) return std::nullopt;
    const object::Stream& stream = object->value;
    const Dict& dict = stream.dict();

    if (dict.contains_key("Prev")) {
        if (auto prev = section_offset(dict, "Prev")) {
            if (!populate_xref_depth(file, *prev, map, depth + 1, chain)) return std::nullopt;
        }
    }
    const auto size = dict.get<std::uint32_t>("Size");
    const auto widths = dict.get<std::array<std::uint8_t, 3>>("W");
    if (!size || !widths) return std::nullopt;
    const auto [w0, w1, w2] = *widths;
    if (w1 > 8) {
        folivane_support::log::error(TARGET, "xref offset length is larger than the allowed limit");
        return std::nullopt;
    }
    // The type field is read at its declared width.
    if (w0 > 1) folivane_support::log::warn(TARGET, "first field in xref stream was longer than 1");

    auto decoded = stream.decoded();
    if (!decoded) return std::nullopt;
    const SharedBytes rows = SharedBytes::from_vector(std::move(*decoded));
    // One allocation for the whole table rather than a rehash per doubling;
    // the rows present bound what the Size claims.
    const std::size_t row = std::size_t{w0} + w1 + w2;
    const std::size_t expected = row == 0 ? *size : std::min<std::size_t>(*size, rows.size() / row);
    map.reserve(std::min(map.size() + expected, detail::ENTRY_CEILING));
    Reader row_reader(rows);

    if (auto index = dict.get<object::Array>("Index")) {
        auto it = index->flex_iter();
        for (;;) {
            auto start = it.next<std::uint32_t>();
            if (!start) break;
            auto count = it.next<std::uint32_t>();
            if (!count) break;
            if (!xref_stream_subsection(row_reader, *start, *count, w0, w1, w2, map)) return std::nullopt;
        }
    } else if (!xref_stream_subsection(row_reader, 0, *size, w0, w1, w2, map)) {
        return std::nullopt;
    }
    return dict.data();
}

std::optional<SharedBytes> populate_xref_depth(const SharedBytes& file, std::uint64_t offset, Map& map,
                                               std::uint32_t depth, Chain& chain) {
    chain.deepest = std::max(chain.deepest, depth);
    if (depth > MAX_CHAIN_DEPTH) {
        folivane_support::log::warn(TARGET, "Xref chain depth exceeds {}, stopping traversal", MAX_CHAIN_DEPTH);
        return std::nullopt;
    }
    if (offset >= file.size()) return std::nullopt;
    Reader reader(file);
    reader.jump(static_cast<std::size_t>(offset));
    reader.skip_white_spaces_and_comments();
    Reader probe = reader;
    if (object::ObjectIdentifier::read(probe, chain_context())) return stream_section(file, reader, map, depth, chain);
    return classic_section(file, reader, map, depth, chain);
}

// The catalog's Version as a code: 0 to 7 for 1.0 to 1.7, 8 for 2.0, else 255.
std::uint8_t version_code(const std::optional<object::Name>& name) {
    if (!name) return 255;
    const std::string_view v = name->view();
    if (v.size() < 3 || v[1] != '.') return 255;
    if (v[0] == '1' && v[2] >= '0' && v[2] <= '7') return static_cast<std::uint8_t>(v[2] - '0');
    if (v[0] == '2' && v[2] == '0') return 8;
    return 255;
}

std::optional<std::vector<std::uint8_t>> string_bytes(const Dict& dict, std::string_view key) {
    auto s = dict.get<object::String>(key);
    if (!s) return std::nullopt;
    return std::vector<std::uint8_t>(s->as_bytes().begin(), s->as_bytes().end());
}

metadata::Metadata read_metadata(const Dict& info) {
    metadata::Metadata m;
    if (auto s = info.get<object::String>("CreationDate"))
        m.creation_date = object::date::DateTime::from_bytes(s->as_bytes());
    if (auto s = info.get<object::String>("ModDate"))
        m.modification_date = object::date::DateTime::from_bytes(s->as_bytes());
    m.title = string_bytes(info, "Title");
    m.author = string_bytes(info, "Author");
    m.subject = string_bytes(info, "Subject");
    m.keywords = string_bytes(info, "Keywords");
    m.creator = string_bytes(info, "Creator");
    m.producer = string_bytes(info, "Producer");
    return m;
}

std::optional<Dict> read_trailer(const SharedBytes& text, const reader::ReaderContext& ctx) {
    Reader reader(text);
    return Dict::read(reader, ctx);
}

}  // namespace

namespace detail {

std::expected<Security, crypto::DecryptionError> security_from_trailer(const XRef& xref, const Dict& trailer,
                                                                       Bytes password) {
    if (!trailer.contains_key("Encrypt")) return Security{};
    // A direct dictionary, or a reference that resolves to one. Anything else
    // cannot be read as unencrypted: its strings would come out as noise.
    auto raw = trailer.get_raw<Dict>("Encrypt");
    if (!raw) return std::unexpected(crypto::DecryptionError::InvalidEncryption);
    auto encrypt = std::move(*raw).resolve(reader::ReaderContext(xref));
    if (!encrypt) return std::unexpected(crypto::DecryptionError::InvalidEncryption);

    std::vector<std::uint8_t> id;
    if (auto ids = trailer.get<object::Array>("ID")) {
        if (auto first = ids->iter<object::String>().next())
            id.assign(first->as_bytes().begin(), first->as_bytes().end());
    }
    const crypto::EncryptionDict dict = crypto::encryption_dict_from(*encrypt);
    auto decryptor = crypto::get(dict, id, password);
    if (!decryptor) return std::unexpected(decryptor.error());
    Security out;
    out.encrypt_metadata = dict.encrypt_metadata.value_or(true);
    if (!decryptor->is_none()) out.decryptor = std::make_shared<const crypto::Decryptor>(std::move(*decryptor));
    return out;
}

}  // namespace detail

std::expected<XRef, XRefError> XRef::create(SharedBytes file, MapRepr map, const TrailerData& trailer,
                                            const KeySource& keys, PdfLimits limits) {
    XRef xref = from_map(std::move(file), std::move(map), limits);
    XRefInner& inner = *xref.inner_;

    if (const auto* root = std::get_if<ObjectIdentifier>(&trailer.value)) {
        // Only the catalog is known: nothing says how the file is encrypted,
        // unless the rebuild that found it already derived the decryptor.
        xref.install_decryptor(keys.decryptor, keys.encrypt_metadata);
        auto catalog = xref.get<Dict>(*root);
        if (!catalog) return std::unexpected(XRefError::invalid());
        auto pages = catalog->get_ref("Pages");
        if (!pages) return std::unexpected(XRefError::invalid());
        inner.root = *root;
        inner.pages = pages->id();
        return xref;
    }

    const SharedBytes& text = std::get<SharedBytes>(trailer.value);
    {
        auto dict = read_trailer(text, reader::ReaderContext(xref));
        if (!dict) return std::unexpected(XRefError::invalid());
        // The decryptor is in place before anything else is read, so that
        // every string read below comes out decrypted.
        if (keys.decryptor) {
            xref.install_decryptor(keys.decryptor, keys.encrypt_metadata);
        } else {
            auto security = detail::security_from_trailer(xref, *dict, keys.password);
            if (!security) return std::unexpected(XRefError::decryption_error(security.error()));
            xref.install_decryptor(security->decryptor, security->encrypt_metadata);
        }
    }

    const reader::ReaderContext ctx(xref);
    auto dict = read_trailer(text, ctx);
    if (!dict) return std::unexpected(XRefError::invalid());
    auto root = dict->get_ref("Root");
    if (!root) return std::unexpected(XRefError::invalid());
    auto catalog = xref.get_with<Dict>(root->id(), ctx);
    if (!catalog) return std::unexpected(XRefError::invalid());

    if (auto info = dict->get_raw<Dict>("Info")) {
        if (auto resolved = std::move(*info).resolve(ctx)) inner.metadata = read_metadata(*resolved);
    }
    auto pages = catalog->get_ref("Pages");
    if (!pages) return std::unexpected(XRefError::invalid());
    inner.root = root->id();
    inner.pages = pages->id();
    inner.has_ocgs = catalog->get<Dict>("OCProperties").has_value();
    inner.version = version_code(catalog->get<object::Name>("Version"));
    return xref;
}

namespace {

std::expected<XRef, XRefError> chain_xref(const SharedBytes& file, const KeySource& keys, PdfLimits limits,
                                          const EarlierTable* earlier) {
    const std::string_view text = as_text(file.bytes());
    const std::size_t keyword = text.rfind("startxref");
    if (keyword == std::string_view::npos) return std::unexpected(XRefError::invalid());
    Reader reader(file);
    reader.jump(keyword + 9);
    reader.skip_white_spaces_and_comments();
    // A 64-bit offset: files beyond 2 GiB keep their own table.
    const auto offset = object::number::read_i64(reader);
    if (!offset || *offset < 0) return std::unexpected(XRefError::invalid());

    MapRepr map;
    Chain chain{0, earlier};
    auto trailer = populate_xref_depth(file, static_cast<std::uint64_t>(*offset), map.map, 0, chain);
    if (!trailer) return std::unexpected(XRefError::invalid());
    auto xref = XRef::create(file, std::move(map), TrailerData::dict(std::move(*trailer)), keys, limits);
    if (xref) {
        xref->inner()->chain = ChainRecord{static_cast<std::uint64_t>(*offset), chain.deepest, file.size()};
    }
    return xref;
}

}  // namespace

std::expected<XRef, XRefError> root_xref(const SharedBytes& file, Bytes password, PdfLimits limits) {
    return chain_xref(file, KeySource{password, nullptr, true}, limits, nullptr);
}

std::expected<XRef, XRefError> root_xref_with_decryptor(const SharedBytes& file,
                                                        std::shared_ptr<const crypto::Decryptor> decryptor,
                                                        bool encrypt_metadata, PdfLimits limits) {
    return chain_xref(file, KeySource{{}, std::move(decryptor), encrypt_metadata}, limits, nullptr);
}

std::expected<XRef, XRefError> root_xref_after(const SharedBytes& file, const XRef& earlier, Bytes password,
                                               PdfLimits limits) {
    const XRefInner* inner = earlier.inner().get();
    // Only a table read from its own chain and never repaired since, over a
    // file that the new one begins with, is taken over as it stands.
    if (!inner || !inner->chain || inner->rebuilds.load() != 0 || !inner->data)
        return root_xref(file, password, limits);
    const auto before = inner->data->file().bytes();
    const auto now = file.bytes();
    if (before.size() != inner->chain->size || before.size() > now.size() ||
        (before.data() != now.data() && !std::equal(before.begin(), before.end(), now.begin())))
        return root_xref(file, password, limits);
    std::shared_lock lock(inner->map_lock);
    if (inner->map.repaired) {
        lock.unlock();
        return root_xref(file, password, limits);
    }
    const EarlierTable table{inner->chain->start, inner->chain->deepest, &inner->map.map};
    return chain_xref(file, KeySource{password, nullptr, true}, limits, &table);
}

}  // namespace pdf_syntax::xref

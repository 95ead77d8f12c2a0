// The encoding CMaps of composite fonts: the predefined ones from the
// built-in bundle, embedded ones parsed as written, and how a shown string
// splits into their codes.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "folivane_extract/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_interpret/font/cid.hpp"
#include "util.hpp"

namespace folivane_extract::text {

namespace {

using detail::resolve;
using folivane_objkit::object::Stream;
using pdf_font::cmap::CMap;
using pdf_font::cmap::CMapName;

// Also handed to parse_inner as its lookup by name, so a CMap that builds on another one can fetch
// that one from the same bundle.
std::optional<std::span<const std::uint8_t>> builtin_cmap(CMapName name) {
    return pdf_font::cmap::bcmap::embedded::load_embedded(name);
}

}  // namespace

// Read once per process: the same few CMaps serve every page of a document,
// and the collections' Unicode maps are large.
std::shared_ptr<const CMap> predefined_cmap(std::string_view name) {
    const CMapName cmap_name = CMapName::from_bytes(name);
    const auto index = cmap_name.predefined_index();
    // Names outside the predefined set leave before the lock and the cache, so names made up by
    // documents cannot grow the map.
    if (!index) return nullptr;
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const CMap>> cache;
    // Held through the parsing as well, so threads asking for the same CMap at once parse it a
    // single time. The lookup passed to the parser goes straight to the bundle and never back
    // through this function, which would lock the mutex twice.
    const std::lock_guard lock(mutex);
    if (auto it = cache.find(*index); it != cache.end()) return it->second;
    std::shared_ptr<const CMap> parsed;
    if (auto bytes = builtin_cmap(cmap_name)) {
        if (auto map = pdf_font::cmap::parse::parse_inner(*bytes, &builtin_cmap, 0))
            parsed = std::make_shared<const CMap>(std::move(*map));
    }
    // A null result is stored too: a CMap that is absent or does not parse is not tried again on
    // the next call.
    cache.emplace(*index, parsed);
    return parsed;
}

std::shared_ptr<const CMap> font_encoding_cmap(const Document& document, const Dictionary& font) {
    const Object* value = resolve(document, font.find("Encoding"));
    if (!value) return nullptr;
    if (const std::string* name = value->if_name()) {
        if (*name == "Identity-H" || *name == "Identity-V") {
            // The two identity maps are built in code on first use and shared from then on; they
            // do not pass through the cache of predefined_cmap.
            static const auto horizontal =
                std::make_shared<const CMap>(CMap::identity(pdf_font::cmap::WritingMode::Horizontal, "Identity-H"));
            static const auto vertical =
                std::make_shared<const CMap>(CMap::identity(pdf_font::cmap::WritingMode::Vertical, "Identity-V"));
            return *name == "Identity-H" ? horizontal : vertical;
        }
        return predefined_cmap(*name);
    }
    if (const Stream* stream = value->if_stream()) {
        // An embedded CMap is text of some kilobytes; more is refused as a
        // ToUnicode stream would be.
        auto bytes = document.decode_stream(*stream, TO_UNICODE_STREAM_LIMIT, false);
        if (!bytes) return nullptr;
        if (auto map = pdf_font::cmap::parse::parse_inner(*bytes, &builtin_cmap, 0))
            return std::make_shared<const CMap>(std::move(*map));
    }
    // Reached when /Encoding is neither a name nor a stream, or when the embedded CMap does not
    // parse.
    return nullptr;
}

namespace {

// The collection a composite font's descendant declares in its
// CIDSystemInfo; none where it is missing or not two strings.
std::optional<pdf_font::cmap::CidFamily> descendant_family(const Document& document, const Dictionary& font) {
    // Each step down to the two strings goes through resolve, as any of these values may be an
    // indirect reference. Only the first descendant is read.
    const Object* list = resolve(document, font.find("DescendantFonts"));
    const folivane_objkit::object::Array* descendants = list ? list->if_array() : nullptr;
    if (!descendants || descendants->empty()) return std::nullopt;
    const Object* first = resolve(document, &(*descendants)[0]);
    const Dictionary* descendant = first ? first->if_dict() : nullptr;
    const Object* info_value = descendant ? resolve(document, descendant->find("CIDSystemInfo")) : nullptr;
    const Dictionary* info = info_value ? info_value->if_dict() : nullptr;
    if (!info) return std::nullopt;
    const Object* registry = resolve(document, info->find("Registry"));
    const Object* ordering = resolve(document, info->find("Ordering"));
    const auto* registry_text = registry ? registry->if_string() : nullptr;
    const auto* ordering_text = ordering ? ordering->if_string() : nullptr;
    if (!registry_text || !ordering_text) return std::nullopt;
    return pdf_font::cmap::CidFamily::from_registry_ordering(registry_text->bytes, ordering_text->bytes);
}

}  // namespace

std::shared_ptr<const CMap> collection_unicode_cmap(const Document& document, const Dictionary& font,
                                                    const CMap* encoding) {
    using Kind = pdf_font::cmap::CidFamily::Kind;
    // Identity-H and Identity-V say nothing of the glyphs behind the CIDs;
    // the descendant does.
    std::optional<pdf_font::cmap::CidFamily> family;
    if (encoding && encoding->metadata.character_collection) family = encoding->metadata.character_collection->family;
    // The descendant's answer replaces the identity family even when it is none, so an Identity
    // font without a usable CIDSystemInfo ends with null below.
    if (!family || family->kind == Kind::AdobeIdentity) family = descendant_family(document, font);
    if (!family) return nullptr;
    const auto name = pdf_interpret::font::cid::ucs2_cmap_name(*family);
    return name ? predefined_cmap(*name) : nullptr;
}

std::pair<std::size_t, std::uint32_t> next_cmap_code(const CMap* encoding, std::span<const std::uint8_t> bytes) {
    // Four bytes at most, so that the value built up below fits in 32 bits.
    const std::size_t available = std::min<std::size_t>(bytes.size(), 4);
    if (!encoding) {
        // A lone last byte of an odd-length string is a code by itself; otherwise the high byte
        // comes first, <12 34> giving 0x1234.
        if (available < 2) return {1, bytes[0]};
        return {2, (std::uint32_t{bytes[0]} << 8) | bytes[1]};
    }
    // Ranges inherited through the parent chain count as well: a CMap that declares none itself
    // but has a parent that does is still split by code space.
    bool has_codespace = false;
    for (const CMap* map = encoding; map; map = map->parent.get())
        has_codespace = has_codespace || !map->codespace_ranges.empty();
    std::uint32_t code = 0;
    for (std::size_t n = 1; n <= available; ++n) {
        // With ranges <00>-<80> and <8140>-<9FFC>, the bytes 81 40 give 0x81 at n = 1, which no
        // one-byte range holds, then 0x8140 at n = 2, which the second range holds: the result is
        // {2, 0x8140}.
        code = (code << 8) | bytes[n - 1];
        if (has_codespace) {
            for (const CMap* map = encoding; map; map = map->parent.get()) {
                for (const auto& range : map->codespace_ranges)
                    if (range.length == n && code >= range.low && code <= range.high) return {n, code};
            }
        } else if (encoding->lookup_cid_code(code, static_cast<std::uint8_t>(n))) {
            return {n, code};
        }
    }
    // Taking one byte for an unmatched code keeps a caller that advances by the returned length
    // moving through the string.
    return {1, bytes[0]};
}

}  // namespace folivane_extract::text

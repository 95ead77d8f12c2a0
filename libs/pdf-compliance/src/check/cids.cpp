/*
 * Tests the CIDs of composite fonts: their size, the glyph mapping of TrueType-based descendants,
 * and whether the CIDs that page content shows are marked in the font's CIDSet. The size and
 * mapping rules need just the font dictionaries that the font walker hands out. The coverage check
 * goes further: for each page it collects the Type0 fonts with a usable bitmap, settles how their
 * codes become CIDs, and then runs the page's shown strings against the bitmaps. Font data that
 * cannot be read is passed over without an issue.
 */
#include "pdf_compliance/check/cids.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "check/font_subsets.hpp"
#include "check/predefined_cmaps.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

std::string cid_page_text(std::uint32_t page) { return fmt::format("page {}", page); }

bool cmap_program_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first number written after a ">" of a CMap program that exceeds the
// CID limit (the CID closing a cidrange or cidchar entry).
std::optional<std::uint64_t> cmap_cid_over_limit(std::string_view text) {
    std::size_t at = 0;
    while ((at = text.find('>', at)) != std::string_view::npos) {
        // Stepping past the bracket is what moves the search forward when no number follows.
        ++at;
        while (at < text.size() && cmap_program_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // In "<00> <ff> 65536" the first bracket is followed by "<" and ends here; the second
        // leads to 65536, which is returned. The position stays on the byte that was no digit,
        // since it may itself be the next ">".
        if (at == start) continue;
        std::uint64_t value = 0;
        bool fits = true;
        for (std::size_t i = start; i < at && fits; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
            // Tests for overflow before multiplying. With 1844674407370955161 read so far, a digit
            // 5 gives exactly UINT64_MAX and fits, while a 6 does not. The product below may then
            // wrap, but a value that does not fit is never returned.
            if (value > (UINT64_MAX - digit) / 10) fits = false;
            value = value * 10 + digit;
        }
        if (fits && value > 65535) return value;
    }
    return std::nullopt;
}

// Whether a Type0 font's codes are one byte each: the one-byte identity
// CMaps, by name or as a referenced CMap stream of such a name.
bool one_byte_codes(const Dict& font) {
    if (const auto name = font.get<Name>("Encoding"))
        return name->view() == "OneByteIdentityH" || name->view() == "OneByteIdentityV";
    // What remains is a stream, which a PDF holds by reference; a direct value is turned away
    // before any lookup.
    if (!font.get_ref("Encoding")) return false;
    const auto cmap = font.get<Stream>("Encoding");
    if (!cmap) return false;
    const auto cmap_name = cmap->dict().get<Name>("CMapName");
    return cmap_name && (cmap_name->view().starts_with("OneByte") || cmap_name->view() == "1-byte");
}

// Whether the codes a Type0 font shows are its CIDs, so that the CIDSet
// can be read with them: Identity-H, Identity-V and the one-byte identity
// CMaps. Under any other CMap (UniJIS-UCS2-H maps Unicode values to
// Adobe-Japan1 CIDs, say) a code says nothing about the CID it selects.
bool codes_are_cids(const Dict& font) {
    if (const auto name = font.get<Name>("Encoding")) {
        if (name->view() == "Identity-H" || name->view() == "Identity-V") return true;
    }
    // Stream encodings come here as well. One whose /CMapName is Identity-H answers false, and its
    // codes are then read through the parsed stream by mapped_codes.
    return one_byte_codes(font);
}

// The /CIDSet bitmap that the first subset descendant declares, when it
// marks any CID.
std::optional<std::vector<std::uint8_t>> descendant_cidset(const Dict& font) {
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return std::nullopt;
    auto elements = descendants->flex_iter();
    while (const auto cid_font = elements.next<Dict>()) {
        const auto base = cid_font->get<Name>("BaseFont");
        // The exits differ on purpose of the search: a missing name, descriptor or CIDSet, or a
        // stream that fails to decode, ends it with none, while a descendant without a subset tag
        // or with an empty bitmap lets the next one be tried.
        if (!base) return std::nullopt;
        if (!folivane_support::text::is_valid_utf8(base->view()) || !has_subset_tag(base->view())) continue;
        const auto descriptor = lookup_retry<Dict>(*cid_font, "FontDescriptor");
        if (!descriptor) return std::nullopt;
        const auto cidset = lookup_retry<Stream>(*descriptor, "CIDSet");
        if (!cidset) return std::nullopt;
        auto bytes = cidset->decoded();
        if (!bytes) return std::nullopt;
        // Also true for a stream of no bytes, so an empty CIDSet counts as marking nothing.
        if (std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b == 0; })) continue;
        return std::move(*bytes);
    }
    return std::nullopt;
}

// How one font's shown codes are checked. With no CMap set the codes are the CIDs, and one_byte
// gives their width; with a CMap set one_byte is not read.
struct CidSetFont {
    std::vector<std::uint8_t> bitmap;
    bool one_byte = false;
    // Set when the codes are not the CIDs: the CMap that maps them (a
    // predefined one, or the font's own stream, which `owned` holds).
    const pdf_font::cmap::CMap* cmap = nullptr;
    // Keeps an embedded CMap at a fixed heap address, so that the plain pointer above stays valid
    // when the struct is moved into the page's font map.
    std::shared_ptr<const pdf_font::cmap::CMap> owned{};
};

// The CMap a Type0 font's codes go through when they are not its CIDs: the
// predefined CMap it names, or the CMap stream it embeds; none when neither
// reads.
std::optional<CidSetFont> mapped_codes(const Dict& font) {
    // The bitmap is left empty here; the caller fills it in once a CMap is found.
    CidSetFont out;
    if (const auto name = font.get<Name>("Encoding")) {
        const auto index = pdf_font::cmap::CMapName::from_bytes(name->view()).predefined_index();
        if (!index) return std::nullopt;
        out.cmap = predefined_cmap(*index);
    } else if (const auto stream = font.get<Stream>("Encoding")) {
        const auto bytes = stream->decoded();
        if (!bytes) return std::nullopt;
        // Supplies the built-in CMaps that an embedded one may build on by name.
        const pdf_font::cmap::CMapResolver builtin = [](pdf_font::cmap::CMapName used) {
            return pdf_font::cmap::bcmap::embedded::load_embedded(used);
        };
        auto map = pdf_font::cmap::parse::parse_inner(*bytes, builtin, 0);
        if (!map) return std::nullopt;
        out.owned = std::make_shared<const pdf_font::cmap::CMap>(std::move(*map));
        // Taken from the shared object and not from the local map, which has been moved from and
        // ends with this block.
        out.cmap = out.owned.get();
    }
    // Reached with null when /Encoding is neither a name nor a stream, or when the predefined
    // lookup gave nothing.
    if (out.cmap == nullptr) return std::nullopt;
    return out;
}

}  // namespace

// Turns a string token, still in its delimiters, into CIDs for fonts whose codes are their CIDs. A
// token that is neither a literal nor a hex string gives an empty list.
std::vector<std::uint32_t> extract_cids_from_token(std::string_view token, bool one_byte) {
    std::vector<std::uint32_t> cids;
    if (token.size() >= 2 && token.front() == '(' && token.back() == ')') {
        const std::vector<std::uint8_t> bytes = extract_simple_codes(token);
        if (one_byte) return {bytes.begin(), bytes.end()};
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // Codes are two bytes, high byte first, and an odd last byte takes a zero as its low
            // byte: 01 02 03 gives 0x0102 (258) and 0x0300 (768).
            const std::uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            cids.push_back(static_cast<std::uint32_t>(bytes[i]) << 8 | low);
        }
        return cids;
    }
    if (token.size() >= 2 && token.front() == '<' && token.back() == '>') {
        const std::string digits = hex_digits(token.substr(1, token.size() - 2));
        // Four digits make one CID, so 00410042 gives 65 and 66; digits short of a full group give
        // none.
        for (std::size_t i = 0; i + 4 <= digits.size(); i += 4) {
            std::uint32_t cid = 0;
            for (std::size_t j = i; j < i + 4; ++j) {
                const char c = digits[j];
                // Relies on hex_digits leaving hex digits alone. Setting bit 0x20 folds case, so B
                // and b both give 11.
                const std::uint32_t v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                cid = cid << 4 | v;
            }
            cids.push_back(cid);
        }
    }
    return cids;
}

void check_cid_value_limit(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view font_name, const Dict& font) {
        if (const auto descendants = font.get<Array>("DescendantFonts")) {
            auto elements = descendants->flex_iter();
            while (const auto cid_font = elements.next<Dict>()) {
                const auto widths = cid_font->get<Array>("W");
                if (!widths) continue;
                auto entries = widths->flex_iter();
                // In a /W such as 10 [500 600] the 10 is compared, while the widths in the inner
                // array are not: an array is no number and is skipped.
                while (const auto entry = entries.next<Object>()) {
                    const auto* number = entry->as_number();
                    if (!number) continue;
                    const std::int64_t value = number->as_i64();
                    if (value > 65535) {
                        error_at(issues, "6.1.13",
                                 fmt::format("CID value ({}) exceeded 65535 in font {}", value, font_name),
                                 cid_page_text(page));
                        // Leaves the callback, not the whole check: this font gets no second issue
                        // from its CMap, and the walk goes on with the next font.
                        return;
                    }
                }
            }
        }
        const auto cmap = font.get<Stream>("Encoding");
        if (!cmap) return;
        const auto bytes = cmap->decoded();
        // Two bytes are the least that can hold a ">" and a digit.
        if (!bytes || bytes->size() < 2) return;
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (!folivane_support::text::is_valid_utf8(text)) return;
        if (const auto value = cmap_cid_over_limit(text)) {
            error_at(issues, "6.1.13", fmt::format("CMap CID value ({}) exceeds 65535 in font {}", *value, font_name),
                     cid_page_text(page));
        }
    });
}

void cidtogidmap_identity_rule(std::uint32_t page, std::string_view font_name, const pdf_syntax::object::Dict& font,
                               const FontUse& use, std::vector<ComplianceIssue>& issues) {
    // The rule applies to fonts that are used to show text, not to those merely listed in
    // resources.
    if (!use.shown) return;
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return;
    auto elements = descendants->flex_iter();
    while (const auto cid_font = elements.next<Dict>()) {
        const auto subtype = cid_font->get<Name>("Subtype");
        if (!subtype || subtype->view() != "CIDFontType2") continue;
        // A map given as a stream, or none at all, is not a name and so is not judged; only a name
        // other than Identity is.
        const auto map = cid_font->get<Name>("CIDToGIDMap");
        if (!map || map->view() == "Identity") continue;
        // The name goes into the message text, so bytes that are not UTF-8 are replaced by a
        // question mark.
        const std::string_view shown = folivane_support::text::is_valid_utf8(map->view()) ? map->view() : "?";
        error_at(issues, "6.3.7",
                 fmt::format("CIDFont Type2 {} has CIDToGIDMap={}, expected Identity", font_name, shown),
                 cid_page_text(page));
    }
}

void check_cidtogidmap_identity(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
        cidtogidmap_identity_rule(page, name, font, use, issues);
    });
}

// Reports CIDs shown on a page but not marked in the font's CIDSet. A page yields one finding,
// however many CIDs are absent. The shared token cache may be null, in which case a local one is
// used and emptied between pages.
void check_cidset_content_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                   std::vector<ComplianceIssue>& issues, PageTokens* shared) {
    if (part >= 4) return;
    PageTokens own(pdf);
    PageTokens& page_tokens = shared ? *shared : own;
    const std::string_view tag = part == 1 ? "6.3.5" : "6.2.11.4.1";
    // These parts state the requirement under two clauses, so one finding is recorded twice.
    const bool twice = part == 2 || part == 3;
    const auto& pages = pdf.pages();
    for (std::size_t index = 0; index < pages.len(); ++index) {
        const auto& page = pages[index];
        const std::uint32_t number = static_cast<std::uint32_t>(index + 1);
        // Keyed by resource name without the slash. The transparent comparator lets the walk look
        // names up by string_view without building a string.
        std::map<std::string, CidSetFont, std::less<>> fonts;
        const Dict& resources = page.resources().fonts;
        auto entries = resources.entries();
        while (const auto entry = entries.next()) {
            const auto font = lookup_retry<Dict>(resources, entry->first.view());
            if (!font) continue;
            const auto subtype = font->get<Name>("Subtype");
            if (!subtype || subtype->view() != "Type0") continue;
            auto bitmap = descendant_cidset(*font);
            if (!bitmap) continue;
            // The order matters: codes that are CIDs need no CMap. A font for which neither way
            // works stays out of the map, and its strings are not checked.
            if (codes_are_cids(*font)) {
                fonts.emplace(std::string(entry->first.view()), CidSetFont{std::move(*bitmap), one_byte_codes(*font)});
            } else if (auto mapped = mapped_codes(*font)) {
                mapped->bitmap = std::move(*bitmap);
                fonts.emplace(std::string(entry->first.view()), std::move(*mapped));
            }
        }
        // Comes before the tokens are asked for, so pages without such a font are not tokenised
        // here.
        if (fonts.empty()) continue;
        // Without a shared cache no page's tokens outlive its walk.
        if (!shared) own.clear();
        const ContentTokens* tokens = page_tokens.of(index);
        if (!tokens) continue;
        std::optional<std::uint32_t> found;
        walk_shown_strings<CidSetFont>(
            *tokens,
            [&](std::string_view name) -> const CidSetFont* {
                // Content operands may carry the slash that the map's keys lack.
                if (name.starts_with('/')) name.remove_prefix(1);
                const auto it = fonts.find(name);
                return it == fonts.end() ? nullptr : &it->second;
            },
            [&](const CidSetFont& font, std::string_view token) {
                if (!token.starts_with('(') && !token.starts_with('<')) return false;
                // CID 0 is never reported, nor a code the CMap maps to none
                // (it shows CID 0).
                if (font.cmap != nullptr) {
                    const std::vector<std::uint8_t> bytes = extract_simple_codes(token);
                    // Code lengths can vary under a CMap, so the string cannot be cut into fixed
                    // pairs. The step is the length just read, which must be at least one for the
                    // loop to end.
                    for (std::size_t at = 0; at < bytes.size();) {
                        const ShownCode code = next_shown_code(*font.cmap, bytes, at);
                        at += code.length;
                        // The length is passed along because 41 as one byte and 0041 as two are
                        // different codes with the same value.
                        const auto cid = font.cmap->lookup_cid_code(code.code, code.length);
                        if (cid && *cid != 0 && !cidset_has(font.bitmap, *cid)) {
                            found = *cid;
                            return true;
                        }
                    }
                    return false;
                }
                // Here the codes are the CIDs, so only their width has to be known.
                for (const std::uint32_t cid : extract_cids_from_token(token, font.one_byte)) {
                    if (cid != 0 && !cidset_has(font.bitmap, cid)) {
                        found = cid;
                        return true;
                    }
                }
                return false;
            });
        if (!found) continue;
        // Built once for both clauses; the CID is padded to four hex digits, so 65 reads 0x0041.
        const auto message =
            folivane_support::text::coded("cidset-cid-absent", "CID {} used in content stream but absent from CIDSet",
                                          folivane_support::text::param("cid", fmt::format("0x{:04X}", *found)));
        error_at(issues, tag, folivane_support::text::CodedText(message), cid_page_text(number));
        if (twice) error_at(issues, "6.2.11.8", folivane_support::text::CodedText(message), cid_page_text(number));
    }
}

}  // namespace pdf_compliance::check

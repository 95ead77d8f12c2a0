#include "pdf_compliance/check/type1_charset.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "check/font_subsets.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// Content longer than this is not scanned.
constexpr std::size_t MAX_CHARSET_CONTENT = 1'000'000;

// What a page's content is judged against for one examined subset.
struct SubsetGlyphs {
    std::set<std::string, std::less<>> defined;
    // The glyph name of each code; none for codes passed over.
    std::array<std::optional<std::string_view>, 256> names;
};

using SubsetRecord = std::shared_ptr<const SubsetGlyphs>;

// The code names of a font's encoding, or none when the font cannot be
// judged by them. Without /Encoding (or a /BaseEncoding) the codes are the
// program's own: TeX's CMSY shows its arrows at codes StandardEncoding
// gives parenleft and the like, so its names say nothing until the
// program's encoding is read. Under another encoding the codes name glyphs
// this rule cannot tell, and a /Differences array waits for the
// font-program readers' reading of it.
std::optional<std::array<std::optional<std::string_view>, 256>> charset_code_names(const Dict& font) {
    std::optional<Name> base;
    if (const auto encoding = lookup_retry<Dict>(font, "Encoding")) {
        if (encoding->get<Array>("Differences")) return std::nullopt;
        base = encoding->get<Name>("BaseEncoding");
    } else {
        base = font.get<Name>("Encoding");
    }
    if (!base) return std::nullopt;
    std::array<std::optional<std::string_view>, 256> names;
    if (base->view() == "StandardEncoding") {
        for (int code = 0; code < 256; ++code) names[code] = t1_standard_encoding_name(static_cast<std::uint8_t>(code));
    } else if (base->view() == "WinAnsiEncoding") {
        for (int code = 0; code < 256; ++code) names[code] = t1_winansi_glyph_name(static_cast<std::uint8_t>(code));
    } else {
        return std::nullopt;
    }
    return names;
}

// The record of one font resource, or null when the font is not examined.
SubsetRecord subset_record(const Dict& font, CffNames& programs) {
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || (subtype->view() != "Type1" && subtype->view() != "MMType1")) return nullptr;
    const auto base = font.get<Name>("BaseFont");
    if (!base || !folivane_support::text::is_valid_utf8(base->view()) || !has_subset_tag(base->view())) return nullptr;
    const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
    if (!descriptor) return nullptr;
    auto names = charset_code_names(font);
    if (!names) return nullptr;
    auto record = std::make_shared<SubsetGlyphs>();
    record->names = *names;
    if (const auto program = descriptor->get<Stream>("FontFile3")) {
        if (const auto& glyphs = programs.of(*program)) {
            for (const auto& glyph : *glyphs) {
                if (glyph && *glyph != ".notdef") record->defined.insert(*glyph);
            }
        }
    }
    if (record->defined.empty()) {
        const auto charset = descriptor->get<pdf_syntax::object::String>("CharSet");
        if (!charset || charset->empty()) return nullptr;
        const std::string_view text =
            folivane_support::text::is_valid_utf8(charset->view()) ? charset->view() : std::string_view();
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t slash = std::min(text.find('/', start), text.size());
            if (slash > start) record->defined.emplace(text.substr(start, slash - start));
            start = slash + 1;
        }
    }
    return record;
}

}  // namespace

void check_type1_charset_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues) {
    if (part >= 4) return;
    CffNames programs;
    // Fonts written as references are judged once per call.
    std::map<pdf_syntax::object::ObjectIdentifier, SubsetRecord> cache;
    const auto& pages = pdf.pages();
    for (std::size_t index = 0; index < pages.len(); ++index) {
        const auto& page = pages[index];
        std::map<std::string, SubsetRecord, std::less<>> fonts;
        const Dict& resources = page.resources().fonts;
        auto entries = resources.entries();
        while (const auto entry = entries.next()) {
            const std::string_view key = entry->first.view();
            const auto reference = resources.get_ref(key);
            SubsetRecord record;
            if (const auto cached = reference ? cache.find(reference->id()) : cache.end(); cached != cache.end()) {
                record = cached->second;
            } else {
                if (const auto font = lookup_retry<Dict>(resources, key)) record = subset_record(*font, programs);
                if (reference) cache.emplace(reference->id(), record);
            }
            if (record) fonts.emplace(std::string(key), std::move(record));
        }
        if (fonts.empty()) continue;
        const auto content = page.page_stream();
        if (!content || content->size() > MAX_CHARSET_CONTENT) continue;
        const ContentTokens tokens = tokenize_pdf_content(*content);
        std::optional<std::string_view> found;
        walk_shown_strings<SubsetGlyphs>(
            tokens,
            [&](std::string_view name) -> const SubsetGlyphs* {
                if (name.size() < 2 || name.front() != '/') return nullptr;
                const auto it = fonts.find(name.substr(1));
                return it == fonts.end() ? nullptr : it->second.get();
            },
            [&](const SubsetGlyphs& font, std::string_view token) {
                // Code 0 and codes the encoding leaves unnamed are passed over.
                for (const std::uint8_t code : extract_simple_codes(token)) {
                    if (code == 0 || !font.names[code]) continue;
                    if (!font.defined.contains(*font.names[code])) {
                        found = font.names[code];
                        return true;
                    }
                }
                return false;
            });
        if (!found) continue;
        error_at(issues, "6.2.11.4.1",
                 fmt::format("Content renders '/{}' which is not defined in the embedded Type1 subset font (not in "
                             "/CharSet)",
                             *found),
                 fmt::format("page {}", index + 1));
    }
}

}  // namespace pdf_compliance::check

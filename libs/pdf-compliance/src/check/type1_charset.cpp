#include "pdf_compliance/check/type1_charset.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cff_parser/cff.hpp"
#include "check/font_subsets.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/type1_widths.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

using CodeNames = std::array<std::optional<std::string>, 256>;

// What a page's content is judged against for one examined subset.
struct SubsetGlyphs {
    std::set<std::string, std::less<>> defined;
    // The glyph name of each code; none for codes passed over.
    CodeNames names;
};

using SubsetRecord = std::shared_ptr<const SubsetGlyphs>;

// The names a Type 1 program's own encoding gives its codes: the codes its
// Encoding array lists, or StandardEncoding's when it declares that (no
// array, so nothing listed). None when the program cannot be read.
std::optional<CodeNames> type1_program_code_names(const Stream& program) {
    const auto bytes = program.decoded();
    if (!bytes) return std::nullopt;
    const auto parsed = t1_read_program(*bytes);
    if (!parsed) return std::nullopt;
    CodeNames names;
    if (parsed->builtin_encoding.empty()) {
        for (int code = 0; code < 256; ++code)
            if (const auto n = t1_standard_encoding_name(static_cast<std::uint8_t>(code)))
                names[code] = std::string(*n);
    } else {
        for (const auto& [code, name] : parsed->builtin_encoding)
            if (!name.empty()) names[code] = name;
    }
    return names;
}

// The same for a bare CFF program: the glyph its encoding gives each code,
// by that glyph's name.
std::optional<CodeNames> cff_program_code_names(const Stream& program) {
    const auto bytes = program.decoded();
    if (!bytes) return std::nullopt;
    const auto table = cff_parser::cff::Table::parse(*bytes);
    if (!table) return std::nullopt;
    CodeNames names;
    for (int code = 0; code < 256; ++code) {
        const auto glyph = table->glyph_index(static_cast<std::uint8_t>(code));
        if (!glyph || glyph->value == 0) continue;
        if (const auto name = table->glyph_name(*glyph); name && folivane_support::text::is_valid_utf8(*name))
            names[code] = std::string(*name);
    }
    return names;
}

// The glyph name each code of a font's encoding gives, or none when the
// font cannot be judged by them. The base is the encoding the font names
// (StandardEncoding or WinAnsiEncoding; under another the names are not
// known here and only /Differences is judged), or, when it names none, the
// embedded program's own: TeX's CMSY shows its arrows at codes
// StandardEncoding gives parenleft and the like, so a standard table would
// report glyphs the page never shows. /Differences goes over the base.
std::optional<CodeNames> charset_code_names(const Dict& font, const Dict& descriptor) {
    std::optional<Name> base;
    std::optional<Array> differences;
    const auto encoding = lookup_retry<Dict>(font, "Encoding");
    if (encoding) {
        differences = encoding->get<Array>("Differences");
        base = encoding->get<Name>("BaseEncoding");
    } else {
        base = font.get<Name>("Encoding");
    }
    CodeNames names;
    bool known = false;
    if (base) {
        const std::string_view table = base->view();
        const bool standard = table == "StandardEncoding";
        if (standard || table == "WinAnsiEncoding") {
            for (int code = 0; code < 256; ++code) {
                const auto c = static_cast<std::uint8_t>(code);
                const auto n = standard ? t1_standard_encoding_name(c) : t1_winansi_glyph_name(c);
                if (n) names[code] = std::string(*n);
            }
            known = true;
        }
    } else if (const auto type1 = descriptor.get<Stream>("FontFile")) {
        if (auto own = type1_program_code_names(*type1)) {
            names = std::move(*own);
            known = true;
        }
    } else if (const auto cff = descriptor.get<Stream>("FontFile3")) {
        if (auto own = cff_program_code_names(*cff)) {
            names = std::move(*own);
            known = true;
        }
    }
    if (differences) {
        for (auto& [code, name] : t1_read_differences(*differences)) names[code] = std::move(name);
        known = true;
    }
    if (!known) return std::nullopt;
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
    auto names = charset_code_names(font, *descriptor);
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
        for (const std::string_view glyph : charset_names(charset->view())) record->defined.emplace(glyph);
    }
    return record;
}

}  // namespace

void check_type1_charset_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues, PageTokens* shared) {
    if (part >= 4) return;
    PageTokens own(pdf);
    PageTokens& page_tokens = shared ? *shared : own;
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
        // Without a shared cache no page's tokens outlive its walk.
        if (!shared) own.clear();
        const ContentTokens* tokens = page_tokens.of(index);
        if (!tokens) continue;
        std::optional<std::string> found;
        walk_shown_strings<SubsetGlyphs>(
            *tokens,
            [&](std::string_view name) -> const SubsetGlyphs* {
                if (name.size() < 2 || name.front() != '/') return nullptr;
                const auto it = fonts.find(name.substr(1));
                return it == fonts.end() ? nullptr : it->second.get();
            },
            [&](const SubsetGlyphs& font, std::string_view token) {
                // Code 0 and codes the encoding leaves unnamed are passed over.
                for (const std::uint8_t code : extract_simple_codes(token)) {
                    // .notdef is no glyph a subset lists; showing it is
                    // another rule's concern.
                    if (code == 0 || !font.names[code] || *font.names[code] == ".notdef") continue;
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

void check_notdef_glyph_names(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              PageTokens* shared) {
    PageTokens own(pdf);
    PageTokens& page_tokens = shared ? *shared : own;
    // The codes each embedded simple font's encoding names .notdef; null
    // when it names none. Fonts written as references are read once.
    using NotdefCodes = std::shared_ptr<const std::array<bool, 256>>;
    const auto notdef_codes = [](const Dict& font) -> NotdefCodes {
        const auto subtype = font.get<Name>("Subtype");
        if (!subtype) return nullptr;
        const bool truetype = subtype->view() == "TrueType";
        if (!truetype && subtype->view() != "Type1" && subtype->view() != "MMType1") return nullptr;
        const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
        if (!descriptor) return nullptr;
        std::optional<CodeNames> names;
        if (truetype) {
            // A non-symbolic TrueType font reads a name through its
            // program's Unicode cmap or glyph names, where .notdef is glyph
            // 0; a symbolic one reads codes through its own cmap, so only
            // the former's explicit .notdef entries are judged.
            const auto flags = descriptor->get<std::int32_t>("Flags");
            const auto encoding = lookup_retry<Dict>(font, "Encoding");
            const auto differences = encoding ? encoding->get<Array>("Differences") : std::nullopt;
            if (!descriptor->get<Stream>("FontFile2") || !flags || (*flags & 4) != 0 || !differences) return nullptr;
            names.emplace();
            for (auto& [code, name] : t1_read_differences(*differences)) (*names)[code] = std::move(name);
        } else {
            if (!descriptor->get<Stream>("FontFile") && !descriptor->get<Stream>("FontFile3")) return nullptr;
            names = charset_code_names(font, *descriptor);
        }
        if (!names) return nullptr;
        auto codes = std::make_shared<std::array<bool, 256>>();
        bool any = false;
        // Code 0 is the code-0 rule's.
        for (std::size_t code = 1; code < 256; ++code)
            if ((*names)[code] == ".notdef") any = (*codes)[code] = true;
        return any ? codes : nullptr;
    };
    std::map<pdf_syntax::object::ObjectIdentifier, NotdefCodes> cache;
    const auto& pages = pdf.pages();
    for (std::size_t index = 0; index < pages.len(); ++index) {
        std::map<std::string, std::pair<std::string, NotdefCodes>, std::less<>> fonts;
        const Dict& resources = pages[index].resources().fonts;
        auto entries = resources.entries();
        while (const auto entry = entries.next()) {
            const std::string_view key = entry->first.view();
            const auto reference = resources.get_ref(key);
            const auto font = lookup_retry<Dict>(resources, key);
            NotdefCodes codes;
            if (const auto cached = reference ? cache.find(reference->id()) : cache.end(); cached != cache.end()) {
                codes = cached->second;
            } else {
                if (font) codes = notdef_codes(*font);
                if (reference) cache.emplace(reference->id(), codes);
            }
            if (!codes || !font) continue;
            const auto base = font->get<Name>("BaseFont");
            std::string label =
                base ? folivane_support::text::lossy_utf8(base->view()) : folivane_support::text::lossy_utf8(key);
            fonts.emplace(std::string(key), std::pair{std::move(label), std::move(codes)});
        }
        if (fonts.empty()) continue;
        if (!shared) own.clear();
        const ContentTokens* tokens = page_tokens.of(index);
        if (!tokens) continue;
        std::optional<std::pair<std::string, std::uint8_t>> found;
        using Entry = std::pair<std::string, NotdefCodes>;
        walk_shown_strings<Entry>(
            *tokens,
            [&](std::string_view name) -> const Entry* {
                if (name.size() < 2 || name.front() != '/') return nullptr;
                const auto it = fonts.find(name.substr(1));
                return it == fonts.end() ? nullptr : &it->second;
            },
            [&](const Entry& font, std::string_view token) {
                for (const std::uint8_t code : extract_simple_codes(token))
                    if ((*font.second)[code]) {
                        found.emplace(font.first, code);
                        return true;
                    }
                return false;
            });
        if (!found) continue;
        error_at(issues, "6.2.11.8",
                 fmt::format("Font {} shows code {} which its encoding maps to .notdef (reference to .notdef glyph)",
                             found->first, found->second),
                 fmt::format("page {}", index + 1));
    }
}

std::optional<std::string> embedded_program_code_name(const Dict& descriptor, std::uint8_t code) {
    std::optional<CodeNames> names;
    if (const auto type1 = descriptor.get<Stream>("FontFile")) {
        names = type1_program_code_names(*type1);
    } else if (const auto cff = descriptor.get<Stream>("FontFile3")) {
        names = cff_program_code_names(*cff);
    }
    if (!names || !(*names)[code]) return std::nullopt;
    return (*names)[code];
}

}  // namespace pdf_compliance::check

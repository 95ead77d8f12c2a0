/*
 * Judges how the Type0 fonts of a PDF use CMaps and appends a finding for each breach to the
 * caller's issue list. Each whole-document check hands its per-font rule to for_each_font, and a
 * rule returns at once when the font's Subtype is not Type0. One rule looks at whether a CMap may
 * stay unembedded and whether its WMode agrees with its program; the other two compare the
 * character collection of the CMap with that of the descendant CIDFonts. Built-in CMaps and their
 * collections live in process-wide tables, filled on first use, one entry per index. The code
 * splitter works on an already parsed CMap and needs none of the rules.
 */
#include "pdf_compliance/check/cmaps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <span>

#include "check/predefined_cmaps.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;
using pdf_syntax::object::String;

// These two names are the only ones accepted when part is 1 or lower, and they carry no collection
// to hold a CIDFont against.
bool is_identity_cmap(std::string_view name) { return name == "Identity-H" || name == "Identity-V"; }

// Name bytes for a message: the text when UTF-8, else "?".
std::string_view cmap_shown_name(std::string_view bytes) {
    return folivane_support::text::is_valid_utf8(bytes) ? bytes : std::string_view("?");
}

std::string cmap_page_text(std::uint32_t page) { return fmt::format("page {}", page); }

// The character collection a predefined CMap declares, read from the
// built-in bundle once per process; a CMap that leaves it to its parent
// (the bundle's V keeps only what differs from H) takes the parent's.
const std::optional<pdf_font::cmap::CharacterCollection>& predefined_collection(std::size_t index) {
    // One flag per entry, so loading one CMap does not hold up threads that ask for another. The
    // index must already be in range here: the flag is picked before predefined_cmap gets to test
    // it.
    static std::array<std::once_flag, pdf_font::cmap::PREDEFINED_CMAP_NAMES.size()> once;
    static std::array<std::optional<pdf_font::cmap::CharacterCollection>, pdf_font::cmap::PREDEFINED_CMAP_NAMES.size()>
        collections;
    // The nested predefined_cmap call takes its own set of flags, so it does not wait on the flag
    // held here.
    std::call_once(once[index], [index] {
        // The walk begins at the CMap itself, so its own collection wins over a parent's. When the
        // CMap did not load, the loop never runs and the entry stays empty.
        for (const pdf_font::cmap::CMap* at = predefined_cmap(index); at; at = at->parent.get()) {
            if (at->metadata.character_collection) {
                collections[index] = at->metadata.character_collection;
                break;
            }
        }
    });
    return collections[index];
}

NamedCollection collection_texts(const pdf_font::cmap::CidFamily& family) {
    using Kind = pdf_font::cmap::CidFamily::Kind;
    // Without a default label a compiler can warn when a new kind is left out. Custom breaks out
    // to the return below, which takes the texts from the family itself.
    switch (family.kind) {
        case Kind::AdobeJapan1:
            return {"Adobe", "Japan1"};
        case Kind::AdobeGB1:
            return {"Adobe", "GB1"};
        case Kind::AdobeCNS1:
            return {"Adobe", "CNS1"};
        case Kind::AdobeKorea1:
            return {"Adobe", "Korea1"};
        case Kind::AdobeIdentity:
            return {"Adobe", "Identity"};
        case Kind::Custom:
            break;
    }
    return {folivane_support::text::lossy_utf8(family.registry), folivane_support::text::lossy_utf8(family.ordering)};
}

// No value means the key is absent or not a string, and callers then skip the comparison. A string
// that is present but empty does come back, and is compared like any other.
std::optional<std::string> lossy_string(const Dict& dict, std::string_view key) {
    const auto value = dict.get<String>(key);
    if (!value) return std::nullopt;
    return folivane_support::text::lossy_utf8(value->view());
}

// The words of a text split at runs of Unicode white space, one at a time.
class WordCursor {
public:
    explicit WordCursor(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        skip_space();
        if (rest_.empty()) return std::nullopt;
        const char* start = rest_.data();
        std::string_view probe = rest_;
        while (!probe.empty()) {
            // next_utf8 moves the view it is given, so it works on a copy. The character joins the
            // word only once it is known not to be white space.
            std::string_view after = probe;
            const auto c = folivane_support::text::next_utf8(after);
            if (!c || folivane_support::text::is_white_space(*c)) break;
            probe = after;
        }
        const std::string_view word(start, static_cast<std::size_t>(probe.data() - start));
        rest_ = probe;
        return word;
    }

private:
    void skip_space() {
        while (!rest_.empty()) {
            std::string_view after = rest_;
            const auto c = folivane_support::text::next_utf8(after);
            if (!c || !folivane_support::text::is_white_space(*c)) return;
            rest_ = after;
        }
    }
    std::string_view rest_;
};

// A signed decimal integer: an optional sign, then digits only.
std::optional<std::int64_t> decimal_i64(std::string_view word) {
    std::string_view digits = word;
    // Only one sign is taken off: "+-5" leaves "-5", whose minus is no digit, and is refused.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars reads a leading minus but not a plus, so "+1" is passed on as "1" while "-1" goes
    // in whole. Reading word[0] is in bounds because digits was found not empty.
    if (word[0] == '+') word.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Digits alone do not make a value: 9223372036854775808 is one above the largest int64 and
    // ends here with a range error.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// The /WMode a CMap program defines: the middle word of the first
// "/WMode <value> def" triple, when it is a decimal integer.
std::optional<std::int64_t> program_wmode(std::string_view text) {
    // This test has to come before the cursor is used. At bytes next_utf8 cannot decode, next()
    // would hand out empty words without moving on, and the loop below would not end.
    if (!folivane_support::text::is_valid_utf8(text)) return std::nullopt;
    WordCursor words(text);
    std::optional<std::string_view> first = words.next();
    std::optional<std::string_view> second = first ? words.next() : std::nullopt;
    // A window of three words slides on by one word each turn. In "/X 0 def /WMode 1 def" the
    // fourth window is "/WMode", "1", "def" and gives 1.
    while (second) {
        const auto third = words.next();
        if (!third) return std::nullopt;
        // The first matching triple settles the result. If its middle word is not an integer, the
        // answer is no value and later triples are not looked at.
        if ((*first == "/WMode" || *first == "WMode") && *third == "def") return decimal_i64(*second);
        first = second;
        second = third;
    }
    return std::nullopt;
}

}  // namespace

const pdf_font::cmap::CMap* predefined_cmap(std::size_t index) {
    static std::array<std::once_flag, pdf_font::cmap::PREDEFINED_CMAP_NAMES.size()> once;
    static std::array<std::optional<pdf_font::cmap::CMap>, pdf_font::cmap::PREDEFINED_CMAP_NAMES.size()> maps;
    // The test stands before call_once because the flag array has the same size as maps.
    if (index >= maps.size()) return nullptr;
    std::call_once(once[index], [index] {
        const auto bytes = pdf_font::cmap::bcmap::embedded::load_embedded(pdf_font::cmap::CMapName::predefined(index));
        // Returning normally still counts as done, so a CMap that failed to load is not tried
        // again and stays null for the life of the process.
        if (!bytes) return;
        // Lets the parser fetch a CMap that this one builds on from the same built-in bundle.
        const pdf_font::cmap::CMapResolver builtin = [](pdf_font::cmap::CMapName used) {
            return pdf_font::cmap::bcmap::embedded::load_embedded(used);
        };
        maps[index] = pdf_font::cmap::parse::parse_inner(*bytes, builtin, 0);
    });
    // Points into static storage that is not written again after the call_once, so callers may
    // keep the pointer and must not free it.
    return maps[index] ? &*maps[index] : nullptr;
}

// Reads the code that starts at `at`, which must be below bytes.size(), since the fallback reads
// that byte without a test. The returned length tells the caller how far to advance.
ShownCode next_shown_code(const pdf_font::cmap::CMap& cmap, std::span<const std::uint8_t> bytes, std::size_t at) {
    // The nearest CMap up the parent chain that has codespace ranges supplies all of them; ranges
    // of several levels are not merged.
    const pdf_font::cmap::CMap* with_ranges = &cmap;
    while (with_ranges->codespace_ranges.empty() && with_ranges->parent) with_ranges = with_ranges->parent.get();
    std::uint32_t code = 0;
    // Lengths are tried from short to long, so the shortest code that fits a range wins. The
    // second condition keeps a code cut off by the end of the string from reading past it.
    for (std::uint8_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
        // Bytes are taken high byte first: 0x81 0x40 is tried as 0x81, then as 0x8140.
        code = code << 8 | bytes[at + length - 1];
        for (const auto& range : with_ranges->codespace_ranges)
            if (range.length == length && range.low <= code && code <= range.high) return {code, length};
    }
    // With no matching range one byte is taken as the code, so a caller stepping by the length
    // always makes progress.
    return {bytes[at], 1};
}

bool is_standard_cmap(std::string_view name, std::uint8_t part) {
    if (part <= 1) return is_identity_cmap(name);
    const auto& names = pdf_font::cmap::STANDARD_PREDEFINED_CMAP_NAMES;
    // Binary search relies on the table being in ascending order; a name added out of place could
    // be missed.
    return std::binary_search(names.begin(), names.end(), name);
}

std::optional<NamedCollection> named_cmap_collection(std::string_view name) {
    if (is_identity_cmap(name)) return std::nullopt;
    if (const auto index = pdf_font::cmap::CMapName::from_bytes(name).predefined_index()) {
        const auto& collection = predefined_collection(*index);
        if (!collection) return std::nullopt;
        return collection_texts(collection->family);
    }
    // Any other name is read as Registry-Ordering[-Supplement].
    const std::size_t first = name.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(first + 1);
    // "Foo-Bar-2" gives "Foo" and "Bar". With no second hyphen find returns npos and substr keeps
    // the whole rest, so "Foo-Bar" gives the same pair.
    return NamedCollection{std::string(name.substr(0, first)), std::string(rest.substr(0, rest.find('-')))};
}

// The page number is left unnamed because these findings are recorded through error, without a
// page text.
void cmap_embedding_rule(std::uint32_t, std::string_view font_name, const pdf_syntax::object::Dict& font,
                         std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || subtype->view() != "Type0") return;
    // A name as Encoding refers to a CMap that is not embedded, so only the name can be judged.
    // The stream checks below are for embedded CMaps.
    if (const auto name = font.get<Name>("Encoding")) {
        if (is_standard_cmap(name->view(), part)) return;
        error(issues, "6.3.3.3",
              fmt::format("Type0 font {} uses non-standard CMap {} that must be embedded", font_name,
                          cmap_shown_name(name->view())));
        return;
    }
    const auto cmap = lookup_retry<Stream>(font, "Encoding");
    if (!cmap) return;
    const Dict& dict = cmap->dict();
    if (const auto declared = dict.get<std::int64_t>("WMode")) {
        if (const auto bytes = cmap->decoded()) {
            // The text is only a view of the decoded bytes, so it must not be used beyond the
            // scope of `bytes`.
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            const auto defined = program_wmode(text);
            // A finding needs both values: a dictionary with 0 and a program with "/WMode 1 def"
            // is reported, while a program without a readable WMode is not.
            if (defined && *defined != *declared) {
                error(issues, "6.3.3.3",
                      fmt::format("Font {} embedded CMap /WMode mismatch: dict={} stream={}", font_name, *declared,
                                  *defined));
            }
        }
    }
    if (const auto used = dict.get<Name>("UseCMap"); used && !is_standard_cmap(used->view(), part)) {
        error(issues, "6.3.3.3",
              fmt::format("Font {} CMap /UseCMap references non-standard CMap /{}", font_name,
                          cmap_shown_name(used->view())));
    }
    // When UseCMap refers to a stream, the parent is judged by the CMapName in that stream's
    // dictionary; without that name nothing is reported.
    if (const auto reference = dict.get_ref("UseCMap")) {
        if (const auto used = dict.ctx().xref().get<Stream>(reference->id())) {
            const auto name = used->dict().get<Name>("CMapName");
            if (name && !is_standard_cmap(name->view(), part)) {
                error(issues, "6.3.3.3",
                      fmt::format("Font {} CMap /UseCMap references non-standard CMap {}", font_name,
                                  cmap_shown_name(name->view())));
            }
        }
    }
}

void check_cmap_embedding(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        cmap_embedding_rule(page, name, font, part, issues);
    });
}

void cidsysteminfo_compat_rule(std::uint32_t page, std::string_view font_name, const pdf_syntax::object::Dict& font,
                               std::vector<ComplianceIssue>& issues) {
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || subtype->view() != "Type0") return;
    // These stay empty for whatever the CMap does not tell, and each comparison below runs only
    // when both sides have a value.
    std::optional<std::string> cmap_registry, cmap_ordering;
    std::optional<std::int32_t> cmap_supplement;
    // A CMap named outside the predefined ones, whose collection only
    // its name suggests.
    std::optional<std::string> unverifiable;
    if (const auto stream = font.get<Stream>("Encoding")) {
        if (const auto info = stream->dict().get<Dict>("CIDSystemInfo")) {
            cmap_registry = lossy_string(*info, "Registry");
            cmap_ordering = lossy_string(*info, "Ordering");
            cmap_supplement = info->get<std::int32_t>("Supplement");
        }
    } else if (const auto name = font.get<Name>("Encoding"); name && !is_identity_cmap(name->view())) {
        const std::string_view text =
            folivane_support::text::is_valid_utf8(name->view()) ? name->view() : std::string_view();
        if (const auto collection = named_cmap_collection(text)) {
            cmap_registry = collection->registry;
            cmap_ordering = collection->ordering;
        }
        if (pdf_font::cmap::CMapName::from_bytes(name->view()).is_custom())
            unverifiable = std::string(cmap_shown_name(name->view()));
    }
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return;
    auto elements = descendants->flex_iter();
    while (const auto cid_font = elements.next<Dict>()) {
        const auto info = cid_font->get<Dict>("CIDSystemInfo");
        if (!info) continue;
        const auto ordering = lossy_string(*info, "Ordering");
        const auto registry = lossy_string(*info, "Registry");
        // Reported for each descendant that has a CIDSystemInfo, and ahead of the CIDToGIDMap
        // test, so an embedded map does not silence it. The comparisons below still run on the
        // texts taken from the name.
        if (unverifiable) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("Font {} uses non-embedded CMap '{}'; CIDSystemInfo cannot be verified", font_name,
                                 *unverifiable),
                     cmap_page_text(page));
        }
        // Only a stream exempts the CIDFont from the comparisons; a CIDToGIDMap given as a name
        // does not.
        if (cid_font->get<Stream>("CIDToGIDMap")) continue;
        if (cmap_ordering && ordering && *cmap_ordering != *ordering) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("CIDSystemInfo Ordering mismatch: CMap='{}', CIDFont='{}' in font {}", *cmap_ordering,
                                 *ordering, font_name),
                     cmap_page_text(page));
        }
        if (cmap_registry && registry && *cmap_registry != *registry) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("CIDSystemInfo Registry mismatch: CMap='{}', CIDFont='{}' in font {}", *cmap_registry,
                                 *registry, font_name),
                     cmap_page_text(page));
        }
        const auto supplement = info->get<std::int32_t>("Supplement");
        // The test goes one way: a CIDFont with 6 against a CMap with 4 is reported, a CIDFont
        // with 4 against a CMap with 6 is not.
        if (cmap_supplement && supplement && *supplement > *cmap_supplement) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("CIDFont Supplement ({}) > CMap Supplement ({}) for font {}", *supplement,
                                 *cmap_supplement, font_name),
                     cmap_page_text(page));
        }
    }
}

void check_cidsysteminfo_compat(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        cidsysteminfo_compat_rule(page, name, font, issues);
    });
}

// Overlaps with cidsysteminfo_compat_rule under the same clause, so one font can get findings from
// both. This one covers embedded CMaps only, leaves Supplement out and makes no exception for a
// CIDToGIDMap stream.
void cidsystem_info_consistency_rule(std::uint32_t page, std::string_view font_name,
                                     const pdf_syntax::object::Dict& font, std::vector<ComplianceIssue>& issues) {
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || subtype->view() != "Type0") return;
    const auto cmap = lookup_retry<Stream>(font, "Encoding");
    if (!cmap) return;
    const auto cmap_info = cmap->dict().get<Dict>("CIDSystemInfo");
    if (!cmap_info) return;
    const auto cmap_registry = cmap_info->get<String>("Registry");
    const auto cmap_ordering = cmap_info->get<String>("Ordering");
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return;
    auto elements = descendants->flex_iter();
    while (const auto cid_font = elements.next<Dict>()) {
        const auto info = lookup_retry<Dict>(*cid_font, "CIDSystemInfo");
        if (!info) continue;
        const auto registry = info->get<String>("Registry");
        const auto ordering = info->get<String>("Ordering");
        // The raw bytes are compared, not the shown texts: two different strings that are not
        // UTF-8 are still a mismatch, though both print as "?".
        if (registry && cmap_registry && registry->view() != cmap_registry->view()) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("Font {}: CIDFont Registry ({}) != CMap Registry ({})", font_name,
                                 cmap_shown_name(registry->view()), cmap_shown_name(cmap_registry->view())),
                     cmap_page_text(page));
        }
        if (ordering && cmap_ordering && ordering->view() != cmap_ordering->view()) {
            error_at(issues, "6.2.10.3.1",
                     fmt::format("Font {}: CIDFont Ordering ({}) != CMap Ordering ({})", font_name,
                                 cmap_shown_name(ordering->view()), cmap_shown_name(cmap_ordering->view())),
                     cmap_page_text(page));
        }
    }
}

void check_cidsystem_info_consistency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        cidsystem_info_consistency_rule(page, name, font, issues);
    });
}

}  // namespace pdf_compliance::check

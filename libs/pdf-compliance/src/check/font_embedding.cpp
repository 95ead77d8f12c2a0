/*
 * Checks that the fonts used on a PDF's pages carry a usable font program, and records a
 * ComplianceIssue where they do not. The walks take fonts from for_each_font, go to the font's own
 * descriptor or to those of its descendants, and look at the program streams there.
 * font_has_embedding settles presence alone, while ProgramTests judges the bytes and keeps its
 * results for the length of one walk. The walks run independently and file similar findings under
 * different rule numbers, so a change in one does not reach the others. The /Subtype OpenType
 * check goes through the object cache instead of the pages.
 */
#include "pdf_compliance/check/font_embedding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "check/font_subsets.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

std::string font_page_text(std::uint32_t page) { return fmt::format("page {}", page); }

// A font without a /Subtype name counts as not Type3, so it stays subject to the embedding tests.
bool is_type3(const Dict& font) {
    const auto subtype = font.get<Name>("Subtype");
    return subtype && subtype->view() == "Type3";
}

// The descendants of a composite font, in order, up to the first element
// that is no dictionary.
template <class Visit>
void for_each_descendant(const Dict& font, Visit&& visit) {
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return;
    auto it = descendants->flex_iter();
    while (auto descendant = it.next<Dict>()) visit(std::as_const(*descendant));
}

// /BaseFont as text when it is a UTF-8 name, else the fallback.
std::string reported_name(const Dict& font, std::string_view fallback) {
    if (const auto base = font.get<Name>("BaseFont")) {
        // The bytes are copied because the callers go on using the text after base has gone out of
        // scope.
        if (folivane_support::text::is_valid_utf8(base->view())) return std::string(base->view());
    }
    return std::string(fallback);
}

// The cast to std::uint8_t matters for prefixes with bytes above 0x7F: where char is signed,
// '\x80' is -128 and would never equal the byte 128. The size test comes first so that std::equal
// cannot read past a short program.
bool program_starts_with(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The value fills the two lowest bits of the cache key in ProgramTests::ok, so enumerators must
// stay below 4.
enum class ProgramKind { TrueType, Cff, Type1 };

// Looks at the leading bytes only. An empty program never gets here, because test() has already
// turned it down.
bool header_fits(const std::vector<std::uint8_t>& b, ProgramKind kind) {
    if (kind == ProgramKind::TrueType && b.size() >= 4) {
        // The length 4 is given explicitly because the literal begins with a NUL: built from the
        // bare pointer, the view would be empty and match every program.
        return program_starts_with(b, std::string_view("\x00\x01\x00\x00", 4)) || program_starts_with(b, "OTTO") ||
               program_starts_with(b, "true") || program_starts_with(b, "typ1");
    }
    // The size test must stay in front of b[0]. A program under four bytes passes, a longer one
    // needs a first byte of 1 or the OTTO tag.
    if (kind == ProgramKind::Cff) return b.size() < 4 || b[0] == 0x01 || program_starts_with(b, "OTTO");
    return b.size() == 1 || program_starts_with(b, "%!") || program_starts_with(b, "\x80\x01");
}

// The program test's results by program object, for fonts met on many
// pages: a program is decoded once per check, and each visit is still
// reported.
class ProgramTests {
public:
    // Returns true when the descriptor has no program stream, so a missing program is left to
    // font_has_embedding and is not reported as corrupt as well.
    bool ok(const Dict& descriptor) {
        std::optional<Stream> program;
        for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
            if ((program = descriptor.get<Stream>(key))) break;
        }
        if (!program) return true;
        const ProgramKind kind = descriptor.get<Stream>("FontFile2")   ? ProgramKind::TrueType
                                 : descriptor.get<Stream>("FontFile3") ? ProgramKind::Cff
                                                                       : ProgramKind::Type1;
        // Results can be shared only when the program has an object id. Without one the key stays
        // 0, and it is neither looked up nor stored, so the program is tested again on each call.
        const auto id = program->dict().ctx().current_object();
        // Packs kind into bits 0-1, generation into bits 2-17 and object number from bit 18 up.
        // Object 7, generation 0, as Cff (1) gives 7 * 262144 + 1 = 1835009. The kind is part of
        // the key because the same stream can pass as one kind and fail as another.
        const std::uint64_t key =
            id ? (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id->obj_number)) << 18 |
                  static_cast<std::uint64_t>(id->gen_number & 0xFFFF) << 2 | static_cast<std::uint64_t>(kind))
               : 0;
        if (id) {
            if (const auto it = results_.find(key); it != results_.end()) return it->second;
        }
        const bool result = test(*program, kind);
        if (id) results_.emplace(key, result);
        return result;
    }

private:
    static bool test(const Stream& program, ProgramKind kind) {
        const auto bytes = program.decoded();
        // A stream that cannot be decoded passes: only bytes that were really read can make a
        // program corrupt.
        if (!bytes) return true;
        // std::all_of is true for an empty range, so this line rejects a zero-length program as
        // well as one made up of zero bytes.
        if (std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b == 0; })) return false;
        if (!header_fits(*bytes, kind)) return false;
        // Type1 programs must also get through the charstring reader; for the other kinds a
        // fitting header is enough.
        return kind != ProgramKind::Type1 || type1_charstrings_read_through(*bytes);
    }
    std::unordered_map<std::uint64_t, bool> results_;
};

}  // namespace

// One of the three keys is enough, but its value must be a stream. The stream's content plays no
// part here.
bool font_has_embedding(const Dict& descriptor) {
    return descriptor.get<Stream>("FontFile") || descriptor.get<Stream>("FontFile2") ||
           descriptor.get<Stream>("FontFile3");
}

bool font_program_header_ok(const Dict& descriptor) {
    // The cache lives for this one call, so repeated calls decode the program again. Walks over
    // many fonts hold their own ProgramTests instead.
    ProgramTests tests;
    return tests.ok(descriptor);
}

// Tests only that /Subtype is there as a name; its value is not compared with anything.
// Descriptors without /FontFile3 pass.
void check_fontfile_subtype_match(const Dict& descriptor, std::string_view name, std::uint32_t page,
                                  std::vector<ComplianceIssue>& issues) {
    const auto program = descriptor.get<Stream>("FontFile3");
    if (!program || program->dict().get<Name>("Subtype")) return;
    error_at(issues, "6.3.3", fmt::format("Font {} /FontFile3 missing required /Subtype", name), font_page_text(page));
}

void check_fontfile_lengths(const Dict& descriptor, std::string_view name, std::uint32_t page, std::uint8_t part,
                            std::vector<ComplianceIssue>& issues) {
    // The length keys are demanded for part 1 only.
    if (part != 1) return;
    const auto report = [&](std::string_view file, std::string_view key) {
        error_at(issues, "6.3.3", fmt::format("Font {} /{} missing required /{}", name, file, key),
                 font_page_text(page));
    };
    // /FontFile2 has to be handled before /FontFile, since the early return in the block below
    // would otherwise skip it.
    if (const auto program = descriptor.get<Stream>("FontFile2")) {
        if (!program->dict().get<std::int64_t>("Length1")) report("FontFile2", "Length1");
    }
    if (const auto program = descriptor.get<Stream>("FontFile")) {
        // A /FontFile stream that carries a /Subtype name is exempt from the three length keys.
        if (program->dict().get<Name>("Subtype")) return;
        for (const std::string_view key : {"Length1", "Length2", "Length3"}) {
            if (!program->dict().get<std::int64_t>(key)) report("FontFile", key);
        }
    }
}

void check_font_embedding_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    const std::string_view corrupt_tag = part == 1 ? "6.3.3" : "6.3.4";
    // Both objects live outside the callback so that their contents carry over from font to font
    // and page to page.
    ProgramTests programs;
    CffNames cff_names;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view resource, const Dict& font, const FontUse& use) {
        // Type3 glyphs are drawn by content streams in the font dictionary, so there is no font
        // program to look for.
        if (is_type3(font)) return;
        const std::string name = reported_name(font, resource);
        if (const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor")) {
            // Embedding and program content count only for fonts with use.shown set. The
            // dictionary checks after this block run either way.
            if (use.shown) {
                if (!font_has_embedding(*descriptor)) {
                    error_at(
                        issues, "6.3.4",
                        folivane_support::text::coded("font-program-missing",
                                                      "Font {} is not embedded (missing FontFile/FontFile2/FontFile3)",
                                                      folivane_support::text::param("font", name)),
                        font_page_text(page));
                } else if (!programs.ok(*descriptor)) {
                    error_at(issues, corrupt_tag,
                             fmt::format("Font {} has corrupt/null font program (invalid or empty stream)", name),
                             font_page_text(page));
                }
            }
            check_fontfile_subtype_match(*descriptor, name, page, issues);
            check_fontfile_lengths(*descriptor, name, page, part, issues);
            check_type1_subset_charset(font, *descriptor, name, page, part, cff_names, issues);
        }
        for_each_descendant(font, [&](const Dict& descendant) {
            const auto descriptor = lookup_retry<Dict>(descendant, "FontDescriptor");
            // Leaves only this descendant; the visit goes on with the next one.
            if (!descriptor) return;
            const std::string descendant_name = reported_name(descendant, resource);
            if (use.shown) {
                if (!font_has_embedding(*descriptor)) {
                    error_at(issues, "6.3.4",
                             folivane_support::text::coded("cidfont-not-embedded", "CIDFont {} is not embedded",
                                                           folivane_support::text::param("font", resource)),
                             font_page_text(page));
                }
                // Not an else branch, yet a missing program still gives one issue, because ok()
                // returns true when there is no stream.
                if (!programs.ok(*descriptor)) {
                    error_at(issues, corrupt_tag,
                             fmt::format("CIDFont {} has corrupt/null font program (invalid or empty stream)",
                                         descendant_name),
                             font_page_text(page));
                    // A corrupt descendant program yields two issues, this one being for the
                    // widths that can no longer be compared with it.
                    error_at(
                        issues, "6.3.5",
                        fmt::format("CIDFont {}: glyph metrics unverifiable (corrupt font program)", descendant_name),
                        font_page_text(page));
                }
            }
            check_fontfile_subtype_match(*descriptor, descendant_name, page, issues);
            check_cidfont_subset_cidset(descendant, *descriptor, descendant_name, page, part, issues);
        });
    });
}

void check_cidfont_embedding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view resource, const Dict& font, const FontUse& use) {
        if (!use.shown) return;
        for_each_descendant(font, [&](const Dict& descendant) {
            const auto subtype = descendant.get<Name>("Subtype");
            if (!subtype || subtype->view() != "CIDFontType2") return;
            bool has_map = false;
            if (auto raw = descendant.get_raw<pdf_syntax::object::Object>("CIDToGIDMap")) {
                // The entry is resolved, not just looked up, so a reference that leads nowhere
                // counts as a missing map. What type the map has is not examined.
                has_map = std::move(*raw).resolve(descendant.ctx()).has_value();
            }
            if (!has_map) {
                error_at(issues, "6.3.7-absent", fmt::format("CIDFont Type2 '{}' missing /CIDToGIDMap", resource),
                         font_page_text(page));
            }
            // A descendant without a descriptor gets no issue from this rule. With one, only
            // /FontFile2 satisfies it; the other two keys do not count.
            if (const auto descriptor = descendant.get<Dict>("FontDescriptor")) {
                if (!descriptor->get<Stream>("FontFile2")) {
                    error_at(issues, "6.2.11", fmt::format("CIDFont Type2 '{}' missing /FontFile2 embedding", resource),
                             font_page_text(page));
                }
            }
        });
    });
}

void check_font_file_subtype_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    if (part != 1) return;
    // Goes over cached objects, not pages, so the finding carries no page, and a stream is judged
    // by its /Subtype alone, whatever refers to it.
    for (const auto& object : cache) {
        const auto* stream = object.as_stream();
        if (!stream) continue;
        const auto subtype = stream->dict().get<Name>("Subtype");
        if (subtype && subtype->view() == "OpenType") {
            error(issues, "6.3.2", "Font file stream has Subtype OpenType, not allowed in PDF/A-1");
        }
    }
}

}  // namespace pdf_compliance::check

namespace pdf_compliance::pdfa {

void check_font_embedding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    using check::FontUse;
    using pdf_syntax::object::Dict;
    check::for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
        if (!use.shown) return;
        if (const auto subtype = font.get<pdf_syntax::object::Name>("Subtype"); subtype && subtype->view() == "Type3") {
            return;
        }
        const std::string where = fmt::format("page {}", page);
        if (const auto descriptor = font.get<Dict>("FontDescriptor")) {
            if (!check::font_has_embedding(*descriptor)) {
                check::error_at(issues, "6.3.3",
                                folivane_support::text::coded("font-not-embedded", "Font {} is not embedded",
                                                              folivane_support::text::param("font", name)),
                                where);
            }
            // A font with its own descriptor is settled here, and its /DescendantFonts are not
            // looked at.
            return;
        }
        const auto descendants = font.get<pdf_syntax::object::Array>("DescendantFonts");
        // Reached by fonts with neither descriptor nor descendants, such as a bare Helvetica
        // dictionary. They get two issues, one for the embedding and one for the absent
        // descriptor.
        if (!descendants) {
            check::error_at(issues, "6.3.3",
                            folivane_support::text::coded("font-not-embedded-no-descriptor",
                                                          "Font {} is not embedded (no FontDescriptor)",
                                                          folivane_support::text::param("font", name)),
                            where);
            check::error_at(issues, "6.3.3-nd",
                            folivane_support::text::coded("font-descriptor-missing",
                                                          "Font {} has no FontDescriptor; cannot verify embedding",
                                                          folivane_support::text::param("font", name)),
                            where);
            return;
        }
        auto it = descendants->flex_iter();
        while (auto descendant = it.next<Dict>()) {
            const auto descriptor = descendant->get<Dict>("FontDescriptor");
            // A descendant without a descriptor passes without an issue, unlike a simple font in
            // the same state.
            if (descriptor && !check::font_has_embedding(*descriptor)) {
                check::error_at(issues, "6.3.3", fmt::format("Font {} (CIDFont) is not embedded", name), where);
            }
        }
    });
}

}  // namespace pdf_compliance::pdfa

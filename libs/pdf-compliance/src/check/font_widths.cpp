#include "pdf_compliance/check/font_widths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "cff_parser/cff.hpp"
#include "check/font_subsets.hpp"
#include "check/walks.hpp"
#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/type1_widths.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

std::optional<std::int32_t> int32_of(const Dict& d, std::string_view key) {
    const auto n = d.get<Number>(key);
    if (!n) return std::nullopt;
    return folivane_support::num::checked_cast<std::int32_t>(n->as_i64());
}

// /Widths element by element up to the first that is not a 32-bit number.
std::vector<std::int32_t> declared_widths(const Array& widths) {
    std::vector<std::int32_t> out;
    auto it = widths.iter<Number>();
    while (const auto n = it.next()) {
        const auto v = folivane_support::num::checked_cast<std::int32_t>(n->as_i64());
        if (!v) break;
        out.push_back(*v);
    }
    return out;
}

std::int32_t truetype_width(std::uint16_t advance, std::uint16_t units_per_em) {
    return folivane_support::num::saturating_cast<std::int32_t>(
        std::round(static_cast<double>(advance) * 1000.0 / units_per_em));
}

std::int64_t gap(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// A decoded program and its reading, kept for the run: the width rule visits
// a font once per page that draws it, and the program is the same each time.
struct WidthProgram {
    std::vector<std::uint8_t> bytes;
    std::optional<pdf_font::sfnt::Face> face;
    std::optional<cff_parser::cff::Table> cff;
    std::optional<T1Parsed> type1;
    // False when the stream did not decode or the program did not parse.
    bool usable = false;
    // CID-keyed CFF: the glyph of each CID, from the charset (built on first use).
    std::optional<std::unordered_map<std::uint32_t, std::uint16_t>> glyph_of_cid;
};

enum class WidthProgramKind { TrueType, Cff, Type1 };

// The glyph name a code has under a standard encoding as PDFBox Preflight,
// the reference PDF/A-1 validator, reads it for its glyph rule: ".notdef"
// below 0x20 and for the codes an encoding leaves empty, except that
// WinAnsiEncoding's empty codes from 041 on read as "bullet"; the no-break
// space (WinAnsiEncoding 0xA0, MacRomanEncoding 0xCA) is "nbspace" and
// WinAnsiEncoding's 0xAD "sfthyphen", where ISO 32000-1 lets them be the
// space and hyphen glyphs; MacRomanEncoding is the PDF table, without the
// Mac OS signs (notequal, infinity ... lozenge, Omega, the Apple logo).
// None for other encodings.
std::optional<std::string> preflight_encoding_name(std::string_view encoding, std::uint8_t code) {
    using pdf_standard_fonts::Encoding;
    const auto from = [&](Encoding table) {
        const auto name = code < 0x20 ? std::nullopt : pdf_standard_fonts::map_code(table, code);
        return std::string(name.value_or(".notdef"));
    };
    if (encoding == "WinAnsiEncoding") {
        if (code == 0xA0) return "nbspace";
        if (code == 0xAD) return "sfthyphen";
        return from(Encoding::WinAnsi);
    }
    if (encoding == "MacRomanEncoding") {
        if (code == 0xCA) return "nbspace";
        constexpr std::array<std::uint8_t, 15> MAC_OS_SIGNS = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9,
                                                               0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0};
        if (std::find(MAC_OS_SIGNS.begin(), MAC_OS_SIGNS.end(), code) != MAC_OS_SIGNS.end()) return ".notdef";
        return from(Encoding::MacRoman);
    }
    if (encoding == "StandardEncoding") return from(Encoding::Standard);
    return std::nullopt;
}

class WidthRun {
public:
    WidthRun(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues, FontProgramWidthsStats* stats,
             PageTokens* shared, bool glyph_names = false)
        : pdf_(pdf),
          issues_(issues),
          stats_(stats),
          own_tokens_(pdf),
          tokens_(shared ? *shared : own_tokens_),
          glyph_names_(glyph_names) {}

    void visit(std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use);

private:
    WidthProgram* program(const Dict& descriptor, std::string_view key, WidthProgramKind kind);
    std::optional<ShownCodes> shown_codes(std::uint32_t page, std::string_view name);
    std::optional<ShownCodes> drawn_codes(std::uint32_t page, std::string_view name, const Dict& font);
    std::optional<ShownCodes> judged_codes(std::uint32_t page, std::string_view name, const Dict& font);

    void simple(std::uint32_t page, std::string_view name, const Dict& font);
    void named_glyphs(std::uint32_t page, std::string_view name, const Dict& font);
    void truetype(std::uint32_t page, std::string_view name, const Dict& font, const Dict& descriptor,
                  const WidthProgram& program);
    void cff(std::uint32_t page, std::string_view name, const Dict& font, const Dict& descriptor,
             const WidthProgram& program);
    void type3(std::uint32_t page, std::string_view name, const Dict& font);
    void type0(std::uint32_t page, std::string_view name, const Dict& font);
    void type0_visit(std::uint32_t page, std::string_view name, const Dict& font);
    bool cid_type0(std::uint32_t page, std::string_view label, const Dict& descendant, const Dict& descriptor);
    bool cid_type2(std::uint32_t page, std::string_view label, const Dict& descendant, const Dict& descriptor);

    void count_compared() {
        if (stats_) ++stats_->codes_compared;
    }
    void report(std::string_view rule, std::string message, std::uint32_t page) {
        error_at(issues_, rule, std::move(message), fmt::format("page {}", page));
    }

    const pdf_syntax::pdf::Pdf& pdf_;
    std::vector<ComplianceIssue>& issues_;
    FontProgramWidthsStats* stats_;
    // The tokens of each page's content: the run's, or this call's own.
    PageTokens own_tokens_;
    PageTokens& tokens_;
    std::map<std::pair<ObjectIdentifier, WidthProgramKind>, std::unique_ptr<WidthProgram>> programs_;
    // The finding (or none) of each composite font object and resource name.
    std::map<std::pair<ObjectIdentifier, std::string>, std::optional<ComplianceIssue>> type0_outcomes_;
    // Whether the codes Type 1 and CFF fonts show are looked up by glyph name.
    bool glyph_names_;
    // The forms and drawn appearances of one page: the /Font dictionary
    // each reads through and its tokens (kept for the page last asked about).
    struct Drawn {
        Dict fonts;
        ContentTokens tokens;
    };
    std::optional<std::uint32_t> drawn_page_;
    std::vector<Drawn> drawn_;
};

WidthProgram* WidthRun::program(const Dict& descriptor, std::string_view key, WidthProgramKind kind) {
    const auto stream = lookup_retry<Stream>(descriptor, key);
    if (!stream) return nullptr;
    // Programs are kept by their stream's object: every visit of a font, and
    // every font sharing a program, reads it once per run.
    const auto ref = descriptor.get_ref(key);
    const ObjectIdentifier id = ref ? ref->id() : ObjectIdentifier{-1, static_cast<std::int32_t>(programs_.size())};
    auto& entry = programs_[{id, kind}];
    if (entry) return entry->usable ? entry.get() : nullptr;
    entry = std::make_unique<WidthProgram>();
    if (stats_) ++stats_->programs_parsed;
    auto decoded = stream->decoded();
    if (!decoded) return nullptr;
    WidthProgram& made = *entry;
    made.bytes = std::move(*decoded);
    switch (kind) {
        case WidthProgramKind::TrueType:
            if (auto face = pdf_font::sfnt::Face::parse(made.bytes); face && face->units_per_em() != 0) {
                made.face = std::move(*face);
                made.usable = true;
            }
            break;
        case WidthProgramKind::Cff:
            if (auto table = cff_parser::cff::Table::parse(made.bytes)) {
                made.cff = std::move(*table);
                made.usable = true;
            }
            break;
        case WidthProgramKind::Type1:
            if (auto parsed = t1_read_program(made.bytes)) {
                made.type1 = std::move(*parsed);
                made.usable = true;
            }
            break;
    }
    return made.usable ? &made : nullptr;
}

std::optional<ShownCodes> WidthRun::shown_codes(std::uint32_t page, std::string_view name) {
    const ContentTokens* tokens = tokens_.of(page - 1);
    if (!tokens) return std::nullopt;
    return collect_rendered_codes_from_tokens(*tokens, name);
}

// The codes the page's forms and its annotations' drawn appearances (and
// the forms they draw, MAX_FONT_WALK_DEPTH levels deep) show with `font`
// under the resource name `name` in their /Font dictionary: a widget's
// value is drawn in its appearance, not in the page's content. None when
// no such stream selects it.
std::optional<ShownCodes> WidthRun::drawn_codes(std::uint32_t page, std::string_view name, const Dict& font) {
    if (drawn_page_ != page) {
        drawn_page_ = page;
        drawn_.clear();
        const auto& pages = pdf_.pages();
        if (page == 0 || page > pages.len()) return std::nullopt;
        const pdf_syntax::page::Page& at = pages[page - 1];
        const auto& own = at.resources();
        std::set<ObjectIdentifier> visited;
        // The forms a token list draws by Do, read through `xobjects`.
        std::function<void(const ContentTokens&, const Dict&, std::uint32_t)> forms_of;
        const auto enter = [&](const Stream& stream, std::uint32_t depth) {
            if (depth > MAX_FONT_WALK_DEPTH) return;
            if (const auto id = stream.dict().ctx().current_object(); id && !visited.insert(*id).second) return;
            auto decoded = stream.decoded();
            if (!decoded || decoded->size() > PageTokens::MAX_CONTENT) return;
            // A stream without resources reads through the page's.
            const auto resources = stream.dict().get<Dict>("Resources");
            const auto fonts = resources ? resources->get<Dict>("Font") : std::optional<Dict>(own.fonts);
            const auto xobjects = resources ? resources->get<Dict>("XObject") : std::optional<Dict>(own.x_objects);
            ContentTokens tokens = tokenize_pdf_content(*decoded);
            if (xobjects) forms_of(tokens, *xobjects, depth);
            if (fonts) drawn_.push_back({*fonts, std::move(tokens)});
        };
        forms_of = [&](const ContentTokens& tokens, const Dict& xobjects, std::uint32_t depth) {
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                if (tokens[i] != "Do" || !tokens[i - 1].starts_with('/')) continue;
                const auto form = lookup_retry<Stream>(xobjects, tokens[i - 1].substr(1));
                if (!form) continue;
                const auto subtype = form->dict().get<Name>("Subtype");
                if (subtype && subtype->view() == "Form") enter(*form, depth + 1);
            }
        };
        if (const ContentTokens* content = tokens_.of(page - 1)) forms_of(*content, own.x_objects, 0);
        for (const Dict& annotation : page_annotations(at)) {
            if (const auto normal = drawn_normal_appearance(annotation)) enter(*normal, 1);
        }
    }
    std::optional<ShownCodes> out;
    const auto bytes = font.data().bytes();
    for (const Drawn& drawn : drawn_) {
        // The same font object: its dictionary is the same bytes of the file.
        const auto entry = lookup_retry<Dict>(drawn.fonts, name);
        if (!entry || entry->data().bytes().data() != bytes.data() || entry->data().bytes().size() != bytes.size())
            continue;
        const ShownCodes codes = collect_rendered_codes_from_tokens(drawn.tokens, name);
        out = out ? (*out | codes) : codes;
    }
    return out;
}

// The codes whose widths are compared: those the page's content shows
// under `name` and those its forms and annotations' appearances show with
// this font object. Validators judge the glyphs a file draws; a page whose
// only text is an appearance's had every code of the font's range judged
// (a subset's dropped glyphs among them), and a page with content of its
// own had none of the appearance's. None, every code judged, when the
// page's content did not tokenize, or when nothing read here shows the
// font (it is shown in a pattern or a glyph procedure).
std::optional<ShownCodes> WidthRun::judged_codes(std::uint32_t page, std::string_view name, const Dict& font) {
    const auto shown = shown_codes(page, name);
    if (!shown) {
        const auto& pages = pdf_.pages();
        if (page == 0 || page > pages.len() || pages[page - 1].raw().contains_key("Contents")) return std::nullopt;
    }
    const auto drawn = drawn_codes(page, name, font);
    if (!shown) return drawn;
    return drawn ? (*shown | *drawn) : shown;
}

void WidthRun::visit(std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
    // Widths of a font nothing draws with cannot make rendering differ.
    if (!use.shown) return;
    const auto subtype = font.get<Name>("Subtype");
    if (subtype && subtype->view() == "Type0") return type0(page, name, font);
    if (subtype && subtype->view() == "Type3") return type3(page, name, font);
    simple(page, name, font);
}

void WidthRun::simple(std::uint32_t page, std::string_view name, const Dict& font) {
    if (glyph_names_) named_glyphs(page, name, font);
    const auto first = int32_of(font, "FirstChar");
    const auto last = int32_of(font, "LastChar");
    const auto widths_array = font.get<Array>("Widths");
    if (!first || !last || !widths_array) return;
    const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
    if (!descriptor) return;
    if (lookup_retry<Stream>(*descriptor, "FontFile2")) {
        if (const auto* p = program(*descriptor, "FontFile2", WidthProgramKind::TrueType))
            truetype(page, name, font, *descriptor, *p);
        return;
    }
    if (lookup_retry<Stream>(*descriptor, "FontFile")) {
        const auto* p = program(*descriptor, "FontFile", WidthProgramKind::Type1);
        if (!p) return;
        const auto widths = declared_widths(*widths_array);
        const auto shown = judged_codes(page, name, font);
        check_type1_simple_widths(*p->type1, font, name, *first, *last, widths, int32_of(*descriptor, "MissingWidth"),
                                  page - 1, issues_, shown ? &*shown : nullptr);
        return;
    }
    if (lookup_retry<Stream>(*descriptor, "FontFile3")) {
        if (const auto* p = program(*descriptor, "FontFile3", WidthProgramKind::Cff))
            cff(page, name, font, *descriptor, *p);
    }
}

// Each code the page shows with a Type 1 or name-keyed CFF font names a
// glyph the program has: its /Differences name, else its base encoding's
// (a dictionary without /BaseEncoding builds on StandardEncoding, or on the
// program's own encoding for a symbolic font), else the program's own
// encoding. A name the program lacks, or .notdef, draws nothing of the
// text. The codes are those the page's content, its forms and its
// annotations' appearances show; one finding a font.
void WidthRun::named_glyphs(std::uint32_t page, std::string_view name, const Dict& font) {
    const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
    if (!descriptor) return;
    const WidthProgram* program = nullptr;
    if (lookup_retry<Stream>(*descriptor, "FontFile")) {
        program = this->program(*descriptor, "FontFile", WidthProgramKind::Type1);
    } else if (const auto file = lookup_retry<Stream>(*descriptor, "FontFile3")) {
        const auto subtype = file->dict().get<Name>("Subtype");
        if (!subtype || subtype->view() != "Type1C") return;
        program = this->program(*descriptor, "FontFile3", WidthProgramKind::Cff);
        if (program && program->cff->is_cid()) return;
    }
    if (!program) return;
    auto shown = shown_codes(page, name);
    if (const auto drawn = drawn_codes(page, name, font)) shown = shown ? (*shown | *drawn) : *drawn;
    if (!shown || shown->none()) return;
    std::map<std::uint8_t, std::string> differences;
    std::optional<std::string> base;
    const auto flags = int32_of(*descriptor, "Flags");
    const bool symbolic = flags && (*flags & 4) != 0;
    if (const auto dict = lookup_retry<Dict>(font, "Encoding")) {
        if (const auto array = dict->get<Array>("Differences")) differences = t1_read_differences(*array);
        if (const auto named = dict->get<Name>("BaseEncoding"))
            base = std::string(named->view());
        else if (!symbolic)
            base = "StandardEncoding";
    } else if (const auto named = font.get<Name>("Encoding")) {
        base = std::string(named->view());
    }
    // A CFF program's glyph 0 never counts; a Type 1 program's .notdef is
    // a glyph of its CharStrings like any other, as Preflight reads them.
    const auto has_glyph = [&](std::string_view glyph) {
        if (glyph.empty()) return false;
        if (program->cff) {
            if (glyph == ".notdef") return false;
            const auto g = program->cff->glyph_index_by_name(glyph);
            return g && g->value != 0;
        }
        const auto& type1 = *program->type1;
        return type1.glyph_widths.contains(glyph) ||
               std::find(type1.composites.begin(), type1.composites.end(), glyph) != type1.composites.end();
    };
    for (unsigned c = 0; c < 256; ++c) {
        if (!shown->test(c)) continue;
        const auto code = static_cast<std::uint8_t>(c);
        std::optional<std::string> glyph;
        bool present = false;
        if (const auto d = differences.find(code); d != differences.end()) {
            glyph = d->second;
            present = has_glyph(*glyph);
        } else if (base) {
            glyph = preflight_encoding_name(*base, code);
            // An encoding without a table here is not judged.
            if (!glyph) continue;
            present = has_glyph(*glyph);
        } else if (program->cff) {
            const auto g = program->cff->glyph_index(code);
            present = g && g->value != 0;
        } else {
            // The program's Encoding array, or StandardEncoding where it
            // names that instead (and gives no entries here).
            const auto& own = program->type1->builtin_encoding;
            if (const auto entry = own.find(code); entry != own.end())
                glyph = entry->second;
            else
                glyph = own.empty() ? preflight_encoding_name("StandardEncoding", code) : ".notdef";
            present = has_glyph(*glyph);
        }
        if (present) continue;
        report("6.2.11.4.1",
               fmt::format("Font {} code {} ({}): glyph not present in embedded font program", name, c,
                           glyph ? "/" + folivane_support::text::lossy_utf8(*glyph) : std::string("no name")),
               page);
        return;
    }
}

// Whether the range FirstChar..LastChar is usable with these widths.
bool range_ok(std::int32_t first, std::int32_t last, std::size_t widths) {
    if (static_cast<std::uint32_t>(last) < static_cast<std::uint32_t>(first)) return false;
    return static_cast<std::int64_t>(widths) >= std::int64_t{last} - first + 1;
}

// What a simple font declares for its code range; none when the range test
// fails.
struct DeclaredRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::vector<std::int32_t> widths;
    std::optional<std::int32_t> missing;

    std::int32_t width(std::int64_t code) const { return widths[static_cast<std::size_t>(code - first)]; }
    // Codes whose width equals /MissingWidth, and codes the page does not show
    // (when the shown set is known), are not compared.
    bool passed_over(std::int64_t code, const std::optional<ShownCodes>& shown) const {
        return (missing && width(code) == *missing) || (shown && !shown->test(static_cast<std::uint8_t>(code & 0xFF)));
    }
};

std::optional<DeclaredRange> declared_range(const Dict& font, const Dict& descriptor) {
    DeclaredRange r{*int32_of(font, "FirstChar"), *int32_of(font, "LastChar"),
                    declared_widths(*font.get<Array>("Widths")), int32_of(descriptor, "MissingWidth")};
    if (!range_ok(r.first, r.last, r.widths.size())) return std::nullopt;
    return r;
}

// The character a /Differences name stands for: its glyph-list entry of
// one character, "uniXXXX" or "uXXXX" to "uXXXXXX"; none for other names.
std::optional<char32_t> differences_char(std::string_view name) {
    if (const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name); entry && entry->count == 1)
        return entry->code_points[0];
    const bool uni = name.size() == 7 && name.starts_with("uni");
    const bool u = name.size() >= 5 && name.size() <= 7 && name.starts_with("u") && !name.starts_with("uni");
    if (!uni && !u) return std::nullopt;
    const std::string_view digits = name.substr(uni ? 3 : 1);
    char32_t value = 0;
    for (const char c : digits) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(d);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

std::optional<std::string> encoding_name(const Dict& font) {
    if (const auto dict = lookup_retry<Dict>(font, "Encoding"))
        if (const auto base = dict->get<Name>("BaseEncoding")) return std::string(base->view());
    if (const auto name = font.get<Name>("Encoding")) return std::string(name->view());
    return std::nullopt;
}

void WidthRun::truetype(std::uint32_t page, std::string_view name, const Dict& font, const Dict& descriptor,
                        const WidthProgram& program) {
    const auto& face = *program.face;
    const auto shown = judged_codes(page, name, font);
    const auto range = declared_range(font, descriptor);
    if (!range) return;
    const auto encoding = encoding_name(font);
    const auto flags = int32_of(descriptor, "Flags");
    const bool symbolic = flags && (*flags & 4) != 0;
    std::optional<char32_t> (*table)(std::uint8_t) = nullptr;
    // A symbolic font without an encoding maps its codes through the (3,0)
    // subtable (0xF000 + code, then the code) or else the (1,0) one, the first
    // of them the cmap has deciding; LibreOffice embeds its subsets so.
    std::optional<std::size_t> symbol_record;
    bool symbol_microsoft = false;
    if (encoding == "WinAnsiEncoding" || (!encoding && !symbolic)) {
        table = [](std::uint8_t b) { return winansi_code_to_char(b); };
    } else if (encoding == "MacRomanEncoding") {
        table = [](std::uint8_t b) { return macroman_code_to_char(b); };
    } else if (!encoding && symbolic) {
        const auto records = face.encoding_records();
        for (std::size_t i = 0; i < records.size() && !symbol_record; ++i) {
            if (records[i].platform_id == 3 && records[i].encoding_id == 0) {
                symbol_record = i;
                symbol_microsoft = true;
            } else if (records[i].platform_id == 1 && records[i].encoding_id == 0) {
                symbol_record = i;
            }
        }
        if (!symbol_record) return;
    } else {
        return;
    }
    // /Differences names go over the base encoding (ISO 32000-1, 9.6.6.4:
    // the name's character through the cmap); without this a font whose
    // Differences name quoteright at 39 was judged by quotesingle's width.
    std::map<std::uint8_t, std::string> differences;
    if (!symbol_record)
        if (const auto dict = lookup_retry<Dict>(font, "Encoding"))
            if (const auto array = dict->get<Array>("Differences")) differences = t1_read_differences(*array);
    std::optional<std::size_t> windows_unicode;
    std::optional<std::size_t> mac_roman;
    for (std::size_t i = 0; i < face.encoding_records().size(); ++i) {
        const auto& r = face.encoding_records()[i];
        if (r.platform_id == 3 && r.encoding_id == 1 && !windows_unicode) windows_unicode = i;
        if (r.platform_id == 1 && r.encoding_id == 0 && !mac_roman) mac_roman = i;
    }
    // A nonsymbolic font without a (3,1) subtable draws through its (1,0)
    // one: the code's character taken back to its Mac OS Roman code (ISO
    // 32000-1, 9.6.6.4). Apple's subsets carry only that subtable, and their
    // glyphs were judged absent and compared with .notdef.
    const auto mac_roman_glyph = [&](char32_t ch) -> std::optional<std::uint16_t> {
        if (windows_unicode || !mac_roman) return std::nullopt;
        for (unsigned m = 0; m < 256; ++m) {
            if (macroman_code_to_char(static_cast<std::uint8_t>(m)) != ch) continue;
            const auto g = face.lookup(*mac_roman, m);
            return g && *g != 0 ? g : std::nullopt;
        }
        return std::nullopt;
    };
    bool absent_reported = false;
    for (std::int64_t c = range->first; c <= range->last; ++c) {
        if (range->passed_over(c, shown)) continue;
        const std::int64_t index = c - range->first;
        const std::int32_t w = range->width(c);
        const auto b = static_cast<std::uint8_t>(c & 0xFF);
        std::optional<std::uint16_t> glyph;
        std::uint32_t u = 0;
        if (symbol_record) {
            u = symbol_microsoft ? 0xF000u + b : b;
            glyph = face.lookup(*symbol_record, u);
            if (symbol_microsoft && (!glyph || *glyph == 0)) {
                if (const auto plain = face.lookup(*symbol_record, b); plain && *plain != 0) {
                    glyph = plain;
                    u = b;
                }
            }
            if (glyph && *glyph == 0) glyph.reset();
        } else {
            const auto named = differences.find(b);
            const auto ch = named != differences.end() ? differences_char(named->second) : table(b);
            if (!ch) continue;
            u = static_cast<std::uint32_t>(*ch);
            if (c >= 0x80 && c <= 0x9F) {
                if (!face.has_cmap() || !windows_unicode) continue;
                glyph = face.lookup(*windows_unicode, u);
                if (!glyph || *glyph == 0) continue;
            } else {
                glyph = face.unicode_glyph(*ch);
            }
            if (!glyph || *glyph == 0) {
                if (const auto mac = mac_roman_glyph(*ch)) glyph = mac;
            }
            // A name the cmaps do not reach is drawn by readers through the
            // code itself often enough that no width is judged for it.
            if (named != differences.end() && (!glyph || *glyph == 0)) continue;
        }
        if (glyph) {
            if (!shown && w == 0 && *glyph != 0) continue;
            const auto advance = face.advance(*glyph);
            if (!advance) continue;
            const std::int32_t p = truetype_width(*advance, face.units_per_em());
            count_compared();
            if (gap(p, w) >= 3) {
                report("6.3.5-fw",
                       fmt::format("Font {} code {} (U+{:04X}): TrueType width {} != PDF /Widths[{}] {}", name, c, u, p,
                                   index, w),
                       page);
                return;
            }
            continue;
        }
        if ((shown || w != 0) && !absent_reported) {
            report("6.2.11.4.1",
                   fmt::format("Font {} code {} (U+{:04X}): glyph not present in embedded font program", name, c, u),
                   page);
            absent_reported = true;
        }
        if (shown) {
            const auto notdef = face.advance(0);
            if (!notdef) continue;
            const std::int32_t p0 = truetype_width(*notdef, face.units_per_em());
            if (gap(p0, w) >= 3)
                report("6.3.5-fw",
                       fmt::format("Font {} code {} (U+{:04X}): glyph absent, .notdef advance {} != PDF /Widths[{}] {}",
                                   name, c, u, p0, index, w),
                       page);
        }
    }
}

// The CFF width of a glyph in thousandths of the em: the charstring width
// scaled by the program's FontMatrix (the Font DICT's for a CID-keyed
// glyph), so that a program in 2048 units per em compares like one in 1000.
std::optional<std::int32_t> cff_width(const cff_parser::cff::Table& table, std::uint16_t glyph_id) {
    const cff_parser::GlyphId glyph{glyph_id};
    const auto width = table.glyph_width(glyph);
    if (!width) return std::nullopt;
    const double scale = table.glyph_matrix(glyph)[0] * 1000.0;
    if (!std::isfinite(scale) || scale <= 0 || std::abs(scale - 1.0) < 1e-9) return std::int32_t{*width};
    return folivane_support::num::saturating_cast<std::int32_t>(std::round(*width * scale));
}

std::string cff_glyph_name(const cff_parser::cff::Table& table, std::uint16_t glyph) {
    const auto name = table.glyph_name(cff_parser::GlyphId{glyph});
    if (!name || !folivane_support::text::is_valid_utf8(*name)) return ".notdef";
    return std::string(*name);
}

void WidthRun::cff(std::uint32_t page, std::string_view name, const Dict& font, const Dict& descriptor,
                   const WidthProgram& program) {
    const auto& table = *program.cff;
    const auto range = declared_range(font, descriptor);
    if (!range) return;
    const auto encoding = encoding_name(font);
    std::map<std::uint8_t, std::string> differences;
    if (const auto dict = lookup_retry<Dict>(font, "Encoding"))
        if (const auto array = dict->get<Array>("Differences")) differences = t1_read_differences(*array);
    // The CharSet guard: a subset whose program holds a glyph /CharSet does
    // not declare is judged by the subset rule, not here.
    if (const auto charset = descriptor.get<pdf_syntax::object::String>("CharSet")) {
        const std::vector<std::string_view> declared = charset_names(charset->view());
        if (!declared.empty()) {
            for (std::uint32_t g = 1; g < table.glyph_count; ++g) {
                const std::string glyph = cff_glyph_name(table, static_cast<std::uint16_t>(g));
                if (glyph != ".notdef" && std::find(declared.begin(), declared.end(), glyph) == declared.end()) return;
            }
        }
    }
    const auto notdef = cff_width(table, 0);
    const auto shown = judged_codes(page, name, font);
    for (std::int64_t c = range->first; c <= range->last; ++c) {
        if (range->passed_over(c, shown)) continue;
        const std::int64_t i = c - range->first;
        const std::int32_t w = range->width(c);
        const auto b = static_cast<std::uint8_t>(c & 0xFF);
        std::optional<std::string> glyph_name;
        if (const auto d = differences.find(b); d != differences.end()) {
            glyph_name = d->second;
        } else if (encoding == "WinAnsiEncoding") {
            if (const auto n = t1_winansi_glyph_name(b)) glyph_name = std::string(*n);
        } else if (encoding == "StandardEncoding") {
            if (const auto n = t1_standard_encoding_name(b)) glyph_name = std::string(*n);
        } else if (encoding == "MacRomanEncoding") {
            if (const auto n = t1_macroman_glyph_name(b)) glyph_name = std::string(*n);
        }
        // Without /Encoding a Type 1C program's codes are those of its own
        // encoding (StandardEncoding for most text fonts, but not for the
        // symbol and TeX math fonts): the no-name path looks them up there.
        std::optional<std::int32_t> width;
        if (!glyph_name) {
            const auto g = table.glyph_index(b);
            if (!g || g->value == 0) continue;
            width = cff_width(table, g->value);
            if (!width) continue;
        } else if (glyph_name->empty() || *glyph_name == ".notdef") {
            continue;
        } else {
            const auto g = table.glyph_index_by_name(*glyph_name);
            if (g && g->value != 0) {
                width = cff_width(table, g->value);
                if (!width) continue;
            } else {
                if (!notdef) continue;
                width = notdef;
            }
        }
        count_compared();
        if (gap(*width, w) >= 2) {
            const std::string shown_name =
                glyph_name ? "Some(" + folivane_support::text::debug_quoted(*glyph_name) + ")" : "None";
            report("6.3.5-fw",
                   fmt::format("Font {} glyph at code {} ({}): CFF width {} != PDF /Widths[{}] {}", name, c, shown_name,
                               *width, i, w),
                   page);
            return;
        }
    }
}

// A signed 32-bit decimal integer with an optional sign and nothing else.
std::optional<std::int32_t> integer_token(std::string_view token) {
    std::string_view digits = token;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char ch : digits) {
        value = value * 10 + (ch - '0');
        if (value > std::int64_t{1} << 32) return std::nullopt;
    }
    if (token.front() == '-') value = -value;
    return folivane_support::num::checked_cast<std::int32_t>(value);
}

bool unicode_space(std::string_view text, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
    // NEL, NBSP and the other White_Space characters outside ASCII.
    if (c == 0xC2 && at + 1 < text.size() &&
        (static_cast<unsigned char>(text[at + 1]) == 0x85 || static_cast<unsigned char>(text[at + 1]) == 0xA0)) {
        length = 2;
        return true;
    }
    if (c == 0xE1 && text.substr(at, 3) == "\xE1\x9A\x80") return length = 3, true;
    if (c == 0xE2 && at + 2 < text.size()) {
        const auto b1 = static_cast<unsigned char>(text[at + 1]), b2 = static_cast<unsigned char>(text[at + 2]);
        if ((b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) || (b1 == 0x81 && b2 == 0x9F)) {
            length = 3;
            return true;
        }
    }
    if (c == 0xE3 && text.substr(at, 3) == "\xE3\x80\x80") return length = 3, true;
    return false;
}

void WidthRun::type3(std::uint32_t page, std::string_view name, const Dict& font) {
    const auto procs = font.get<Dict>("CharProcs");
    const auto first = int32_of(font, "FirstChar");
    const auto widths_array = font.get<Array>("Widths");
    if (!procs || !first || !widths_array) return;
    std::vector<std::pair<std::int32_t, std::string>> differences;  // code, name, in code order of entry
    if (const auto dict = lookup_retry<Dict>(font, "Encoding")) {
        if (const auto array = dict->get<Array>("Differences")) {
            std::map<std::int32_t, std::string> map;
            std::uint32_t code = 0;
            auto it = array->flex_iter();
            while (const auto item = it.next<Object>()) {
                if (const auto* n = item->as_number()) {
                    code = static_cast<std::uint32_t>(n->as_i64());
                } else if (const auto* glyph = item->as_name()) {
                    map[static_cast<std::int32_t>(code)] = std::string(glyph->view());
                    ++code;
                }
            }
            differences.assign(map.begin(), map.end());
        }
    }
    const auto widths = declared_widths(*widths_array);
    auto keys = procs->entries();
    while (const auto entry = keys.next()) {
        const std::string_view key = entry->first.view();
        if (!procs->get_raw<Object>(key)) continue;
        const auto d =
            std::find_if(differences.begin(), differences.end(), [&](const auto& e) { return e.second == key; });
        if (d == differences.end()) continue;
        const std::int64_t index = static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(d->first) - static_cast<std::uint32_t>(*first)));
        if (index < 0 || index >= static_cast<std::int64_t>(widths.size())) continue;
        const std::int32_t w = widths[static_cast<std::size_t>(index)];
        const auto proc = lookup_retry<Stream>(*procs, key);
        if (!proc) continue;
        const auto decoded = proc->decoded();
        if (!decoded) continue;
        const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        if (!folivane_support::text::is_valid_utf8(text)) continue;
        std::vector<std::string_view> tokens;
        std::size_t i = 0, length = 0;
        while (i < text.size()) {
            while (i < text.size() && unicode_space(text, i, length)) i += length;
            const std::size_t start = i;
            while (i < text.size() && !unicode_space(text, i, length)) ++i;
            if (i > start) tokens.push_back(text.substr(start, i - start));
        }
        std::optional<std::string_view> width_token;
        for (std::size_t k = 0; k < tokens.size() && !width_token; ++k) {
            if (tokens[k] == "d0" && k >= 2)
                width_token = tokens[k - 2];
            else if (tokens[k] == "d1" && k >= 6)
                width_token = tokens[k - 6];
        }
        if (!width_token) continue;
        const auto width = integer_token(*width_token);
        if (!width) continue;
        if (*width != w) {
            const std::string_view shown = folivane_support::text::is_valid_utf8(key) ? key : "?";
            report(
                "6.3.5-fw",
                fmt::format("Type3 font {} glyph '{}' d0/d1 width {} != /Widths[{}] {}", name, shown, *width, index, w),
                page);
            return;
        }
    }
}

void WidthRun::type0(std::uint32_t page, std::string_view name, const Dict& font) {
    // A composite font's outcome depends on its dictionary and programs
    // alone (no shown codes): a font object met again on later pages gives
    // the finding its first visit gave, with that page, without another pass
    // over its /W and glyphs.
    const auto id = font.ctx().current_object();
    if (id) {
        if (const auto seen = type0_outcomes_.find({*id, std::string(name)}); seen != type0_outcomes_.end()) {
            if (seen->second) report("6.3.5-fw", seen->second->message, page);
            return;
        }
    }
    const std::size_t before = issues_.size();
    type0_visit(page, name, font);
    if (id) {
        std::optional<ComplianceIssue> outcome;
        if (issues_.size() > before) outcome = issues_.back();
        type0_outcomes_.emplace(std::make_pair(*id, std::string(name)), std::move(outcome));
    }
}

void WidthRun::type0_visit(std::uint32_t page, std::string_view name, const Dict& font) {
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return;
    auto it = descendants->flex_iter();
    while (const auto descendant = it.next<Dict>()) {
        const auto subtype = descendant->get<Name>("Subtype");
        if (!subtype || (subtype->view() != "CIDFontType0" && subtype->view() != "CIDFontType2")) continue;
        std::string label(name);
        if (const auto base = descendant->get<Name>("BaseFont");
            base && folivane_support::text::is_valid_utf8(base->view()))
            label = std::string(base->view());
        const auto descriptor = lookup_retry<Dict>(*descendant, "FontDescriptor");
        if (!descriptor) continue;
        const bool reported = subtype->view() == "CIDFontType0" ? cid_type0(page, label, *descendant, *descriptor)
                                                                : cid_type2(page, label, *descendant, *descriptor);
        if (reported) return;
    }
}

bool WidthRun::cid_type0(std::uint32_t page, std::string_view label, const Dict& descendant, const Dict& descriptor) {
    WidthProgram* p = program(descriptor, "FontFile3", WidthProgramKind::Cff);
    if (!p) return false;
    const auto& table = *p->cff;
    // In a CID-keyed program the charset maps glyphs to CIDs, and in subsets
    // they differ: the glyph of a CID is found through it, once per program.
    auto& cache = p->glyph_of_cid;
    if (table.is_cid() && !cache) {
        cache.emplace();
        for (std::uint32_t g = 0; g < table.glyph_count; ++g)
            if (const auto cid = table.charset.gid_to_sid(static_cast<std::uint16_t>(g)))
                cache->emplace(*cid, static_cast<std::uint16_t>(g));
    }
    const auto glyph_of = [&](std::uint32_t cid) -> std::optional<std::uint16_t> {
        if (!table.is_cid()) {
            if (cid >= table.glyph_count) return std::nullopt;
            return static_cast<std::uint16_t>(cid);
        }
        const auto found = cache->find(cid);
        if (found == cache->end()) return std::nullopt;
        return found->second;
    };
    const auto cid_of = [&](std::uint16_t glyph) -> std::optional<std::uint32_t> {
        if (!table.is_cid()) return glyph;
        return table.charset.gid_to_sid(glyph);
    };
    CidWidthMap full, list;
    if (const auto w = descendant.get<Array>("W")) {
        full = parse_cidfont_w_array(*w, true);
        list = parse_cidfont_w_array(*w, false);
    }
    for (const auto& [cid, w] : list.explicit_widths) {
        if (w == 0) continue;
        const auto glyph = glyph_of(cid);
        if (!glyph) continue;
        const auto width = cff_width(table, *glyph);
        if (!width) continue;
        count_compared();
        if (gap(*width, w) >= 2) {
            report("6.3.5-fw", fmt::format("Font {} CID {}: CFF width {} != PDF /W entry {}", label, cid, *width, w),
                   page);
            return true;
        }
    }
    const auto dw = int32_of(descendant, "DW");
    if (!dw || *dw <= 0) return false;
    for (std::uint32_t g = 1; g < table.glyph_count; ++g) {
        const auto cid = cid_of(static_cast<std::uint16_t>(g));
        if (!cid || full.contains(*cid)) continue;
        const auto width = cff_width(table, static_cast<std::uint16_t>(g));
        if (!width) continue;
        count_compared();
        if (gap(*width, *dw) >= 2) {
            report("6.3.5-fw", fmt::format("Font {} CID {}: CFF width {} != PDF /DW {}", label, *cid, *width, *dw),
                   page);
            return true;
        }
    }
    return false;
}

bool WidthRun::cid_type2(std::uint32_t page, std::string_view label, const Dict& descendant, const Dict& descriptor) {
    const WidthProgram* p = program(descriptor, "FontFile2", WidthProgramKind::TrueType);
    if (!p) return false;
    const auto& face = *p->face;
    if (lookup_retry<Stream>(descendant, "CIDToGIDMap")) return false;
    if (const auto map = descendant.get<Name>("CIDToGIDMap"); map && map->view() != "Identity") return false;
    CidWidthMap full, list;
    if (const auto w = descendant.get<Array>("W")) {
        full = parse_cidfont_w_array(*w, true);
        list = parse_cidfont_w_array(*w, false);
    }
    for (const auto& [cid, w] : list.explicit_widths) {
        if (w == 0 || cid > 0xFFFF) continue;
        const auto advance = face.advance(static_cast<std::uint16_t>(cid));
        if (!advance || *advance == 0) continue;
        const std::int32_t width = truetype_width(*advance, face.units_per_em());
        count_compared();
        if (gap(width, w) >= 3) {
            report("6.3.5-fw",
                   fmt::format("Font {} CID {}: TrueType width {} != PDF /W entry {}", label, cid, width, w), page);
            return true;
        }
    }
    const auto dw = int32_of(descendant, "DW");
    if (!dw || *dw <= 0 || full.size() > list.explicit_widths.size()) return false;
    std::uint64_t from = 4, to = 0;
    if (full.size() == 0) {
        if (face.glyph_count() == 0) return false;
        to = face.glyph_count() - 1u;
    } else {
        from = std::max<std::uint64_t>(4, *full.smallest());
        to = *full.largest();
    }
    // Glyphs from the glyph count on have no advance: a /W reaching the top
    // of the CID space must not make this four billion lookups.
    if (face.glyph_count() == 0) return false;
    to = std::min<std::uint64_t>(to, face.glyph_count() - 1u);
    for (std::uint64_t g = from; g <= to; ++g) {
        if (full.contains(static_cast<std::uint32_t>(g))) continue;
        const auto advance = face.advance(static_cast<std::uint16_t>(g));
        if (!advance || *advance == 0) continue;
        const std::int32_t width = truetype_width(*advance, face.units_per_em());
        count_compared();
        if (gap(width, *dw) >= 3) {
            report("6.3.5-fw",
                   fmt::format("Font {} GID {}: TrueType advance {} != /DW {} (not in /W)", label, g, width, *dw),
                   page);
            return true;
        }
    }
    return false;
}

}  // namespace

bool CidWidthMap::contains(std::uint32_t cid) const {
    if (explicit_widths.contains(cid)) return true;
    const auto it =
        std::upper_bound(ranges.begin(), ranges.end(), cid, [](std::uint32_t c, const auto& r) { return c < r.first; });
    return it != ranges.begin() && cid <= std::prev(it)->second;
}

std::uint64_t CidWidthMap::size() const {
    std::uint64_t n = 0;
    for (const auto& [a, b] : ranges) n += std::uint64_t{b} - a + 1;
    for (const auto& [cid, w] : explicit_widths) {
        const auto it = std::upper_bound(ranges.begin(), ranges.end(), cid,
                                         [](std::uint32_t c, const auto& r) { return c < r.first; });
        if (it == ranges.begin() || cid > std::prev(it)->second) ++n;
    }
    return n;
}

std::optional<std::uint32_t> CidWidthMap::smallest() const {
    std::optional<std::uint32_t> out;
    if (!explicit_widths.empty()) out = explicit_widths.begin()->first;
    if (!ranges.empty()) out = out ? std::min(*out, ranges.front().first) : ranges.front().first;
    return out;
}

std::optional<std::uint32_t> CidWidthMap::largest() const {
    std::optional<std::uint32_t> out;
    if (!explicit_widths.empty()) out = explicit_widths.rbegin()->first;
    if (!ranges.empty()) out = out ? std::max(*out, ranges.back().second) : ranges.back().second;
    return out;
}

std::vector<pdf_font::cid_metrics::Entry> cid_metric_entries(const Array& w) {
    const auto number_of = [](const Object* value) -> std::optional<double> {
        const Number* number = value ? value->as_number() : nullptr;
        return number ? std::optional(number->as_f64()) : std::nullopt;
    };
    std::vector<pdf_font::cid_metrics::Entry> out;
    auto raw = w.raw_iter();
    while (auto e = raw.next()) {
        pdf_font::cid_metrics::Entry entry;
        const Object* direct = e->as_direct();
        if (const Array* list = direct ? direct->as_array() : nullptr) {
            std::vector<std::optional<double>> members;
            auto items = list->raw_iter();
            while (auto item = items.next()) members.push_back(number_of(item->as_direct()));
            entry.list = std::move(members);
        } else {
            entry.number = number_of(direct);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

CidWidthMap parse_cidfont_w_array(const Array& w, bool include_ranges) {
    CidWidthMap out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const auto& group :
         pdf_font::cid_metrics::read_groups(cid_metric_entries(w), pdf_font::cid_metrics::WIDTH_STRIDE)) {
        if (group.range) {
            if (include_ranges) ranges.emplace_back(group.first, group.last);
            continue;
        }
        for (std::uint64_t cid = group.first; cid <= group.last; ++cid) {
            const auto width = group.value(static_cast<std::uint32_t>(cid), 0, pdf_font::cid_metrics::WIDTH_STRIDE);
            // Widths are compared as the integers they are written as.
            const auto v = width ? folivane_support::num::checked_cast<std::int32_t>(
                                       folivane_support::num::saturating_cast<std::int64_t>(*width))
                                 : std::nullopt;
            if (v) out.explicit_widths.insert_or_assign(static_cast<std::uint32_t>(cid), *v);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (const auto& r : ranges) {
        if (!out.ranges.empty() && std::uint64_t{r.first} <= std::uint64_t{out.ranges.back().second} + 1)
            out.ranges.back().second = std::max(out.ranges.back().second, r.second);
        else
            out.ranges.push_back(r);
    }
    return out;
}

void check_font_program_widths(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                               FontProgramWidthsStats* stats, PageTokens* shared) {
    check_font_program_widths(pdf, 2, issues, stats, shared);
}

void check_font_program_widths(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                               FontProgramWidthsStats* stats, PageTokens* shared) {
    WidthRun state(pdf, issues, stats, shared, part == 1);
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
        state.visit(page, name, font, use);
    });
}

}  // namespace pdf_compliance::check

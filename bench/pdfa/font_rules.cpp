// The font walker and the font rules of a validation run on real files,
// timed after the open (median of --repeat runs):
//
//   pdfa_font_rules [--level L] [--repeat N] [--findings] [--walk] [--fonts] [--tounicode]
//                   [--values] [--decode-all] [--codes] [--part4-text] FILE...
//
// prints per file: path, bytes, open ms, 0 (no cache), rules ms, findings;
// with --findings each finding after it ("  rule<TAB>message"). The rules
// are the embedding, CIDFontType2, /Type, deep embedding and /Widths rules,
// in run order.
//
// --cmaps times the CMap, encoding and CIDToGIDMap rules alone instead (the
// two walks of font_rule_walks.hpp), printed like the rules.
//
// --program-widths times `check_font_program_widths` alone: path, pages,
// programs parsed, codes compared, findings, ms (median of --repeat runs).
//
// --walk times the walker alone instead: path, pages, visits, walk ms and
// visits per second.
//
// --shown lists, for each page and each font name a Tf of the page's own
// content selects, the codes `collect_rendered_codes_from_tokens` finds
// ("page<TAB>name<TAB>hex codes", none listed when empty), for
// shown_codes_peer.py.
//
// --coverage times the two glyph coverage rules alone instead (Type 1
// /CharSet and CIDFont /CIDSet against the shown strings, sharing the
// pages' tokens as the run does), printed like the rules.
//
// --cids lists, for each page and each Identity-H Type0 font of the page's
// font resources that a Tf of its own content selects, the CIDs
// `extract_cids_from_token` finds in the strings shown with it
// ("page<TAB>name<TAB>four hex digits per CID, ascending"), for
// shown_cids_peer.py.
//
// --tounicode lists each font object the walker visits, once: "object<TAB>
// generation<TAB>BaseFont<TAB>uni<TAB>Subtype", uni saying whether the
// presence rule sees a /ToUnicode stream, for tounicode_peer.py.
//
// --values times `check_tounicode_values` alone at the level (2u, 2a, 3u or
// a part 4 level; it judges nothing at the others), with the scan of every
// other CMap stream; --decode-all times what that scan cost when it decoded
// every stream of the file, image streams included ("path, streams, bytes,
// ms").
//
// --codes lists each ToUnicode stream object of the fonts the walker
// visits, once, with the source codes `parse_tounicode_source_codes` finds
// in it as merged ranges: "object<TAB>generation<TAB>low-high,..." in
// hexadecimal ("-" for none), for tests/fixtures/pdfa/tounicode_codes.py.
//
// --part4-text times the part 4 rules of step 57 built so far, in run
// order: `check_tounicode_glyph_coverage`, `check_notdef_glyph_usage`,
// `check_tounicode_c0_forbidden` and `check_type0_cid_tounicode_coverage`.
//
// --fonts lists each font object the walker visits, once, for comparison
// with pdffonts: "object<TAB>generation<TAB>BaseFont<TAB>emb<TAB>sub<TAB>
// Subtype" (the object is the one holding the font dictionary), where
// emb says whether `font_has_embedding` holds for its descriptor or its
// first descendant's, and sub whether its /BaseFont carries a subset tag
// (fonts without an object number are left out).
#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/cids.hpp"
#include "pdf_compliance/check/cmaps.hpp"
#include "pdf_compliance/check/font_embedding.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdf_compliance/check/font_keys.hpp"
#include "pdf_compliance/check/font_rule_walks.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/font_widths.hpp"
#include "pdf_compliance/check/notdef.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_compliance/check/tounicode_coverage.hpp"
#include "pdf_compliance/check/type1_charset.hpp"

namespace {

namespace check = pdf_compliance::check;
using pdf_syntax::object::Dict;

void font_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                std::vector<pdf_compliance::ComplianceIssue>& issues) {
    pdf_compliance::pdfa::check_font_embedding(pdf, issues);
    check::check_cidfont_embedding(pdf, issues);
    check::check_font_type_key(pdf, issues);
    check::check_font_embedding_deep(pdf, part, issues);
    check::check_font_widths(pdf, issues);
    check::check_cidsystem_info_and_base_encoding(pdf, issues);
    check::check_truetype_cid_and_cmap_rules(pdf, part, issues);
}

void cmap_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                std::vector<pdf_compliance::ComplianceIssue>& issues) {
    check::check_cidsystem_info_and_base_encoding(pdf, issues);
    check::check_truetype_cid_and_cmap_rules(pdf, part, issues);
}

bool embedded(const Dict& font) {
    if (const auto descriptor = check::lookup_retry<Dict>(font, "FontDescriptor")) {
        return check::font_has_embedding(*descriptor);
    }
    if (const auto descendants = font.get<pdf_syntax::object::Array>("DescendantFonts")) {
        auto it = descendants->flex_iter();
        if (const auto descendant = it.next<Dict>()) {
            if (const auto descriptor = check::lookup_retry<Dict>(*descendant, "FontDescriptor")) {
                return check::font_has_embedding(*descriptor);
            }
        }
    }
    return false;
}

void list_fonts(const pdf_syntax::pdf::Pdf& pdf) {
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    check::for_each_font(pdf, [&](std::uint32_t, std::string_view, const Dict& font) {
        const auto id = font.ctx().current_object();
        if (!id || !seen.emplace(id->obj_number, id->gen_number).second) return;
        const auto base = font.get<pdf_syntax::object::Name>("BaseFont");
        const std::string name = base ? std::string(base->view()) : "-";
        const bool subset = check::strip_subset_tag(name).size() != name.size();
        const auto subtype = font.get<pdf_syntax::object::Name>("Subtype");
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\n", id->obj_number, id->gen_number, name, embedded(font) ? "yes" : "no",
                   subset ? "yes" : "no", subtype ? std::string(subtype->view()) : "-");
    });
}

void list_tounicode(const pdf_syntax::pdf::Pdf& pdf) {
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    check::for_each_font(pdf, [&](std::uint32_t, std::string_view, const Dict& font) {
        const auto id = font.ctx().current_object();
        if (!id || !seen.emplace(id->obj_number, id->gen_number).second) return;
        const auto base = font.get<pdf_syntax::object::Name>("BaseFont");
        const auto subtype = font.get<pdf_syntax::object::Name>("Subtype");
        const bool uni = font.get<pdf_syntax::object::Stream>("ToUnicode").has_value();
        fmt::print("{}\t{}\t{}\t{}\t{}\n", id->obj_number, id->gen_number, base ? std::string(base->view()) : "-",
                   uni ? "yes" : "no", subtype ? std::string(subtype->view()) : "-");
    });
}

void list_codes(const pdf_syntax::pdf::Pdf& pdf) {
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    check::for_each_font(pdf, [&](std::uint32_t, std::string_view, const Dict& font) {
        const auto reference = font.get_ref("ToUnicode");
        if (!reference || !seen.emplace(reference->obj_number, reference->gen_number).second) return;
        const auto stream = font.get<pdf_syntax::object::Stream>("ToUnicode");
        if (!stream) return;
        const auto decoded = stream->decoded();
        if (!decoded) return;
        const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        std::string ranges;
        const check::CoveredCodes covered = check::parse_tounicode_source_codes(text);
        for (const auto& [low, high] : covered.ranges()) {
            ranges += fmt::format("{}{:x}-{:x}", ranges.empty() ? "" : ",", low, high);
        }
        fmt::print("{}\t{}\t{}\n", reference->obj_number, reference->gen_number, ranges.empty() ? "-" : ranges);
    });
}

// Every stream of the file decoded and searched for the CMap markers, as
// the document-wide ToUnicode scan did before it passed over images.
std::pair<std::size_t, std::uint64_t> decode_every_stream(const pdf_syntax::pdf::Pdf& pdf) {
    std::size_t streams = 0;
    std::uint64_t bytes = 0;
    auto walk = pdf.xref().objects();
    while (const auto object = walk.next()) {
        const auto* stream = object->get_if<pdf_syntax::object::Stream>();
        if (stream == nullptr) continue;
        const auto decoded = stream->decoded();
        if (!decoded) continue;
        ++streams;
        bytes += decoded->size();
        const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        if (text.find("beginbfchar") != std::string_view::npos) ++bytes;
    }
    return {streams, bytes};
}

void list_shown(const pdf_syntax::pdf::Pdf& pdf) {
    const auto& pages = pdf.pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        const auto content = pages[i].page_stream();
        if (!content) continue;
        const check::ContentTokens tokens = check::tokenize_pdf_content(*content);
        std::set<std::string> names;
        for (std::size_t t = 2; t < tokens.size(); ++t) {
            if (tokens[t] == "Tf" && tokens[t - 2].size() > 1 && tokens[t - 2][0] == '/') {
                names.emplace(tokens[t - 2].substr(1));
            }
        }
        for (const std::string& name : names) {
            const check::ShownCodes codes = check::collect_rendered_codes_from_tokens(tokens, name);
            if (codes.none()) continue;
            std::string hex;
            for (int c = 0; c < 256; ++c) {
                if (codes.test(c)) hex += fmt::format("{:02x}", c);
            }
            fmt::print("{}\t{}\t{}\n", i + 1, name, hex);
        }
    }
}

void list_cids(const pdf_syntax::pdf::Pdf& pdf) {
    const auto& pages = pdf.pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        std::set<std::string, std::less<>> identity;
        const Dict& fonts = pages[i].resources().fonts;
        auto entries = fonts.entries();
        while (const auto entry = entries.next()) {
            const auto font = check::lookup_retry<Dict>(fonts, entry->first.view());
            if (!font) continue;
            const auto subtype = font->get<pdf_syntax::object::Name>("Subtype");
            const auto encoding = font->get<pdf_syntax::object::Name>("Encoding");
            if (subtype && subtype->view() == "Type0" && encoding && encoding->view() == "Identity-H")
                identity.emplace(entry->first.view());
        }
        if (identity.empty()) continue;
        const auto content = pages[i].page_stream();
        if (!content) continue;
        const check::ContentTokens tokens = check::tokenize_pdf_content(*content);
        std::map<std::string, std::set<std::uint32_t>, std::less<>> shown;
        std::set<std::uint32_t>* current = nullptr;
        std::size_t open = 0;
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            const std::string_view token = tokens[t];
            if (token == "[") open = t + 1;
            if (token == "Tf" && t >= 2) {
                const std::string_view name = tokens[t - 2];
                current = nullptr;
                if (name.size() > 1 && name[0] == '/' && identity.contains(name.substr(1)))
                    current = &shown[std::string(name.substr(1))];
                continue;
            }
            if (!current || t == 0) continue;
            const auto add = [&](std::string_view operand) {
                for (const std::uint32_t cid : check::extract_cids_from_token(operand, false)) current->insert(cid);
            };
            if (token == "Tj" || token == "'" || token == "\"") {
                add(tokens[t - 1]);
            } else if (token == "TJ") {
                for (std::size_t j = open; j < t; ++j) add(tokens[j]);
            }
        }
        for (const auto& [name, cids] : shown) {
            if (cids.empty()) continue;
            std::string hex;
            for (const std::uint32_t cid : cids) hex += fmt::format("{:04x}", cid);
            fmt::print("{}\t{}\t{}\n", i + 1, name, hex);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto args =
        pdfa_bench::parse_args(argc, argv,
                               {"--walk", "--fonts", "--shown", "--cmaps", "--cids", "--coverage", "--program-widths",
                                "--tounicode", "--values", "--decode-all", "--codes", "--part4-text"});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        if (args->flags.contains("--shown")) {
            list_shown(pdf);
            continue;
        }
        if (args->flags.contains("--cids")) {
            list_cids(pdf);
            continue;
        }
        if (args->flags.contains("--codes")) {
            list_codes(pdf);
            continue;
        }
        if (args->flags.contains("--tounicode")) {
            list_tounicode(pdf);
            continue;
        }
        if (args->flags.contains("--decode-all")) {
            std::pair<std::size_t, std::uint64_t> counted;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] { counted = decode_every_stream(pdf); });
            fmt::print("{}\t{}\t{}\t{:.2f}\n", path, counted.first, counted.second, ms);
            continue;
        }
        if (args->flags.contains("--part4-text")) {
            std::vector<pdf_compliance::ComplianceIssue> issues;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] {
                issues.clear();
                check::check_tounicode_glyph_coverage(pdf, 4, issues);
                check::check_notdef_glyph_usage(pdf, issues);
                check::check_tounicode_c0_forbidden(pdf, issues);
                check::check_type0_cid_tounicode_coverage(pdf, issues);
            });
            pdfa_bench::print_line(path, *opened, 0, ms, issues, args->findings);
            continue;
        }
        if (args->flags.contains("--values")) {
            std::vector<pdf_compliance::ComplianceIssue> issues;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] {
                issues.clear();
                check::check_tounicode_values(pdf, args->level, issues);
            });
            pdfa_bench::print_line(path, *opened, 0, ms, issues, args->findings);
            continue;
        }
        if (args->flags.contains("--fonts")) {
            list_fonts(pdf);
            continue;
        }
        if (args->flags.contains("--program-widths")) {
            std::vector<pdf_compliance::ComplianceIssue> issues;
            check::FontProgramWidthsStats stats;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] {
                issues.clear();
                stats = {};
                check::check_font_program_widths(pdf, issues, &stats);
            });
            fmt::print("{}\t{}\t{}\t{}\t{}\t{:.2f}\n", path, pdf.pages().len(), stats.programs_parsed,
                       stats.codes_compared, issues.size(), ms);
            continue;
        }
        if (args->flags.contains("--walk")) {
            std::size_t visits = 0;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] {
                visits = 0;
                check::for_each_font(pdf, [&](std::uint32_t, std::string_view, const Dict&) { ++visits; });
            });
            fmt::print("{}\t{}\t{}\t{:.2f}\t{:.0f}\n", path, pdf.pages().len(), visits, ms,
                       ms > 0 ? visits / (ms / 1000.0) : 0.0);
            continue;
        }
        std::vector<pdf_compliance::ComplianceIssue> issues;
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            if (args->flags.contains("--cmaps")) {
                cmap_rules(pdf, args->level.part(), issues);
            } else if (args->flags.contains("--coverage")) {
                // As in the validation run: one tokenization of each page
                // for both rules.
                check::PageTokens tokens(pdf);
                check::check_type1_charset_coverage(pdf, args->level.part(), issues, &tokens);
                check::check_cidset_content_coverage(pdf, args->level.part(), issues, &tokens);
            } else {
                font_rules(pdf, args->level.part(), issues);
            }
        });
        pdfa_bench::print_line(path, *opened, 0, rules_ms, issues, args->findings);
    }
    return 0;
}

// "folivane-tool redact-metrics FILE [--page N] [--password P]": the glyph
// widths redaction reads from the font dictionaries, one JSON line per
// text-showing operation of the page content: operation index, font
// resource name and /BaseFont, how the font gives widths, the advance of the
// operation in the list's space from those widths (spacing and TJ numbers
// included, as the text runs measure it) and, for composite fonts, each
// code's width (its codes split as the area filter splits them: two bytes
// under Identity-H, by the code spaces under another CMap). The comparison scripts put it beside the text runs and
// beside mutool's glyph advances.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <tuple>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "open_document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_redact/area_filter.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using Matrix = af::Matrix;

// Both defaults stand for a font that cannot be found: metrics then points at an empty
// FontMetrics, so callers may dereference it without a null test.
struct FontEntry {
    af::SharedMetrics metrics = std::make_shared<const af::FontMetrics>();
    std::string base_font;
};

// What q saves and Q brings back, copied whole. The text and line matrices are kept outside it, so
// Q leaves them alone. th is a factor, not the percentage Tz gives.
struct TextState {
    const FontEntry* font = nullptr;
    std::string name;
    double size = 0, tc = 0, tw = 0, th = 1, leading = 0;
    Matrix ctm{1, 0, 0, 1, 0, 0};
};

// The number at index i, or nothing when the operand is missing or not numeric. Callers then leave
// the state as it was, so a malformed operator changes nothing.
std::optional<double> operand(std::span<const Object> operands, std::size_t i) {
    if (i >= operands.size()) return std::nullopt;
    if (auto v = af::nums(operands.subspan(i, 1))) return v->front();
    return std::nullopt;
}

// The suffix "-w" tells that the font has CID widths of its own. The layout is tested first, and
// for the other fonts widths goes before standard_widths, so a font with both is "widths".
const char* layout_name(const af::FontMetrics& m) {
    if (m.code_layout == af::CodeLayout::TwoByteCid) return m.cid_widths.empty() ? "cid" : "cid-w";
    // Codes that are not CIDs: the comparison scripts, which read a code as
    // its CID, keep off them.
    if (m.code_layout == af::CodeLayout::ByCMap) return m.cid_widths.empty() ? "cmap" : "cmap-w";
    if (m.code_layout == af::CodeLayout::Unsplit) return "unsplit";
    if (m.widths) return "widths";
    return m.standard_widths ? "standard" : "none";
}

// Replays the page's operators in order, keeping just the state that bears on advances, and
// appends a line to out for each text-showing one. Do has no branch, so text inside a Form XObject
// gets no line.
void print_page(const Document& doc, std::uint32_t page, folivane_objkit::object::ObjectId id, std::string& out) {
    auto editor = pdf_manip::content_editor::editor_for_page(doc, page);
    if (!editor) return;
    // The font dictionary found below may lie inside this one, so it has to stay in scope for the
    // whole walk.
    const Dictionary resources = af::page_resources(doc, id);
    const Dictionary* fonts = nullptr;
    if (const Object* f = resources.find("Font")) fonts = af::dict_of(doc, *f);
    absl::flat_hash_map<std::string, FontEntry> cache;
    TextState state;
    std::vector<TextState> saved;
    Matrix tm{1, 0, 0, 1, 0, 0}, lm = tm;
    // The offset is applied before the line matrix, hence in its units: under a line matrix that
    // scales by 2, a move of (10, -12) shifts the line by (20, -24).
    auto next_line = [&](double tx, double ty) {
        lm = af::mul({1, 0, 0, 1, tx, ty}, lm);
        tm = lm;
    };
    const auto& ops = editor->operations;
    for (std::size_t index = 0; index < ops.size(); ++index) {
        const auto& op = ops[index];
        const std::string_view name = op.operator_;
        const std::span<const Object> operands = op.operands;
        if (name == "q") {
            saved.push_back(state);
        } else if (name == "Q") {
            // A Q without its q is ignored.
            if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            }
        } else if (name == "cm") {
            // The new matrix goes on the left: it acts first, then the CTM already in force.
            if (auto m = af::matrix_operands(operands)) state.ctm = af::mul(*m, state.ctm);
        } else if (name == "BT") {
            // BT resets the matrices only; font, size and spacing carry over from earlier text
            // objects.
            tm = lm = {1, 0, 0, 1, 0, 0};
        } else if (name == "Tf") {
            if (!operands.empty() && operands[0].if_name()) {
                state.name = *operands[0].if_name();
                // Each resource name is looked up once a page. A name that is not found keeps the
                // default entry and is not tried again.
                auto [it, fresh] = cache.try_emplace(state.name);
                if (fresh && fonts) {
                    if (const Object* entry = fonts->find(state.name)) {
                        if (const Dictionary* font = af::dict_of(doc, *entry)) {
                            it->second.metrics = std::make_shared<const af::FontMetrics>(af::build_font(doc, *font));
                            if (const Object* base = af::get(doc, *font, "BaseFont"); base && base->if_name())
                                it->second.base_font = *base->if_name();
                        }
                    }
                }
                state.font = &it->second;
            }
            // The size is taken even when the first operand is not a name; the earlier font then
            // stays.
            if (auto s = operand(operands, 1)) state.size = *s;
        } else if (name == "Tc") {
            if (auto v = operand(operands, 0)) state.tc = *v;
        } else if (name == "Tw") {
            if (auto v = operand(operands, 0)) state.tw = *v;
        } else if (name == "Tz") {
            if (auto v = operand(operands, 0)) state.th = *v / 100.0;
        } else if (name == "TL") {
            if (auto v = operand(operands, 0)) state.leading = *v;
        } else if (name == "Td" || name == "TD") {
            auto tx = operand(operands, 0), ty = operand(operands, 1);
            if (tx && ty) {
                // TD 0 -14 sets the leading to 14, so a later T* moves down by the same 14.
                if (name == "TD") state.leading = -*ty;
                next_line(*tx, *ty);
            }
        } else if (name == "Tm") {
            // Tm replaces both matrices; it does not multiply into them as cm does.
            if (auto m = af::matrix_operands(operands)) tm = lm = *m;
        } else if (name == "T*") {
            next_line(0, -state.leading);
        } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
            const Object* shown = nullptr;
            if (name == "\"") {
                // The two spacings stay in force for later operations, as if set by Tw and Tc.
                if (auto v = operand(operands, 0)) state.tw = *v;
                if (auto v = operand(operands, 1)) state.tc = *v;
                if (operands.size() >= 3) shown = &operands[2];
            } else if (!operands.empty()) {
                shown = &operands[0];
            }
            if (name == "'" || name == "\"") next_line(0, -state.leading);
            static const FontEntry none;
            const FontEntry& font = state.font ? *state.font : none;
            const af::FontMetrics& m = *font.metrics;
            nlohmann::ordered_json glyphs = nlohmann::ordered_json::array();
            // lead gathers the TJ numbers before the first code, advance everything from that code
            // on. At size 10 and full scale, [-500 (A) 200 (B)] gives a lead of 5, and the 200
            // takes 2 off the advance.
            double advance = 0.0, lead = 0.0;
            std::size_t codes = 0;
            auto show = [&](const std::string& bytes) {
                const bool two = m.code_layout == af::CodeLayout::TwoByteCid;
                const bool by_cmap = m.code_layout == af::CodeLayout::ByCMap;
                const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size());
                for (std::size_t i = 0; i < bytes.size();) {
                    // An odd last byte under the two-byte layout is read as a code of its own, so
                    // the loop never reads past the string.
                    std::size_t len = two && i + 1 < bytes.size() ? 2 : 1;
                    std::uint32_t code = static_cast<unsigned char>(bytes[i]);
                    if (len == 2) code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
                    if (by_cmap)
                        std::tie(len, code) =
                            folivane_extract::text::next_cmap_code(m.cid_encoding.get(), all.subspan(i));
                    const double w = af::code_width(m, code, len).width;
                    if (two || by_cmap) glyphs.push_back({code, w});
                    double space = state.tc;
                    // Word spacing goes to the one-byte code 32 alone; an odd last byte of the
                    // two-byte layout is kept out by the test on two.
                    if (len == 1 && code == 32 && !two) space += state.tw;
                    // Spacing is not scaled by the font size, but th scales it too: width 500 at
                    // size 12 with Tc 1 gives 7, or 3.5 under Tz 50.
                    advance += (w / 1000.0 * state.size + space) * state.th;
                    ++codes;
                    i += len;
                }
            };
            if (shown && name == "TJ") {
                if (const auto* items = shown->if_array()) {
                    for (const Object& item : *items) {
                        if (const auto* s = item.if_string()) {
                            show(s->bytes);
                        } else if (auto n = operand(std::span(&item, 1), 0)) {
                            (codes == 0 ? lead : advance) += -*n / 1000.0 * state.size * state.th;
                        }
                    }
                }
            } else if (shown && shown->if_string()) {
                show(shown->if_string()->bytes);
            }
            // Without any code the numbers are the whole advance; lead is cleared so that the text
            // matrix does not move by them twice.
            if (codes == 0) advance += lead, lead = 0;
            const Matrix trm = af::mul(tm, state.ctm);
            // The length of the vector (advance, 0) after both matrices; translation plays no
            // part. With trm starting 0, 2 an advance of 7 gives 14.
            double length = std::hypot(advance * trm[0], advance * trm[1]);
            // JSON has no infinity or NaN.
            if (!std::isfinite(length)) length = 0;
            nlohmann::ordered_json line;
            line["page"] = page;
            // Counts all operations of the page content, not only those that show text.
            line["op"] = index;
            line["font"] = folivane_support::text::lossy_utf8(state.name);
            line["base_font"] = folivane_support::text::lossy_utf8(font.base_font);
            line["layout"] = layout_name(m);
            // hypot drops the sign, so a backward advance gets it back here.
            line["advance"] = advance < 0 ? -length : length;
            if (m.code_layout == af::CodeLayout::TwoByteCid || m.code_layout == af::CodeLayout::ByCMap)
                line["widths"] = std::move(glyphs);
            out += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            out += '\n';
            // Only the text matrix moves on; the line matrix stays at the line's start, from where
            // Td and T* count.
            tm = af::mul({1, 0, 0, 1, lead + advance, 0}, tm);
        }
    }
}

}  // namespace

int run_redact_metrics(std::span<char*> args) {
    auto parsed = parse_page_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    auto doc = open_writable(parsed->file, std::move(parsed->password));
    if (!doc) return report_failure(doc.error());
    const auto pages = doc->get_pages();
    if (parsed->page)
        if (auto past = page_past_end("--page", *parsed->page, pages.size())) return report_failure(*past);
    // Catches a number within the page count that the page map nevertheless lacks.
    if (parsed->page && !pages.contains(*parsed->page)) {
        const pdf_redact::RedactError error =
            pdf_redact::error::PageOutOfRange{*parsed->page, static_cast<std::uint32_t>(pages.size())};
        return report_failure(OpenFailure{"page", error.to_string()});
    }
    std::string out;
    for (const auto& [number, id] : pages) {
        if (parsed->page && number != *parsed->page) continue;
        print_page(*doc, number, id, out);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace folivane_tool

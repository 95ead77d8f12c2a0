/*
 * Rewrites one text-showing operation of a page so that it draws in another size, colour, style or
 * face while the text after it keeps its place. The editing functions begin with load_run, which
 * gives them the page's operations and a copy of the graphics state before the run. They build the
 * operations that surround or replace the run and, where its advance may change, try them on a
 * copy of the list so that compensation can measure the difference, which a closing TJ move takes
 * back. The page is written last, so an earlier failure leaves its content as it was.
 */
#include "pdf_text_format/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_manip/watermark.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_text_format {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_manip::content_editor::ContentEditor;
using pdf_manip::content_editor::GraphicsSnapshot;

bool is_text_showing(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

Operation rg(const FillColor& c) { return Operation("rg", {Object(c[0]), Object(c[1]), Object(c[2])}); }

// What puts the fill colour in force before the run back after it: the
// colour space cs set and the operation that set the colour, exactly as
// they stood (a space without a colour operation restores its initial
// colour; nothing at all, the initial black).
std::vector<Operation> restore_fill(const GraphicsSnapshot& state) {
    // Four cases. After rg, the answer is that rg alone, since it selects its own colour space.
    // After scn in space CS0, it is "/CS0 cs" and then the scn, whose operands mean nothing
    // without their space. With a space but no colour operation, it is the cs alone, and with
    // neither, "0 g".
    std::vector<Operation> out;
    // A missing colour operation counts as being in the space too, because cs by itself already
    // changes the colour to the space's initial one.
    const bool in_space =
        !state.fill_operation || state.fill_operation->operator_ == "sc" || state.fill_operation->operator_ == "scn";
    if (in_space && !state.fill_space.empty())
        out.emplace_back("cs", std::vector<Object>{Object::name(state.fill_space)});
    if (state.fill_operation)
        out.push_back(*state.fill_operation);
    else if (state.fill_space.empty())
        out.emplace_back("g", std::vector<Object>{Object(0)});
    return out;
}

// The run's advance along its baseline with the inserted operations, less
// its advance before, as the TJ number that takes the difference back under
// the restored size: the text after the run keeps its place.
std::optional<double> compensation(const pdf_manip::text_run::FontMap& fonts, const std::vector<Operation>& original,
                                   const std::vector<Operation>& edited, std::size_t op_index, std::size_t new_index,
                                   float restored_size) {
    // A run is found by the index of the operation that starts it. The pointer leads into the
    // vector passed in, so both vectors below are named locals that live until the function
    // returns.
    const auto find = [](const std::vector<pdf_manip::text_run::TextRun>& runs, std::size_t op) {
        const auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first_op == op; });
        return it == runs.end() ? nullptr : &*it;
    };
    const auto before_runs = pdf_manip::text_run::extract_text_runs(original, fonts);
    const auto after_runs = pdf_manip::text_run::extract_text_runs(edited, fonts);
    const auto* before = find(before_runs, op_index);
    // The same run stands at a different index in each list: op_index in the original, and in the
    // edited one moved on by the operations inserted ahead of it.
    const auto* after = find(after_runs, new_index);
    if (!before || !after) return std::nullopt;
    // How much width one unit of text space covers along the baseline, with horizontal scaling (a
    // percentage) included. Dividing by it turns the measured difference back into text space,
    // where TJ numbers apply.
    const double per_text = before->along * before->horizontal_scale / 100.0;
    const double grown = after->width - before->width;
    // No move is made without a usable scale or size, or when the advance is the same but for
    // rounding noise. Written as !(x > 0), the tests also turn away NaN, which x <= 0 would let
    // through.
    if (!(per_text > 0) || !(restored_size > 0) || !std::isfinite(grown) || std::abs(grown) < 1e-9) return std::nullopt;
    // TJ numbers are thousandths of the font size and are subtracted from the position, so a
    // positive one moves back. If a run grows from 30 to 60 with per_text 1 and a restored size of
    // 12, the answer is 30 / 12 * 1000 = 2500, which takes back 2500 / 1000 * 12 = 30. A run that
    // became narrower gives a negative number, which moves forward.
    return grown / per_text / restored_size * 1000.0;
}

Operation tj_move(double thousandths) {
    // Keeps three decimals: 333.33333 becomes 333.333. What is lost is less than a millionth of
    // the font size.
    const double rounded = std::round(thousandths * 1000.0) / 1000.0;
    return Operation("TJ", {Object(folivane_objkit::object::Array{Object(rounded)})});
}

// Follows page, Resources, Font and name, any of which may be a direct dictionary or a reference.
// A null answer means that some step was missing or was not a dictionary, and callers must check
// for it.
const Dictionary* font_dict(const Document& document, ObjectId page, std::string_view name) {
    auto dict = document.get_dictionary(page);
    if (!dict) return nullptr;
    const auto lookup = [&](const Object* v) -> const Dictionary* {
        if (v && v->is_reference()) {
            auto r = document.dereference(*v);
            v = r ? r->second : nullptr;
        }
        return v ? v->if_dict() : nullptr;
    };
    const Dictionary* resources = lookup((*dict)->find("Resources"));
    // Resources can also be inherited from the page tree. These are consulted only if the page has
    // no dictionary of its own, because a page's own entry replaces the inherited one as a whole.
    if (!resources)
        for (const auto& [key, value] : pdf_manip::pages::inherited_attributes(document, page))
            if (key == "Resources") resources = lookup(&value);
    const Dictionary* fonts = resources ? lookup(resources->find("Font")) : nullptr;
    return fonts ? lookup(fonts->find(name)) : nullptr;
}

// The standard face of a family with a weight and slant.
std::optional<pdf_standard_fonts::StandardFont> styled(pdf_standard_fonts::StandardFont font, bool bold, bool italic) {
    using S = pdf_standard_fonts::StandardFont;
    // Index into the four-face arrays below, which must all keep the order regular, bold, italic,
    // bold italic. Bold and italic together give 1 + 2 = 3, the last face.
    const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    switch (font) {
        case S::Helvetica:
        case S::HelveticaBold:
        case S::HelveticaOblique:
        case S::HelveticaBoldOblique:
            return std::array<S, 4>{S::Helvetica, S::HelveticaBold, S::HelveticaOblique,
                                    S::HelveticaBoldOblique}[style];
        case S::TimesRoman:
        case S::TimesBold:
        case S::TimesItalic:
        case S::TimesBoldItalic:
            return std::array<S, 4>{S::TimesRoman, S::TimesBold, S::TimesItalic, S::TimesBoldItalic}[style];
        case S::Courier:
        case S::CourierBold:
        case S::CourierOblique:
        case S::CourierBoldOblique:
            return std::array<S, 4>{S::Courier, S::CourierBold, S::CourierOblique, S::CourierBoldOblique}[style];
        default:
            // Faces outside the three families have no such variants, and the caller takes the
            // empty answer to mean that nothing can be restyled.
            return std::nullopt;
    }
}

// Together with is_italic, this supplies the current style for whichever of the two settings the
// caller left open. Both lists have to agree with the arrays in styled, or a request for bold
// alone could drop the slant.
bool is_bold(pdf_standard_fonts::StandardFont f) {
    using S = pdf_standard_fonts::StandardFont;
    return f == S::HelveticaBold || f == S::HelveticaBoldOblique || f == S::TimesBold || f == S::TimesBoldItalic ||
           f == S::CourierBold || f == S::CourierBoldOblique;
}
bool is_italic(pdf_standard_fonts::StandardFont f) {
    using S = pdf_standard_fonts::StandardFont;
    return f == S::HelveticaOblique || f == S::HelveticaBoldOblique || f == S::TimesItalic || f == S::TimesBoldItalic ||
           f == S::CourierOblique || f == S::CourierBoldOblique;
}

// The page's operations and the state in force before the text-showing
// operation at the index.
struct LoadedRun {
    ContentEditor editor;
    // A copy taken before any edit, so it still describes the state ahead of the run after
    // operations have been inserted into the editor's list.
    GraphicsSnapshot state;
};

std::expected<LoadedRun, FormatError> load_run(const Document& document, std::uint32_t page_number,
                                               std::size_t op_index) {
    auto editor = pdf_manip::content_editor::editor_for_page(document, page_number);
    if (!editor) return std::unexpected(FormatError(editor.error()));
    const auto& ops = editor->operations;
    // This check has to come first: the operator test and the state lookup below both index with
    // op_index unchecked.
    if (op_index >= ops.size()) return std::unexpected(FormatError(OpIndexOutOfRange{op_index, ops.size()}));
    if (!is_text_showing(ops[op_index].operator_))
        return std::unexpected(FormatError(NotTextShowing{op_index, ops[op_index].operator_}));
    // There is one state for each operation, taken before that operation runs, so the entry at
    // op_index does not yet include what the run itself does. It is copied out before the editor
    // is moved into the result.
    GraphicsSnapshot state = pdf_manip::content_editor::GraphicsStateTracker::from_operations(ops).states[op_index];
    return LoadedRun{std::move(*editor), std::move(state)};
}

}  // namespace

std::expected<bool, FormatError> restyle_standard_run(Document& document, std::uint32_t page_number,
                                                      std::size_t op_index, std::optional<bool> bold,
                                                      std::optional<bool> italic) {
    auto run = load_run(document, page_number, op_index);
    if (!run) return std::unexpected(std::move(run.error()));
    auto& editor = run->editor;
    auto& ops = editor.operations;
    const GraphicsSnapshot& state = run->state;
    const auto pages = document.get_pages();
    const auto page = pages.find(page_number);
    if (page == pages.end()) return false;
    const Dictionary* font = font_dict(document, page->second, state.font);
    // A font descriptor marks a font that brings its own description, which a mere change of name
    // would contradict. Outside a text object or without a size in force the run is refused as
    // well, and the caller gets false with nothing changed.
    if (!font || font->has("FontDescriptor") || !state.in_text_object || !(state.font_size > 0)) return false;
    const Object* base = font->find("BaseFont");
    const auto standard =
        base && base->if_name() ? pdf_standard_fonts::StandardFont::from_base_font(*base->if_name()) : std::nullopt;
    if (!standard) return false;
    // A setting left open keeps the present one. Helvetica-Oblique with bold set to true and
    // italic open gives bold and italic, so Helvetica-BoldOblique. If the outcome is the face
    // already in use, the next line answers false.
    const auto target = styled(*standard, bold.value_or(is_bold(*standard)), italic.value_or(is_italic(*standard)));
    if (!target || *target == *standard) return false;

    // The restyled copy: the other face's own widths apply, so the copy
    // carries none of the old face's.
    Dictionary copy = *font;
    copy.set("BaseFont", Object::name(std::string(target->base_font_name())));
    for (const char* key : {"Widths", "FirstChar", "LastChar"}) copy.remove(key);
    auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
    if (!fonts) return std::unexpected(FormatError(fonts.error()));
    std::string name;
    // The empty name makes the body run at least once. If FTS1 is already a font of the page, the
    // condition holds again and FTS2 is tried, and so on until a name is free. Reusing a taken
    // name would redirect other runs to the new face.
    for (std::size_t n = 1; name.empty() || fonts->find(name); ++n) name = fmt::format("FTS{}", n);
    // The measuring below has to know the widths of the new face, but the document has no such
    // font yet. A separate map with the copy added makes that possible without touching the
    // document.
    pdf_manip::text_run::FontMap with_copy = *fonts;
    const Object entries(Dictionary{{name, Object(copy)}});
    with_copy.add_fonts(document, &entries);

    const auto size = static_cast<float>(state.font_size);
    std::vector<Operation> before{make_tf(name, size)};
    std::vector<Operation> after{make_tf(state.font, size)};
    std::vector<Operation> edited = ops;
    // The later insertion point comes first, so op_index is still right for the second insertion.
    // With the run at index 4, the closing Tf goes to 5 and the opening one to 4, which puts the
    // run at 5, the op_index + 1 passed to compensation.
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index) + 1, after.begin(), after.end());
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index), before.begin(), before.end());
    // The move is appended after the Tf that restores the old font, since its number is worked out
    // for the restored size. The list itself is measured without the move, which would otherwise
    // count in its own calculation.
    if (auto move = compensation(with_copy, ops, edited, op_index, op_index + 1, size)) after.push_back(tj_move(*move));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index) + 1, after.begin(), after.end());
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index), before.begin(), before.end());
    // Encoding is tried before the font object is added, so content that cannot be written leaves
    // no unused font behind in the document.
    if (auto encoded = editor.encode(); !encoded) return std::unexpected(FormatError(encoded.error()));
    const ObjectId id = document.add_object(Object(std::move(copy)));
    pdf_manip::watermark::ensure_page_resource(document, page->second, "Font", name, id);
    if (auto written = pdf_manip::content_editor::write_editor_to_page(document, page_number, editor); !written)
        return std::unexpected(FormatError(written.error()));
    return true;
}

std::expected<std::variant<std::string, pdf_manip::font_embed::FontEmbedError>, FormatError> draw_run_in_face(
    Document& document, std::uint32_t page_number, std::size_t op_index, const pdf_manip::font_embed::Face& face) {
    namespace font_embed = pdf_manip::font_embed;
    using Answer = std::variant<std::string, font_embed::FontEmbedError>;
    auto run = load_run(document, page_number, op_index);
    if (!run) return std::unexpected(std::move(run.error()));
    auto& editor = run->editor;
    auto& ops = editor.operations;
    const GraphicsSnapshot& state = run->state;
    const auto pages = document.get_pages();
    const auto page = pages.find(page_number);
    if (page == pages.end()) return std::unexpected(FormatError(OpIndexOutOfRange{op_index, ops.size()}));
    auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
    if (!fonts) return std::unexpected(FormatError(fonts.error()));
    const auto runs = pdf_manip::text_run::extract_text_runs(ops, *fonts);
    const auto shown = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first_op == op_index; });
    // Without any text there is nothing to look up in the new face, so a run that cannot be read
    // as text is reported like an operation that shows none.
    if (shown == runs.end() || shown->text.empty())
        return std::unexpected(FormatError(NotTextShowing{op_index, ops[op_index].operator_}));

    // The new content is put together and encoded first: only a content
    // that can be written earns the document a new font.
    std::string name;
    for (std::size_t n = 1; name.empty() || fonts->find(name); ++n) name = fmt::format("FTF{}", n);
    const Operation& original = ops[op_index];
    // ' and " move to the next line (" setting the spacing first) before
    // they show: those moves stay, and a plain Tj shows the new codes.
    std::vector<Operation> replacement;
    if (original.operator_ == "\"" && original.operands.size() == 3) {
        replacement.emplace_back("Tw", std::vector<Object>{original.operands[0]});
        replacement.emplace_back("Tc", std::vector<Object>{original.operands[1]});
    }
    if (original.operator_ == "'" || original.operator_ == "\"") replacement.emplace_back("T*", std::vector<Object>{});
    // Position of the showing operation within the replacement, counting the Tf that is pushed
    // next. It is 1 for Tj and TJ, 2 for ' (after T* and Tf) and 4 for \" (after Tw, Tc, T* and
    // Tf). Anything inserted in between must be counted here, or compensation would look for the
    // run in the wrong place.
    const std::size_t shown_at = replacement.size() + 1;
    const auto size = static_cast<float>(state.font_size > 0 ? state.font_size : shown->size);
    if (!(size > 0)) return std::unexpected(FormatError(NotTextShowing{op_index, original.operator_}));
    replacement.push_back(make_tf(name, size));
    // The codes are known only once the face is subset; glyph ids do not
    // depend on the subset, so they are worked out from the face alone.
    std::string missing;
    // Turns UTF-8 text into two-byte glyph codes, high byte first: glyph 0x0141 becomes 01 41. It
    // also collects in missing each character the face lacks, so the caller must look at missing
    // before using any of the codes.
    const auto codes_of = [&](std::string_view text) {
        std::string codes;
        for (std::string_view rest = text; !rest.empty();) {
            const std::string_view before = rest;
            const auto c = folivane_support::text::next_utf8(rest);
            if (!c) continue;
            const std::uint16_t glyph = face.glyph_for(*c);
            // Glyph 0 is the face's "not defined" glyph. The loop goes on after noting the
            // character, once however often it occurs, so the refusal can name all that are
            // missing and not just the first.
            if (glyph == 0) {
                // next_utf8 has shortened rest by the character it read, so the difference in
                // length between before and rest gives that character's own bytes.
                const std::string ch(before.substr(0, before.size() - rest.size()));
                if (missing.find(ch) == std::string::npos) missing += ch;
                continue;
            }
            codes.push_back(static_cast<char>(glyph >> 8));
            codes.push_back(static_cast<char>(glyph & 0xFF));
        }
        return Object::string(codes, folivane_objkit::object::StringFormat::Hexadecimal);
    };
    // A TJ keeps its moves between the strings: TeX sets the spaces between
    // words as such moves (its fonts have no space glyph), and the words
    // drawn in the new face stay apart only by them.
    const Array* shown_array =
        original.operator_ == "TJ" && original.operands.size() == 1 ? original.operands.front().if_array() : nullptr;
    if (shown_array) {
        Array items;
        for (const Object& item : *shown_array) {
            if (!item.is_string()) {
                items.push_back(item);
                continue;
            }
            // The run's full text does not tell which part came from which string. Each string is
            // therefore read alone under the old font, which is the one its bytes are coded for.
            const std::vector<Operation> alone{make_tf(state.font, size), Operation("Tj", std::vector<Object>{item})};
            std::string text;
            for (const auto& r : pdf_manip::text_run::extract_text_runs(alone, *fonts)) text += r.text;
            items.push_back(codes_of(text));
        }
        replacement.emplace_back("TJ", std::vector<Object>{Object(std::move(items))});
    } else {
        replacement.emplace_back("Tj", std::vector<Object>{codes_of(shown->text)});
    }
    // Still before any change to the document, so a refusal for missing glyphs leaves nothing to
    // undo.
    if (!missing.empty())
        return Answer(font_embed::FontEmbedError{font_embed::FontEmbedError::Kind::MissingGlyphs, missing});
    std::vector<Operation> after{make_tf(state.font, size)};

    std::vector<Operation> edited = ops;
    // The original operation goes, then both groups are inserted at the same index. The one
    // inserted last ends up in front, which gives the replacement first and the restoring Tf
    // behind it.
    edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(op_index));
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index), after.begin(), after.end());
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index), replacement.begin(), replacement.end());
    // A TJ move added later is a number: if this encodes, so does the rest.
    if (auto encoded = ContentEditor(edited).encode(); !encoded) return std::unexpected(FormatError(encoded.error()));

    auto made = font_embed::embed_text(document, face, shown->text);
    if (!made) return Answer(std::move(made.error()));
    // The new resource name is unknown to the page's own font map, so the replaced run could not
    // be measured with it. The map is extended with the font just embedded.
    pdf_manip::text_run::FontMap with_new = *fonts;
    const Object entries(Dictionary{{name, Object(made->font)}});
    with_new.add_fonts(document, &entries);
    // Only text within the same text object continues from where this run ends. Outside one there
    // is no following position to keep, so no move is added.
    if (state.in_text_object)
        if (auto move = compensation(with_new, ops, edited, op_index, op_index + shown_at, size))
            after.push_back(tj_move(*move));
    // The same steps as on the trial copy, now with the move included if there is one. From here
    // on, the reference original no longer denotes the run's old operation and must not be used.
    ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(op_index));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index), after.begin(), after.end());
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index), replacement.begin(), replacement.end());
    pdf_manip::watermark::ensure_page_resource(document, page->second, "Font", name, made->font);
    if (auto written = pdf_manip::content_editor::write_editor_to_page(document, page_number, editor); !written)
        return std::unexpected(FormatError(written.error()));
    return Answer(made->base_font);
}

std::string FormatError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // The choice has to be made at compile time: the two plain structs have no to_string,
            // so the last branch would not compile for them. A further error type in the variant
            // lands in that branch unless it gets its own.
            if constexpr (std::is_same_v<E, OpIndexOutOfRange>)
                return fmt::format("op_index {} out of range (stream has {} ops)", e.index, e.count);
            else if constexpr (std::is_same_v<E, NotTextShowing>)
                return fmt::format("op at index {} is '{}', expected Tj/TJ/'/\"", e.index, e.found);
            else
                return e.to_string();
        },
        value_);
}

Operation make_tf(std::string_view font, float size) {
    return Operation("Tf", {Object::name(std::string(font)), Object::real(static_cast<double>(size))});
}

std::size_t encoded_len(std::span<const Operation> operations) {
    if (operations.empty()) return 0;
    // Encodes a throwaway editor holding copies, so measuring does not touch the operations passed
    // in.
    const ContentEditor editor(std::vector<Operation>(operations.begin(), operations.end()));
    auto bytes = editor.encode();
    return bytes ? bytes->size() : 0;
}

std::expected<FormatOutcome, FormatError> format_text_run(Document& document, std::uint32_t page_number,
                                                          std::size_t op_index, std::optional<float> font_size,
                                                          std::optional<FillColor> fill) {
    auto run = load_run(document, page_number, op_index);
    if (!run) return std::unexpected(std::move(run.error()));
    auto& editor = run->editor;
    auto& ops = editor.operations;
    const GraphicsSnapshot& state = run->state;
    FormatOutcome outcome;
    const auto size_in_force = static_cast<float>(state.font_size);
    // Left empty if no size was in force, so the caller can tell "none" from a real size. The 12
    // used further down as a substitute is not reported here.
    if (size_in_force > 0) outcome.previous_font_size = size_in_force;
    outcome.previous_fill = state.fill;
    // The previous size and colour are already filled in, so calling with no request is a way to
    // read them without writing the page.
    if (!font_size && !fill) return outcome;
    // The closing Tf needs some size even if none was set before the run, and 12 stands in for it.
    // The move back is computed for this same value, so both must change together.
    const float restored_size = size_in_force > 0 ? size_in_force : 12.0F;

    std::vector<Operation> before;
    std::vector<Operation> after;
    if (!fill) {
        before.push_back(make_tf(state.font, *font_size));
        after.push_back(make_tf(state.font, restored_size));
        outcome.strategy = FormatStrategy::Unchanged;
    } else if (state.in_text_object) {
        // q and Q may not stand inside a text object: the colour is set for
        // the run and the one in force before it put back after it, so the
        // later text of the block keeps its colour.
        before.push_back(rg(*fill));
        if (font_size) before.push_back(make_tf(state.font, *font_size));
        after = restore_fill(state);
        if (font_size) after.push_back(make_tf(state.font, restored_size));
        outcome.strategy = FormatStrategy::InBlock;
    } else {
        // Here the run sits between q and Q, so Q undoes the colour by itself and restore_fill is
        // not needed. With a size as well, the order is q, rg, Tf, the run, Q, Tf. The last Tf
        // comes after Q so that it stays in force for what follows.
        before.emplace_back("q", std::vector<Object>{});
        before.push_back(rg(*fill));
        if (font_size) before.push_back(make_tf(state.font, *font_size));
        after.emplace_back("Q", std::vector<Object>{});
        if (font_size) after.push_back(make_tf(state.font, restored_size));
        outcome.strategy = FormatStrategy::Wrapped;
    }
    // A new size changes the run's advance: inside a text object the text
    // after it would move, so the difference is taken back by a TJ move.
    if (font_size && state.in_text_object) {
        std::vector<Operation> edited = ops;
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index) + 1, after.begin(), after.end());
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(op_index), before.begin(), before.end());
        auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
        if (!fonts) return std::unexpected(FormatError(fonts.error()));
        // before.size() is how far the run has shifted: 1 for a size alone, 2 if a colour is set
        // ahead of it. The move goes behind the restoring operations and is therefore drawn at the
        // restored size.
        if (auto move = compensation(*fonts, ops, edited, op_index, op_index + before.size(), restored_size))
            after.push_back(tj_move(*move));
    }
    // Counted once the move has been appended, or its bytes would be left out. The two groups are
    // encoded apart from the page, so this is the size of the added operations and not a
    // comparison of the page before and after.
    outcome.bytes_added = encoded_len(before) + encoded_len(after);
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index) + 1, after.begin(), after.end());
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index), before.begin(), before.end());
    if (auto written = pdf_manip::content_editor::write_editor_to_page(document, page_number, editor); !written)
        return std::unexpected(FormatError(written.error()));
    return outcome;
}

}  // namespace pdf_text_format

// How the font rules find their fonts: the fonts that a page's content
// draws. A font is judged where content selects it with Tf: in the page's
// own content, in every form it draws (forms inside forms too), in the
// tiling patterns it paints with, in the glyph procedures of the Type 3
// fonts it shows and in the normal appearances of its annotations. A font
// that a resource dictionary lists but nothing selects, or that only the
// interactive form's /DR names for a viewer to build appearances with, is
// no part of what the page shows and is not visited.
//
// Every page is walked, however long the document: a limit would let a
// font used only on a late page pass unjudged.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Forms, patterns, glyph procedures and appearances nested deeper than this
// below the page are not entered.
inline constexpr std::uint32_t MAX_FONT_WALK_DEPTH = 32;

// What the walk learnt of one font at one place of a page.
struct FontUse {
    // Whether a show operator (Tj, TJ, ' or ") showed text with it while a
    // text rendering mode other than 3 (invisible) was in force. A font only
    // ever shown invisibly, as OCR layers write their text, draws nothing.
    bool shown = false;
};

// The rule of a walk: the page number (from 1), the font's key in its /Font
// resource dictionary as text ("<invalid>" when not UTF-8), the font
// dictionary and what the walk saw of its use.
using FontVisitor =
    std::function<void(std::uint32_t, std::string_view, const pdf_syntax::object::Dict&, const FontUse&)>;

// Walks every page in page order. For each page the rule is called once
// for every font resource entry (a /Font dictionary and a key in it) that
// the page's drawing selects: first those of the page's effective /Font
// dictionary in key order, then those of each further /Font dictionary in
// the order the walk first meets it, keys in order. A font listed under two
// /Font dictionaries that are both selected from is handed over twice for
// the page. Streams are entered once per page, depth-first, at most
// MAX_FONT_WALK_DEPTH levels below the page.
void walk_drawn_fonts(const pdf_syntax::pdf::Pdf& pdf, const FontVisitor& rule);

// While it lives, the walks of `pdf` on the calling thread are made once:
// the first keeps its rule calls and later walks hand the same calls over
// again in the same order. A validation run holds one, so its font rules
// (a dozen walks) decode and read every page's content, forms and
// appearances once between them. The calls kept are bounded; a walk past
// the bound is not kept and every walk then reads the document itself.
// Memos nest: the innermost is in force until it ends.
class FontWalkMemo {
public:
    explicit FontWalkMemo(const pdf_syntax::pdf::Pdf& pdf);
    ~FontWalkMemo();
    FontWalkMemo(const FontWalkMemo&) = delete;
    FontWalkMemo& operator=(const FontWalkMemo&) = delete;

    static constexpr std::size_t MAX_CALLS = std::size_t{1} << 20;

    // How many walks read the document, and how many were answered from
    // the calls kept (for the tests).
    std::size_t walks_read() const { return walks_read_; }
    std::size_t walks_replayed() const { return walks_replayed_; }

private:
    friend void walk_drawn_fonts(const pdf_syntax::pdf::Pdf& pdf, const FontVisitor& rule);

    struct Call {
        std::uint32_t page;
        std::string name;
        pdf_syntax::object::Dict font;
        FontUse use;
    };

    const pdf_syntax::pdf::Pdf* pdf_;
    FontWalkMemo* outer_;
    std::vector<Call> calls_;
    bool complete_ = false;
    // Past the bound nothing is kept.
    bool overflowed_ = false;
    // True while the first walk runs (a rule that walks again meanwhile
    // reads the document itself).
    bool recording_ = false;
    std::size_t walks_read_ = 0;
    std::size_t walks_replayed_ = 0;
};

// The walk with a rule that takes (page, resource name, font dictionary),
// or also the `FontUse`.
template <class Rule>
void for_each_font(const pdf_syntax::pdf::Pdf& pdf, Rule&& rule) {
    using pdf_syntax::object::Dict;
    if constexpr (std::invocable<Rule&, std::uint32_t, std::string_view, const Dict&, const FontUse&>) {
        walk_drawn_fonts(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
            rule(page, name, font, use);
        });
    } else {
        walk_drawn_fonts(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse&) {
            rule(page, name, font);
        });
    }
}

// The plain lookup of the font rules: `Dict::get`.
template <class T>
std::optional<T> lookup_plain(const pdf_syntax::object::Dict& dict, std::string_view key) {
    return dict.get<T>(key);
}

// The lookup with a second attempt: the plain lookup, and when that gives
// nothing for an entry written as a reference, the object fetched afresh
// from the cross-reference table (a fresh resolution chain), so a chain
// that the first reading found circular does not hide the object.
template <class T>
std::optional<T> lookup_retry(const pdf_syntax::object::Dict& dict, std::string_view key) {
    if (auto value = dict.get<T>(key)) return value;
    const auto reference = dict.get_ref(key);
    if (!reference) return std::nullopt;
    return dict.ctx().xref().template get<T>(reference->id());
}

// The appearance stream an annotation draws: its /AP /N stream, or the
// state of /N that /AS selects; none without one.
std::optional<pdf_syntax::object::Stream> drawn_normal_appearance(const pdf_syntax::object::Dict& annotation);

// A resource key as the font rules name it: its bytes when UTF-8, else
// "<invalid>".
std::string resource_name_text(std::string_view key);

}  // namespace pdf_compliance::check

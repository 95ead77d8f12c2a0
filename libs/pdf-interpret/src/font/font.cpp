/*
 * Turns a font dictionary into a Font by its Subtype, then supplies glyph ids, advances, Unicode
 * text and transforms for the character codes shown. Text goes through a memo: a lookup by code
 * first, then a computed entry that stays until the memo is destroyed. Glyph ids and advances are
 * packed into single words in a second memo. Both memos fill through const methods and allow for
 * several threads, so pages and text entries are installed by compare-and-exchange. get_glyph
 * builds a new glyph, while fill_outline_glyph refills one the caller keeps.
 */
#include "pdf_interpret/font.hpp"

#include <bit>
#include <memory>
#include "log_targets.hpp"

#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font/cid.hpp"
#include "pdf_interpret/font/load.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/font/true_type.hpp"
#include "pdf_interpret/font/type1.hpp"
#include "pdf_interpret/font/type3.hpp"

namespace pdf_interpret::font {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

}  // namespace

std::optional<Encoding> named_base_encoding(const Dict& dict) {
    // A name under Encoding settles the answer by itself; a dictionary answers through its
    // BaseEncoding. With neither, the empty result leaves the choice to the caller.
    if (auto name = dict.get<Name>("Encoding")) return encoding_from_name(name->view());
    if (auto encoding = dict.get<Dict>("Encoding")) {
        if (auto base = encoding->get<Name>("BaseEncoding")) return encoding_from_name(base->view());
    }
    return std::nullopt;
}

std::optional<Font> load_font(const Dict& dict, const interpret::InterpreterSettings& settings,
                              const cache::Cache& cache) {
    auto subtype = dict.get<Name>("Subtype");
    if (!subtype) return std::nullopt;
    const std::string_view name = subtype->view();
    if (name == "Type1" || name == "MMType1") {
        auto font = type1::Type1Font::create(dict, settings, cache);
        if (!font) return std::nullopt;
        return Font(std::move(font), dict.cache_key());
    }
    if (name == "TrueType" || name == "OpenType") {
        auto font = true_type::TrueTypeFont::create(dict, settings, cache);
        if (!font) return std::nullopt;
        return Font(std::move(font), dict.cache_key());
    }
    if (name == "Type0") return cid::load_type0(dict, settings, cache);
    if (name == "Type3") return type3::load_type3(dict, settings, cache);
    const std::string_view text = subtype->as_str();
    // The subtype's text goes into the log when as_str() covers the very bytes that view() does,
    // with the same start and length. Otherwise a fixed phrase takes its place.
    const bool utf8 = text.data() == name.data() && text.size() == name.size();
    folivane_support::log::warn(TARGET, "unimplemented font type \"{}\"", utf8 ? text : "unknown type");
    return std::nullopt;
}

std::optional<Font> fallback_font(Encoding high_codes, const interpret::FontResolver& resolver,
                                  const cache::Cache& cache) {
    auto kind = standard_font::StandardKind::create(standard_font::StandardFont::Helvetica, resolver, cache);
    if (!kind) return std::nullopt;
    // No font dictionary stands behind this font, so 0 takes the place of the cache key that
    // load_font passes.
    return Font(type1::Type1Font::from_standard(kind->with_encoding(high_codes, true)), 0);
}

std::optional<Font> Font::new_standard(standard_font::StandardFont font, const interpret::FontResolver& resolver,
                                       const cache::Cache& cache) {
    auto kind = standard_font::StandardKind::create(font, resolver, cache);
    if (!kind) return std::nullopt;
    return Font(type1::Type1Font::from_standard(std::move(kind)), 0);
}

namespace {

// The page a memo's slot holds, made first if there is none; when two
// threads make one at once, the first installed serves both.
template <typename Page>
Page* installed_page(std::atomic<Page*>& page_slot) {
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the page's initialised slots.
    Page* page = page_slot.load(std::memory_order_acquire);
    if (!page) {
        auto fresh = std::make_unique<Page>();
        // On success the slot owns the page, and release() keeps the unique_ptr from deleting it.
        // On failure the exchange writes the winner's pointer into page, and the losing page is
        // freed at the end of the block.
        if (page_slot.compare_exchange_strong(page, fresh.get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            page = fresh.release();
        }
    }
    return page;
}

}  // namespace

// The memo owns its pages and the entries they point to. References handed out by remember() end
// here, so no thread may still be using them.
UnicodeMemo::~UnicodeMemo() {
    for (auto& page_slot : pages_) {
        const Page* page = page_slot.load(std::memory_order_acquire);
        if (!page) continue;
        for (const auto& slot : page->slots) delete slot.load(std::memory_order_acquire);
        delete page;
    }
}

TextClass text_class_of(const std::optional<std::string>& text) {
    // Marks are tested before blanks, so text that would pass both tests counts as Mark. A code
    // with no text is Blank.
    if (marks::mark_of_text(text)) return TextClass::Mark;
    if (!text || marks::is_whitespace_text(*text)) return TextClass::Blank;
    return TextClass::Other;
}

// The code must be below LIMIT: the index is not checked here, and remembered_text makes that test
// first. Null means the code has not been remembered yet, whether its page or just its entry is
// absent.
const UnicodeMemo::Known* UnicodeMemo::find(std::uint32_t code) const {
    const Page* page = pages_[code / PAGE_SIZE].load(std::memory_order_acquire);
    if (!page) return nullptr;
    return page->slots[code % PAGE_SIZE].load(std::memory_order_acquire);
}

// Returns the entry that ended up in the slot, which may be another thread's. A filled slot is not
// replaced, so the reference stays good for the memo's lifetime.
const UnicodeMemo::Known& UnicodeMemo::remember(std::uint32_t code, Text text) const {
    Page* page = installed_page(pages_[code / PAGE_SIZE]);
    std::atomic<const Known*>& slot = page->slots[code % PAGE_SIZE];
    // Must come before the next statement, which moves the text away.
    const TextClass text_class = text_class_of(text);
    auto fresh = std::make_unique<const Known>(Known{std::move(text), text_class});
    const Known* kept = nullptr;
    // If another thread filled the slot first, kept receives its entry and fresh is freed on
    // return.
    if (slot.compare_exchange_strong(kept, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return *fresh.release();
    }
    return *kept;
}

GlyphMemo::~GlyphMemo() {
    // Glyph facts sit in the page's own words, so there are no separate entries to free, unlike in
    // UnicodeMemo.
    for (auto& page_slot : pages_) delete page_slot.load(std::memory_order_acquire);
}

// Packs a glyph id and one non-zero advance part into a 64-bit word. Facts that do not fit are
// left out, and the caller still has them to use.
void GlyphMemo::remember(std::uint32_t code, const GlyphAndAdvance& facts) const {
    // Bits are compared rather than values because -0.0 equals 0.0 but has its sign bit set. An
    // advance of 500 and -0.0 therefore counts as two non-zero parts and is not kept.
    const auto w0 = std::bit_cast<std::uint32_t>(facts.advance.w0);
    const auto w1 = std::bit_cast<std::uint32_t>(facts.advance.w1);
    // Zero parts must be +0 exactly for the packed word to give the same bits back.
    if (code >= LIMIT || facts.glyph_id > GLYPH_MASK || (w0 != 0 && w1 != 0)) return;
    Page* page = installed_page(pages_[code / PAGE_SIZE]);
    const bool vertical = w0 == 0 && w1 != 0;
    // The low half holds the advance bits and the glyph id starts at bit 32. Glyph 7 with w0 = 500
    // and w1 = 0 stores 0x43FA0000 below, 7 above, and no VERTICAL. KEPT tells a remembered glyph
    // 0 with zero advance from an empty word.
    const std::uint64_t word =
        KEPT | (vertical ? VERTICAL : 0) | (std::uint64_t{facts.glyph_id} << 32) | (vertical ? w1 : w0);
    // Every thread finds the same facts: whichever store lands is right.
    page->slots[code % PAGE_SIZE].store(word, std::memory_order_relaxed);
}

GlyphAndAdvance FontKind::first_glyph_and_advance(std::uint32_t code) const {
    const GlyphAndAdvance facts{map_code(code), code_advance(code)};
    glyph_memo_.remember(code, facts);
    return facts;
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] const UnicodeMemo::Known* FontKind::remembered_text(std::uint32_t code) const {
    // Null sends the caller to compute the text directly. The LIMIT test keeps find() within its
    // pages, and the last test matters because entries are keyed by code alone: text that depends
    // on more would be wrong on the next lookup.
    if (code >= UnicodeMemo::LIMIT || marks::MARK_ROWS_SET_ASIDE || !unicode_depends_on_code_only()) return nullptr;
    if (const UnicodeMemo::Known* known = unicode_memo_.find(code)) return known;
    // A code without text is remembered too, so its lookup is not repeated. Two threads may both
    // compute the text here, and both then get the entry installed first.
    return &unicode_memo_.remember(code, char_code_to_unicode(code));
}

std::optional<std::string> FontKind::unicode_text(std::uint32_t code) const {
    if (const UnicodeMemo::Known* known = remembered_text(code)) return known->text;
    return char_code_to_unicode(code);
}

[[gnu::hot]] TextClass FontKind::assign_unicode_text(std::uint32_t code, std::optional<std::string>& out) const {
    if (const UnicodeMemo::Known* known = remembered_text(code)) {
        if (!known->text) {
            out.reset();
        } else if (out) {
            // Assigning into the existing string lets it reuse its buffer, which saves allocations
            // when the caller passes the same object for glyph after glyph.
            out->assign(*known->text);
        } else {
            out.emplace(*known->text);
        }
        return known->text_class;
    }
    out = char_code_to_unicode(code);
    // The class is worked out when an entry is remembered, so text computed directly comes back
    // unclassified.
    return TextClass::Unknown;
}

[[gnu::hot]] TextClass FontKind::assign_unicode_text(std::uint32_t code, std::uint32_t length,
                                                     std::optional<std::string>& out) const {
    // Where lengths matter, a one-byte 0x41 and a two-byte 0x0041 may mean different text. The
    // memo would give both the same entry, so that case goes around it.
    if (!lengths_matter_) [[likely]]
        return assign_unicode_text(code, out);
    out = char_code_to_unicode_of_length(code, length);
    return TextClass::Unknown;
}

// Maps glyph space, 1000 units to the em, through the text state and text matrix. With size 12,
// scaling 100, rise 3, an identity matrix and displacement (500, 0), the scale is 0.012 and the
// origin moves to (6, 3).
[[gnu::hot]] Affine glyph_transform(const interpret::state::TextState& text, Point displacement) {
    const Affine& tm = text.text_matrix;
    const double size = text.font_size;
    // Scaling is a percentage and acts on the horizontal axis alone, so the tm.c and tm.d terms
    // use the plain size.
    const double s = size * static_cast<double>(text.horizontal_scaling / 100.0f);
    const double rise = text.rise;
    const double dx = displacement.x;
    const double dy = displacement.y;
    return Affine{s * tm.a / 1000.0,
                  s * tm.b / 1000.0,
                  size * tm.c / 1000.0,
                  size * tm.d / 1000.0,
                  tm.e + rise * tm.c + (dx * s * tm.a + dy * size * tm.c) / 1000.0,
                  tm.f + rise * tm.d + (dx * s * tm.b + dy * size * tm.d) / 1000.0};
}

std::pair<Glyph, Affine> Font::get_glyph(std::uint32_t glyph_id, std::uint32_t code, context::Context& context,
                                         const pdf_syntax::page::Resources& resources, Point displacement) const {
    const interpret::state::State& state = context.get();
    const Affine transform = glyph_transform(state.text_state, displacement);
    // A Type3 glyph is drawn by running a content stream, so it takes along the state, resources
    // and other context that run needs.
    if (kind_->font_type() == FontType::Type3) {
        auto glyph = std::make_shared<Type3Glyph>();
        glyph->font = kind_;
        glyph->glyph_id = glyph_id;
        glyph->code = code;
        glyph->state = state;
        glyph->resources = resources;
        glyph->settings = context.settings();
        glyph->cache = context.cache();
        glyph->xref = context.xref();
        glyph->depth = context.depth;
        return {Glyph(std::shared_ptr<const Type3Glyph>(std::move(glyph))), transform};
    }
    // Filled where it is returned: a glyph's strings are not moved again.
    std::pair<Glyph, Affine> result(Glyph(OutlineGlyph{}), transform);
    // Refers into result, so the writes below land in the returned pair. The pointer is non-null
    // because the glyph was just built from an OutlineGlyph.
    OutlineGlyph& glyph = *result.first.as_outline();
    glyph.font = kind_;
    glyph.glyph_id = glyph_id;
    glyph.code = code;
    glyph.text = kind_->unicode_text(code);
    glyph.mark_site = context.marks().site();
    if (state.text_state.font) glyph.font_name = state.text_state.font->resource_name;
    glyph.glyph_transform = transform;
    return result;
}

// Flattened: the helpers it calls for every glyph (the transform, the
// remembered text) live in this file and are taken into it, sparing their
// calls.
[[gnu::hot]] [[gnu::flatten]] Affine Font::fill_outline_glyph(OutlineGlyph& glyph, bool fresh, std::uint32_t glyph_id,
                                                              std::uint32_t code, std::uint32_t length, Advance advance,
                                                              context::Context& context, Point displacement) const {
    const interpret::state::State& state = context.get();
    const Affine transform = glyph_transform(state.text_state, displacement);
    // The font and its resource name are written just when fresh is set. Passing false requires a
    // glyph that already carries both for this font, or it would keep stale ones.
    if (fresh) {
        // The same font: no count to change.
        if (glyph.font != kind_) glyph.font = kind_;
        if (state.text_state.font) {
            // Mostly the name the previous string's glyph already carries:
            // comparing costs less than assigning the same text again.
            const std::optional<std::string>& name = state.text_state.font->resource_name;
            if (glyph.font_name != name) glyph.font_name = name;
        } else {
            // A reused glyph may still hold an earlier font's name, which has to go when the state
            // has no font.
            glyph.font_name.reset();
        }
    }
    glyph.glyph_id = glyph_id;
    glyph.code = code;
    glyph.code_length = length;
    glyph.advance = advance;
    // The glyph's own text is the output, so its old string is overwritten in place. The length
    // goes along for fonts where the code alone does not settle the text.
    glyph.text_class = kind_->assign_unicode_text(code, length, glyph.text);
    glyph.mark_site = context.marks().site();
    glyph.glyph_transform = transform;
    return transform;
}

}  // namespace pdf_interpret::font

/*
 * Finds the fonts that pages really select by reading their content, and calls a rule for each
 * with its page, resource name, dictionary and whether it was shown visibly. One walk object per
 * page tracks the selected font and rendering mode through the content stream, then through forms,
 * tiling patterns, Type 3 glyph procedures and annotation appearances. Fonts are gathered first
 * and reported after the page is read, because a later operator can still mark an earlier font as
 * shown. A memo in force on the thread can record the calls of one walk and replay them to later
 * rules on the same document.
 */
#include "pdf_compliance/check/font_walker.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <set>
#include <vector>

#include "check/content_lexer.hpp"
#include "check/walks.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/stream_cache.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Bytes;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

// Graphics-state depth kept for q/Q; content that saves deeper than this
// keeps the innermost state it had.
constexpr std::size_t MAX_SAVED_STATES = 1024;

// The resource dictionaries in force while one stream is read.
struct InForce {
    Dict fonts;
    Dict xobjects;
    Dict patterns;
};

// The part of the graphics state the walk follows: the selected font (an
// index into the page's sites, or none) and the text rendering mode.
struct TextState {
    int site = -1;
    int mode = 0;
};

// One font key selected from one /Font dictionary. `shown` becomes true when text is drawn with it
// in a mode other than 3; `walked_glyphs` keeps Type 3 glyph procedures from being walked again on
// every show operator.
struct Site {
    Name key;
    // None when the entry does not resolve to a dictionary.
    std::optional<Dict> font;
    bool shown = false;
    bool walked_glyphs = false;
};

// One /Font dictionary met on the page and the keys selected from it.
struct Owner {
    const std::uint8_t* bytes;
    std::size_t size;
    Dict fonts;
    std::vector<int> sites;
};

std::string_view token_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The whole token must be a number, and a fraction is cut off: "3.0" gives 3, while "3x" gives
// none and leaves the mode as it was.
std::optional<int> tr_operand(std::string_view token) {
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    if (value < -1e9 || value > 1e9) return std::nullopt;
    return static_cast<int>(value);
}

class PageWalk {
public:
    PageWalk(const pdf_syntax::page::Resources& page, DecodedStreamCache& cache)
        : page_{page.fonts, page.x_objects, page.patterns}, cache_(cache) {
        // Registering the page's own /Font dictionary first puts its fonts ahead of those from
        // forms and other streams in the report.
        owner_of(page_.fonts);
    }

    void walk_page(const pdf_syntax::page::Page& page) {
        if (const auto content = page.page_stream()) {
            TextState state;
            read(*content, page_, state, 0);
        }
        for (const Dict& annotation : page_annotations(page)) {
            const std::optional<Stream> normal = drawn_normal_appearance(annotation);
            if (!normal) continue;
            // Each appearance starts from a fresh text state, so a font left selected by the page
            // content does not carry over. The visited set and the sites are still shared with the
            // page.
            TextState state;
            enter(*normal, state, 1);
        }
    }

    // The rule calls of the page, in the order of the header.
    void report(std::uint32_t page_number, const FontVisitor& rule) {
        for (Owner& owner : owners_) {
            // Sorting by key makes the order within a dictionary independent of the order of
            // drawing. The dictionaries themselves stay in the order they were first met.
            std::sort(owner.sites.begin(), owner.sites.end(),
                      [&](int a, int b) { return sites_[a].key < sites_[b].key; });
            for (const int index : owner.sites) {
                const Site& site = sites_[index];
                // A key that resolves to no dictionary was kept as a site while reading, but there
                // is nothing to hand to a rule.
                if (!site.font) continue;
                rule(page_number, resource_name_text(site.key.view()), *site.font, FontUse{site.shown});
            }
        }
    }

private:
    // A dictionary is known by the address and length of its bytes. Two forms that refer to the
    // same /Font dictionary thus share one owner, and a font selected in both is reported once for
    // the page.
    std::size_t owner_of(const Dict& fonts) {
        const auto bytes = fonts.data().bytes();
        for (std::size_t i = 0; i < owners_.size(); ++i) {
            if (owners_[i].bytes == bytes.data() && owners_[i].size == bytes.size()) return i;
        }
        owners_.push_back(Owner{bytes.data(), bytes.size(), fonts, {}});
        return owners_.size() - 1;
    }

    // Returns an index, not a reference, because `sites_` grows during the walk and its elements
    // may move. Keys are compared within one owner only: /F1 in the page and /F1 in a form with
    // its own fonts are two sites.
    int site_of(const Dict& fonts, const Name& key) {
        Owner& owner = owners_[owner_of(fonts)];
        for (const int index : owner.sites) {
            if (sites_[index].key == key) return index;
        }
        sites_.push_back(Site{key, lookup_retry<Dict>(fonts, key.view())});
        const int index = static_cast<int>(sites_.size() - 1);
        owners_[owner_of(fonts)].sites.push_back(index);
        return index;
    }

    // The resources a stream reads through: its own, else the page's.
    InForce resources_of(const Stream& stream) const {
        const auto resources = stream.dict().get<Dict>("Resources");
        // The fallback is all or nothing. A stream with its own /Resources but no /Font there gets
        // an empty font dictionary, not the page's.
        if (!resources) return page_;
        const auto fonts = resources->get<Dict>("Font");
        const auto xobjects = resources->get<Dict>("XObject");
        const auto patterns = resources->get<Dict>("Pattern");
        return InForce{fonts ? *fonts : Dict::empty(), xobjects ? *xobjects : Dict::empty(),
                       patterns ? *patterns : Dict::empty()};
    }

    // The set belongs to one page walk, so a form used on two pages is read for each. A stream
    // without an object identifier always counts as new, and only the depth limit bounds it.
    bool first_visit(const Stream& stream) {
        const auto id = stream.dict().ctx().current_object();
        return !id || visited_.insert(*id).second;
    }

    // Reads one stream drawn from the page (a form, pattern, glyph procedure
    // or appearance) with the text state it is drawn in.
    void enter(const Stream& stream, TextState& state, std::uint32_t depth) {
        // The depth test comes first, so a stream refused for depth is not marked as visited and
        // can still be read from a shallower place.
        if (depth > MAX_FONT_WALK_DEPTH || !first_visit(stream)) return;
        const auto decoded = cache_.decoded(stream);
        if (!decoded) return;
        // Holds the buffer for the whole read, since nested streams go through the same cache
        // while `content` still points into it.
        const DecodedBuffer keep = *decoded;
        read(Bytes(*keep), resources_of(stream), state, depth);
    }

    void show(TextState& state, std::uint32_t depth) {
        if (state.site < 0) return;
        Site& site = sites_[state.site];
        // Mode 3 draws invisible text. One visible use is enough, and later invisible uses do not
        // undo it.
        if (state.mode != 3) site.shown = true;
        if (site.walked_glyphs || !site.font) return;
        // Set before the procedures are read, so one that shows text in its own font does not
        // start the same walk again.
        site.walked_glyphs = true;
        const auto subtype = site.font->get<Name>("Subtype");
        if (!subtype || subtype->view() != "Type3") return;
        // The glyph procedures draw with the font's own resources.
        const Dict font = *site.font;
        const auto procedures = lookup_retry<Dict>(font, "CharProcs");
        if (!procedures) return;
        const auto own = lookup_retry<Dict>(font, "Resources");
        // A Type 3 font without its own /Resources reads through the page's, even when it is used
        // inside a form.
        InForce resources = page_;
        if (own) {
            const auto fonts = lookup_retry<Dict>(*own, "Font");
            const auto xobjects = own->get<Dict>("XObject");
            const auto patterns = own->get<Dict>("Pattern");
            resources = InForce{fonts ? *fonts : Dict::empty(), xobjects ? *xobjects : Dict::empty(),
                                patterns ? *patterns : Dict::empty()};
        }
        auto entries = procedures->entries();
        std::vector<Name> keys;
        while (auto entry = entries.next()) keys.push_back(std::move(entry->first));
        // Every procedure in /CharProcs is read, not only those the shown string selects, because
        // the string's codes are not decoded here.
        for (const Name& key : keys) {
            const auto procedure = lookup_retry<Stream>(*procedures, key.view());
            if (!procedure || depth + 1 > MAX_FONT_WALK_DEPTH || !first_visit(*procedure)) continue;
            const auto decoded = cache_.decoded(*procedure);
            if (!decoded) continue;
            const DecodedBuffer keep = *decoded;
            // Each procedure gets its own copy, so a font selected in one glyph does not leak into
            // the next or into the caller.
            TextState inner = state;
            read(Bytes(*keep), resources, inner, depth + 1);
        }
    }

    void read(Bytes content, const InForce& resources, TextState& state, std::uint32_t depth) {
        // The last three tokens, for the operands of Tf, Tr, Do and scn.
        std::size_t starts[3] = {0, 0, 0}, ends[3] = {0, 0, 0};
        std::size_t seen = 0;
        std::vector<TextState> saved;
        // `back` counts from the token before the operator. At Tf in "/F1 12 Tf", token 0 is "12"
        // and token 1 is "/F1".
        auto token = [&](std::size_t back) {
            return token_text(content.subspan(starts[back], ends[back] - starts[back]));
        };
        auto name_at = [&](std::size_t back) -> std::optional<Name> {
            // The `seen` test rejects slots not filled yet. The leading "/" must be there, so a
            // number is never taken for a name.
            if (seen <= back || ends[back] == starts[back] || content[starts[back]] != '/') return std::nullopt;
            return Name(content.subspan(starts[back] + 1, ends[back] - starts[back] - 1));
        };
        content_lexer::lex_content(content, [&](std::size_t start, std::size_t end) {
            const std::string_view op = token_text(content.subspan(start, end - start));
            // Operators are short runs of letters, digits and quotes.
            if (!op.empty() && op.size() <= 3) {
                const char c = op[0];
                if (op == "Tf") {
                    const auto key = name_at(1);
                    // Tf without a name in the right place clears the selection, so following text
                    // is not credited to the previous font.
                    state.site = key ? site_of(resources.fonts, *key) : -1;
                } else if (op == "Tr") {
                    if (seen >= 1) {
                        if (const auto mode = tr_operand(token(0))) state.mode = *mode;
                    }
                } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
                    show(state, depth);
                } else if (c == 'q' && op.size() == 1) {
                    if (saved.size() < MAX_SAVED_STATES) saved.push_back(state);
                } else if (c == 'Q' && op.size() == 1) {
                    // A Q without a matching q changes nothing.
                    if (!saved.empty()) {
                        state = saved.back();
                        saved.pop_back();
                    }
                } else if (op == "Do") {
                    if (const auto key = name_at(0)) {
                        // The name is looked up in the resources of the stream being read, which
                        // may differ from the page's.
                        if (const auto form = cache_.stream_entry(resources.xobjects, *key)) {
                            const auto subtype = form->dict().get<Name>("Subtype");
                            if (subtype && subtype->view() == "Form") {
                                // A form is drawn inside a saved state.
                                TextState inner = state;
                                enter(*form, inner, depth + 1);
                            }
                        }
                    }
                } else if (op == "scn" || op == "SCN") {
                    // Plain colour operands are numbers and yield no name, so only pattern colours
                    // go further. A shading pattern is a dictionary without a stream and is passed
                    // over.
                    if (const auto key = name_at(0)) {
                        if (const auto pattern = lookup_retry<Stream>(resources.patterns, key->view())) {
                            // A tiling pattern's cell starts from the initial state.
                            TextState inner;
                            enter(*pattern, inner, depth + 1);
                        }
                    }
                }
            }
            // The shift comes after the operator is handled, so slot 0 still held its last operand
            // at that time. Operators fill slots as well.
            starts[2] = starts[1];
            ends[2] = ends[1];
            starts[1] = starts[0];
            ends[1] = ends[0];
            starts[0] = start;
            ends[0] = end;
            ++seen;
        });
    }

    InForce page_;
    DecodedStreamCache& cache_;
    std::vector<Owner> owners_;
    std::vector<Site> sites_;
    std::set<ObjectIdentifier> visited_;
};

}  // namespace

std::optional<Stream> drawn_normal_appearance(const Dict& annotation) {
    const auto appearances = lookup_retry<Dict>(annotation, "AP");
    if (!appearances) return std::nullopt;
    // /N is either the appearance stream itself or a dictionary of states, so the stream is tried
    // first. With states but no /AS, the result is none.
    if (auto normal = lookup_retry<Stream>(*appearances, "N")) return normal;
    // Appearance states: the one /AS selects is drawn.
    const auto states = lookup_retry<Dict>(*appearances, "N");
    const auto state = annotation.get<Name>("AS");
    if (!states || !state) return std::nullopt;
    return lookup_retry<Stream>(*states, state->view());
}

// Keeps names fit for messages. Several invalid keys all read "<invalid>" in reports but remain
// separate sites, as matching uses the raw key.
std::string resource_name_text(std::string_view key) {
    return folivane_support::text::is_valid_utf8(key) ? std::string(key) : std::string("<invalid>");
}

namespace {

thread_local FontWalkMemo* memo_in_force = nullptr;

void walk_pages(const pdf_syntax::pdf::Pdf& pdf, const FontVisitor& rule) {
    // The cache spans all pages, so a stream shared between them can be served from it, while each
    // page gets a new walk and its own record of visits.
    DecodedStreamCache cache;
    const auto& pages = pdf.pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        const pdf_syntax::page::Page& page = pages[i];
        PageWalk walk(page.resources(), cache);
        walk.walk_page(page);
        walk.report(static_cast<std::uint32_t>(i + 1), rule);
    }
}

}  // namespace

// Memos nest like a stack: the newest is in force and its destructor restores the one before. They
// must therefore be destroyed in reverse order of creation, on the thread that made them.
FontWalkMemo::FontWalkMemo(const pdf_syntax::pdf::Pdf& pdf) : pdf_(&pdf), outer_(memo_in_force) {
    memo_in_force = this;
}

FontWalkMemo::~FontWalkMemo() { memo_in_force = outer_; }

void walk_drawn_fonts(const pdf_syntax::pdf::Pdf& pdf, const FontVisitor& rule) {
    FontWalkMemo* memo = memo_in_force;
    // The pages are read directly when no memo applies, when it belongs to another document
    // object, when it has overflowed, or when a rule starts a walk during recording. In that last
    // case, its calls would otherwise mix with the list being built.
    if (!memo || memo->pdf_ != &pdf || memo->recording_ || memo->overflowed_) {
        if (memo && memo->pdf_ == &pdf) ++memo->walks_read_;
        walk_pages(pdf, rule);
        return;
    }
    if (memo->complete_) {
        ++memo->walks_replayed_;
        // Replay gives the same calls in the same order without reading any content.
        for (const FontWalkMemo::Call& call : memo->calls_) rule(call.page, call.name, call.font, call.use);
        return;
    }
    ++memo->walks_read_;
    memo->recording_ = true;
    walk_pages(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font, const FontUse& use) {
        if (!memo->overflowed_) {
            if (memo->calls_.size() < FontWalkMemo::MAX_CALLS) {
                // The name is copied because the walk passes a view of a temporary string that
                // ends with the call.
                memo->calls_.push_back({page, std::string(name), font, use});
            } else {
                memo->overflowed_ = true;
                // A partial list would make later rules miss fonts, so all of it is dropped. The
                // current rule still receives every call, and later walks read the pages again.
                memo->calls_ = {};
            }
        }
        rule(page, name, font, use);
    });
    memo->recording_ = false;
    // Set only after the last page, so a replay always covers the whole document.
    memo->complete_ = !memo->overflowed_;
}

}  // namespace pdf_compliance::check

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/page_content.hpp"
#include "check/page_xobjects.hpp"
#include "check/walks.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/resources.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// A form's dictionary belongs to the form XObject clause of each part:
// 6.2.5 in PDF/A-1, 6.2.9.1 in PDF/A-2 and -3, 6.2.8.1 in PDF/A-4, which
// the renumbering makes of this tag.
constexpr std::string_view BBOX_TAG = "6.2.9-form-bbox";
constexpr std::string_view NAMES_TAG = "6.2.2";

// `visit(page location, name, stream, subtype)` for each XObject of the
// dictionary chosen per page, in key order.
template <class Choose, class Visit>
void walk_xobjects(const pdf_syntax::pdf::Pdf& pdf, Choose&& choose, Visit&& visit) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::optional<Dict> xobjects = choose(page);
        if (!xobjects) continue;
        const std::string location = fmt::format("page {}", number);
        for (const Name& key : keys_of(*xobjects)) {
            const auto stream = xobjects->get<Stream>(key);
            if (!stream) continue;
            const auto subtype = stream->dict().get<Name>("Subtype");
            if (!subtype) continue;
            visit(location, key, *stream, subtype->view());
        }
    }
}

}  // namespace

void check_form_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    walk_xobjects(
        pdf, own_xobjects,
        [&](const std::string& location, const Name& key, const Stream& form, std::string_view subtype) {
            if (subtype != "Form") return;
            const Dict& dict = form.dict();
            const std::string name = text_of(key);
            if (dict.contains_key("OPI")) {
                error_at(issues, "6.2.9-form-opi", fmt::format("Form XObject {} contains forbidden /OPI key", name),
                         location);
            }
            if (dict.contains_key("PS")) {
                error_at(issues, "6.2.9-form-ps", fmt::format("Form XObject {} contains forbidden /PS key", name),
                         location);
            }
            if (const auto subtype2 = dict.get<Name>("Subtype2"); subtype2 && subtype2->view() == "PS") {
                error_at(issues, "6.2.9-form-ps", fmt::format("Form XObject {} has Subtype2=PS", name), location);
            }
            if (dict.contains_key("Ref")) {
                error_at(issues, "6.2.9-form-ref",
                         fmt::format("Form XObject {} is a reference XObject (contains /Ref)", name), location);
            }
        });
}

void check_form_xobject_geometry(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    walk_xobjects(pdf, own_xobjects,
                  [&](const std::string& location, const Name& key, const Stream& form, std::string_view subtype) {
                      if (subtype != "Form" || form.dict().get<Array>("BBox")) return;
                      error_at(issues, BBOX_TAG, fmt::format("Form XObject {} missing required /BBox", text_of(key)),
                               location);
                  });
}

void check_postscript_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = part == 1 ? "6.2.7" : part == 4 ? "6.2.9" : "6.2.9.3";
    walk_xobjects(
        pdf, [](const pdf_syntax::page::Page& page) { return std::optional<Dict>(page.resources().x_objects); },
        [&](const std::string& location, const Name& key, const Stream&, std::string_view subtype) {
            if (subtype != "PS") return;
            error_at(issues, tag, fmt::format("PostScript XObject {} is not allowed in PDF/A", text_of(key)), location);
        });
}

namespace {

// `visit(kind and state, stream)` for every appearance stream of an
// annotation ("AP/N", or "AP/N state Off" for a state), as the content
// stream walk names them.
template <class Visit>
void for_each_appearance(const Dict& annotation, Visit&& visit) {
    walk_appearance_streams(annotation, [&](std::string_view kind, const Name& state, const Stream& stream) {
        visit(state.view().empty() ? fmt::format("AP/{}", kind) : fmt::format("AP/{} state {}", kind, text_of(state)),
              stream);
    });
}

// The Do and Tf names of one content stream that its XObject and Font
// resources lack.
void check_names_of(const ContentTokens& tokens, const Dict& fonts, const Dict& xobjects, const std::string& location,
                    std::vector<ComplianceIssue>& issues) {
    // The name a token stands for, its #-escapes decoded, so that
    // "/F#31" is the key F1 and keys that are not UTF-8 still match.
    const auto name_of = [](std::string_view token) { return Name(pdf_syntax::as_bytes(token.substr(1))); };
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == "Do") {
            const std::string_view previous = tokens[i - 1];
            if (previous.size() < 1 || previous.front() != '/') continue;
            const Name name = name_of(previous);
            if (!xobjects.contains_key(name)) {
                error_at(issues, NAMES_TAG,
                         fmt::format("/{} referenced by Do but not in Resources/XObject", text_of(name)), location);
            }
        } else if (token == "Tf" && i >= 2) {
            const std::string_view font = tokens[i - 2];
            if (font.empty() || font.front() != '/') continue;
            const Name name = name_of(font);
            if (!fonts.contains_key(name)) {
                error_at(issues, NAMES_TAG,
                         fmt::format("Font /{} referenced by Tf but not in Resources/Font", text_of(name)), location);
            }
        }
    }
}

}  // namespace

void check_resource_names_exist(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                DecodedStreamCache* streams) {
    DecodedStreamCache own;
    // Every stream the page shows names through the resources it is read
    // under: its own, or its caller's when it has none (which the
    // explicit-resources rule judges). Tokens as the content lexer reads
    // them: a "Do" inside a string, a comment or inline image data is no
    // operator.
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        check_names_of(tokenize_pdf_content(stream.content), stream.resources.fonts, stream.resources.x_objects,
                       stream.location, issues);
    });
}

namespace {

using pdf_syntax::object::ObjectIdentifier;

constexpr std::string_view NO_FONT_TAG = "6.3.4";

// What the text state holds where text is shown.
enum class Selected : std::uint8_t {
    // No Tf with a name operand yet.
    Nothing,
    // A Tf whose name the resources lack or hold with no dictionary.
    Missing,
    Font,
};

// The resource dictionaries in force while one stream is read.
struct NoFontResources {
    std::optional<Dict> fonts;
    std::optional<Dict> xobjects;
    std::optional<Dict> patterns;
};

// A stream's own resources, or its caller's when it has none (as old
// producers wrote forms and appearances).
NoFontResources resources_of(const Dict& dict, const NoFontResources& caller) {
    const auto resources = dict.get<Dict>("Resources");
    if (!resources) return caller;
    return NoFontResources{resources->get<Dict>("Font"), resources->get<Dict>("XObject"),
                           resources->get<Dict>("Pattern")};
}

// The walk of one page: its content, the forms and tiling patterns it
// draws, the glyph procedures of the Type 3 fonts it shows, and its
// annotations' appearances with what they draw in turn. Each stream reads
// through its own resources, or its caller's without them.
struct NoFontWalk {
    std::vector<ComplianceIssue>& issues;
    std::string page;
    // Parts 2 to 4 name a Tf without its font through the resource-name
    // rule: only text shown before any named Tf is this walk's there.
    bool before_any_tf_only = false;
    // A stream is read once per inherited state: forms drawn thousands of
    // times are read at most three times.
    std::set<std::pair<ObjectIdentifier, Selected>> seen;
    // The Type 3 fonts whose glyph procedures were read.
    std::set<ObjectIdentifier> type3_read;

    static Name name_of(std::string_view token) { return Name(pdf_syntax::as_bytes(token.substr(1))); }

    bool reported(Selected selected) const {
        return before_any_tf_only ? selected == Selected::Nothing : selected != Selected::Font;
    }

    // What the text state holds, saved by q and given back by Q.
    struct TextState {
        Selected selected = Selected::Nothing;
        // The font selected and its key, when `selected` is Font.
        std::optional<Dict> font;
        std::string_view key;
    };

    void read(const ContentTokens& tokens, const NoFontResources& resources, TextState state, const std::string& where,
              std::uint32_t depth) {
        std::vector<TextState> saved;
        std::size_t shown = 0;
        std::string_view first;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const std::string_view token = tokens[i];
            if (token == "Tf") {
                // A Tf without a name operand selects nothing usable either,
                // nor does a key whose value is no dictionary (a reference to
                // an object the file lacks is null).
                const std::string_view operand = i >= 2 ? tokens[i - 2] : std::string_view();
                if (operand.empty() || operand.front() != '/') {
                    if (state.selected == Selected::Font) state = TextState{Selected::Missing, std::nullopt, {}};
                } else {
                    auto font = resources.fonts ? resources.fonts->get<Dict>(name_of(operand)) : std::nullopt;
                    const Selected selected = font ? Selected::Font : Selected::Missing;
                    state = TextState{selected, std::move(font), operand.substr(1)};
                }
            } else if (token == "q") {
                saved.push_back(state);
            } else if (token == "Q") {
                if (!saved.empty()) {
                    state = std::move(saved.back());
                    saved.pop_back();
                }
            } else if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
                if (reported(state.selected) && shown++ == 0) first = token;
                if (state.font) glyphs(*state.font, state.key, resources, depth + 1);
            } else if (token == "Do" && i >= 1 && !tokens[i - 1].empty() && tokens[i - 1].front() == '/' &&
                       resources.xobjects) {
                const Name name = name_of(tokens[i - 1]);
                if (const auto form = resources.xobjects->get<Stream>(name)) {
                    const auto subtype = form->dict().get<Name>("Subtype");
                    if (subtype && subtype->view() == "Form") {
                        // A form starts with the font selected where it is drawn.
                        enter(*form, resources, state, fmt::format("{} form {}", page, text_of(name)), depth + 1);
                    }
                }
            } else if ((token == "scn" || token == "SCN") && i >= 1 && !tokens[i - 1].empty() &&
                       tokens[i - 1].front() == '/' && resources.patterns) {
                // A tiling pattern's cell starts from the initial state, with
                // no font; a shading pattern is a dictionary and shows nothing.
                const Name name = name_of(tokens[i - 1]);
                if (const auto pattern = resources.patterns->get<Stream>(name)) {
                    enter(*pattern, resources, TextState{}, fmt::format("{} pattern {}", page, text_of(name)),
                          depth + 1);
                }
            }
        }
        if (shown > 0) {
            error_at(issues, NO_FONT_TAG,
                     fmt::format("Text shown with no font selected ({} text operators, the first {}): no Tf before "
                                 "it, or a Tf naming a font not in Resources/Font",
                                 shown, first),
                     where);
        }
    }

    // One stream drawn from the page: a form, pattern, appearance or glyph
    // procedure, read through its own resources or `caller`'s.
    void enter(const Stream& stream, const NoFontResources& caller, const TextState& state, const std::string& where,
               std::uint32_t depth) {
        if (depth > MAX_FONT_WALK_DEPTH) return;
        if (const auto id = stream.dict().ctx().current_object(); id && !seen.insert({*id, state.selected}).second)
            return;
        const auto content = stream.decoded();
        if (!content) return;
        read(tokenize_pdf_content(pdf_syntax::Bytes(content->data(), content->size())),
             resources_of(stream.dict(), caller), state, where, depth);
    }

    // The glyph procedures of a Type 3 font, once per font: they draw
    // through the font's resources, or those where the font is shown. A
    // procedure runs in the state its glyph is shown in, so the Type 3 font
    // itself is selected until a Tf of its own.
    void glyphs(const Dict& font, std::string_view key, const NoFontResources& shown_under, std::uint32_t depth) {
        const auto subtype = font.get<Name>("Subtype");
        if (!subtype || subtype->view() != "Type3" || depth > MAX_FONT_WALK_DEPTH) return;
        if (const auto id = font.ctx().current_object(); id && !type3_read.insert(*id).second) return;
        const auto procedures = font.get<Dict>("CharProcs");
        if (!procedures) return;
        const NoFontResources resources = resources_of(font, shown_under);
        for (const Name& glyph : keys_of(*procedures)) {
            const auto procedure = procedures->get<Stream>(glyph);
            if (!procedure) continue;
            if (const auto id = procedure->dict().ctx().current_object();
                id && !seen.insert({*id, Selected::Font}).second)
                continue;
            const auto content = procedure->decoded();
            if (!content) continue;
            read(tokenize_pdf_content(pdf_syntax::Bytes(content->data(), content->size())), resources,
                 TextState{Selected::Font, font, key},
                 fmt::format("{} Type3Font {} CharProc {}", page, resource_name_text(key), text_of(glyph)), depth);
        }
    }
};

}  // namespace

void check_text_without_font(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues, PageTokens* shared,
                             std::uint8_t part) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const auto& resources = page.resources();
        const NoFontResources in_force{resources.fonts, resources.x_objects, resources.patterns};
        NoFontWalk walk{issues, fmt::format("page {}", number), part != 1, {}, {}};
        // The run's tokens when it has them; a page too large for its cache
        // is read here and dropped.
        const ContentTokens* tokens = shared ? shared->of(number - 1) : nullptr;
        std::optional<ContentTokens> own;
        if (!tokens) {
            if (const auto content = page_content(page)) tokens = &own.emplace(tokenize_pdf_content(*content));
        }
        if (tokens) walk.read(*tokens, in_force, {}, walk.page, 0);
        // Every appearance, each drawn in a state of its own with no font:
        // the normal, rollover and down ones, and each state of them (the
        // one /AS does not select now is drawn once the field changes).
        std::size_t count = 0;
        for (const Dict& annotation : page_annotations(page)) {
            ++count;
            for_each_appearance(annotation, [&](const std::string& kind, const Stream& appearance) {
                walk.enter(appearance, in_force, {}, fmt::format("{} annotation {} {}", walk.page, count, kind), 1);
            });
        }
    }
}

}  // namespace pdf_compliance::check

/*
 * Looks for transparency in pages and appends what breaks the rules of the given PDF/A part to the
 * caller's issue list. Two walks do the deep work. `Painted` answers yes or no, following the
 * names a content stream really uses, and stops at the first find; `PartOneWalk` follows what
 * resource dictionaries list, used or not, and reports each offence it meets. Both remember object
 * identifiers and limit their depth, so shared or self-referring objects cannot make them run
 * without end. The output-intent checks combine the page's group, its colour space and, where
 * there is no group, the answer of `Painted`.
 */
#include "pdf_compliance/check/transparency.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <string>

#include "check/colour_walk.hpp"
#include "check/drawn_forms.hpp"
#include "check/graphics_state_keys.hpp"
#include "check/page_content.hpp"
#include "check/walks.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

// An absent group gives false, and so does a group whose /S is missing or names another kind, so
// callers can pass a lookup result straight in.
bool is_transparency_group(const std::optional<Dict>& group) {
    const auto s = group ? group->get<Name>("S") : std::nullopt;
    return s && s->view() == "Transparency";
}

bool has_transparency_group(const Dict& dict) { return is_transparency_group(dict.get<Dict>("Group")); }

// An absent key gives false, since the default opacity is 1. The comparison is strict: 0.5 counts
// as transparent, 1.0 does not.
bool below_one(const Dict& dict, std::string_view key) {
    const auto n = dict.get<Number>(key);
    return n && n->as_f64() < 1.0;
}

// An absent /BM means the default, Normal. Compatible is treated as the same as Normal, so neither
// name counts as blending.
bool blends(const Dict& dict) {
    const auto bm = dict.get<Name>("BM");
    return bm && bm->view() != "Normal" && bm->view() != "Compatible";
}

// The names that `gs` sets and `Do` draws in a content stream.
struct Operands {
    // Both lists keep the order of the content stream and its repeats; a name used twice is looked
    // up twice.
    std::vector<Name> states;
    std::vector<Name> xobjects;
};

// The names are only collected here. They mean nothing until looked up in the resources in force,
// which `Painted::content` does. An operator cannot equal both strings, so `name` is moved from at
// most once.
Operands operands_of(pdf_syntax::Bytes content) {
    Operands out;
    for_each_named_operand(content, [&](std::string_view op, Name name) {
        if (op == "gs") out.states.push_back(std::move(name));
        if (op == "Do") out.xobjects.push_back(std::move(name));
    });
    return out;
}

// Whether content painted with the given resources uses transparency: the
// states it sets, the images and forms it draws, and inside each drawn form
// the same with the form's resources.
struct Painted {
    DecodedStreamCache& streams;
    // Holds the streams `form` has entered. A find ends the walk with true at once, so an
    // identifier met again belongs to a stream that yielded nothing or is still being walked;
    // answering false for it also ends a cycle of forms that draw each other.
    std::set<ObjectIdentifier> visited;

    // `states` and `xobjects` are the dictionaries the names in `bytes` refer to. A name they do
    // not hold is skipped, and a listed state that no `gs` sets does not count. Page content
    // enters at depth 0, and the forms it draws are at depth 1.
    bool content(pdf_syntax::Bytes bytes, const Dict& states, const Dict& xobjects, std::uint32_t depth) {
        const Operands used = operands_of(bytes);
        for (const Name& name : used.states) {
            const auto state = states.get<Dict>(name);
            if (state && graphics_state_uses_transparency(*state)) return true;
        }
        for (const Name& name : used.xobjects) {
            const auto stream = xobjects.get<Stream>(name);
            if (!stream) continue;
            const auto subtype = stream->dict().get<Name>("Subtype");
            if (!subtype) continue;
            if (subtype->view() == "Image") {
                // A JPEG 2000 image can carry its mask inside its own data. It then needs no
                // /SMask, and a nonzero /SMaskInData is the sign of it; 0 means that no such mask
                // is to be used.
                const auto in_data = stream->dict().get<std::int32_t>("SMaskInData");
                if (stream->dict().contains_key("SMask") || (in_data && *in_data != 0)) return true;
            } else if (subtype->view() == "Form" && form(*stream, states, xobjects, depth + 1)) {
                return true;
            }
        }
        return false;
    }

    // A form, pattern, appearance or glyph stream: its own group, then its
    // content with its own resources (the caller's where it has none).
    bool form(const Stream& stream, const Dict& states, const Dict& xobjects, std::uint32_t depth) {
        // The group is tested before the depth limit and the visited set, because it needs no
        // descent: a form just past the limit still counts by its own group.
        if (has_transparency_group(stream.dict())) return true;
        // The depth test stands before the insertion below, so a form reached too deep is not
        // marked and can still be walked when a shorter path leads to it.
        if (depth > MAX_FORM_DEPTH) return false;
        if (const auto id = stream.dict().ctx().current_object()) {
            if (!visited.insert(*id).second) return false;
        }
        // A stream that cannot be decoded counts as free of transparency; its group has already
        // been tested above.
        const auto decoded = streams.decoded(stream);
        if (!decoded) return false;
        return content_with(colour_walk::bytes_of(*decoded), stream.dict().get<Dict>("Resources"), states, xobjects,
                            depth);
    }

    // Own resources replace the caller's as a whole. If they are there but lack /ExtGState or
    // /XObject, an empty dictionary stands in, not the caller's entry, so names cannot resolve
    // against the wrong dictionary. Type 3 glyphs enter here directly, without the group, depth
    // and visited tests of `form`.
    bool content_with(pdf_syntax::Bytes bytes, const std::optional<Dict>& resources, const Dict& states,
                      const Dict& xobjects, std::uint32_t depth) {
        if (!resources) return content(bytes, states, xobjects, depth);
        return content(bytes, resources->get<Dict>("ExtGState").value_or(Dict::empty()),
                       resources->get<Dict>("XObject").value_or(Dict::empty()), depth);
    }
};

bool page_uses_transparency(const pdf_syntax::page::Page& page, DecodedStreamCache& streams) {
    const auto& resources = page.resources();
    // One `Painted` serves the whole page, so a form drawn by the content and used again by a
    // pattern or an appearance is walked once. The next page starts with an empty set.
    Painted painted{streams, {}};
    if (const auto content = page_content(page)) {
        if (painted.content(*content, resources.ext_g_states, resources.x_objects, 0)) return true;
    }
    // Tiling patterns.
    for (const Name& name : keys_of(resources.patterns)) {
        // A pattern counts when the resources list it, whether or not the content paints with it.
        // Shading patterns are plain dictionaries, not streams, and drop out here.
        if (const auto pattern = resources.patterns.get<Stream>(name)) {
            if (painted.form(*pattern, resources.ext_g_states, resources.x_objects, 1)) return true;
        }
    }
    // Annotations and their normal appearances.
    for (const Dict& annotation : page_annotations(page)) {
        // An annotation can blend or fade through its own dictionary, with no appearance stream,
        // so these keys are tested before /AP.
        if (blends(annotation) || below_one(annotation, "CA") || below_one(annotation, "ca")) return true;
        const auto ap = annotation.get<Dict>("AP");
        if (!ap) continue;
        // An appearance without /Resources gets empty dictionaries, not the page's, so names in it
        // that cannot be resolved are skipped.
        const Dict none = Dict::empty();
        if (const auto normal = ap->get<Stream>("N")) {
            if (painted.form(*normal, none, none, 1)) return true;
        } else if (const auto states = ap->get<Dict>("N")) {
            // Each state's stream is tested, not just the one the annotation currently shows,
            // since a viewer may switch between them.
            for (const Name& state : keys_of(*states)) {
                const auto stream = states->get<Stream>(state);
                if (stream && painted.form(*stream, none, none, 1)) return true;
            }
        }
    }
    // Type 3 glyphs, drawn with the font's resources.
    for (const Name& name : keys_of(resources.fonts)) {
        const auto font = resources.fonts.get<Dict>(name);
        const auto subtype = font ? font->get<Name>("Subtype") : std::nullopt;
        if (!subtype || subtype->view() != "Type3") continue;
        const auto procs = font->get<Dict>("CharProcs");
        if (!procs) continue;
        const auto font_resources = font->get<Dict>("Resources");
        for (const Name& glyph : keys_of(*procs)) {
            const auto stream = procs->get<Stream>(glyph);
            if (!stream) continue;
            // Glyphs are decoded here and not passed to `form`, because their resources hang on
            // the font and not on the glyph stream. The page's dictionaries apply when the font
            // has none.
            const auto decoded = streams.decoded(*stream);
            if (decoded && painted.content_with(colour_walk::bytes_of(*decoded), font_resources, resources.ext_g_states,
                                                resources.x_objects, 1)) {
                return true;
            }
        }
    }
    return false;
}

// The walk of `check_part_one_nested_transparency`. The page's own
// graphics states and images are judged by the graphics-state and soft-mask
// checks; this one takes what lies below them, so that a form, pattern or
// appearance cannot carry transparency into a PDF/A-1 file unseen.
struct PartOneWalk {
    std::vector<ComplianceIssue>& issues;
    // One set for streams, fonts, resource dictionaries and graphics-state dictionaries, which can
    // share it because an identifier names one object of the file. It lives for the whole
    // document: a form used on pages 1 and 3 is reported for page 1 alone.
    std::set<ObjectIdentifier> seen;
    // Goes into each issue as its place. It must be set before the walk of a page begins, or the
    // issues would name the page before.
    std::string location;

    // A stream object met before is not walked again; a direct one (no
    // object of its own) always is.
    bool first_visit(const Stream& stream) {
        const auto id = stream.dict().ctx().current_object();
        return !id || seen.insert(*id).second;
    }

    // The /Resources of `holder` when it is there and, given by reference,
    // not walked before: producers share one resource dictionary among
    // hundreds of forms and appearances.
    std::optional<Dict> own_resources(const Dict& holder) {
        // An empty result means either no resources or resources already walked; callers treat
        // both as nothing to do. The first visit marks the reference before the dictionary is
        // read.
        if (const auto reference = holder.get_ref("Resources"); reference && !seen.insert(reference->id()).second) {
            return std::nullopt;
        }
        return holder.get<Dict>("Resources");
    }

    void states(const Dict& states, const std::string& where) {
        using graphics_state_keys::is_name;
        using graphics_state_keys::present_value;
        // Unlike `graphics_state_uses_transparency`, this does not stop at a find: one state with
        // a blend mode, a soft mask and two low alphas gives four issues.
        for (const Name& key : keys_of(states)) {
            const auto state = states.get<Dict>(key);
            if (!state) continue;
            const std::string name = text_of(key);
            if (const auto bm = state->get<Name>("BM"); bm && bm->view() != "Normal" && bm->view() != "Compatible") {
                error_at(issues, "6.2.10.6",
                         fmt::format("ExtGState {} in {} has BM={} (only Normal/Compatible allowed in PDF/A-1)", name,
                                     where, text_of(*bm)),
                         location);
            }
            if (const auto mask = present_value(*state, "SMask"); mask && !is_name(mask, "None")) {
                error_at(issues, "6.2.10.7",
                         fmt::format("ExtGState {} in {} has non-None /SMask (transparency forbidden in PDF/A-1)", name,
                                     where),
                         location);
            }
            for (const std::string_view alpha_key : {"CA", "ca"}) {
                const auto alpha = state->get<Number>(alpha_key);
                // The tolerance absorbs rounding in written numbers: 0.9995 passes, 0.99 is
                // reported. The distance is absolute, so 1.5 is reported too, which `below_one`
                // would let through.
                if (alpha && std::fabs(alpha->as_f64() - 1.0) > 0.001) {
                    error_at(issues, "6.4",
                             fmt::format("ExtGState {} in {} has {}={} (must be 1.0 in PDF/A-1)", name, where,
                                         alpha_key, text_rules::format_shortest(alpha->as_f64())),
                             location);
                }
            }
        }
    }

    // `images`: whether the soft masks of the images listed here are this
    // walk's to report (the soft-mask check already reports those of the
    // forms the page's resources list).
    void resources(const Dict& resources, const std::string& where, bool images, std::uint32_t depth) {
        // A graphics-state dictionary shared by reference among the
        // resources of many forms is named once too.
        const auto shared = resources.get_ref("ExtGState");
        // `ext` is tested first, so the identifier is marked only when there is a dictionary to
        // walk. One written in place has no reference and is walked whenever its holder is.
        if (const auto ext = resources.get<Dict>("ExtGState"); ext && (!shared || seen.insert(shared->id()).second)) {
            states(*ext, where);
        }
        // The depth is handed on unchanged; the three walks below add one as they enter a form,
        // pattern or font.
        if (const auto list = resources.get<Dict>("XObject")) xobjects(*list, where, images, depth);
        if (const auto list = resources.get<Dict>("Pattern")) patterns(*list, depth);
        if (const auto list = resources.get<Dict>("Font")) type3_fonts(*list, depth);
    }

    void xobjects(const Dict& list, const std::string& where, bool images, std::uint32_t depth) {
        for (const Name& key : keys_of(list)) {
            const auto stream = list.get<Stream>(key);
            const auto subtype = stream ? stream->dict().get<Name>("Subtype") : std::nullopt;
            if (!subtype) continue;
            if (subtype->view() == "Form") {
                // `images` passes on unchanged to what the form lists. The "form " prefix makes
                // the place readable in messages about nested objects, and `label_of` takes it off
                // again.
                form(*stream, fmt::format("form {}", text_of(key)), images, depth + 1);
            } else if (images && subtype->view() == "Image" && stream->dict().contains_key("SMask")) {
                error_at(issues, "6.4",
                         fmt::format("XObject '{}' in {} contains forbidden /SMask key", text_of(key), where),
                         location);
            }
        }
    }

    // Tiling patterns: a shading pattern has no resources of its own.
    void patterns(const Dict& list, std::uint32_t depth) {
        // `>=` here and `>` in `form` set the same limit: this test runs before the depth is
        // raised, that one after. From MAX_FORM_DEPTH - 1 both still reach resources at
        // MAX_FORM_DEPTH, and neither goes further.
        if (depth >= MAX_FORM_DEPTH) return;
        for (const Name& key : keys_of(list)) {
            const auto pattern = list.get<Stream>(key);
            if (!pattern || !first_visit(*pattern)) continue;
            // From a pattern on, `images` is true, so soft masks of images listed in its resources
            // are reported by this walk.
            if (const auto own = own_resources(pattern->dict())) {
                resources(*own, fmt::format("pattern {}", text_of(key)), true, depth + 1);
            }
        }
    }

    void type3_fonts(const Dict& list, std::uint32_t depth) {
        if (depth >= MAX_FORM_DEPTH) return;
        for (const Name& key : keys_of(list)) {
            const auto font = list.get<Dict>(key);
            const auto subtype = font ? font->get<Name>("Subtype") : std::nullopt;
            if (!subtype || subtype->view() != "Type3") continue;
            // A font shared by many pages is walked at its first use. The subtype test comes
            // before, so other fonts never enter the set.
            if (const auto id = font->ctx().current_object(); id && !seen.insert(*id).second) continue;
            // The resources the font lists are judged, not the glyph programs, so nothing needs
            // decoding here.
            if (const auto own = own_resources(*font)) {
                resources(*own, fmt::format("Type 3 font {}", text_of(key)), true, depth + 1);
            }
        }
    }

    void form(const Stream& stream, const std::string& label, bool images, std::uint32_t depth) {
        // The order matters: a stream beyond the depth limit is refused before `first_visit` can
        // mark it, so a shorter path may still walk it later.
        if (depth > MAX_FORM_DEPTH || !first_visit(stream)) return;
        if (has_transparency_group(stream.dict())) {
            error_at(issues, "6.4",
                     fmt::format("Form XObject {} has a transparency group (forbidden in PDF/A-1)", label_of(label)),
                     location);
        }
        // The resources are walked even after the group was reported, so a form with both a group
        // and a blending state gives an issue for each.
        if (const auto own = own_resources(stream.dict())) resources(*own, label, images, depth);
    }

    // The message already starts with "Form XObject", so "form Fm1" becomes "Fm1", while
    // "annotation 2 appearance /N" stays whole.
    static std::string_view label_of(std::string_view label) {
        return label.starts_with("form ") ? label.substr(5) : label;
    }

    // The annotation's appearance streams: /N, /R and /D, each a stream or
    // a dictionary of state streams.
    void appearances(const Dict& annotation, std::size_t index) {
        const auto ap = annotation.get<Dict>("AP");
        if (!ap) return;
        // /N comes first, so a stream that also serves as /R or /D is reported under /N and
        // skipped afterwards. A state's label reads like "annotation 2 appearance /D state On".
        for (const std::string_view kind : {"N", "R", "D"}) {
            const std::string label = fmt::format("annotation {} appearance /{}", index, kind);
            if (const auto stream = ap->get<Stream>(kind)) {
                form(*stream, label, true, 1);
            } else if (const auto states = ap->get<Dict>(kind)) {
                for (const Name& state : keys_of(*states)) {
                    if (const auto s = states->get<Stream>(state)) {
                        form(*s, fmt::format("{} state {}", label, text_of(state)), true, 1);
                    }
                }
            }
        }
    }
};

// The group's /CS when it names a device colour space, else empty.
std::string device_cs(const Dict& group) {
    // The empty result covers two cases, no /CS and a /CS that is something else, such as an
    // ICCBased array. Callers that must tell them apart ask `cs_is_name_or_array`.
    const auto cs = group.get<Name>("CS");
    if (!cs) return {};
    const std::string_view v = cs->view();
    return v == "DeviceCMYK" || v == "DeviceGray" || v == "DeviceRGB" ? std::string(v) : std::string();
}

bool cs_is_name_or_array(const Dict& group) { return group.get<Name>("CS") || group.get<Array>("CS"); }

}  // namespace

std::optional<Dict> resolve_page_group_dict(const Dict& page, const pdf_syntax::xref::XRef& xref) {
    if (auto group = page.get<Dict>("Group")) return group;
    // Second try for a group given by reference that the typed lookup above did not yield: the
    // identifier is looked up in the cross-reference table directly.
    if (const auto reference = page.get_ref("Group")) return xref.get<Dict>(reference->id());
    return std::nullopt;
}

// Judges by page groups alone and stops at the first one. A page that blends without declaring a
// group does not count here; `page_uses_transparency` is the test for that.
bool has_transparency(const pdf_syntax::pdf::Pdf& pdf) {
    for (const auto& page : pdf.pages()) {
        if (is_transparency_group(resolve_page_group_dict(page.raw(), pdf.xref()))) return true;
    }
    return false;
}

void check_part_one_nested_transparency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    // Created once, outside the page loop, so that `seen` spans the document.
    PartOneWalk walk{issues, {}, {}};
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        walk.location = fmt::format("page {}", number);
        const auto& resources = page.resources();
        // The page's own graphics states and images are the other checks';
        // its forms (their images too), patterns and Type 3 fonts are
        // walked here.
        walk.xobjects(resources.x_objects, "page", false, 0);
        walk.patterns(resources.patterns, 0);
        walk.type3_fonts(resources.fonts, 0);
        std::size_t index = 0;
        // Annotations are numbered from 1 and start again on each page, so the index in a label
        // has meaning only together with the page in `location`.
        for (const Dict& annotation : page_annotations(page)) walk.appearances(annotation, ++index);
    }
}

// `dict` is the holder of /Group, a page or a form. No group, or one of another kind, is passed
// over in silence.
void check_group_dict(const Dict& dict, std::string_view location, std::vector<ComplianceIssue>& issues) {
    const auto group = dict.get<Dict>("Group");
    if (!is_transparency_group(group)) return;
    // Either key is enough, whatever its type; whether the colour space is a suitable one is not
    // judged here.
    if (group->get<Object>("CS") || group->get<Object>("ColorSpace")) return;
    warning(issues, "6.4", fmt::format("Transparency group at {} has no color space", location));
}

void check_transparency_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    // Part 1 forbids transparency groups outright, so a missing colour space in one is of no
    // interest there.
    if (part == 1) return;
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Counted before the `continue` below, so pages without XObjects still take a number and
        // later places stay right.
        ++number;
        check_group_dict(page.raw(), fmt::format("page {}", number), issues);
        const auto own = page.raw().get<Dict>("Resources");
        const auto xobjects = own ? own->get<Dict>("XObject") : std::nullopt;
        if (!xobjects) continue;
        // Goes one level down: forms listed by the page are tested, forms inside them are not.
        for (const Name& name : keys_of(*xobjects)) {
            const auto stream = xobjects->get<Stream>(name);
            const auto subtype = stream ? stream->dict().get<Name>("Subtype") : std::nullopt;
            if (subtype && subtype->view() == "Form") {
                check_group_dict(stream->dict(), fmt::format("page {} XObject {}", number, text_of(name)), issues);
            }
        }
    }
}

bool graphics_state_uses_transparency(const Dict& state) {
    // Read as a plain object because the type decides: the name None means no mask, a dictionary
    // is a mask. With any other type the answer rests on the blend mode and the alphas.
    if (const auto mask = state.get<Object>("SMask")) {
        if (const auto* name = mask->get_if<Name>()) {
            if (name->view() != "None") return true;
        } else if (mask->get_if<Dict>()) {
            return true;
        }
    }
    return blends(state) || below_one(state, "CA") || below_one(state, "ca");
}

// Judges all listed states, whether or not content sets them, so it can say yes where
// `Painted::content` says no.
bool extgstate_uses_transparency(const Dict& states) {
    for (const Name& name : keys_of(states)) {
        const auto state = states.get<Dict>(name);
        if (state && graphics_state_uses_transparency(*state)) return true;
    }
    return false;
}

// Needs no stream decoded, as it reads dictionaries alone. For a form it looks at the group and
// the listed graphics states, not at the XObjects nested in it.
bool xobjects_use_transparency(const Dict& xobjects) {
    for (const Name& name : keys_of(xobjects)) {
        const auto stream = xobjects.get<Stream>(name);
        const auto subtype = stream ? stream->dict().get<Name>("Subtype") : std::nullopt;
        if (!subtype) continue;
        if (subtype->view() == "Form") {
            if (has_transparency_group(stream->dict())) return true;
            const auto resources = stream->dict().get<Dict>("Resources");
            const auto states = resources ? resources->get<Dict>("ExtGState") : std::nullopt;
            if (states && extgstate_uses_transparency(*states)) return true;
        } else if (subtype->view() == "Image" && stream->dict().contains_key("SMask")) {
            return true;
        }
    }
    return false;
}

void check_transparency_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                         std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    const std::string_view tag = part == 4 ? "6.2.9" : "6.2.10-tgroup";
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        const auto group = resolve_page_group_dict(page.raw(), pdf.xref());
        const bool transparency_group = is_transparency_group(group);
        // With an output intent the page has a blending space whatever its
        // group says; without one the group's /CS must give it.
        if (intents.has_output_intent(page)) continue;
        if (transparency_group) {
            // Without an output intent a device space has no defined colours to blend in. So
            // /DeviceRGB is an error here, while an ICCBased array gives an empty `device`, passes
            // the next test as an array and is accepted.
            if (const std::string device = device_cs(*group); !device.empty()) {
                error_at(issues, tag,
                         folivane_support::text::coded("transparency-group-device",
                                                       "Transparency group uses device CS {} without OutputIntent",
                                                       folivane_support::text::param("space", device)),
                         location);
            } else if (!cs_is_name_or_array(*group)) {
                error_at(issues, tag, "Transparency group without /CS and no OutputIntent", location);
            }
        } else if (page_uses_transparency(page, streams)) {
            // Reached only for pages with neither an output intent nor a transparency group, so
            // the costly walk through decoded content is spared for the others.
            error_at(issues, tag, "Page uses transparency but has no /Group entry", location);
        }
        if (transparency_group && !cs_is_name_or_array(*group)) {
            error_at(issues, tag, "Transparency group missing /CS entry and no OutputIntent", location);
        }
    }
}

void check_transparency_blending_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                                  std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = part == 1 ? "6.6.4" : "6.2.10";
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const auto profile = intents.profile_components(page);
        // Without a profile, or with a component count of 0, there is nothing to compare with, so
        // the page is passed over.
        if (!profile || *profile == 0) continue;
        const auto group = page.raw().get<Dict>("Group");
        if (!is_transparency_group(group)) continue;
        const std::string device = device_cs(*group);
        // Only the three device names have a component count known from the name alone; other
        // colour spaces are not compared.
        if (device.empty()) continue;
        // `device` can only be one of three names here, so the final 4 stands for DeviceCMYK. A
        // DeviceRGB group gives 3: it agrees with a profile of 3 components and is reported
        // against one of 4.
        const std::uint32_t count = device == "DeviceGray" ? 1 : device == "DeviceRGB" ? 3 : 4;
        if (count == *profile) continue;
        error_at(issues, tag,
                 fmt::format("Transparency blending CS '{}' ({} components) is inconsistent with OutputIntent profile "
                             "({} components)",
                             device, count, *profile),
                 fmt::format("page {}", number));
    }
}

}  // namespace pdf_compliance::check

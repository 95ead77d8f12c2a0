// The graphics-state restrictions: PDF/A-1's keys of each graphics state the
// page's resources list, the overprint-mode rule of every part decided from
// the drawn content, and PDF/A-1's document-wide transfer-function pass.
#include "pdf_compliance/check/extgstate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "check/colour_walk.hpp"
#include "check/drawn_forms.hpp"
#include "check/graphics_state_keys.hpp"
#include "check/page_content.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

namespace extgstate_rules {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

constexpr std::string_view OVERPRINT_TAG = "6.2.4.2";

using graphics_state_keys::is_name;
using graphics_state_keys::present_value;
using graphics_state_keys::tr2_forbidden;

// PDF/A-1's rules on one graphics state, in their order.
void part_one_rules(const Dict& state, const std::string& name, const std::string& location,
                    std::vector<ComplianceIssue>& issues) {
    if (const auto bm = state.get<Name>("BM"); bm && bm->view() != "Normal" && bm->view() != "Compatible") {
        error_at(issues, "6.2.10.6",
                 folivane_support::text::coded(
                     "extgstate-blend-mode", "ExtGState {} has BM={} (only Normal/Compatible allowed in PDF/A-1)",
                     folivane_support::text::param("state", name), folivane_support::text::param("mode", text_of(*bm))),
                 location);
    }
    if (const auto mask = present_value(state, "SMask"); mask && !is_name(mask, "None")) {
        error_at(issues, "6.2.10.7",
                 fmt::format("ExtGState {} has non-None /SMask (transparency forbidden in PDF/A-1)", name), location);
    }
    for (const std::string_view key : {"CA", "ca"}) {
        const auto alpha = state.get<Number>(key);
        if (alpha && std::fabs(alpha->as_f64() - 1.0) > 0.001) {
            error_at(issues, "6.4",
                     folivane_support::text::coded(
                         "extgstate-alpha", "ExtGState {} has {}={} (must be 1.0 in PDF/A-1)",
                         folivane_support::text::param("state", name), folivane_support::text::param("key", key),
                         folivane_support::text::param("value", text_rules::format_shortest(alpha->as_f64()))),
                     location);
        }
    }
    for (const std::string_view key : {"TR", "TR2", "HTP"}) {
        const bool forbidden = key == "TR2" ? tr2_forbidden(state) : present_value(state, key).has_value();
        if (forbidden) {
            error_at(issues, "6.2.8", fmt::format("ExtGState {} contains forbidden /{} key", name, key), location);
        }
    }
}

// The graphics state in force while content paints, as far as the
// overprint rule reads it.
struct PaintState {
    bool stroke_icc_cmyk = false;
    bool fill_icc_cmyk = false;
    bool stroke_overprint = false;
    bool fill_overprint = false;
    bool opm_one = false;
    // The graphics-state resource that set the overprint mode in force.
    std::string opm_state;
    // What text shows with under the render mode in force (0: fill).
    bool text_fills = true;
    bool text_strokes = false;

    // Few distinct keys reach one form, whatever the content sets, so a
    // form drawn again and again is walked a few times at most.
    auto key() const {
        return std::tuple(stroke_icc_cmyk, fill_icc_cmyk, stroke_overprint, fill_overprint, opm_one, opm_state,
                          text_fills, text_strokes);
    }
};

// The resources content paints with.
struct Scope {
    Dict states, spaces, xobjects, patterns, shadings;

    static Scope of(const pdf_syntax::page::Resources& r) {
        return {r.ext_g_states, r.color_spaces, r.x_objects, r.patterns, r.shadings};
    }
    // A form's or pattern's own resources; the caller's where it has none.
    Scope within(const Dict& stream_dict) const {
        const auto own = stream_dict.get<Dict>("Resources");
        if (!own) return *this;
        const auto sub = [&](std::string_view key) { return own->get<Dict>(key).value_or(Dict::empty()); };
        return {sub("ExtGState"), sub("ColorSpace"), sub("XObject"), sub("Pattern"), sub("Shading")};
    }
};

bool is_icc_cmyk(const Array& space) {
    auto it = space.flex_iter();
    const auto family = it.next<Name>();
    if (!family || family->view() != "ICCBased") return false;
    const auto profile = it.next<Stream>();
    const auto n = profile ? profile->dict().get<Number>("N") : std::nullopt;
    return n && n->is_integer() && n->as_i64() == 4;
}

bool named_icc_cmyk(const Dict& spaces, const Name& name) {
    const auto array = spaces.get<Array>(name);
    return array && is_icc_cmyk(*array);
}

Name operand_name(std::string_view token) { return Name(token.substr(1)); }

bool sets_opm_one(const Dict& state) {
    const auto opm = state.get<Number>("OPM");
    return opm && opm->as_i64() == 1;
}

// What content painting with a scope can meet, in the scope itself or in
// the forms and tiling patterns it lists: a graphics state that sets
// overprint mode 1, and an ICCBased CMYK space (a colour space or a
// shading's). The rule needs both, so content whose scope reaches neither
// an ICCBased CMYK space nor (without mode 1 already in force) such a
// state is not read: most documents have none. The answers for forms and
// patterns with resources of their own are kept for the whole document (a
// book's pages share them).
struct Reach {
    bool opm_one = false;
    bool icc_cmyk = false;
    Reach& operator|=(const Reach& other) {
        opm_one |= other.opm_one;
        icc_cmyk |= other.icc_cmyk;
        return *this;
    }
    bool both() const { return opm_one && icc_cmyk; }
};

class OverprintReach {
public:
    explicit OverprintReach(DecodedStreamCache& streams) : streams_(streams) {}

    Reach reaches(const Scope& scope, std::uint32_t depth) {
        Reach out;
        for (const Name& key : keys_of(scope.states)) {
            const auto state = scope.states.get<Dict>(key);
            if (state && sets_opm_one(*state)) {
                out.opm_one = true;
                break;
            }
        }
        for (const Name& key : keys_of(scope.spaces)) {
            if (named_icc_cmyk(scope.spaces, key)) {
                out.icc_cmyk = true;
                break;
            }
        }
        for (const Name& key : keys_of(scope.shadings)) {
            if (out.icc_cmyk) break;
            const auto shading = colour_walk::dict_or_stream_dict(scope.shadings, key);
            const auto space = shading ? shading->get<Array>("ColorSpace") : std::nullopt;
            out.icc_cmyk = space && is_icc_cmyk(*space);
        }
        if (out.both() || depth > MAX_FORM_DEPTH) return out;
        const auto nested = [&](const Stream& stream) {
            // A form or pattern without resources of its own reads through
            // this scope and reaches what this walk finds: walking it again
            // adds nothing, and two such forms would double the walk at
            // every level.
            if (!stream.dict().get<Dict>("Resources")) return Reach{};
            const auto id = stream.dict().ctx().current_object();
            const bool own = stream.dict().contains_key("Resources");
            if (own && id) {
                if (const auto it = known_.find(*id); it != known_.end()) return it->second;
                // A cycle of forms reaches nothing new.
                known_.emplace(*id, Reach{});
            }
            const Reach found = reaches(scope.within(stream.dict()), depth + 1);
            if (own && id) known_[*id] = found;
            return found;
        };
        for (const Name& key : keys_of(scope.xobjects)) {
            const auto stream = streams_.stream_entry(scope.xobjects, key);
            const auto subtype = stream ? stream->dict().get<Name>("Subtype") : std::nullopt;
            if (subtype && subtype->view() == "Form") out |= nested(*stream);
            if (out.both()) return out;
        }
        for (const Name& key : keys_of(scope.patterns)) {
            const auto stream = streams_.stream_entry(scope.patterns, key);
            if (stream) out |= nested(*stream);
            if (out.both()) return out;
        }
        return out;
    }

private:
    DecodedStreamCache& streams_;
    std::map<ObjectIdentifier, Reach> known_;
};

// Walks drawn content with the graphics state it paints under and notes
// each graphics state whose overprint mode 1 is in force where an ICCBased
// CMYK space paints with its overprint flag on.
class OverprintWalk {
public:
    OverprintWalk(DecodedStreamCache& streams, OverprintReach& reach) : streams_(streams), reach_(reach) {}

    void content(pdf_syntax::Bytes bytes, const Scope& scope, PaintState state, std::uint32_t depth) {
        const Reach reach = reach_.reaches(scope, depth);
        if (!reach.icc_cmyk || !(state.opm_one || reach.opm_one)) return;
        const ContentTokens tokens = tokenize_pdf_content(bytes);
        std::vector<PaintState> saved;
        std::string_view previous;
        for (const std::string_view token : tokens) {
            const std::string_view operand = previous;
            previous = token;
            const bool named = operand.size() > 0 && operand.front() == '/';
            if (token == "q") {
                saved.push_back(state);
            } else if (token == "Q") {
                if (!saved.empty()) {
                    state = std::move(saved.back());
                    saved.pop_back();
                }
            } else if (token == "gs") {
                if (named) set_state(scope, operand_name(operand), state);
            } else if (token == "CS") {
                state.stroke_icc_cmyk = named && named_icc_cmyk(scope.spaces, operand_name(operand));
            } else if (token == "cs") {
                state.fill_icc_cmyk = named && named_icc_cmyk(scope.spaces, operand_name(operand));
            } else if (token == "G" || token == "RG" || token == "K") {
                state.stroke_icc_cmyk = false;
            } else if (token == "g" || token == "rg" || token == "k") {
                state.fill_icc_cmyk = false;
            } else if (token == "S" || token == "s") {
                stroke(state);
            } else if (token == "f" || token == "F" || token == "f*") {
                fill(state);
            } else if (token == "B" || token == "B*" || token == "b" || token == "b*") {
                stroke(state);
                fill(state);
            } else if (token == "Tr") {
                int mode = 0;
                const auto [end, ec] = std::from_chars(operand.data(), operand.data() + operand.size(), mode);
                if (ec == std::errc() && end == operand.data() + operand.size()) {
                    state.text_fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
                    state.text_strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
                }
            } else if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
                text(state);
            } else if (token == "sh") {
                if (named) shading(scope, operand_name(operand), state);
            } else if (token == "Do") {
                if (named) draw(scope, operand_name(operand), state, depth);
            } else if (token == "scn" || token == "SCN") {
                if (named) pattern(scope, operand_name(operand), depth);
            }
        }
    }

    // An appearance or another stream drawn on its own, under the default
    // graphics state.
    void form(const Stream& stream, const Scope& scope, const PaintState& state, std::uint32_t depth) {
        if (depth > MAX_FORM_DEPTH) return;
        const auto id = stream.dict().ctx().current_object();
        if (id && !entered_.insert({*id, state.key()}).second) return;
        const auto decoded = streams_.decoded(stream);
        if (!decoded) return;
        content(colour_walk::bytes_of(*decoded), scope.within(stream.dict()), state, depth);
    }

    // The graphics states found, in the order found, each once.
    const std::vector<std::string>& found() const { return found_; }

private:
    void set_state(const Scope& scope, const Name& name, PaintState& state) {
        const auto gs = scope.states.get<Dict>(name);
        if (!gs) return;
        // /op defaults to /OP where the same dictionary sets only /OP.
        if (const auto op = present_value(*gs, "OP")) {
            state.stroke_overprint = op->as_bool() == true;
            if (!gs->contains_key("op")) state.fill_overprint = state.stroke_overprint;
        }
        if (const auto op = present_value(*gs, "op")) state.fill_overprint = op->as_bool() == true;
        if (gs->get<Number>("OPM")) {
            state.opm_one = sets_opm_one(*gs);
            state.opm_state = text_of(name);
        }
    }

    void note(const PaintState& state) {
        if (std::ranges::find(found_, state.opm_state) == found_.end()) found_.push_back(state.opm_state);
    }
    void stroke(const PaintState& state) {
        if (state.opm_one && state.stroke_overprint && state.stroke_icc_cmyk) note(state);
    }
    void fill(const PaintState& state) {
        if (state.opm_one && state.fill_overprint && state.fill_icc_cmyk) note(state);
    }
    void text(const PaintState& state) {
        if (state.text_fills) fill(state);
        if (state.text_strokes) stroke(state);
    }

    // sh paints in the shading's own colour space, under the fill
    // overprint flag.
    void shading(const Scope& scope, const Name& name, const PaintState& state) {
        const auto dict = colour_walk::dict_or_stream_dict(scope.shadings, name);
        const auto space = dict ? dict->get<Array>("ColorSpace") : std::nullopt;
        if (state.opm_one && state.fill_overprint && space && is_icc_cmyk(*space)) note(state);
    }

    // A drawn form inherits the graphics state in force at "Do".
    void draw(const Scope& scope, const Name& name, const PaintState& state, std::uint32_t depth) {
        const auto stream = streams_.stream_entry(scope.xobjects, name);
        if (!stream) return;
        const auto subtype = stream->dict().get<Name>("Subtype");
        if (subtype && subtype->view() == "Form") form(*stream, scope, state, depth + 1);
    }

    // A tiling pattern's cell paints with its own graphics states, from the
    // default state.
    void pattern(const Scope& scope, const Name& name, std::uint32_t depth) {
        const auto stream = streams_.stream_entry(scope.patterns, name);
        if (!stream) return;
        const auto type = stream->dict().get<Number>("PatternType");
        if (type && type->as_i64() == 1) form(*stream, scope, PaintState{}, depth + 1);
    }

    DecodedStreamCache& streams_;
    OverprintReach& reach_;
    std::set<std::pair<ObjectIdentifier, decltype(PaintState{}.key())>> entered_;
    std::vector<std::string> found_;
};

// The graphics states of the page whose overprint mode 1 is in force where
// an ICCBased CMYK space paints with overprint on.
std::vector<std::string> overprinting_states(const pdf_syntax::page::Page& page,
                                             const std::vector<PageAnnotation>& annotations,
                                             DecodedStreamCache& streams, OverprintReach& reach) {
    OverprintWalk walk(streams, reach);
    const Scope scope = Scope::of(page.resources());
    if (const auto content = page_content(page)) walk.content(*content, scope, PaintState{}, 0);
    for (const PageAnnotation& annotation : annotations) {
        const auto ap = annotation.dict.get<Dict>("AP");
        if (!ap) continue;
        const Scope none{Dict::empty(), Dict::empty(), Dict::empty(), Dict::empty(), Dict::empty()};
        if (const auto normal = ap->get<Stream>("N")) {
            walk.form(*normal, none, PaintState{}, 1);
        } else if (const auto states = ap->get<Dict>("N")) {
            for (const Name& state : keys_of(*states)) {
                if (const auto stream = states->get<Stream>(state)) walk.form(*stream, none, PaintState{}, 1);
            }
        }
    }
    return walk.found();
}

// The first of /TR, /TR2 (other than /Default) and /HTP an object's own
// dictionary holds.
std::optional<std::string_view> forbidden_transfer_key(const Object& object) {
    const Dict* dict = object.as_dict();
    if (const Stream* stream = object.as_stream()) dict = &stream->dict();
    if (!dict) return std::nullopt;
    if (dict->contains_key("TR")) return "TR";
    if (tr2_forbidden(*dict)) return "TR2";
    if (dict->contains_key("HTP")) return "HTP";
    return std::nullopt;
}

}  // namespace extgstate_rules

}  // namespace

void check_extgstate_restrictions(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations,
                                  std::uint8_t part, std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams,
                                  const ObjectCache& cache) {
    using namespace extgstate_rules;
    OverprintReach reach(streams);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        const std::vector<PageAnnotation> none;
        const auto& own = number <= annotations.size() ? annotations[number - 1] : none;
        std::vector<std::string> overprinting = overprinting_states(page, own, streams, reach);
        const Dict& states = page.resources().ext_g_states;
        for (const Name& key : keys_of(states)) {
            const auto state = states.get<Dict>(key);
            if (!state) continue;
            const std::string name = text_of(key);
            if (part == 1) part_one_rules(*state, name, location, issues);
            if (const auto it = std::ranges::find(overprinting, name); it != overprinting.end()) {
                error_at(issues, OVERPRINT_TAG,
                         fmt::format("ExtGState {} has OPM=1 with ICCBased CMYK and overprinting enabled", name),
                         location);
                overprinting.erase(it);
            }
        }
        // Graphics states of the forms and appearances the page draws.
        for (const std::string& name : overprinting) {
            error_at(issues, OVERPRINT_TAG,
                     fmt::format("ExtGState {} has OPM=1 with ICCBased CMYK and overprinting enabled", name), location);
        }
    }
    if (part != 1) return;
    const auto report = [&](const Object& object) {
        if (const auto key = forbidden_transfer_key(object)) {
            error(issues, "6.2.8", fmt::format("ExtGState contains forbidden /{} key", *key));
        }
    };
    // A cache the run never filled (or stopped at its bound) leaves the
    // table to be walked here.
    if (cache.complete() && cache.entries() != 0) {
        for (const Object& object : cache) report(object);
    } else {
        auto walk = pdf.xref().objects();
        while (const auto object = walk.next()) report(*object);
    }
}

}  // namespace pdf_compliance::check

/*
 * Checks page annotations against the PDF/A rules on type, flags and normal appearance, and also
 * reports a catalog /AA entry below part 4. read_page_annotations() first gathers a list per page
 * holding each annotation with the values the checks ask for repeatedly. The checks then walk
 * those lists through each_page_annotation(), which supplies the page text for findings, and
 * append to the caller's issue list. The appearance check is the heaviest: it prefers scanning /AP
 * from its bytes, falls back to the parsed dictionary, and remembers what each shared /N reference
 * resolved to.
 */
#include "pdf_compliance/check/annotations.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "check/catalog.hpp"
#include "check/walks.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::name::Name;
using pdf_syntax::object::number::Number;
using pdf_syntax::object::stream::Stream;
using text_rules::name_text;

// These are masks for the /F integer, not bit positions: Print, the third bit, has the value 4,
// and ToggleNoView, the ninth, has 256.
constexpr std::int32_t FLAG_INVISIBLE = 1;
constexpr std::int32_t FLAG_HIDDEN = 2;
constexpr std::int32_t FLAG_PRINT = 4;
constexpr std::int32_t FLAG_NO_VIEW = 32;
constexpr std::int32_t FLAG_TOGGLE_NO_VIEW = 256;
// Adds up to 291 (1 + 2 + 32 + 256). Print is left out because a set Print bit is wanted.
constexpr std::int32_t FLAGS_NOT_SHOWN = FLAG_INVISIBLE | FLAG_HIDDEN | FLAG_NO_VIEW | FLAG_TOGGLE_NO_VIEW;

constexpr std::string_view ANNOTATION_APPEARANCE_TAG = "6.5.3";

// The clause numbers differ between part 1 and the later parts, which share one number here.
std::string_view annotation_types_tag(std::uint8_t part) { return part == 1 ? "6.5.2" : "6.3.1"; }
std::string_view annotation_flags_tag(std::uint8_t part) { return part == 1 ? "6.5.3" : "6.3.2"; }
std::string_view catalog_aa_annotation_tag(std::uint8_t part) { return part == 1 ? "6.6.2" : "6.5.2"; }

// Each annotation of each page, in order, with the page's location text.
template <class Visit>
void each_page_annotation(const PageAnnotations& annotations, Visit&& visit) {
    // The outer index is the page index, which is why the page text is i + 1. The view handed to
    // the visitor points into a string local to this pass of the loop, so a visitor must not keep
    // it.
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        if (annotations[i].empty()) continue;
        const std::string at = fmt::format("page {}", i + 1);
        for (const PageAnnotation& annot : annotations[i]) visit(annot, std::string_view(at));
    }
}

// The type as messages show it, "unknown" without a /Subtype name.
std::string annotation_type_text(const PageAnnotation& annot) {
    return annot.subtype ? name_text(*annot.subtype) : std::string("unknown");
}

// At 4e a 3D annotation's 3D stream is U3D or PRC.
void check_annotation_3d_stream(const Dict& annot, std::string_view at, std::vector<ComplianceIssue>& issues) {
    const auto stream = annot.get<Stream>("3DD");
    // An annotation with no readable /3DD stream gives no finding here; a stream whose /Subtype is
    // absent does, and is shown as "unknown".
    if (!stream) return;
    const auto subtype = stream->dict().get<Name>("Subtype");
    if (subtype && (subtype->view() == "U3D" || subtype->view() == "PRC")) return;
    error_at(issues, "6.3.1",
             fmt::format("3D stream /Subtype {} is not U3D or PRC", subtype ? name_text(*subtype) : "unknown"), at);
}

// A form field can keep /FT on its parent when the widget is a separate child object, so the
// annotation's own entry is tried first and then that of its direct /Parent.
bool is_button_widget_annotation(const PageAnnotation& annot) {
    if (!annot.is("Widget")) return false;
    const auto own = annot.dict.get<Name>("FT");
    if (own && own->view() == "Btn") return true;
    const auto parent = annot.dict.get<Dict>("Parent");
    if (!parent) return false;
    const auto inherited = parent->get<Name>("FT");
    return inherited && inherited->view() == "Btn";
}

// What an appearance dictionary's /N is, as far as the appearance rule
// asks: absent (or unresolvable), a stream, a dictionary or another object.
enum class NormalKind : std::uint8_t { Missing, Stream, Dict, Other };

NormalKind normal_kind(const std::optional<Object>& normal) {
    if (!normal) return NormalKind::Missing;
    if (normal->as_stream()) return NormalKind::Stream;
    if (normal->as_dict()) return NormalKind::Dict;
    return NormalKind::Other;
}

// The kind of each /N reference resolved so far in one pass: appearance
// streams are often shared by many annotations (one check box look for a
// whole form), and the stream need not be read again for each. A reference
// that the dictionary's own chain of objects under resolution holds is
// resolved as written, since the table refuses it there and not elsewhere.
class NormalKinds {
public:
    // Looks at /N unresolved to see whether it is a reference. A direct value has no object
    // identifier to serve as a key, so it is classified afresh each time.
    NormalKind of(const Dict& ap) {
        auto raw = ap.get_raw<Object>("N");
        if (!raw) return NormalKind::Missing;
        const auto ref = raw->as_ref();
        if (!ref) return normal_kind(std::move(*raw).resolve(ap.ctx()));
        return of_ref(*ref, ap.ctx());
    }
    // Classifies the target of a reference, resolving it at most once per table outside the
    // circular case. The appearance check calls this directly when it has found the reference by
    // scanning the bytes, and of() calls it for a parsed dictionary.
    NormalKind of_ref(pdf_syntax::object::ObjRef ref, const pdf_syntax::reader::ReaderContext& ctx) {
        const pdf_syntax::object::ObjectIdentifier id = ref.id();
        const auto resolve = [&] { return normal_kind(pdf_syntax::object::ref::MaybeRef<Object>(ref).resolve(ctx)); };
        const auto chain = ctx.parent_chain();
        // A result obtained while the target is itself being resolved holds for this context only.
        // It is neither looked up nor stored, because a stored Missing would then be given to
        // other annotations that can reach the same object.
        if (ctx.current_object() == id || std::find(chain.begin(), chain.end(), id) != chain.end()) return resolve();
        if (const auto it = kinds_.find(id); it != kinds_.end()) return it->second;
        const NormalKind kind = resolve();
        // Missing is stored as well, so a reference that does not resolve is not tried again for
        // each annotation using it.
        kinds_.emplace(id, kind);
        return kind;
    }

private:
    // Object identifiers are unique only within one document, so a table must not be carried from
    // one document to another.
    absl::flat_hash_map<pdf_syntax::object::ObjectIdentifier, NormalKind> kinds_;
};

// What the appearance rule asks of an /AP written as a dictionary inside
// the annotation, read from its text without building the dictionary.
struct AppearanceEntries {
    // None when /AP is absent or not a readable dictionary.
    bool present = false;
    // Tells that the key is there, not that its value can be resolved; the caller finds that out
    // through the kind.
    bool has_normal = false;
    bool rollover_or_down = false;
    // /N as written, when it is a reference.
    std::optional<pdf_syntax::object::ObjRef> normal_ref;
};

// The entries of the annotation's /AP when it is written in place and its
// keys need no decoding; none when the full dictionary must be read (a
// reference, an escaped key, a direct /N).
std::optional<AppearanceEntries> appearance_in_place(const Dict& annot) {
    // There are three outcomes to keep apart. An empty optional sends the caller to the parsed
    // dictionary, a default AppearanceEntries means there is no usable /AP, and one with present
    // set carries what was found.
    const auto& index = annot.offsets();
    const auto at = index.find(std::string_view("AP"));
    if (at == index.end()) return AppearanceEntries{};
    const pdf_syntax::Bytes data = annot.data().bytes();
    const pdf_syntax::Bytes value = data.subspan(at->second);
    // Only a value opening with two angle brackets is a dictionary written here. The size test
    // comes first so that both bytes exist.
    if (value.size() < 2 || value[0] != '<' || value[1] != '<') return std::nullopt;
    struct State {
        bool escaped = false;
        bool has_normal = false;
        bool rollover_or_down = false;
        pdf_syntax::Bytes normal;
    } state;
    pdf_syntax::byte_reader::Reader reader(value, annot.data().owner());
    // The callback captures nothing and gets its results out through the opaque pointer, so state
    // must outlive the scan.
    const bool read = Dict::scan(
        reader, annot.ctx(),
        [](void* opaque, pdf_syntax::Bytes key, pdf_syntax::Bytes entry) {
            auto& s = *static_cast<State*>(opaque);
            const std::string_view k = pdf_syntax::as_text(key);
            // A name may spell a character as # and two hex digits: /#4E is the same key as /N,
            // since 4E is the code of N. The plain comparisons below would miss it, so one such
            // key anywhere in the dictionary makes the caller use the parsed form.
            if (k.find('#') != std::string_view::npos) s.escaped = true;
            if (k == "N") {
                // A repeated key keeps its last value, as the index does.
                s.has_normal = true;
                s.normal = entry;
            } else if (k == "R" || k == "D") {
                s.rollover_or_down = true;
            }
        },
        &state);
    // Tested before the collected state is used, since a scan that failed may have filled it only
    // in part.
    if (!read) return AppearanceEntries{};
    if (state.escaped) return std::nullopt;
    AppearanceEntries out{true, state.has_normal, state.rollover_or_down, std::nullopt};
    if (state.has_normal) {
        // The entry is a view into the same buffer as value, which makes the pointer difference
        // valid. The second reader starts at the first byte of the /N value and can run to the end
        // of the data.
        const std::size_t offset = static_cast<std::size_t>(state.normal.data() - value.data());
        pdf_syntax::byte_reader::Reader normal(value.subspan(offset), annot.data().owner());
        out.normal_ref = pdf_syntax::object::ObjRef::read(normal, annot.ctx());
        // A direct /N has no reference to hand on, so the parsed dictionary must supply the object
        // for classification.
        if (!out.normal_ref) return std::nullopt;
    }
    return out;
}

}  // namespace

// A /Rect of four numbers with x1 = x2 and y1 = y2: nothing is shown.
bool annotation_zero_sized(const Dict& annot) {
    // Coordinates are compared exactly. [10 20 10 20] is zero-sized, while [10 20 10 50] is not,
    // because only its width is zero. A missing or malformed array counts as not zero-sized, so
    // the annotation's findings stand.
    const auto rect = annot.get<Array>("Rect");
    if (!rect) return false;
    std::vector<double> v;
    auto it = rect->flex_iter();
    while (auto element = it.next<Object>()) {
        const auto* number = element->as_number();
        // Four values already held means this element is a fifth, and the array is then not a
        // rectangle.
        if (number == nullptr || v.size() == 4) return false;
        v.push_back(number->as_f64());
    }
    if (v.size() != 4) return false;
    return v[0] == v[2] && v[1] == v[3];
}

PageAnnotations read_page_annotations(const pdf_syntax::pdf::Pdf& pdf) {
    PageAnnotations out;
    out.reserve(pdf.pages().len());
    for (const auto& page : pdf.pages()) {
        // Added for each page, even one without annotations, because the position in the outer
        // list is what gives the page number later.
        auto& list = out.emplace_back();
        walk_dict_array(page.raw(), "Annots", [&](const Dict& annot) {
            const auto subtype = annot.get<Name>("Subtype");
            auto action = annot.get<Dict>("A");
            // Must be read before the action dictionary is moved into the record below.
            const auto action_type = action ? action->get<Name>("S") : std::nullopt;
            // The values are given by position, so their order has to follow the fields of
            // PageAnnotation. Names are copied into strings, and /AA and /CA are noted only as
            // present or absent.
            list.push_back({annot, subtype ? std::optional<std::string>(subtype->view()) : std::nullopt,
                            std::move(action), annot.get<std::int32_t>("F"), annot.contains_key("AA"),
                            action_type ? std::optional<std::string>(action_type->view()) : std::nullopt,
                            annot.contains_key("CA")});
        });
    }
    return out;
}

// The overloads taking the document read the annotations anew on each call. A caller running
// several checks can call read_page_annotations() once and pass the result to the others.
void check_annotation_subtypes_deep(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level,
                                    std::vector<ComplianceIssue>& issues) {
    check_annotation_subtypes_deep(read_page_annotations(pdf), level, issues);
}

void check_annotation_flags(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    check_annotation_flags(read_page_annotations(pdf), part, issues);
}

void check_annotation_flags_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    check_annotation_flags_deep(pdf, read_page_annotations(pdf), part, issues);
}

void check_annotation_appearance(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    check_annotation_appearance(read_page_annotations(pdf), part, issues);
}

void check_annotation_subtypes_deep(const PageAnnotations& annotations, PdfALevel level,
                                    std::vector<ComplianceIssue>& issues) {
    const std::uint8_t part = level.part();
    const bool level_4e = level == PdfALevel::A4e;
    const bool level_4f_or_4e = level_4e || level == PdfALevel::A4f;
    const std::string_view tag = annotation_types_tag(part);
    // The branches form one chain, so an annotation gets at most one type finding, and their order
    // matters. A FileAttachment at plain level 4 is reported as forbidden before the list of
    // defined types is consulted. At part 3 it matches no branch and passes.
    each_page_annotation(annotations, [&](const PageAnnotation& annot, std::string_view at) {
        if (!annot.subtype) return;
        const std::string_view s = *annot.subtype;
        const auto shown = [&] { return name_text(s); };
        // Redact is an annotation type of ISO 32000-1 (Table 169) and of
        // ISO 32000-2, which PDF/A-2, -3 and -4 permit beside all but the
        // types they name (3D, Sound, Screen, Movie); the conversion
        // keeps Redact annotations at those parts for the same reason.
        if (s == "3D" && level_4e) {
            // Must precede the general 3D branch, which would otherwise forbid the type at 4e as
            // well.
            check_annotation_3d_stream(annot.dict, at, issues);
        } else if (s == "3D" || s == "Sound" || s == "Movie" || (part >= 2 && s == "Screen")) {
            error_at(issues, tag, fmt::format("Annotation type {} forbidden in PDF/A-{}", shown(), part), at);
        } else if (s == "FileAttachment" && part <= 2) {
            error_at(issues, tag, fmt::format("FileAttachment annotation forbidden in PDF/A-{}", part), at);
        } else if (part == 4 && ((s == "FileAttachment" && !level_4f_or_4e) || (s == "RichMedia" && !level_4e))) {
            // FileAttachment is accepted at both 4f and 4e, RichMedia at 4e alone.
            error_at(issues, tag, fmt::format("Annotation type {} forbidden in PDF/A-4", shown()), at);
        } else if (part == 4 && std::find(ISO_32000_2_ANNOTATION_TYPES.begin(), ISO_32000_2_ANNOTATION_TYPES.end(),
                                          s) == ISO_32000_2_ANNOTATION_TYPES.end()) {
            error_at(issues, tag,
                     fmt::format("Annotation type /{} is not defined in ISO 32000-2:2020 (§6.3.1)", shown()), at);
        }
    });
}

// Works from a list of permitted types, so a type unknown to the standard is reported too, unlike
// in the deep check, which names forbidden types at part 1. An annotation without a /Subtype is
// passed over.
void check_annotation_types_pdfa1(const PageAnnotations& annotations, std::vector<ComplianceIssue>& issues) {
    static constexpr std::array<std::string_view, 16> PERMITTED = {
        "Text",     "Link",      "FreeText", "Line", "Square", "Circle", "Highlight",   "Underline",
        "Squiggly", "StrikeOut", "Stamp",    "Ink",  "Popup",  "Widget", "PrinterMark", "TrapNet",
    };
    each_page_annotation(annotations, [&](const PageAnnotation& annot, std::string_view at) {
        if (!annot.subtype || std::find(PERMITTED.begin(), PERMITTED.end(), *annot.subtype) != PERMITTED.end()) return;
        error_at(issues, "6.5.2", fmt::format("Annotation type {} not permitted in PDF/A-1", name_text(*annot.subtype)),
                 at);
    });
}

void check_annotation_flags(const PageAnnotations& annotations, std::uint8_t part,
                            std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = annotation_flags_tag(part);
    each_page_annotation(annotations, [&](const PageAnnotation& annot, std::string_view at) {
        // A popup may lack /F, and its Print bit is not tested. If it has /F, the bits that keep
        // it from being shown must still be clear.
        const bool popup = annot.is("Popup");
        const auto& flags = annot.flags;
        if (!flags) {
            if (!popup) {
                error_at(
                    issues, tag,
                    folivane_support::text::coded("annotation-flags-missing", "{} annotation missing required /F key",
                                                  folivane_support::text::param("type", annotation_type_text(annot))),
                    at);
            }
            return;
        }
        const std::int32_t v = *flags;
        // For other types the masked value must be exactly Print. With /F 4 the result is 4 and
        // passes; 6 keeps Hidden and fails; 0 lacks Print and fails. 68 passes, because its 64 bit
        // lies outside the mask.
        const bool bad = popup ? (v & FLAGS_NOT_SHOWN) != 0 : (v & (FLAGS_NOT_SHOWN | FLAG_PRINT)) != FLAG_PRINT;
        if (bad) {
            error_at(
                issues, tag,
                folivane_support::text::coded(
                    "annotation-flags-not-printed",
                    "Annotation /F flags {}: Print must be set, "
                    "Hidden/Invisible/NoView/ToggleNoView must be clear",
                    folivane_support::text::param("flags", text_rules::format_hex32(static_cast<std::uint32_t>(v)))),
                at);
        }
    });
}

void check_annotation_flags_deep(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    if (part >= 2) {
        each_page_annotation(annotations, [&](const PageAnnotation& annot, std::string_view at) {
            if (!annot.is("Widget")) return;
            const auto& flags = annot.flags;
            // Both bits together make 6, so /F 6 or 7 is reported, while 2 or 4 alone is not. A
            // widget without /F is left to check_annotation_flags().
            if (flags && (*flags & (FLAG_HIDDEN | FLAG_PRINT)) == (FLAG_HIDDEN | FLAG_PRINT)) {
                error_at(issues, annotation_flags_tag(part), "Widget annotation has both Hidden and Print flags set",
                         at);
            }
        });
    }
    // Part 4 permits a catalog /AA; the action walk judges its triggers.
    if (part == 4) return;
    const auto catalog = catalog_of(pdf);
    // An unreadable catalog gives no finding here. The issue is recorded without a location
    // because it belongs to no page.
    if (catalog && catalog->contains_key("AA")) {
        error(issues, catalog_aa_annotation_tag(part), "Document Catalog contains forbidden /AA entry");
    }
}

void check_annotation_appearance(const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    // An annotation's findings, kept until its /Rect is known not to be
    // zero-sized: most annotations have none, and their /Rect is not read.
    std::vector<ComplianceIssue> found;
    // Shared by the whole pass, so annotations on different pages also profit from one lookup.
    NormalKinds kinds;
    each_page_annotation(annotations, [&](const PageAnnotation& annot, std::string_view at) {
        // These types need no appearance, so none of the tests below, including the one on /CA,
        // applies to them.
        if (annot.is("Popup") || annot.is("Link")) return;
        if (part == 4 && annot.is("Projection")) return;
        // The list is reused between annotations; without this, findings of an earlier one would
        // be reported again with the next.
        found.clear();
        // Called only when a message is built, so an annotation with nothing to report costs no
        // text formatting.
        const auto t = [&] { return annotation_type_text(annot); };
        // Receives the kind of /N from whichever route found it, the parsed dictionary or the
        // scanned reference.
        NormalKind normal_of_full = NormalKind::Missing;
        // Most appearance dictionaries are written in place with a /N
        // reference: they are read from their text.
        std::optional<AppearanceEntries> entries = appearance_in_place(annot.dict);
        if (!entries) {
            const auto ap = annot.dict.get<Dict>("AP");
            // Creates a record with present false, so an /AP that cannot be read as a dictionary
            // is reported below like one that is absent.
            entries.emplace();
            if (ap) {
                entries->present = true;
                entries->has_normal = ap->contains_key("N");
                entries->rollover_or_down = ap->contains_key("R") || ap->contains_key("D");
                if (entries->has_normal) normal_of_full = kinds.of(*ap);
            }
        } else if (entries->normal_ref) {
            normal_of_full = kinds.of_ref(*entries->normal_ref, annot.dict.ctx());
        }
        NormalKind normal = NormalKind::Missing;
        if (!entries->present) {
            error_at(found, ANNOTATION_APPEARANCE_TAG,
                     folivane_support::text::coded("annotation-appearance-missing",
                                                   "{} annotation missing /AP (appearance dict)",
                                                   folivane_support::text::param("type", t())),
                     at);
        } else {
            normal = entries->has_normal ? normal_of_full : NormalKind::Missing;
            // Covers two cases: no /N key, and a /N whose reference leads to no object.
            if (normal == NormalKind::Missing) {
                error_at(found, ANNOTATION_APPEARANCE_TAG,
                         fmt::format("{} annotation /AP missing /N (normal appearance)", t()), at);
            }
            if (entries->rollover_or_down) {
                error_at(found, ANNOTATION_APPEARANCE_TAG,
                         fmt::format("{} annotation /AP has entries other than /N (rollover/down appearances not "
                                     "allowed)",
                                     t()),
                         at);
            }
        }
        // The conditional applies to the whole test: /CA is read only at part 1 and only if the
        // key was seen. A value that is not a number leaves the optional empty and is not judged
        // here.
        if (const auto ca = part == 1 && annot.has_ca ? annot.dict.get<Number>("CA") : std::nullopt) {
            const double c = ca->as_f64();
            // The tolerance, about 2.2e-16, only absorbs rounding: 1 and 1.0 pass, while 0.999 is
            // reported.
            if (std::fabs(c - 1.0) > std::numeric_limits<double>::epsilon()) {
                error_at(found, ANNOTATION_APPEARANCE_TAG,
                         fmt::format("{} annotation /CA is {} (must be 1.0)", t(), text_rules::format_shortest(c)), at);
            }
        }
        // Buttons select among several looks by state, so their /N holds a subdictionary; other
        // annotations need a single stream. A missing /N is kept out of this branch because it was
        // reported above.
        if (normal != NormalKind::Missing && is_button_widget_annotation(annot)) {
            if (normal == NormalKind::Stream) {
                error_at(
                    found, ANNOTATION_APPEARANCE_TAG,
                    folivane_support::text::coded("button-appearance-stream",
                                                  "Widget/Btn annotation /AP /N must be a subdictionary, not a stream"),
                    at);
            }
        } else if (normal == NormalKind::Dict) {
            error_at(found, ANNOTATION_APPEARANCE_TAG,
                     fmt::format("{} annotation /AP /N must be a stream, not a subdictionary", t()), at);
        }
        // Invisible signature widgets and hidden notes are written
        // zero-sized: they are not shown and need no appearance.
        if (found.empty() || annotation_zero_sized(annot.dict)) return;
        for (auto& issue : found) issues.push_back(std::move(issue));
    });
}

}  // namespace pdf_compliance::check

// The last word of the "font_embed" step on simple fonts: once every font
// has its program, each one's /Encoding, /Subtype and /Widths are made to
// agree with what that program can draw. Plans are worked out for all fonts
// first and written afterwards, so that no font's decision reads another's
// half-written state.
#include <algorithm>
#include <limits>

#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;

// Null for a missing id and for an object that is no dictionary, so callers need one test for
// both.
const Dictionary* compliance_dict(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object ? object->if_dict() : nullptr;
}

// Six characters, a plus sign and at least one more character; what the six are is not checked.
bool compliance_subset_name(std::string_view base_font) { return base_font.size() >= 8 && base_font[6] == '+'; }

// Saturates instead of wrapping: a width of 3000000000 becomes 2147483647, not a negative number.
std::int32_t to_i32(std::int64_t width) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(width, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The /Encoding decision and the /Subtype a FontFile2 program asks for.
std::pair<ResolvedEncoding, std::optional<std::string>> decide_encoding(const Document& document,
                                                                        const Dictionary& font,
                                                                        const Dictionary& descriptor,
                                                                        std::string_view subtype, bool subset,
                                                                        bool symbolic) {
    // Tested before the subset rule below, so a symbolic TrueType subset loses its /Encoding too.
    // The exception is a text font wrongly flagged symbolic, whose encoding is still needed to
    // read its codes.
    if (symbolic && subtype == "TrueType") {
        if (truetype_is_misflagged_text_font(document, font)) return {ResolvedEncoding{ResolvedEncoding::Keep{}}, {}};
        return {ResolvedEncoding{ResolvedEncoding::Remove{}}, {}};
    }
    // From here on only a fully named font with a FontFile2 program can change; all others keep
    // both /Encoding and /Subtype.
    if (!descriptor.has("FontFile2") || subset) return {ResolvedEncoding{ResolvedEncoding::Keep{}}, {}};
    std::optional<std::string> new_subtype;
    // A FontFile2 holds a TrueType program, which a Type1 dictionary may not carry. MMType1 is not
    // renamed.
    if (subtype == "Type1") new_subtype = "TrueType";
    if (symbolic) return {ResolvedEncoding{ResolvedEncoding::Keep{}}, new_subtype};
    const Object* encoding = font.find("Encoding");
    if (const ObjectId* ref = encoding ? encoding->if_reference() : nullptr) encoding = stored_object(document, *ref);
    // PDF/A accepts just these two for a non-symbolic TrueType font. Either one counts as a plain
    // name or as the /BaseEncoding of a dictionary, whose Differences then stay in place.
    auto usable = [](const std::optional<std::string>& name) {
        return name == "WinAnsiEncoding" || name == "MacRomanEncoding";
    };
    bool keep = false;
    if (const std::string* name = encoding ? encoding->if_name() : nullptr) {
        keep = usable(*name);
    } else if (const Dictionary* dict = encoding ? encoding->if_dict() : nullptr) {
        keep = usable(get_name(*dict, "BaseEncoding"));
    }
    if (keep) return {ResolvedEncoding{ResolvedEncoding::Keep{}}, new_subtype};
    // Replaces the whole entry. A dictionary with Differences but no /BaseEncoding ends up as the
    // bare name, and its Differences are gone.
    return {ResolvedEncoding{ResolvedEncoding::Set{"WinAnsiEncoding"}}, new_subtype};
}

}  // namespace

// An empty answer is cached like any other, so a descriptor without a verdict is examined once.
// Entries are keyed by id alone and never refreshed here; a cache must not be reused after its
// descriptors have changed.
std::optional<std::string> expected_cidfont_subtype_from_fd(const Document& document, ObjectId descriptor,
                                                            CidDescriptorCache& cache) {
    if (const auto hit = cache.find(descriptor); hit != cache.end()) return hit->second;
    const Dictionary* dict = compliance_dict(document, descriptor);
    auto answer = dict ? expected_cidfont_subtype_from_fd_dict(document, *dict) : std::nullopt;
    cache.emplace(descriptor, answer);
    return answer;
}

// Yields pairs of position and new width. The position counts from the start of /Widths, not from
// code 0: with a /FirstChar of 32, code 65 is position 33. An empty list means either that nothing
// needs correcting or that the font could not be judged, and both leave /Widths alone.
std::vector<std::pair<std::size_t, std::int32_t>> compute_plan_widths(const Document& document, const Dictionary& font,
                                                                      const Dictionary& descriptor,
                                                                      ObjectId descriptor_id,
                                                                      const ResolvedEncoding& encoding,
                                                                      bool notdef_width_mirror) {
    std::vector<std::pair<std::size_t, std::int32_t>> out;
    const std::string base_font = get_name(font, "BaseFont").value_or("");
    const bool symbolic = is_font_symbolic(document, font);
    // Cuts a subset prefix so that the family test below sees the bare name: "ABCDEF+Symbol" is
    // tested as "Symbol".
    const std::string_view stem = base_font.size() > 7 && base_font[6] == '+' ? std::string_view(base_font).substr(7)
                                                                              : std::string_view(base_font);
    // The symbolic steps own the widths of Symbol-like CFF fonts.
    if (descriptor.has("FontFile3") && symbolic && is_symbolic_font_name(stem)) return out;
    const Object* first_object = font.find("FirstChar");
    const auto first_value = first_object ? first_object->if_integer() : nullptr;
    // Without an integer /FirstChar no entry of /Widths can be tied to a code, so no correction is
    // attempted.
    if (!first_value) return out;
    const auto first = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*first_value) & 0xFFFFFFFFu);
    const Object* widths_object = font.find("Widths");
    if (const ObjectId* ref = widths_object ? widths_object->if_reference() : nullptr)
        widths_object = stored_object(document, *ref);
    const Array* widths = widths_object ? widths_object->if_array() : nullptr;
    if (!widths) return out;
    const auto program = read_embedded_font_data(document, descriptor_id);
    if (!program) return out;
    // A view into the array stored in the document, not a copy; it holds only because nothing is
    // written while plans are computed.
    const std::span<const Object> entries(*widths);
    auto keep_all = [&](const std::vector<WidthCorrection>& corrections) {
        for (const WidthCorrection& c : corrections) out.emplace_back(c.index, to_i32(c.width));
    };
    // The first key present selects the width reader, in the order FontFile2, FontFile3, FontFile.
    if (descriptor.has("FontFile2")) {
        // The widths must fit the encoding the font will have, and the plan is not written yet. A
        // planned Set therefore supplies its own name, Keep reads the name from the font, and
        // Remove leaves the base empty.
        std::string base;
        if (std::holds_alternative<ResolvedEncoding::Set>(encoding.action)) {
            base = std::get<ResolvedEncoding::Set>(encoding.action).name;
        } else if (std::holds_alternative<ResolvedEncoding::Keep>(encoding.action)) {
            base = get_simple_encoding_info(document, font).first;
        }
        keep_all(compute_truetype_width_corrections_inner(*program, first, entries, base, {}, symbolic));
    } else if (descriptor.has("FontFile3")) {
        // Unlike the TrueType case, a CFF program is measured with the font's Differences and its
        // ToUnicode map as well, and the reader is told whether the font is a subset.
        const auto [base, differences] = get_simple_encoding_info(document, font);
        const auto to_unicode = read_font_to_unicode_map(document, font);
        keep_all(compute_cff_type1_width_corrections(*program, first, entries, base, differences,
                                                     compliance_subset_name(base_font), &to_unicode,
                                                     notdef_width_mirror));
    } else if (descriptor.has("FontFile")) {
        const auto type1 = read_type1_for_widths(*program);
        // A Type1 program that cannot be read leaves the existing widths as they are.
        if (!type1) return out;
        const auto [base, differences] = get_simple_encoding_info(document, font);
        for (const auto& c : compute_type1_fontfile_width_corrections(*type1, first, entries, base, differences))
            out.emplace_back(c.index, to_i32(c.width));
    }
    return out;
}

// Returns the number of fonts written to. The descriptors are isolated before anything is read, so
// the ids and dictionaries used for the plans are those that result from that step.
std::uint64_t enforce_pdfa_font_compliance(Document& document, bool notdef_width_mirror) {
    isolate_font_descriptors(document);
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        const auto subtype = font ? get_name(*font, "Subtype") : std::nullopt;
        // Simple fonts with an outline program only; Type3 and composite fonts are not touched
        // here.
        if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") fonts.push_back(id);
    }
    std::vector<FontCorrectionPlan> plans;
    for (const ObjectId id : fonts) {
        const Dictionary* font = compliance_dict(document, id);
        if (!font) continue;
        const std::string subtype = get_name(*font, "Subtype").value_or("");
        const bool subset = compliance_subset_name(get_name(*font, "BaseFont").value_or(""));
        const bool symbolic = is_font_symbolic(document, *font);
        const Object* fd = font->find("FontDescriptor");
        // The program is read through the descriptor's id, so a font whose descriptor is written
        // inline is skipped, as is one without an embedded program.
        const ObjectId* descriptor_id = fd ? fd->if_reference() : nullptr;
        const Dictionary* descriptor = descriptor_id ? compliance_dict(document, *descriptor_id) : nullptr;
        if (!descriptor ||
            !(descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3")))
            continue;
        // The encoding has to be settled first, since the widths are computed against the planned
        // one.
        auto [encoding, new_subtype] = decide_encoding(document, *font, *descriptor, subtype, subset, symbolic);
        auto widths = compute_plan_widths(document, *font, *descriptor, *descriptor_id, encoding, notdef_width_mirror);
        plans.push_back({id, std::move(encoding), std::move(new_subtype), std::move(widths)});
    }
    std::uint64_t changed = 0;
    for (FontCorrectionPlan& plan : plans) {
        // Plans carry ids rather than pointers, so each font is looked up again for writing.
        const auto it = document.objects.find(plan.font);
        Dictionary* font = it == document.objects.end() ? nullptr : it->second.if_dict();
        if (!font) continue;
        bool wrote = false;
        if (plan.subtype) {
            font->set("Subtype", Object::name(*plan.subtype));
            wrote = true;
        }
        // Keep matches neither branch. Remove counts as a change only when there is an /Encoding
        // to take away, so a font already without one is not reported.
        if (const auto* set = std::get_if<ResolvedEncoding::Set>(&plan.encoding.action)) {
            font->set("Encoding", Object::name(set->name));
            wrote = true;
        } else if (std::holds_alternative<ResolvedEncoding::Remove>(plan.encoding.action) && font->has("Encoding")) {
            font->remove("Encoding");
            wrote = true;
        }
        if (!plan.widths.empty()) {
            // The array is edited in place, whether it sits in the font or behind one reference. A
            // position past its end is ignored rather than making the array longer.
            Object* widths_object = font->find_mut("Widths");
            if (const ObjectId* ref = widths_object ? widths_object->if_reference() : nullptr) {
                const auto target = document.objects.find(*ref);
                widths_object = target == document.objects.end() ? nullptr : &target->second;
            }
            if (Array* widths = widths_object ? widths_object->if_array() : nullptr) {
                for (const auto& [index, width] : plan.widths)
                    if (index < widths->size()) (*widths)[index] = Object(static_cast<std::int64_t>(width));
                wrote = true;
            }
        }
        // A font counts once, however many of its entries were rewritten.
        if (wrote) ++changed;
    }
    return changed;
}

}  // namespace pdf_manip::pdfa_fonts

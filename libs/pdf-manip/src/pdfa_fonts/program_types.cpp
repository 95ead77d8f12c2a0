// Program-type and descriptor-metric repairs: the keys and subtypes of a
// font say what kind of program it carries, and validators compare them
// with the program itself; a descriptor missing its metrics gets the
// program's.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// The decoded bytes of the stream a reference leads to (the stored ones when
// decoding fails); none when it names no stream.
std::optional<Bytes> stream_bytes(const Document& document, const Object* ref) {
    // The reference is followed one step only, so an entry that is itself a reference yields none,
    // just like a program written directly in the descriptor.
    if (ref == nullptr || !ref->is_reference()) return std::nullopt;
    const Object* object = stored_object(document, *ref->if_reference());
    if (object == nullptr || !object->is_stream()) return std::nullopt;
    const Stream& stream = *object->if_stream();
    auto plain = stream.get_plain_content();
    return plain ? std::move(*plain) : stream.content;
}

// These four bytes are the sfnt version 1.0 that opens a font with TrueType outlines. An OpenType
// font with CFF outlines opens with "OTTO" and fails the test, so its stream stays under
// FontFile3. The size is tested first so that a shorter stream is not indexed past its end.
bool is_truetype_program(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 0 && bytes[3] == 0;
}

// Null when the id has no entry or the entry is no dictionary. The pointer leads into the
// document's own map, so what is set through it changes the document.
Dictionary* program_dict_at(Document& document, ObjectId id) {
    auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}

// A CIDFont over a moved descriptor draws through its TrueType program now.
void retype_cid_font(Dictionary& cid_font, const std::set<ObjectId>& moved) {
    // A font already retyped returns here, so a descendant shared by several Type0 fonts can be
    // passed in again without effect. The descriptor has to be a reference because the moved set
    // holds object ids.
    if (get_name(cid_font, "Subtype") != "CIDFontType0") return;
    const Object* descriptor = cid_font.find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference() || !moved.contains(*descriptor->if_reference())) return;
    cid_font.set("Subtype", Object("CIDFontType2"));
}

}  // namespace

// Works in three steps: collect the descriptors whose FontFile3 holds TrueType bytes, move the
// reference to FontFile2, then retype the CIDFonts over those descriptors. The result counts
// descriptors, so one that two CIDFonts share counts once.
std::uint64_t fix_mislabeled_truetype_as_cff(Document& document) {
    std::vector<ObjectId> selected;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr || get_name(*dict, "Type") != "FontDescriptor") continue;
        if (const auto bytes = stream_bytes(document, dict->find("FontFile3")); bytes && is_truetype_program(*bytes))
            selected.push_back(id);
    }
    if (selected.empty()) return 0;
    // Kept beside the vector because retype_cid_font asks for each descendant whether its
    // descriptor is among those moved.
    const std::set<ObjectId> moved(selected.begin(), selected.end());

    std::vector<ObjectId> streams;
    for (const ObjectId id : selected) {
        Dictionary* descriptor = program_dict_at(document, id);
        if (descriptor == nullptr) continue;
        const Object* ff3 = descriptor->find("FontFile3");
        if (ff3 == nullptr || !ff3->is_reference()) continue;
        // The id is copied out before the removal, since ff3 points into the very entry that is
        // removed.
        const ObjectId stream = *ff3->if_reference();
        descriptor->remove("FontFile3");
        descriptor->set("FontFile2", Object(stream));
        streams.push_back(stream);
    }
    // The Subtype of a FontFile3 stream (Type1C, CIDFontType0C, OpenType) says which kind of
    // program it holds. Under FontFile2 the key itself says so, and a Subtype left behind would
    // still claim a CFF program.
    for (const ObjectId id : streams)
        if (auto it = document.objects.find(id); it != document.objects.end() && it->second.is_stream())
            it->second.if_stream()->dict.remove("Subtype");

    // Descendants written in the array are retyped there; those the array
    // names by reference are retyped in their own objects, or validators
    // would still find a CIDFontType0 over a TrueType program.
    std::vector<ObjectId> type0_fonts;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (const Dictionary* dict = object.if_dict();
            dict != nullptr && get_name(*dict, "Type") == "Font" && get_name(*dict, "Subtype") == "Type0")
            type0_fonts.push_back(id);
    for (const ObjectId id : type0_fonts) {
        std::vector<ObjectId> referenced;
        // Not tested for null: the id was taken from a dictionary in the loop above, and nothing
        // removes objects in between.
        Dictionary* type0 = program_dict_at(document, id);
        Object* descendants = type0->find_mut("DescendantFonts");
        if (descendants == nullptr) continue;
        Array* array = descendants->if_array();
        // DescendantFonts may be the array itself or a reference to it; either way the pointer
        // leads to the stored array, so descendants written inside it are changed in place.
        if (array == nullptr && descendants->is_reference()) {
            auto it = document.objects.find(*descendants->if_reference());
            if (it != document.objects.end()) array = it->second.if_array();
        }
        if (array == nullptr) continue;
        for (Object& element : *array) {
            if (Dictionary* cid_font = element.if_dict())
                retype_cid_font(*cid_font, moved);
            else if (element.is_reference())
                referenced.push_back(*element.if_reference());
        }
        for (const ObjectId cid : referenced)
            if (Dictionary* cid_font = program_dict_at(document, cid)) retype_cid_font(*cid_font, moved);
    }
    return selected.size();
}

// Handles the opposite label: a simple font called TrueType whose only program is a CFF one. The
// program stays where it is and the font's Subtype becomes Type1. A descriptor already moved by
// fix_mislabeled_truetype_as_cff has a FontFile2 and is passed over; before that move, a TrueType
// program stored as Type1C would get its font retyped here, as this step goes by the stream's
// Subtype and does not read the bytes.
std::uint64_t fix_truetype_with_cff_program(Document& document) {
    std::vector<ObjectId> selected;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || get_name(*font, "Type") != "Font" || get_name(*font, "Subtype") != "TrueType") continue;
        const Object* d = font->find("FontDescriptor");
        if (d != nullptr && d->is_reference()) d = stored_object(document, *d->if_reference());
        if (d == nullptr || !d->is_dict()) continue;
        const Dictionary& descriptor = *d->if_dict();
        // With a FontFile2 present the TrueType label has a program to match, so the font is left
        // alone.
        if (descriptor.has("FontFile2")) continue;
        const Object* ff3 = descriptor.find("FontFile3");
        if (ff3 == nullptr || !ff3->is_reference()) continue;
        const Object* stream = stored_object(document, *ff3->if_reference());
        if (stream == nullptr || !stream->is_stream() || get_name(stream->if_stream()->dict, "Subtype") != "Type1C")
            continue;
        selected.push_back(id);
    }
    for (const ObjectId id : selected) program_dict_at(document, id)->set("Subtype", Object("Type1"));
    return selected.size();
}

std::uint64_t fix_font_descriptor_metrics(Document& document) {
    std::vector<ObjectId> selected;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (const Dictionary* dict = object.if_dict();
            dict != nullptr && get_name(*dict, "Type") == "FontDescriptor" &&
            (dict->has("FontFile") || dict->has("FontFile2") || dict->has("FontFile3")))
            selected.push_back(id);

    std::uint64_t count = 0;
    for (const ObjectId id : selected) {
        const auto program = read_embedded_font_data(document, id);
        if (!program) continue;
        const auto face = open_program_face(*program);
        // A zero em size would make the scale below a division by zero, so such a program gives no
        // metrics.
        if (!face || face->face.units_per_em() == 0) continue;
        const double scale = 1000.0 / face->face.units_per_em();
        // Descriptor metrics count in thousandths of the em, the program's in its own units. With
        // 2048 units per em, an ascender of 1901 becomes 928.2 and is written as 928, and a
        // descender of -483 becomes -235.8 and is written as -236.
        auto scaled = [&](double v) { return pdfa_rules::round_half_away(v * scale); };
        const std::int64_t ascent = scaled(face->face.ascender());
        const std::int64_t descent = scaled(face->face.descender());

        // The producer's own numbers stay, even where the program's tables
        // say otherwise: no PDF/A rule ties them to the program, and readers
        // size and group the text's lines by them. Only an entry that is
        // missing or not a number (a box not of four numbers) is written.
        Dictionary& descriptor = *program_dict_at(document, id);
        const auto number = [&](std::string_view key) {
            const Object* v = descriptor.find(key);
            return v != nullptr && (v->is_integer() || v->if_real() != nullptr);
        };
        const auto box_usable = [&] {
            const Object* v = descriptor.find("FontBBox");
            const Array* box = v != nullptr ? v->if_array() : nullptr;
            return box != nullptr && box->size() == 4 &&
                   std::ranges::all_of(*box, [](const Object& e) { return e.is_integer() || e.if_real() != nullptr; });
        };
        bool changed = false;
        if (!number("Ascent")) {
            descriptor.set("Ascent", Object(ascent));
            changed = true;
        }
        if (!number("Descent")) {
            descriptor.set("Descent", Object(descent));
            changed = true;
        }
        if (!box_usable()) {
            const auto box = face->face.bounding_box();
            descriptor.set("FontBBox", Object(Array{Object(scaled(box[0])), Object(scaled(box[1])),
                                                    Object(scaled(box[2])), Object(scaled(box[3]))}));
            changed = true;
        }
        // Not every program states a cap height; without one, a missing CapHeight stays missing
        // and does not count as a change.
        if (const auto cap = face->face.cap_height(); cap && !number("CapHeight")) {
            descriptor.set("CapHeight", Object(scaled(*cap)));
            changed = true;
        }
        // Unlike the two repairs above, the count here leaves out selected descriptors in which
        // nothing had to be written.
        if (!changed) continue;
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts

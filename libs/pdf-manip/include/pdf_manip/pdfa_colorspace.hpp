// Colour repair of the PDF/A conversion: the ICC profiles the program builds
// itself, the sRGB output intent, the census of the device colour families a
// document uses, and the run that brings device colour under an output
// intent or ICC-based default colour spaces.
//
// Nothing here fails on malformed input: missing keys, values of the wrong
// kind and undecodable streams make a step skip what it cannot use. The one
// error is "no Root in trailer", when an output intent must be linked and
// the document has no catalog to link it from.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa_colorspace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_manip::pdfa::PdfATarget;

// ---- profiles and the output intent --------------------------------------

// An ICC 2.1 display profile with the sRGB primaries and the sRGB transfer
// curve sampled at 4,096 points: 8,632 bytes, the same every time.
Bytes srgb_icc_profile_bytes();
// An ICC 2.1 display gray profile with one gamma of 563/256: 324 bytes.
Bytes gray_icc_profile_bytes();

// Written under /RegistryName of the intents we make: the registry of
// characterisation data that "sRGB IEC61966-2.1" names.
inline constexpr std::string_view SRGB_REGISTRY_NAME = "http://www.color.org";
inline constexpr std::string_view SRGB_CONDITION = "sRGB IEC61966-2.1";

// The key's value when it is a direct Name of valid UTF-8; none otherwise
// (a reference is not followed).
std::optional<std::string_view> get_name(const Dictionary& dict, std::string_view key);

// Whether the catalog's /OutputIntents (direct, or one reference away)
// holds an intent whose /S is the direct name GTS_PDFA1.
bool has_pdfa_output_intent(const Document& document);

// Adds a GTS_PDFA1 output intent and links it at the end of the catalog's
// /OutputIntents. The profile of an intent already there is shared when it
// is one a PDF/A reader accepts at `level` (a display or output profile of
// gray, RGB or CMYK that lcms2 opens, of ICC version 2 at part 1, 2 or 4
// after): every intent then names one profile, and the new intent takes the
// old one's condition texts, since the sRGB texts would misdescribe it.
// Otherwise a new sRGB profile stream is added. Fails with "no Root in
// trailer", adding nothing, when the trailer's /Root does not name a
// catalog dictionary.
std::expected<void, ManipError> add_srgb_output_intent(Document& document, PdfATarget level = PdfATarget::Pdfa2b);

// ---- census --------------------------------------------------------------

// The device colour families a document uses.
struct DeviceColorUse {
    bool gray = false;
    bool rgb = false;
    bool cmyk = false;

    // One colour-space name: G/DeviceGray, RGB/DeviceRGB, CMYK/DeviceCMYK
    // set their family; every other name is ignored.
    void note(std::string_view name);
    bool all() const { return gray && rgb && cmyk; }
    friend bool operator==(const DeviceColorUse&, const DeviceColorUse&) = default;
};

// The full device colour names anywhere inside the value (references are not
// followed; a stream's dictionary is walked, an ICC profile's /Alternate
// left out), at most 128 levels deep.
void note_colorspace_names(const Object& value, DeviceColorUse& use);

// Every object's colour-space names, then the drawing operators of every
// stream that can hold content. Errs on the side of "used": a stream that
// cannot be decoded sets all three, content that does not parse sets gray
// and is scanned as bytes.
DeviceColorUse census_device_colors(const Document& document);

// The page colour-space resources that name a device space: (page, "CS0=
// DeviceRGB"), in object order.
std::vector<std::pair<ObjectId, std::string>> find_device_colorspaces(const Document& document);

// ---- registration colours and defaults ------------------------------------

namespace only_calrgb_registration_colors {
// Registration colours ([/Separation /All alternate tint]) inside the
// value: `calrgb_seen` for a CalRGB alternate, `other_seen` for any other
// or an alternate that cannot be read. At most 128 levels deep.
void visit(const Document& document, const Object& value, bool& calrgb_seen, bool& other_seen);
}  // namespace only_calrgb_registration_colors

// ---- the run -------------------------------------------------------------

struct ColorSpaceReport {
    // "key=name" texts of page colour-space resources naming a device
    // space, each once, in the order first seen.
    std::vector<std::string> device_colorspace_names;
    std::uint64_t page_dictionary_count = 0;
    std::uint64_t separations_fixed = 0;
    std::uint64_t overprint_modes_reset = 0;
    std::uint64_t icc_profiles_fixed = 0;
    DeviceColorUse device_color_use;
    bool had_pdfa_output_intent = false;
    bool srgb_output_intent_added = false;
};

// What one run's steps hand each other.
struct ColorRunState {
    PdfATarget level = PdfATarget::Pdfa2b;
    bool calrgb_seen = false;
    bool other_seen = false;
    // The ICC-based colour-space arrays the default steps made in this run.
    std::optional<ObjectId> cmyk_space;
    std::optional<ObjectId> rgb_space;
    std::optional<ObjectId> gray_space;
};

// Whether any object carries a transparency key (/SMask, /BM, /ca, /CA,
// /Group) or any content stream an inline image.
bool has_transparency_or_inline_images(const Document& document);

// The streams used as ICC profiles: element 1 of every [/ICCBased ...]
// array and every /DestOutputProfile, wherever they are written, and the
// streams marked /Type /ICCBased. Only these are judged as profiles: an
// object stream's /N counts its objects and a function's is an exponent.
std::set<ObjectId> icc_profile_stream_ids(const Document& document);

// Tint transforms of one input for the Separations a DeviceN space's
// /Colorants lists: a Separation calls its transform with one tint, while
// the DeviceN transform takes one per colorant. Each (transform, colorant)
// is made once per builder, as a new object of the document.
class ColorantTints {
public:
    explicit ColorantTints(Document& document) : document_(document) {}

    // The transform a Separation of colorant `index` of `count` needs: the
    // DeviceN calculator program with the other colorants pushed at 0, or
    // the sampled table's slice along the colorant's axis. A one-colorant
    // space's transform serves as it is, and one that cannot be read stays
    // as it was.
    Object for_colorant(const Object& tint, std::size_t index, std::size_t count);

private:
    Document& document_;
    std::map<std::pair<ObjectId, std::size_t>, ObjectId> made_;
};

// The colour step of the conversion, run before and after the fix-ups.
std::expected<ColorSpaceReport, ManipError> normalize_colorspaces(Document& document,
                                                                  PdfATarget level = PdfATarget::Pdfa2b);

}  // namespace pdf_manip::pdfa_colorspace

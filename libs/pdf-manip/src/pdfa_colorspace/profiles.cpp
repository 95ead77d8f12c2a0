// The ICC profiles the conversion writes, built byte by byte (no profile
// file is read from disk), and the sRGB output intent that carries one.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Stream;

// The curve starts its entries at 440 and holds 4096 of two bytes each: 440 + 8192 = 8632.
constexpr std::uint32_t SRGB_SIZE = 8632;
// The last tag ends at 308 + 14 = 322; two zero bytes bring the size to a multiple of four.
constexpr std::uint32_t GRAY_SIZE = 324;
constexpr std::uint32_t CURVE_POINTS = 4096;

// D50, the profile connection space's white, as s15Fixed16.
constexpr std::array<std::uint32_t, 3> D50 = {0x0000F6D6, 0x00010000, 0x0000D32D};

// A zero-filled buffer of fixed size, written at absolute offsets. Reserved fields, string
// terminators and padding are left unwritten and so stay zero. Each write goes through at(), so an
// offset past the end throws instead of growing the profile.
class Writer {
public:
    explicit Writer(std::size_t size) : bytes_(size, 0) {}

    // ICC numbers are big-endian: the high byte goes first, whatever the machine's own order.
    void u16(std::size_t at, std::uint16_t v) {
        bytes_.at(at) = static_cast<std::uint8_t>(v >> 8);
        bytes_.at(at + 1) = static_cast<std::uint8_t>(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        u16(at, static_cast<std::uint16_t>(v >> 16));
        u16(at + 2, static_cast<std::uint16_t>(v));
    }
    void text(std::size_t at, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(s[i]);
    }
    // The signature, four reserved zero bytes and three numbers make 20 bytes, the size the tag
    // tables give.
    void xyz(std::size_t at, const std::array<std::uint32_t, 3>& v) {
        text(at, "XYZ ");
        for (std::size_t i = 0; i < 3; ++i) u32(at + 8 + 4 * i, v[i]);
    }
    // The ICC 2 text description type with an ASCII text only (95 bytes
    // for a four-letter text: the Unicode and ScriptCode parts stay zero).
    void description(std::size_t at, std::string_view ascii) {
        text(at, "desc");
        // The count includes the terminating zero, which the buffer already holds: "sRGB" is
        // written as 5.
        u32(at + 8, static_cast<std::uint32_t>(ascii.size() + 1));
        text(at + 12, ascii);
    }
    // Signature, reserved bytes, three letters and a zero terminator fill exactly the 12 bytes of
    // the cprt tag.
    void notice(std::size_t at) {
        text(at, "text");
        text(at + 8, "CC0");
    }
    // Fills the fields these profiles need and leaves the other header bytes zero. The size must
    // equal the buffer's.
    void header(std::uint32_t size, std::string_view colour_space) {
        u32(0, size);
        // Version 2.1. Major version 2 is the one that reusable_profile and judge_profile both
        // accept at every part, including part 1.
        u32(8, 0x02100000);
        text(12, "mntr");
        text(16, colour_space);
        text(20, "XYZ ");
        text(36, "acsp");
        for (std::size_t i = 0; i < 3; ++i) u32(68 + 4 * i, D50[i]);
    }
    // Offsets count from the start of the profile, not from the end of the table.
    struct Tag {
        std::string_view signature;
        std::uint32_t offset;
        std::uint32_t size;
    };
    // The table is a count at 128 and 12 bytes for each tag, so N also fixes where data may begin:
    // nine tags end at 132 + 108 = 240, four at 132 + 48 = 180. Adding a tag means moving every
    // offset after it.
    template <std::size_t N>
    void tags(const std::array<Tag, N>& table) {
        u32(128, N);
        for (std::size_t i = 0; i < N; ++i) {
            text(132 + 12 * i, table[i].signature);
            u32(136 + 12 * i, table[i].offset);
            u32(140 + 12 * i, table[i].size);
        }
    }
    // Moves the buffer out, so it must be the last call on a writer.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// The sRGB transfer function at a curve point, in 0..65535.
std::uint16_t srgb_curve_entry(std::uint32_t j) {
    // Dividing by 4095 rather than 4096 makes the last point exactly 1, so the curve runs from 0
    // to 65535.
    const double x = static_cast<double>(j) / static_cast<double>(CURVE_POINTS - 1);
    // The linear part covers points 0 to 165, as 0.04045 * 4095 is about 165.6; the power part
    // begins at 166.
    const double y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    const std::int64_t v = pdfa_rules::round_half_away(y * 65535.0);
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// The catalog id when the trailer's /Root is a reference to a dictionary
// stored in the object map (the stored object itself, not a chain).
std::optional<ObjectId> catalog_id(const Document& document) {
    // Callers look the returned id up with at() and use if_dict() unchecked, which holds because
    // both are tested here.
    const Object* root = document.trailer.find("Root");
    if (root == nullptr || !root->is_reference()) return std::nullopt;
    const ObjectId id = *root->if_reference();
    const auto it = document.objects.find(id);
    if (it == document.objects.end() || !it->second.is_dict()) return std::nullopt;
    return id;
}

// A direct dictionary, or a reference to a dictionary object.
const Dictionary* dict_or_ref(const Document& document, const Object& value) {
    // Follows a single reference. The result points into the document and lasts only as long as
    // that object stays in place.
    if (const Dictionary* d = value.if_dict()) return d;
    if (const auto* ref = value.if_reference()) {
        const auto it = document.objects.find(*ref);
        if (it != document.objects.end()) return it->second.if_dict();
    }
    return nullptr;
}

// A profile a PDF/A reader takes as an output intent's at this level: a
// display or output profile of gray, RGB or CMYK that lcms2 opens, ICC
// version 2 at part 1 (which refers to ICC.1:1998-09), 2 or 4 after.
bool reusable_profile(const Document& document, ObjectId id, PdfATarget level) {
    // Cheap tests on the header come first, and lcms2 is asked to parse the profile only when they
    // pass.
    const auto it = document.objects.find(id);
    if (it == document.objects.end()) return false;
    const Stream* stream = it->second.if_stream();
    if (stream == nullptr) return false;
    const auto read = pdfa_rules::decode_for_step(document, *stream);
    // Data decoded only in part is refused, even if its header is whole. The 128 bytes cover the
    // header fields read below.
    if (!read.decoded || !read.complete || read.bytes.size() < 128) return false;
    const auto& b = read.bytes;
    const std::string_view device_class(reinterpret_cast<const char*>(b.data() + 12), 4);
    const std::string_view colour_space(reinterpret_cast<const char*>(b.data() + 16), 4);
    if (device_class != "mntr" && device_class != "prtr") return false;
    if (colour_space != "RGB " && colour_space != "GRAY" && colour_space != "CMYK") return false;
    const int major = b[8];
    if (pdfa::part(level) == 1 ? major != 2 : (major != 2 && major != 4)) return false;
    // The handle is owned here and closed on return; only whether it opened matters.
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> opened(
        cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size())), &cmsCloseProfile);
    return opened != nullptr;
}

}  // namespace

// The bytes are stored without a /Filter, so they must be the plain profile. The caller has to
// keep n and the alternate in step with the profile's colour space, such as 3 with DeviceRGB.
Object icc_profile_stream(Bytes bytes, std::int64_t n, std::string_view alternate) {
    Dictionary dict;
    dict.set("N", Object(n));
    dict.set("Alternate", Object::name(std::string(alternate)));
    return Object(Stream(std::move(dict), std::move(bytes)));
}

// Builds the same bytes on each call. The offsets in the table and those in the writes below it
// are separate literals and have to be changed together.
Bytes srgb_icc_profile_bytes() {
    Writer w(SRGB_SIZE);
    w.header(SRGB_SIZE, "RGB ");
    // The three TRC tags name the same block at 428, so one curve serves red, green and blue and
    // is stored once. The description ends at 335 and the next tag starts at 336 to stay on a
    // four-byte boundary.
    w.tags(std::array<Writer::Tag, 9>{{{"desc", 240, 95},
                                       {"cprt", 336, 12},
                                       {"wtpt", 348, 20},
                                       {"rXYZ", 368, 20},
                                       {"gXYZ", 388, 20},
                                       {"bXYZ", 408, 20},
                                       {"rTRC", 428, 8204},
                                       {"gTRC", 428, 8204},
                                       {"bTRC", 428, 8204}}});
    w.description(240, "sRGB");
    w.notice(336);
    w.xyz(348, D50);
    // Red, green and blue primaries in the same fixed-point form as D50: 0x6FA3 / 65536 is about
    // 0.436. Their middle values, the Y parts, add up to exactly 0x00010000, the Y of white.
    w.xyz(368, {0x00006FA3, 0x000038F6, 0x00000391});
    w.xyz(388, {0x00006294, 0x0000B785, 0x000018DC});
    w.xyz(408, {0x000024A1, 0x00000F85, 0x0000B6D4});
    w.text(428, "curv");
    w.u32(436, CURVE_POINTS);
    // The last entry, at 440 + 2 * 4095 = 8630, fills the final two bytes of the buffer.
    for (std::uint32_t j = 0; j < CURVE_POINTS; ++j) w.u16(440 + 2 * j, srgb_curve_entry(j));
    return w.take();
}

Bytes gray_icc_profile_bytes() {
    Writer w(GRAY_SIZE);
    w.header(GRAY_SIZE, "GRAY");
    w.tags(std::array<Writer::Tag, 4>{{{"desc", 180, 95}, {"wtpt", 276, 20}, {"cprt", 296, 12}, {"kTRC", 308, 14}}});
    w.description(180, "Gray");
    w.xyz(276, D50);
    w.notice(296);
    w.text(308, "curv");
    // A curve with a count of 1 holds a gamma, not a table: 0x0233 in 8.8 fixed point is 2 + 51 /
    // 256, about 2.2.
    w.u32(316, 1);
    w.u16(320, 0x0233);
    return w.take();
}

// Gives nothing for an absent key, a value that is not a name, or a name that is not valid UTF-8.
// A reference is not followed. The view points into the dictionary, so it must not be used after
// that entry changes.
std::optional<std::string_view> get_name(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value == nullptr) return std::nullopt;
    const std::string* name = value->if_name();
    if (name == nullptr || !folivane_support::text::is_valid_utf8(*name)) return std::nullopt;
    return std::string_view(*name);
}

namespace {

// The GTS_PDFA1 output intents of the catalog, in their order.
std::vector<const Dictionary*> pdfa_intents(const Document& document) {
    // The pointers lead into the document's own dictionaries and are meant for use before it is
    // changed. With no usable catalog or list the result is empty, not an error.
    std::vector<const Dictionary*> out;
    const auto catalog = catalog_id(document);
    if (!catalog) return out;
    const Object* intents = document.objects.at(*catalog).if_dict()->find("OutputIntents");
    if (intents == nullptr) return out;
    const folivane_objkit::object::Array* list = intents->if_array();
    // The list may stand in the catalog itself or one reference away.
    if (list == nullptr) {
        const auto* ref = intents->if_reference();
        if (ref == nullptr) return out;
        const auto it = document.objects.find(*ref);
        if (it == document.objects.end()) return out;
        list = it->second.if_array();
        if (list == nullptr) return out;
    }
    for (const Object& element : *list) {
        const Dictionary* intent = dict_or_ref(document, element);
        if (intent != nullptr && get_name(*intent, "S") == "GTS_PDFA1") out.push_back(intent);
    }
    return out;
}

}  // namespace

// Asks only that an intent refer to a stream that is there; the profile in it is not opened. The
// driver calls this after the step that may add an intent, so a newly added one counts.
bool pdfa_output_intent_has_profile(const Document& document) {
    for (const Dictionary* intent : pdfa_intents(document)) {
        const Object* dest = intent->find("DestOutputProfile");
        const auto* ref = dest != nullptr ? dest->if_reference() : nullptr;
        if (ref == nullptr) continue;
        const auto it = document.objects.find(*ref);
        if (it != document.objects.end() && it->second.if_stream() != nullptr) return true;
    }
    return false;
}

// Counts an intent even when it names no profile, unlike pdfa_output_intent_has_profile.
bool has_pdfa_output_intent(const Document& document) { return !pdfa_intents(document).empty(); }

std::expected<void, ManipError> add_srgb_output_intent(Document& document, PdfATarget level) {
    // Checked before anything is added: an intent the catalog cannot link
    // would be written out unreferenced, and the caller must not report it
    // as added.
    const auto catalog = catalog_id(document);
    if (!catalog) return std::unexpected(ManipError::message("no Root in trailer"));

    // A profile to share: the first intent's that names one by reference,
    // when it is fit for a PDF/A intent at this level.
    std::optional<ObjectId> profile;
    // Points into the document, so what is wanted from it is copied into the new intent before any
    // object is added.
    const Dictionary* reused_from = nullptr;
    if (const Object* intents = document.objects.at(*catalog).if_dict()->find("OutputIntents")) {
        if (const auto* list = intents->if_array()) {
            for (const Object& element : *list) {
                const Dictionary* intent = dict_or_ref(document, element);
                if (intent == nullptr) continue;
                const Object* dest = intent->find("DestOutputProfile");
                if (dest == nullptr || !dest->is_reference()) continue;
                if (reusable_profile(document, *dest->if_reference(), level)) {
                    profile = *dest->if_reference();
                    reused_from = intent;
                }
                // Leaves the loop whether or not the profile was fit. If the first one named is
                // unfit, later intents are not tried and an sRGB profile is written.
                break;
            }
        }
    }

    Dictionary intent;
    intent.set("Type", Object::name("OutputIntent"));
    intent.set("S", Object::name("GTS_PDFA1"));
    if (reused_from != nullptr) {
        // The shared profile's own condition, not sRGB's.
        const Object* condition = reused_from->find("OutputConditionIdentifier");
        intent.set("OutputConditionIdentifier",
                   condition != nullptr && condition->is_string() ? *condition : Object::string("Custom"));
        for (const std::string_view key : {"RegistryName", "Info"})
            if (const Object* value = reused_from->find(key); value != nullptr && value->is_string())
                intent.set(key, *value);
    } else {
        intent.set("OutputConditionIdentifier", Object::string(std::string(SRGB_CONDITION)));
        intent.set("RegistryName", Object::string(std::string(SRGB_REGISTRY_NAME)));
        intent.set("Info", Object::string(std::string(SRGB_CONDITION)));
        // One branch reuses a profile id and this one makes it, so profile is set by the time it
        // is dereferenced below.
        profile = document.add_object(icc_profile_stream(srgb_icc_profile_bytes(), 3, "DeviceRGB"));
    }
    intent.set("DestOutputProfile", Object(*profile));
    const ObjectId intent_id = document.add_object(Object(std::move(intent)));

    // The catalog is fetched by id only now, so no reference to it is held while objects are being
    // added to the map.
    Dictionary& root = *document.objects.at(*catalog).if_dict();
    folivane_objkit::object::Array linked;
    if (const Object* current = root.find("OutputIntents"); current != nullptr && current->is_array())
        linked = *current->if_array();
    linked.push_back(Object(intent_id));
    root.set("OutputIntents", Object(std::move(linked)));
    return {};
}

}  // namespace pdf_manip::pdfa_colorspace

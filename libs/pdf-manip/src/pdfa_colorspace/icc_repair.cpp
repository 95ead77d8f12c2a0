// The last two repairs of a colour run: overprint mode 1 set back to 0, and
// ICC profile streams whose component count is wrong or whose profile is
// unusable mended. Only streams used as profiles are judged: an object
// stream's /N counts its objects and a function's /N is an exponent, and
// replacing their data by a profile would destroy them.
#include <algorithm>
#include <array>
#include <set>

#include "pdf_interpret/color/icc.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Stream;

// The streams used as ICC profiles: element 1 of an [/ICCBased ...] array
// and the /DestOutputProfile of an intent, wherever they are written.
void collect_profile_uses(const Object& value, std::set<ObjectId>& out, int depth) {
    // References are collected, not followed, so a cycle between objects cannot trap this walk.
    // The limit bounds only direct nesting inside one object.
    if (depth > 128) return;
    if (const auto* array = value.if_array()) {
        if (array->size() >= 2 && (*array)[0].if_name() != nullptr && *(*array)[0].if_name() == "ICCBased")
            if (const auto* ref = (*array)[1].if_reference()) out.insert(*ref);
        for (const Object& element : *array) collect_profile_uses(element, out, depth + 1);
        return;
    }
    const Dictionary* dict = value.if_dict();
    // For a stream the walk covers its dictionary; its data is not searched.
    if (const Stream* s = value.if_stream()) dict = &s->dict;
    if (dict == nullptr) return;
    if (const Object* dest = dict->find("DestOutputProfile"))
        if (const auto* ref = dest->if_reference()) out.insert(*ref);
    for (const auto& entry : *dict) collect_profile_uses(entry.value, out, depth + 1);
}

// Compares whole strings, so a signature shorter than four letters must be listed with its
// trailing blanks.
bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// CorrectN changes /N and leaves the profile data alone, while Replace overwrites the data too.
enum class Verdict : std::uint8_t { Keep, CorrectN, Replace };

// Tests the fixed header fields in turn, and the first that fails gives Replace. The component
// count goes to implied only after all of them pass, so the caller sets implied to the declared
// count beforehand.
Verdict judge_profile(std::span<const std::uint8_t> b, std::int64_t declared, PdfATarget level, std::int64_t& implied) {
    // An ICC header is 128 bytes long. This test comes first because it keeps the fixed offsets
    // read below, up to byte 39, inside the data.
    if (b.size() < 128) return Verdict::Replace;
    const auto field = [&](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(b.data() + at), 4);
    };
    const int major = b[8];
    // PDF/A-1 refers to ICC.1:1998-09: profiles of a later major version
    // fail it, whatever else they are.
    if (major > 4 || (pdfa::part(level) == 1 && major > 2)) return Verdict::Replace;
    if (!one_of(field(12), {"abst", "link", "mntr", "nmcl", "prtr", "scnr", "spac"})) return Verdict::Replace;
    const std::string_view space = field(16);
    if (!one_of(space, {"CMYK", "CMY ", "GRAY", "HLS ", "HSV ", "Lab ", "Luv ", "RGB ", "XYZ ", "YCbr", "Yxy "}))
        return Verdict::Replace;
    if (field(36) != "acsp") return Verdict::Replace;
    // A GRAY profile declared with /N 3 gives 1 here, hence CorrectN. Spaces without a fixed count
    // in this line, such as "XYZ " or "HLS ", take the declared count and so end as Keep.
    implied = space == "CMYK" ? 4 : space == "GRAY" ? 1 : (space == "Lab " || space == "RGB ") ? 3 : declared;
    return implied != declared ? Verdict::CorrectN : Verdict::Keep;
}

}  // namespace

// Counts the dictionaries changed. Only the integer 1 is touched, so a second pass over the same
// document counts nothing.
std::uint64_t reset_overprint_mode(Document& document) {
    std::uint64_t count = 0;
    for (auto& [id, object] : document.objects) {
        Dictionary* dict = object.if_dict();
        if (dict == nullptr) continue;
        Object* opm = dict->find_mut("OPM");
        if (opm == nullptr || opm->if_integer() == nullptr || *opm->if_integer() != 1) continue;
        *opm = Object(0);
        ++count;
    }
    return count;
}

// Joins two signs of a profile: how other objects use a stream, and the stream's own /Type. The
// ids come from references as written, so one may name an absent object or something that is no
// stream; callers have to check.
std::set<ObjectId> icc_profile_stream_ids(const Document& document) {
    std::set<ObjectId> profiles;
    for (const auto& [id, object] : document.objects) {
        collect_profile_uses(object, profiles, 0);
        if (const Stream* s = object.if_stream(); s != nullptr && get_name(s->dict, "Type") == "ICCBased")
            profiles.insert(id);
    }
    return profiles;
}

// Settles the whole set of ids before the first change, then judges and mends one stream at a
// time. The result counts corrected and replaced streams together.
std::uint64_t repair_icc_profile_streams(Document& document, const ColorRunState& state) {
    const std::set<ObjectId> profiles = icc_profile_stream_ids(document);
    const auto cmyk = pdf_interpret::color::builtin_cmyk_profile();
    const Bytes cmyk_profile(cmyk.begin(), cmyk.end());
    const Bytes rgb_profile = srgb_icc_profile_bytes();
    const Bytes gray_profile = gray_icc_profile_bytes();

    std::uint64_t count = 0;
    for (const ObjectId id : profiles) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        Stream* stream = it->second.if_stream();
        if (stream == nullptr) continue;
        // The declared count picks the replacement and is what the header is compared with, so a
        // stream without an integer /N is left as it is.
        const Object* n_value = stream->dict.find("N");
        if (n_value == nullptr || n_value->if_integer() == nullptr) continue;
        const std::int64_t declared = *n_value->if_integer();

        std::int64_t implied = declared;
        Verdict verdict;
        {
            // The decoded bytes and the span over them live only in this block. What leaves it is
            // the verdict and the count, so the content can be overwritten afterwards.
            auto read = pdfa_rules::decode_for_step(document, *stream);
            // When decoding fails or gives nothing, the stored bytes are judged instead. Data
            // still in its compressed form fails the header tests and is replaced.
            const bool usable = read.decoded && !read.bytes.empty();
            verdict = judge_profile(
                usable ? std::span<const std::uint8_t>(read.bytes) : std::span<const std::uint8_t>(stream->content),
                declared, state.level, implied);
        }
        if (verdict == Verdict::Keep) continue;
        if (verdict == Verdict::CorrectN) {
            stream->dict.set("N", Object(implied));
            ++count;
            continue;
        }
        // A count other than 1 or 4 takes the sRGB profile: a broken stream with /N 2 gets RGB
        // data and, below, /N 3.
        const Bytes& replacement = declared == 1 ? gray_profile : declared == 4 ? cmyk_profile : rgb_profile;
        // The new bytes are stored plain, so the entries naming a filter or an external file have
        // to go with the old data; a leftover /Filter would make a reader decode bytes that were
        // never encoded.
        stream->content = replacement;
        for (const std::string_view key : {"Filter", "DecodeParms", "F", "FFilter", "FDecodeParms"})
            stream->dict.remove(key);
        stream->dict.set("N", Object(declared == 1 || declared == 4 ? declared : std::int64_t{3}));
        // Has to follow the new content, as the old length belonged to the data just dropped.
        stream->dict.set("Length", Object(static_cast<std::int64_t>(replacement.size())));
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_colorspace

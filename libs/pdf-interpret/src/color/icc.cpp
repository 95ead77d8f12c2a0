#include "pdf_interpret/color/icc.hpp"
#include "log_targets.hpp"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "pdf_interpret/color.hpp"

namespace pdf_interpret::color {

namespace {

namespace num = folivane_support::num;
using Data = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// Limits, checked on the raw bytes before the engine sees them.

std::optional<std::uint32_t> be32(Data d, std::uint64_t at) {
    if (at > d.size() || d.size() - at < 4) return std::nullopt;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}
std::optional<std::uint16_t> be16(Data d, std::uint64_t at) {
    if (at > d.size() || d.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::optional<std::uint8_t> byte_at(Data d, std::uint64_t at) {
    if (at >= d.size()) return std::nullopt;
    return d[at];
}

constexpr std::uint32_t sig(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Grid points of `inputs` dimensions (one byte each at `grid_at`) times
// `outputs`; false when over the limit.
bool clut_within(Data d, std::uint64_t grid_at, unsigned inputs, unsigned outputs) {
    std::uint64_t size = outputs;
    for (unsigned i = 0; i < inputs; ++i) {
        auto g = byte_at(d, grid_at + i);
        if (!g) return true;  // truncated: the engine refuses it
        auto next = num::checked_mul<std::uint64_t>(size, *g);
        if (!next || *next > MAX_ICC_CLUT_SIZE) return false;
        size = *next;
    }
    return size <= MAX_ICC_CLUT_SIZE;
}

// A run of `count` curve elements ('curv' or 'para') from `at`, each
// starting on a four-byte boundary. False when a curve is over the limit.
bool curves_within(Data d, std::uint64_t at, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        auto type = be32(d, at);
        if (!type) return true;
        std::uint64_t size = 0;
        if (*type == sig("curv")) {
            auto entries = be32(d, at + 8);
            if (!entries) return true;
            if (*entries > MAX_ICC_CURVE_ENTRIES) return false;
            size = 12 + std::uint64_t{*entries} * 2;
        } else if (*type == sig("para")) {
            auto function = be16(d, at + 8);
            if (!function) return true;
            static constexpr unsigned PARAMS[] = {1, 3, 4, 5, 7};
            if (*function > 4) return true;
            size = 12 + 4 * PARAMS[*function];
        } else {
            return true;  // not a curve: the engine decides
        }
        at += (size + 3) / 4 * 4;
    }
    return true;
}

bool lut_ab_within(Data d, std::uint64_t tag, bool a_to_b) {
    auto in = byte_at(d, tag + 8);
    auto out = byte_at(d, tag + 9);
    if (!in || !out) return true;
    const unsigned i = *in;
    const unsigned o = *out;
    // Offsets of the B curves, the matrix, the M curves, the CLUT and the A curves.
    auto b = be32(d, tag + 12);
    auto m = be32(d, tag + 20);
    auto clut = be32(d, tag + 24);
    auto a = be32(d, tag + 28);
    if (!b || !m || !clut || !a) return true;
    const unsigned b_count = a_to_b ? o : i;
    const unsigned m_count = a_to_b ? o : i;
    const unsigned a_count = a_to_b ? i : o;
    if (*b && !curves_within(d, tag + *b, b_count)) return false;
    if (*m && !curves_within(d, tag + *m, m_count)) return false;
    if (*a && !curves_within(d, tag + *a, a_count)) return false;
    if (*clut && !clut_within(d, tag + *clut, i, o)) return false;
    return true;
}

bool segmented_curve_within(Data d, std::uint64_t at) {
    if (be32(d, at) != sig("curf")) return true;
    auto segments = be16(d, at + 8);
    if (!segments || *segments == 0) return true;
    std::uint64_t pos = at + 12 + 4 * std::uint64_t{*segments - 1u};
    for (unsigned s = 0; s < *segments; ++s) {
        auto type = be32(d, pos);
        if (!type) return true;
        if (*type == sig("samf")) {
            auto entries = be32(d, pos + 8);
            if (!entries) return true;
            if (*entries > MAX_ICC_CURVE_ENTRIES) return false;
            pos += 12 + 4 * std::uint64_t{*entries};
        } else if (*type == sig("parf")) {
            auto function = be16(d, pos + 8);
            if (!function || *function > 2) return true;
            pos += 12 + 4 * (*function == 0 ? 4u : 5u);
        } else {
            return true;
        }
    }
    return true;
}

bool multi_process_within(Data d, std::uint64_t tag) {
    auto count = be32(d, tag + 12);
    if (!count) return true;
    for (std::uint64_t e = 0; e < *count; ++e) {
        auto offset = be32(d, tag + 16 + 8 * e);
        if (!offset) return true;
        const std::uint64_t element = tag + *offset;
        auto type = be32(d, element);
        if (!type) continue;
        if (*type == sig("clut")) {
            auto in = be16(d, element + 8);
            auto out = be16(d, element + 10);
            if (!in || !out) continue;
            if (*in > 16) return true;  // the engine refuses it
            if (!clut_within(d, element + 12, *in, *out)) return false;
        } else if (*type == sig("cvst")) {
            auto in = be16(d, element + 8);
            if (!in) continue;
            for (std::uint64_t c = 0; c < *in; ++c) {
                auto curve = be32(d, element + 12 + 8 * c);
                if (!curve) break;
                if (!segmented_curve_within(d, element + *curve)) return false;
            }
        }
    }
    return true;
}

std::string signature_text(std::uint32_t s) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((s >> shift) & 0xFF);
        if (c != ' ' && c != '\0') out.push_back(c);
    }
    return out;
}

// Colour-space signatures stay plain numbers here: a profile may carry any
// value, and the engine's enumeration does not hold them all.
std::optional<std::uint8_t> channels_of(std::uint32_t space) {
    switch (space) {
        case cmsSigXYZData:
        case cmsSigLabData:
        case cmsSigLuvData:
        case cmsSigYCbCrData:
        case cmsSigYxyData:
        case cmsSigRgbData:
        case cmsSigHsvData:
        case cmsSigHlsData:
        case cmsSigCmyData:
        case cmsSig3colorData:
            return 3;
        case cmsSigGrayData:
            return 1;
        case cmsSigCmykData:
        case cmsSig4colorData:
            return 4;
        default:
            return std::nullopt;
    }
}

struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

ProfileHandle open_profile(Data data) {
    if (!within_icc_limits(data)) return nullptr;
    return ProfileHandle(cmsOpenProfileFromMem(data.data(), static_cast<cmsUInt32Number>(data.size())));
}

std::shared_ptr<void> shared_profile(ProfileHandle profile) {
    return std::shared_ptr<void>(profile.release(), ProfileCloser{});
}

// One sRGB output profile serves every transform of the process: building it
// evaluates its tone curve at a few thousand points, and it never changes.
// The engine reads a profile's tags while it links a transform, so links
// against it take turns; a finished transform keeps no reference to it.
std::mutex& srgb_link_mutex() {
    static std::mutex mutex;
    return mutex;
}
cmsHPROFILE shared_srgb() {
    static const ProfileHandle srgb(cmsCreate_sRGBProfile());
    return srgb.get();
}

// A transform from `source` to sRGB; null when the engine cannot build it
// (or could not make the sRGB profile).
cmsHTRANSFORM transform_to_srgb(cmsHPROFILE source, cmsUInt32Number in_format, cmsUInt32Number out_format,
                                cmsUInt32Number intent, cmsUInt32Number flags) {
    cmsHPROFILE srgb = shared_srgb();
    if (!srgb) return nullptr;
    const std::lock_guard lock(srgb_link_mutex());
    return cmsCreateTransform(source, in_format, srgb, out_format, intent, flags);
}

std::shared_ptr<void> owned_transform(cmsHTRANSFORM t) {
    return std::shared_ptr<void>(t, [](void* p) { cmsDeleteTransform(p); });
}

// The unoptimised pipeline: what a trial builds, and what the sparse table
// of a four-channel profile samples.
constexpr cmsUInt32Number EXACT_FLAGS = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;

// Whether the engine can build a transform with these layouts and intent.
// The trial skips the precomputed table, which is where the time goes; the
// real transform is the same pipeline with the table added. The trial
// transform itself is handed back when `keep` asks for it.
bool can_transform(cmsHPROFILE source, cmsUInt32Number in_format, cmsUInt32Number out_format, cmsUInt32Number intent,
                   std::shared_ptr<void>* keep = nullptr) {
    cmsHTRANSFORM t = transform_to_srgb(source, in_format, out_format, intent, EXACT_FLAGS);
    if (!t) return false;
    if (keep)
        *keep = owned_transform(t);
    else
        cmsDeleteTransform(t);
    return true;
}

// The input layout of an integer transform: the one named after the
// profile's colour space (which lets the engine optimise it into a table),
// or an untyped layout of the same size when the engine has no such layout
// or cannot use it. 0 when neither can be built.
cmsUInt32Number integer_layout(cmsHPROFILE source, std::uint8_t channels, cmsUInt32Number bytes, cmsUInt32Number intent,
                               std::shared_ptr<void>* keep) {
    const cmsUInt32Number out_format = bytes == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
    const cmsUInt32Number typed = cmsFormatterForColorspaceOfProfile(source, bytes, FALSE);
    if (typed != 0 && T_CHANNELS(typed) == channels && can_transform(source, typed, out_format, intent, keep))
        return typed;
    const cmsUInt32Number untyped = CHANNELS_SH(channels) | BYTES_SH(bytes);
    return can_transform(source, untyped, out_format, intent, keep) ? untyped : 0;
}

// The 8-bit layout that goes with a 16-bit integer layout: the same colour
// space and channels, one byte each. Both link the same pipeline, and the
// engine reads either size for any colour space and channel count, so a
// trial of one answers for the other.
cmsUInt32Number u8_layout_of(cmsUInt32Number u16_layout) { return (u16_layout & ~BYTES_SH(7)) | BYTES_SH(1); }

// Whether the 16-bit values of a profile go through the sparse table, which
// samples the unoptimised transform.
bool sparse_candidate(std::uint8_t channels, bool float_values, cmsUInt32Number format_values) {
    return channels == 4 && !float_values && T_COLORSPACE(format_values) == PT_CMYK;
}

// `data_space` is the profile's data colour space, from its header.
std::optional<ICCProfile> new_from_src_profile(ProfileHandle profile, std::uint32_t data_space, bool is_srgb,
                                               bool is_lab, std::uint8_t channels) {
    if (channels != 1 && channels != 3 && channels != 4) {
        folivane_support::log::warn(TARGET, "unsupported number of components {} for ICC profile", channels);
        return std::nullopt;
    }
    if (!shared_srgb()) return std::nullopt;
    const bool lab_data = data_space == cmsSigLabData;
    for (cmsUInt32Number intent : {INTENT_RELATIVE_COLORIMETRIC, INTENT_PERCEPTUAL, INTENT_SATURATION}) {
        cmsUInt32Number u8 = 0;
        cmsUInt32Number values = 0;
        std::shared_ptr<void> exact;
        if (lab_data) {
            u8 = integer_layout(profile.get(), channels, 1, intent, nullptr);
            // Untyped floats: the engine takes Lab in 0..1 as it is.
            const cmsUInt32Number floats = FLOAT_SH(1) | CHANNELS_SH(channels) | BYTES_SH(4);
            if (can_transform(profile.get(), floats, TYPE_RGB_FLT, intent)) values = floats;
        } else {
            // The trial of the 16-bit layout is the exact transform a
            // four-channel profile samples later: it is kept for that.
            values = integer_layout(profile.get(), channels, 2, intent, &exact);
            if (values != 0) u8 = u8_layout_of(values);
        }
        if (u8 != 0 && values != 0) {
            auto repr = std::make_shared<ICCColorRepr>();
            repr->channels = channels;
            repr->is_srgb = is_srgb;
            repr->is_lab = is_lab;
            repr->float_values = lab_data;
            repr->intent = intent;
            repr->format_u8 = u8;
            repr->format_values = values;
            repr->source = shared_profile(std::move(profile));
            if (sparse_candidate(channels, lab_data, values)) repr->exact_values = std::move(exact);
            return ICCProfile(std::move(repr));
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The built-in CMYK profile.

class ByteWriter {
public:
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void tag(const char (&s)[5]) { u32(sig(s)); }
    void s15f16(double v) { u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)))); }
    void text(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    void align4() {
        while (out.size() % 4) u8(0);
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<std::uint8_t> out;
};

constexpr double D50[3] = {0.9642, 1.0, 0.8249};

struct LabValue {
    double l, a, b;
};

double lab_f_inverse(double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta ? t * t * t : 3 * delta * delta * (t - 4.0 / 29.0);
}
double lab_f(double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}
std::array<double, 3> lab_to_xyz(LabValue v) {
    const double fy = (v.l + 16) / 116;
    return {D50[0] * lab_f_inverse(fy + v.a / 500), D50[1] * lab_f_inverse(fy), D50[2] * lab_f_inverse(fy - v.b / 200)};
}
LabValue xyz_to_lab(const std::array<double, 3>& xyz) {
    const double fx = lab_f(xyz[0] / D50[0]);
    const double fy = lab_f(xyz[1] / D50[1]);
    const double fz = lab_f(xyz[2] / D50[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The inks measured alone at full coverage on white paper.
constexpr LabValue INKS[4] = {
    {62.35, -44.17, -50.17},  // cyan
    {52.04, 80.62, -7.05},    // magenta
    {94.97, -6.45, 95.52},    // yellow
    {12.31, 1.99, 0.11},      // black
};

// The sRGB tone curve and its inverse, on relative reflectances in 0..1.
double cmyk_tone_encode(double r) { return r <= 0.0031308 ? 12.92 * r : 1.055 * std::pow(r, 1 / 2.4) - 0.055; }
double cmyk_tone_decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// The colour of a CMYK mixture, per tristimulus channel. Each ink scales the
// channel by 1 − t + t·e, t being its coverage and e its full-coverage
// reflectance taken through the display tone curve, and the factors of the
// inks multiply; the product is decoded back to a reflectance. Tints thus
// step evenly in display values, as other readers show DeviceCMYK without an
// output intent (a 50 % black is a middle grey, not the light grey that a
// halftone model of printed dots gives). A term that is zero unless all four
// inks are present takes the full overprint down to no light at all; every
// channel still decreases as any ink increases.
// What `mixture` needs of the inks alone, the same for every grid point:
// each ink's full-coverage reflectance through the tone curve, per channel,
// and the decoded product of all four. Worked out once, the table's 1,296
// points cost a third of the time (the same operations on the same values).
struct InkTerms {
    double ink[4][3];
    double full_decoded[3];
};

InkTerms ink_terms() {
    InkTerms t{};
    std::array<double, 3> reflect[4];
    for (int i = 0; i < 4; ++i) {
        const auto xyz = lab_to_xyz(INKS[i]);
        for (int c = 0; c < 3; ++c) reflect[i][c] = xyz[c] / D50[c];
    }
    for (int c = 0; c < 3; ++c) {
        double full = 1;
        for (int i = 0; i < 4; ++i) {
            t.ink[i][c] = cmyk_tone_encode(std::clamp(reflect[i][c], 0.0, 1.0));
            full *= t.ink[i][c];
        }
        t.full_decoded[c] = cmyk_tone_decode(full);
    }
    return t;
}

LabValue mixture(const InkTerms& terms, const double (&coverage)[4]) {
    std::array<double, 3> xyz{};
    const double all = coverage[0] * coverage[1] * coverage[2] * coverage[3];
    for (int c = 0; c < 3; ++c) {
        double encoded = 1;
        for (int i = 0; i < 4; ++i) encoded *= 1 - coverage[i] + coverage[i] * terms.ink[i][c];
        xyz[c] = D50[c] * std::max(0.0, cmyk_tone_decode(encoded) - all * terms.full_decoded[c]);
    }
    return xyz_to_lab(xyz);
}

std::vector<std::uint8_t> make_cmyk_profile() {
    constexpr int GRID = 6;
    constexpr int IN_ENTRIES = 48;
    ByteWriter w;
    // Header.
    w.u32(0);  // size, patched below
    w.u32(0);  // preferred engine
    w.u32(0x02100000);
    w.tag("scnr");
    w.tag("CMYK");
    w.tag("Lab ");
    w.u16(2024), w.u16(1), w.u16(1), w.u16(0), w.u16(0), w.u16(0);
    w.tag("acsp");
    w.u32(0);    // platform
    w.u32(0);    // flags
    w.u32(0);    // manufacturer
    w.u32(0);    // model
    w.zeros(8);  // attributes
    w.u32(0);    // rendering intent: perceptual
    for (double v : D50) w.s15f16(v);
    w.u32(0);          // creator
    w.zeros(16 + 28);  // profile id, reserved

    const std::uint32_t names[] = {sig("desc"), sig("cprt"), sig("wtpt"), sig("A2B0")};
    w.u32(4);
    std::size_t entries[4];
    for (int i = 0; i < 4; ++i) {
        w.u32(names[i]);
        entries[i] = w.out.size();
        w.u32(0);
        w.u32(0);
    }
    auto begin_tag = [&](int i) {
        w.align4();
        w.put32(entries[i], static_cast<std::uint32_t>(w.out.size()));
        return w.out.size();
    };
    auto end_tag = [&](int i, std::size_t start) {
        w.put32(entries[i] + 4, static_cast<std::uint32_t>(w.out.size() - start));
    };

    // desc: textDescriptionType with an ASCII description only.
    std::size_t start = begin_tag(0);
    w.tag("desc");
    w.u32(0);
    w.u32(5);
    w.text(std::string_view("uCMY\0", 5));
    w.u32(0);  // Unicode language
    w.u32(0);  // Unicode count
    w.u16(0);  // ScriptCode code
    w.u8(0);   // ScriptCode count
    w.zeros(67);
    end_tag(0, start);

    start = begin_tag(1);
    w.tag("text");
    w.u32(0);
    w.text(std::string_view("No copyright, use freely\0", 25));
    end_tag(1, start);

    start = begin_tag(2);
    w.tag("XYZ ");
    w.u32(0);
    for (double v : D50) w.s15f16(v);
    end_tag(2, start);

    // A2B0: lut16Type, CMYK to Lab in the version 2 encoding.
    start = begin_tag(3);
    w.tag("mft2");
    w.u32(0);
    w.u8(4);
    w.u8(3);
    w.u8(GRID);
    w.u8(0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w.s15f16(r == c ? 1.0 : 0.0);
    w.u16(IN_ENTRIES);
    w.u16(2);
    for (int ink = 0; ink < 4; ++ink)
        for (int e = 0; e < IN_ENTRIES; ++e)
            w.u16(static_cast<std::uint16_t>(std::lround(e * 65535.0 / (IN_ENTRIES - 1))));
    // The first input varies slowest.
    const InkTerms terms = ink_terms();
    for (int c = 0; c < GRID; ++c)
        for (int m = 0; m < GRID; ++m)
            for (int y = 0; y < GRID; ++y)
                for (int k = 0; k < GRID; ++k) {
                    const double coverage[4] = {c / (GRID - 1.0), m / (GRID - 1.0), y / (GRID - 1.0), k / (GRID - 1.0)};
                    const LabValue lab = mixture(terms, coverage);
                    auto enc = [](double v) {
                        return static_cast<std::uint16_t>(std::clamp<long>(std::lround(v), 0, 65535));
                    };
                    w.u16(enc(lab.l * 652.80));
                    w.u16(enc((lab.a + 128) * 256));
                    w.u16(enc((lab.b + 128) * 256));
                }
    for (int c = 0; c < 3; ++c) {
        w.u16(0);
        w.u16(65535);
    }
    end_tag(3, start);

    w.align4();
    w.put32(0, static_cast<std::uint32_t>(w.out.size()));
    return w.out;
}

std::vector<std::uint8_t> make_lab_profile() {
    const ProfileHandle lab(cmsCreateLab4Profile(nullptr));
    if (!lab) return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(lab.get(), nullptr, &size)) return {};
    std::vector<std::uint8_t> out(size);
    if (!cmsSaveProfileToMem(lab.get(), out.data(), &size)) return {};
    out.resize(size);
    return out;
}

}  // namespace

void* ICCColorRepr::built(Lazy& slot, std::uint32_t in_format, std::uint32_t out_format) const {
    std::call_once(slot.once, [&] {
        const std::lock_guard lock(build_mutex_);
        // No single-colour cache: the transforms are shared between threads.
        cmsHTRANSFORM t = transform_to_srgb(source.get(), in_format, out_format, intent, cmsFLAGS_NOCACHE);
        if (t) slot.transform = owned_transform(t);
    });
    return slot.transform.get();
}

void* ICCColorRepr::transform_u8() const { return built(u8_, format_u8, TYPE_RGB_8); }

void* ICCColorRepr::transform_u16() const {
    if (float_values) return nullptr;
    void* t = built(u16_, format_values, TYPE_RGB_16);
    u16_built_.store(true, std::memory_order_release);
    return t;
}

// The engine turns a 16-bit transform from a four-channel space into one
// table: the exact pipeline sampled at 17 points per channel, the white node
// set to white when it came out close to it, and four-dimensional
// interpolation in between. This keeps the same table, but fills in only
// the nodes around the colours converted so far (from the same pipeline,
// unoptimised) and interpolates with the engine's own routine.
struct ICCColorRepr::Sparse {
    static constexpr std::uint32_t GRID = 17;
    static constexpr std::uint32_t NODES = GRID * GRID * GRID * GRID;
    // Beyond this many nodes the whole table is built instead.
    static constexpr std::uint32_t MAX_NODES = NODES / 8;

    std::mutex mutex;
    std::shared_ptr<void> exact;
    std::shared_ptr<cmsStage> table;
    std::vector<bool> known = std::vector<bool>(NODES, false);
    std::uint32_t filled = 0;
    bool white_fixed = false;

    static std::uint16_t node_value(std::uint32_t n) {
        const double x = static_cast<double>(n) * 65535.0 / (GRID - 1) + 0.5;
        return x >= 65535.0 ? 0xFFFF : static_cast<std::uint16_t>(std::floor(x));
    }

    std::uint16_t* entries() const { return static_cast<_cmsStageCLutData*>(cmsStageData(table.get()))->Tab.T; }

    void fill(std::uint32_t index) {
        if (known[index]) return;
        std::uint16_t in[4];
        std::uint32_t rest = index;
        for (int c = 3; c >= 0; --c) {
            in[c] = node_value(rest % GRID);
            rest /= GRID;
        }
        std::uint16_t* out = entries() + static_cast<std::size_t>(index) * 3;
        cmsDoTransform(exact.get(), in, out, 1);
        if (index == 0) {
            // White on white: the engine moves a white node that came out
            // close to white onto it, and leaves one far off alone.
            bool far = false;
            for (int c = 0; c < 3; ++c) far = far || std::abs(int{out[c]} - 0xFFFF) > 0xF000;
            if (!far) out[0] = out[1] = out[2] = 0xFFFF;
        }
        known[index] = true;
        ++filled;
    }

    // False when too many nodes would be needed.
    bool convert(const std::uint16_t* in, std::uint16_t* out) {
        std::uint32_t low[4];
        std::uint32_t high[4];
        for (int c = 0; c < 4; ++c) {
            // The cell of the value, widened by one node each way so that the
            // engine's fixed-point rounding finds its nodes filled.
            const std::uint32_t cell = std::uint32_t{in[c]} * (GRID - 1) / 65535;
            low[c] = cell == 0 ? 0 : cell - 1;
            high[c] = std::min(cell + 1, GRID - 1);
        }
        std::uint32_t wanted = 1;
        for (int c = 0; c < 4; ++c) wanted *= high[c] - low[c] + 1;
        if (filled + wanted > MAX_NODES) return false;
        for (std::uint32_t a = low[0]; a <= high[0]; ++a)
            for (std::uint32_t b = low[1]; b <= high[1]; ++b)
                for (std::uint32_t c = low[2]; c <= high[2]; ++c)
                    for (std::uint32_t d = low[3]; d <= high[3]; ++d) fill(((a * GRID + b) * GRID + c) * GRID + d);
        const auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(table.get()));
        data->Params->Interpolation.Lerp16(in, out, data->Params);
        return true;
    }
};

bool ICCColorRepr::convert_values_u16(const std::uint16_t* in, std::uint16_t* out, std::size_t colors) const {
    if (!u16_built_.load(std::memory_order_acquire) && sparse_candidate(channels, float_values, format_values)) {
        std::call_once(sparse_once_, [&] {
            const std::lock_guard lock(build_mutex_);
            auto sparse = std::make_shared<Sparse>();
            if (exact_values) {
                sparse->exact = exact_values;
            } else {
                cmsHTRANSFORM t = transform_to_srgb(source.get(), format_values, TYPE_RGB_16, intent, EXACT_FLAGS);
                if (!t) return;
                sparse->exact = owned_transform(t);
            }
            cmsStage* stage = cmsStageAllocCLut16bit(nullptr, Sparse::GRID, 4, 3, nullptr);
            if (!stage) return;
            sparse->table = std::shared_ptr<cmsStage>(stage, [](cmsStage* p) { cmsStageFree(p); });
            sparse_ = std::move(sparse);
        });
        if (sparse_) {
            const std::lock_guard lock(sparse_->mutex);
            std::size_t done = 0;
            while (done < colors && sparse_->convert(in + 4 * done, out + 3 * done)) ++done;
            if (done == colors) return true;
        }
    }
    void* transform = transform_u16();
    if (!transform) return false;
    cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(colors));
    return true;
}

void* ICCColorRepr::transform_f32() const {
    if (!float_values) return nullptr;
    return built(f32_, format_values, TYPE_RGB_FLT);
}

bool within_icc_limits(std::span<const std::uint8_t> d) {
    if (d.size() > MAX_ICC_PROFILE_BYTES) return false;
    auto count = be32(d, 128);
    if (!count) return true;  // no tag table: the engine refuses it
    for (std::uint64_t t = 0; t < *count; ++t) {
        const std::uint64_t entry = 132 + 12 * t;
        auto offset = be32(d, entry + 4);
        if (!offset) break;
        const std::uint64_t tag = *offset;
        auto type = be32(d, tag);
        if (!type) continue;
        switch (*type) {
            case sig("curv"):
                if (!curves_within(d, tag, 1)) return false;
                break;
            case sig("mft1"):
            case sig("mft2"): {
                auto in = byte_at(d, tag + 8);
                auto out = byte_at(d, tag + 9);
                auto grid = byte_at(d, tag + 10);
                if (!in || !out || !grid) break;
                if (*type == sig("mft2")) {
                    // Tabulated input and output curves; the 8-bit form has 256 entries each.
                    auto in_entries = be16(d, tag + 48);
                    auto out_entries = be16(d, tag + 50);
                    if ((in_entries && *in_entries > MAX_ICC_CURVE_ENTRIES) ||
                        (out_entries && *out_entries > MAX_ICC_CURVE_ENTRIES))
                        return false;
                }
                std::uint64_t size = *out;
                for (unsigned i = 0; i < *in; ++i) {
                    auto next = num::checked_mul<std::uint64_t>(size, *grid);
                    if (!next || *next > MAX_ICC_CLUT_SIZE) return false;
                    size = *next;
                }
                break;
            }
            case sig("mAB "):
                if (!lut_ab_within(d, tag, true)) return false;
                break;
            case sig("mBA "):
                if (!lut_ab_within(d, tag, false)) return false;
                break;
            case sig("mpet"):
                if (!multi_process_within(d, tag)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<ICCProfile> ICCProfile::create(std::span<const std::uint8_t> data, std::uint32_t declared_components) {
    ProfileHandle profile = open_profile(data);
    if (!profile) return std::nullopt;
    // The engine accepted the header, so its 128 bytes are there.
    const std::uint32_t space = be32(data, 16).value_or(0);
    const auto channels = channels_of(space);
    if (!channels) {
        folivane_support::log::warn(TARGET, "unsupported ICC profile color space {}", signature_text(space));
        return std::nullopt;
    }
    if (declared_components != *channels) {
        folivane_support::log::warn(TARGET,
                                    "ICCBased /N={} does not match embedded ICC profile component count {}; the "
                                    "profile is not used",
                                    declared_components, *channels);
    }
    const bool is_srgb = data.size() >= 56 && std::memcmp(data.data() + 52, "sRGB", 4) == 0;
    return new_from_src_profile(std::move(profile), space, is_srgb, space == cmsSigLabData, *channels);
}

std::optional<ICCProfile> ICCProfile::lab(double white_x, double white_y, double white_z) {
    ProfileHandle profile = open_profile(builtin_lab_profile());
    if (!profile) return std::nullopt;
    const cmsCIEXYZ white{white_x, white_y, white_z};
    if (!cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, &white)) return std::nullopt;
    return new_from_src_profile(std::move(profile), cmsSigLabData, false, false, 3);
}

bool ICCProfile::convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const {
    const std::size_t ch = repr_->channels;
    if (repr_->is_srgb && input.size() == output.size()) {
        std::copy(input.begin(), input.end(), output.begin());
        return true;
    }
    const std::size_t colors = input.size() / ch;
    if (colors * ch != input.size() || colors * 3 != output.size()) return false;
    if (colors == 0) return true;
    void* transform = repr_->transform_u8();
    if (!transform) return false;
    cmsDoTransform(transform, input.data(), output.data(), static_cast<cmsUInt32Number>(colors));
    return true;
}

bool ICCProfile::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const {
    const std::size_t ch = repr_->channels;
    const std::size_t colors = output.size() / 3;
    if (colors * ch != input.size()) return false;
    if (colors == 0) return true;

    // Lab values are taken to 0..1 first: L / 100, (a + 128) / 255, (b + 128) / 255.
    const bool scale_lab = repr_->is_lab && !normalized;
    auto unit = [&](std::size_t i) {
        const float v = input[i];
        if (!scale_lab) return v;
        return i % 3 == 0 ? v * 0.01f : (v + 128.0f) / 255.0f;
    };
    if (repr_->float_values) {
        void* transform = repr_->transform_f32();
        if (!transform) return false;
        absl::InlinedVector<float, 12> in(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) in[i] = unit(i);
        absl::InlinedVector<float, 12> rgb(colors * 3);
        cmsDoTransform(transform, in.data(), rgb.data(), static_cast<cmsUInt32Number>(colors));
        for (std::size_t i = 0; i < colors * 3; ++i) output[i] = to_byte(rgb[i]);
        return true;
    }
    absl::InlinedVector<std::uint16_t, 12> in(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        in[i] = num::saturating_cast<std::uint16_t>(unit(i) * 65535.0f + 0.5f);
    absl::InlinedVector<std::uint16_t, 12> rgb(colors * 3);
    if (!repr_->convert_values_u16(in.data(), rgb.data(), colors)) return false;
    for (std::size_t i = 0; i < colors * 3; ++i) output[i] = to_byte(static_cast<float>(rgb[i]) / 65535.0f);
    return true;
}

std::span<const std::uint8_t> builtin_cmyk_profile() {
    static const std::vector<std::uint8_t> bytes = make_cmyk_profile();
    return bytes;
}

std::span<const std::uint8_t> builtin_lab_profile() {
    static const std::vector<std::uint8_t> bytes = make_lab_profile();
    return bytes;
}

const std::optional<ICCProfile>& default_cmyk_profile() {
    // Built by the first thread that asks; the others wait for it.
    static const std::optional<ICCProfile> profile = ICCProfile::create(builtin_cmyk_profile(), 4);
    return profile;
}

}  // namespace pdf_interpret::color

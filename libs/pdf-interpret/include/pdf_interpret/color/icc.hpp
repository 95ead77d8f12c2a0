// ICC profiles loaded into ready-made transforms to sRGB, and the two built-in
// profiles: the CMYK profile that DeviceCMYK goes through and the Lab profile
// behind Lab spaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace pdf_interpret::color {

// Profiles that pass any of these are refused before the colour engine
// parses them.
inline constexpr std::size_t MAX_ICC_PROFILE_BYTES = 10'485'760;
inline constexpr std::uint64_t MAX_ICC_CLUT_SIZE = 10'000'000;
inline constexpr std::uint64_t MAX_ICC_CURVE_ENTRIES = 40'000;

// Whether the profile stays within the limits above: its size, every colour
// lookup table (grid points times output channels) and every tabulated curve
// that a transform could read. Malformed tables that the engine would reject
// anyway are left to it.
bool within_icc_limits(std::span<const std::uint8_t> profile);

// The transforms of a source profile to sRGB. The transforms keep no
// per-call state, so one profile converts on several threads at once.
//
// Each transform is built the first time it is asked for: building one
// precomputes a table over the whole input range (tens of milliseconds for a
// four-channel profile), and a run that only reads text never converts
// pixels and often no colour at all. The profile proved at load time that
// every transform it may need can be built, with the intent and layouts
// recorded here.
struct ICCColorRepr {
    ICCColorRepr() = default;
    ICCColorRepr(const ICCColorRepr&) = delete;
    ICCColorRepr& operator=(const ICCColorRepr&) = delete;

    // Bytes in (one per channel), three bytes out per colour.
    void* transform_u8() const;
    // Colour values in 0..1 go through one of these two. The 16-bit one (one
    // value per channel, 0..65535 for 0..1; three out per colour) serves
    // device-like data spaces: sixteen bits are far finer than the 8-bit
    // result, and the engine precomputes integer transforms into a table,
    // which it does not do for floats. Lab data keeps the float transform
    // (floats in 0..1 in, three floats out), whose white and black are exact.
    // Null when the build fails after all (out of memory).
    void* transform_u16() const;
    void* transform_f32() const;

    // 1, 3 or 4.
    std::uint8_t channels = 0;
    // The profile's device model field is "sRGB".
    bool is_srgb = false;
    // The profile's data colour space is Lab.
    bool is_lab = false;
    // Values go through the float transform (Lab data), else the 16-bit one.
    bool float_values = false;

    // What the builds need: the opened source profile (an engine handle,
    // closed with the last copy), the intent and the input layouts. The sRGB
    // side is one profile shared by the whole process.
    std::shared_ptr<void> source;
    std::uint32_t intent = 0;
    std::uint32_t format_u8 = 0;
    std::uint32_t format_values = 0;
    // The unoptimised 16-bit transform when the load already built it (its
    // trial) and the sparse table below will sample it; else null.
    std::shared_ptr<void> exact_values;

    // Component values (16-bit, `channels` per colour) to 16-bit RGB. A
    // four-channel profile whose 16-bit transform is not built yet converts
    // the first few colours through the grid nodes around each of them, with
    // the result the built transform gives: text runs convert a handful of
    // colours, and the full table costs some 40 ms. False when the build of
    // what the conversion needs fails.
    bool convert_values_u16(const std::uint16_t* in, std::uint16_t* out, std::size_t colors) const;

    struct Sparse;

private:
    struct Lazy {
        std::once_flag once;
        std::shared_ptr<void> transform;
    };
    void* built(Lazy& slot, std::uint32_t in_format, std::uint32_t out_format) const;
    mutable Lazy u8_;
    mutable Lazy u16_;
    mutable Lazy f32_;
    mutable std::atomic<bool> u16_built_{false};
    mutable std::once_flag sparse_once_;
    mutable std::shared_ptr<Sparse> sparse_;
    // The engine's profile handles are read by one build at a time.
    mutable std::mutex build_mutex_;
};

class ICCProfile {
public:
    // Parses the profile; none when it is over the limits, cannot be parsed,
    // has a data colour space other than one, three or four channels, or no
    // transform to sRGB can be built. `declared_components` is the N of the
    // ICCBased stream; the profile's own count wins over it.
    static std::optional<ICCProfile> create(std::span<const std::uint8_t> data, std::uint32_t declared_components);
    // The built-in Lab profile with the white point of a Lab space.
    static std::optional<ICCProfile> lab(double white_x, double white_y, double white_z);

    std::uint8_t channels() const { return repr_->channels; }
    bool is_srgb() const { return repr_->is_srgb; }
    bool is_lab() const { return repr_->is_lab; }
    const ICCColorRepr& repr() const { return *repr_; }

    // 8-bit samples, `channels` per colour, to packed RGB. The buffers must
    // hold the same number of colours.
    bool convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const;
    // Component values to packed RGB, as many colours as the output holds.
    // Lab values (L 0..100, a and b −128..127) are brought into 0..1 first,
    // unless `normalized` says they are in 0..1 already.
    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const;

    explicit ICCProfile(std::shared_ptr<const ICCColorRepr> repr) : repr_(std::move(repr)) {}

private:
    std::shared_ptr<const ICCColorRepr> repr_;
};

// The built-in CMYK characterisation: an ICC version 2.1 input profile from
// CMYK to Lab with one 16-bit lookup table of 6 points per ink.
std::span<const std::uint8_t> builtin_cmyk_profile();
// The built-in Lab identity profile (Lab to Lab, D50).
std::span<const std::uint8_t> builtin_lab_profile();

// The built-in CMYK profile loaded once per process; none when it cannot be.
const std::optional<ICCProfile>& default_cmyk_profile();

}  // namespace pdf_interpret::color

/*
 * Turns PDF colour-space objects into ColorSpaceType values and converts colour components in
 * those spaces to RGB bytes. Parsing recurses through Parser, which carries the cache, the warning
 * sink and the nesting depth, and an unusable part yields none. A ColorSpace is a shared handle to
 * one immutable parsed value, and its methods visit that value to pick the behaviour of the
 * concrete space. Spaces built on another one (Indexed, Separation, DeviceN, Pattern) map their
 * input and pass the result to that space's own conversion, so a single call may run down a chain.
 */
#include "pdf_interpret/color.hpp"
#include "log_targets.hpp"

#include <algorithm>
#include <cmath>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>

#include "pdf_interpret/util.hpp"

namespace pdf_interpret::color {

namespace {

namespace num = folivane_support::num;
using function::Function;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;
using pdf_syntax::object::String;

// An entry that does not read as N floats gives the fallback as a whole; single numbers are not
// mixed.
template <std::size_t N>
std::array<float, N> read_floats(const Dict& dict, std::string_view key, std::array<float, N> fallback) {
    return dict.get<std::array<float, N>>(key).value_or(fallback);
}

// One parse of a colour-space object, with the nesting depth it is at.
struct Parser {
    // Both references are borrowed from the caller, so a Parser must not outlive the call that
    // made it.
    const cache::Cache& cache;
    const interpret::WarningSink& sink;
    std::size_t depth;

    std::optional<ColorSpaceType> parse(const Object& object) const;
    // Parses a space contained in another one, one level deeper, and wraps it in a handle.
    std::optional<ColorSpace> nested(const Object& object) const {
        auto inner = Parser{cache, sink, depth + 1}.parse(object);
        if (!inner) return std::nullopt;
        return ColorSpace(std::move(*inner));
    }
    std::optional<ColorSpaceType> parse_array(const Array& array) const;
    std::optional<ColorSpaceType> icc_based(const Stream& stream) const;
    std::optional<ColorSpaceType> icc_based_uncached(const Stream& stream) const;
    std::optional<Indexed> indexed(pdf_syntax::object::array::FlexArrayIter& it) const;
    std::optional<Separation> separation(pdf_syntax::object::array::FlexArrayIter& it) const;
    std::optional<DeviceN> device_n(pdf_syntax::object::array::FlexArrayIter& it) const;
};

std::optional<ColorSpaceType> Parser::parse(const Object& object) const {
    // Objects can refer back to themselves, for instance an Indexed space whose base is the same
    // array. The depth limit is what ends such a recursion.
    if (depth >= MAX_COLOR_SPACE_DEPTH) {
        folivane_support::log::warn(TARGET, "color spaces nested deeper than {}; refusing color space",
                                    MAX_COLOR_SPACE_DEPTH);
        return std::nullopt;
    }
    if (const Name* name = object.as_name()) return ColorSpaceType::new_from_name(name->view());
    if (const Array* array = object.as_array()) return parse_array(*array);
    return std::nullopt;
}

// The iterator moves past the family name here, and the helpers that take it go on from the next
// element. They must therefore read their operands in the order the array has them.
std::optional<ColorSpaceType> Parser::parse_array(const Array& array) const {
    auto it = array.flex_iter();
    auto first = it.next<Name>();
    if (!first) return std::nullopt;
    const std::string_view name = first->view();

    if (name == "G" || name == "DeviceGray") return DeviceGray{};
    if (name == "RGB" || name == "DeviceRGB") return DeviceRGB{};
    if (name == "CMYK" || name == "DeviceCMYK" || name == "CalCMYK") return DeviceCMYK{};
    if (name == "CalGray") {
        auto dict = it.next<Dict>();
        if (!dict) return std::nullopt;
        return CalGray::create(*dict);
    }
    if (name == "CalRGB") {
        auto dict = it.next<Dict>();
        if (!dict) return std::nullopt;
        return CalRgb::create(*dict);
    }
    if (name == "Lab") {
        auto dict = it.next<Dict>();
        if (!dict) return std::nullopt;
        auto lab = Lab::create(*dict);
        if (!lab) return std::nullopt;
        return std::move(*lab);
    }
    if (name == "ICCBased") {
        auto stream = it.next<Stream>();
        if (!stream) return std::nullopt;
        return icc_based(*stream);
    }
    if (name == "I" || name == "Indexed") {
        auto indexed_space = indexed(it);
        if (!indexed_space) return std::nullopt;
        return std::move(*indexed_space);
    }
    if (name == "Separation") {
        auto s = separation(it);
        if (!s) return std::nullopt;
        return std::move(*s);
    }
    if (name == "DeviceN") {
        auto d = device_n(it);
        if (!d) return std::nullopt;
        return std::move(*d);
    }
    if (name == "Pattern") {
        std::optional<ColorSpace> underlying;
        // A Pattern space without a usable second element falls back to RGB and does not fail; the
        // underlying space matters only to patterns that take their colour from the operands.
        if (auto second = it.next<Object>()) underlying = nested(*second);
        return Pattern{underlying ? std::move(*underlying) : ColorSpace::device_rgb()};
    }
    folivane_support::log::warn(TARGET, "unsupported color space: {}", first->as_str());
    return std::nullopt;
}

std::optional<ColorSpaceType> Parser::icc_based(const Stream& stream) const {
    // Keyed on the profile's bytes as well as its dictionary: two profiles
    // whose dictionaries read alike (same N, same Length) are different
    // spaces all the same.
    const cache::Key key =
        util::hash128(std::string_view("icc-based"), stream.dict().cache_key(), stream.data().bytes());
    return cache.get_or_insert_with<ColorSpaceType>(key, [&] { return icc_based_uncached(stream); });
}

// Tries three sources in turn: the embedded profile, the Alternate space, then the device space
// with N components. Without N the profile is not tried and only an Alternate can give a result.
std::optional<ColorSpaceType> Parser::icc_based_uncached(const Stream& stream) const {
    const Dict& dict = stream.dict();
    const auto n = dict.get<std::uint32_t>("N");
    // /N decides how many components the content and the images give; a
    // profile of another count (an RGB profile under /N 1) is not used, nor
    // an alternate that disagrees, as other readers do.
    if (n) {
        if (auto data = util::decode_or_warn(stream, sink)) {
            // A profile under N 1 that turns out to have three channels is passed over; with no
            // fitting Alternate the space becomes DeviceGray.
            if (auto profile = ICCProfile::create(*data, *n); profile && profile->channels() == *n) {
                // Plain DeviceRGB stands in for an sRGB profile, so 8-bit samples are copied
                // through without a colour transform.
                if (profile->is_srgb()) return DeviceRGB{};
                return ICCBased{std::move(*profile)};
            }
        }
    }
    if (auto alternate = dict.get<Object>("Alternate")) {
        // Parsed one level deeper, so a chain of ICCBased alternates also meets the depth limit.
        if (auto space = Parser{cache, sink, depth + 1}.parse(*alternate)) {
            if (!n || ColorSpace(*space).num_components() == *n) return space;
        }
    }
    if (!n) return std::nullopt;
    switch (*n) {
        case 1:
            return DeviceGray{};
        case 3:
            return DeviceRGB{};
        case 4:
            return DeviceCMYK{};
        // A count such as 2 has no device space to fall back on.
        default:
            return std::nullopt;
    }
}

std::optional<Indexed> Parser::indexed(pdf_syntax::object::array::FlexArrayIter& it) const {
    auto base_object = it.next<Object>();
    if (!base_object) return std::nullopt;
    auto base = nested(*base_object);
    if (!base) return std::nullopt;
    auto hival_value = it.next<std::uint32_t>();
    if (!hival_value) return std::nullopt;
    // Clamped to 255 so that the highest index fits its byte and the table has at most 256
    // entries.
    const std::uint8_t hival = static_cast<std::uint8_t>(std::min<std::uint32_t>(*hival_value, 255));

    // The lookup is a stream or a string, given directly or by reference.
    auto lookup_object = it.next<Object>();
    if (!lookup_object) return std::nullopt;
    std::vector<std::uint8_t> lookup;
    if (const Stream* stream = lookup_object->as_stream()) {
        auto data = util::decode_or_warn(*stream, sink);
        if (!data) return std::nullopt;
        lookup = std::move(*data);
    } else if (const String* string = lookup_object->as_string()) {
        lookup.assign(string->as_bytes().begin(), string->as_bytes().end());
    } else {
        return std::nullopt;
    }

    // Read before the base is moved into the result below.
    const std::size_t n = base->num_components();
    // One entry for each index from 0 to hival: hival 3 over an RGB base needs 4 * 3 = 12 bytes. A
    // shorter table is refused, and bytes past the needed ones are ignored.
    const std::size_t needed = (std::size_t{hival} + 1) * n;
    if (lookup.size() < needed) return std::nullopt;
    Indexed out{{}, std::move(*base), hival};
    out.table.reserve(needed);
    // Entries are kept as fractions, so byte 51 becomes 0.2. Indexed::convert_f32 hands them to
    // the base as normalised values for that reason.
    for (std::size_t i = 0; i < needed; ++i) out.table.push_back(static_cast<float>(lookup[i]) / 255.0f);
    return out;
}

// Reads the colorant, the alternate space and the tint transform, in that order. Of the colorant's
// name only whether it is "None" is kept, which to_rgba turns into full transparency.
std::optional<Separation> Parser::separation(pdf_syntax::object::array::FlexArrayIter& it) const {
    auto colorant = it.next<Name>();
    if (!colorant) return std::nullopt;
    auto alternate_object = it.next<Object>();
    if (!alternate_object) return std::nullopt;
    auto alternate = nested(*alternate_object);
    if (!alternate) return std::nullopt;
    auto tint_object = it.next<Object>();
    if (!tint_object) return std::nullopt;
    auto tint = Function::create(*tint_object);
    if (!tint) return std::nullopt;
    return Separation{std::move(*alternate), std::move(*tint), colorant->view() == "None"};
}

std::optional<DeviceN> Parser::device_n(pdf_syntax::object::array::FlexArrayIter& it) const {
    auto names_array = it.next<Array>();
    if (!names_array) return std::nullopt;
    std::size_t count = 0;
    // Starts true and falls at the first colorant with another name, so a single real colorant
    // makes the space paint.
    bool all_none = true;
    {
        auto names = names_array->iter<Name>();
        while (auto colorant = names.next()) {
            ++count;
            if (colorant->view() != "None") all_none = false;
            // The count is stored in a byte, so 255 colorants are the most that fit.
            if (count >= 256) return std::nullopt;
        }
    }
    auto alternate_object = it.next<Object>();
    if (!alternate_object) return std::nullopt;
    auto alternate = nested(*alternate_object);
    if (!alternate) return std::nullopt;
    auto tint_object = it.next<Object>();
    if (!tint_object) return std::nullopt;
    auto tint = Function::create(*tint_object);
    if (!tint) return std::nullopt;
    // An empty list would leave all_none true and give a space whose colours have no components.
    if (count == 0) return std::nullopt;
    return DeviceN{std::move(*alternate), std::move(*tint), static_cast<std::uint8_t>(count), all_none};
}

// The byte conversion of one gray value three times.
void put_gray(std::uint8_t g, std::uint8_t* out) { out[0] = out[1] = out[2] = g; }

}  // namespace

// Scales 0..1 to a byte, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128. For 1 the sum is 255.5,
// which still ends as 255, and values outside the range saturate.
std::uint8_t to_byte(float v) { return num::saturating_cast<std::uint8_t>(v * 255.0f + 0.5f); }

// ---------------------------------------------------------------------------
// Construction.

ColorSpace::ColorSpace(ColorSpaceType type) : inner_(std::make_shared<const ColorSpaceType>(std::move(type))) {}

std::optional<ColorSpace> ColorSpace::create(const Object& object, const cache::Cache& cache,
                                             const interpret::WarningSink& sink) {
    auto type = ColorSpaceType::new_inner(object, cache, sink);
    if (!type) return std::nullopt;
    return ColorSpace(std::move(*type));
}

// The device spaces and the plain Pattern space hold nothing of their own:
// one handle each serves the whole process. A handle made for every colour
// operator cost an allocation each (a page sets its colour hundreds of
// times), and the text device's colour memo, which goes by the handle,
// missed on every one.
ColorSpace ColorSpace::device_gray() {
    static const ColorSpace space(DeviceGray{});
    return space;
}
ColorSpace ColorSpace::device_rgb() {
    static const ColorSpace space(DeviceRGB{});
    return space;
}
ColorSpace ColorSpace::device_cmyk() {
    static const ColorSpace space(DeviceCMYK{});
    return space;
}
ColorSpace ColorSpace::pattern() {
    // The underlying space is gray here, so this handle reports one component; a Pattern made by
    // new_from_name sits on RGB and reports three.
    static const ColorSpace space(Pattern{device_gray()});
    return space;
}

Family ColorSpace::family() const { return inner_->family(); }

// Each top-level parse starts at depth 0, whatever space the caller is working on.
std::optional<ColorSpaceType> ColorSpaceType::new_inner(const Object& object, const cache::Cache& cache,
                                                        const interpret::WarningSink& sink) {
    return Parser{cache, sink, 0}.parse(object);
}

// Covers only the spaces that need no parameters. A resource name gives none here and has to be
// looked up by the caller.
std::optional<ColorSpaceType> ColorSpaceType::new_from_name(std::string_view name) {
    if (name == "G" || name == "DeviceGray") return DeviceGray{};
    if (name == "RGB" || name == "DeviceRGB") return DeviceRGB{};
    if (name == "CMYK" || name == "DeviceCMYK" || name == "CalCMYK") return DeviceCMYK{};
    if (name == "Pattern") return Pattern{ColorSpace::device_rgb()};
    return std::nullopt;
}

// Missing entries keep the defaults of the struct, so a CalGray is made even from an empty
// dictionary.
CalGray CalGray::create(const Dict& dict) {
    CalGray out;
    out.white_point = read_floats<3>(dict, "WhitePoint", out.white_point);
    out.black_point = read_floats<3>(dict, "BlackPoint", out.black_point);
    out.gamma = dict.get<float>("Gamma").value_or(out.gamma);
    return out;
}

CalRgb CalRgb::create(const Dict& dict) {
    CalRgb out;
    out.white_point = read_floats<3>(dict, "WhitePoint", out.white_point);
    out.black_point = read_floats<3>(dict, "BlackPoint", out.black_point);
    out.matrix = read_floats<9>(dict, "Matrix", out.matrix);
    out.gamma = read_floats<3>(dict, "Gamma", out.gamma);
    return out;
}

// Fails only when no profile can be built for the white point. The range is kept beside the
// profile because default_decode_arr needs it to map image samples.
std::optional<Lab> Lab::create(const Dict& dict) {
    const auto white = dict.get<std::array<double, 3>>("WhitePoint").value_or(std::array<double, 3>{1, 1, 1});
    (void)dict.get<std::array<float, 3>>("BlackPoint");  // read, and of no use here
    const auto range = read_floats<4>(dict, "Range", {-100, 100, -100, 100});
    auto profile = ICCProfile::lab(white[0], white[1], white[2]);
    if (!profile) return std::nullopt;
    return Lab{std::move(*profile), range};
}

// ---------------------------------------------------------------------------
// Accessors.

std::uint8_t ColorSpace::num_components() const {
    return std::visit(
        [](const auto& s) -> std::uint8_t {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, DeviceCMYK>) {
                return 4;
            } else if constexpr (std::is_same_v<T, DeviceRGB> || std::is_same_v<T, CalRgb> || std::is_same_v<T, Lab>) {
                return 3;
            } else if constexpr (std::is_same_v<T, ICCBased>) {
                return s.profile.channels();
            } else if constexpr (std::is_same_v<T, DeviceN>) {
                return s.num_components;
            } else if constexpr (std::is_same_v<T, Pattern>) {
                // The operands of an uncoloured pattern are colours of the underlying space.
                return s.underlying.num_components();
            } else {
                // DeviceGray, CalGray, Indexed and Separation.
                return 1;
            }
        },
        inner_->value());
}

// The colour in force right after the space is selected; convert_tinted also uses it in place of a
// tint that cannot be mapped. Zero is not the right start everywhere: CMYK needs K at 1 to be
// black, and tint spaces start at full tint.
Components ColorSpace::initial_color() const {
    return std::visit(
        [](const auto& s) -> Components {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, DeviceCMYK>) {
                return {0, 0, 0, 1};
            } else if constexpr (std::is_same_v<T, DeviceRGB> || std::is_same_v<T, CalRgb> || std::is_same_v<T, Lab>) {
                return {0, 0, 0};
            } else if constexpr (std::is_same_v<T, ICCBased>) {
                switch (s.profile.channels()) {
                    case 4:
                        return {0, 0, 0, 1};
                    case 3:
                        return {0, 0, 0};
                    default:
                        return {0};
                }
            } else if constexpr (std::is_same_v<T, Separation>) {
                return {1};
            } else if constexpr (std::is_same_v<T, DeviceN>) {
                return Components(s.num_components, 1.0f);
            } else if constexpr (std::is_same_v<T, Pattern>) {
                return s.underlying.initial_color();
            } else {
                return {0};
            }
        },
        inner_->value());
}

// The range that each component's samples are mapped to when an image gives no Decode array.
DecodeRanges ColorSpace::default_decode_arr(float bits_per_component) const {
    return std::visit(
        [&](const auto& s) -> DecodeRanges {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Lab>) {
                return {{0.0f, 100.0f}, {s.range[0], s.range[1]}, {s.range[2], s.range[3]}};
            } else if constexpr (std::is_same_v<T, Indexed>) {
                // Maps a sample to itself, since it is an index and not an intensity: 4 bits give
                // 0..15 and 8 bits give 0..255.
                return {{0.0f, ::powf(2.0f, bits_per_component) - 1.0f}};
            } else if constexpr (std::is_same_v<T, Pattern>) {
                return {{0.0f, 1.0f}};
            } else {
                return DecodeRanges(num_components(), {0.0f, 1.0f});
            }
        },
        inner_->value());
}

// ---------------------------------------------------------------------------
// Conversion to RGB.

namespace {

void convert_gray(std::span<const float> input, std::span<std::uint8_t> output) {
    // The shorter side decides, so missing input leaves the rest of the output as it was. The
    // other loops over colours here bound themselves the same way.
    const std::size_t colors = std::min(input.size(), output.size() / 3);
    for (std::size_t i = 0; i < colors; ++i) put_gray(to_byte(input[i]), &output[3 * i]);
}

// The default CMYK profile, or the plain formulas when it is not available.
bool convert_cmyk_f32(std::span<const float> input, std::span<std::uint8_t> output) {
    if (const auto& profile = default_cmyk_profile()) return profile->convert_f32(input, output, false);
    const std::size_t colors = std::min(input.size() / 4, output.size() / 3);
    for (std::size_t i = 0; i < colors; ++i) {
        const float* p = &input[4 * i];
        // Black is added to each ink and the sum capped at 1: cyan 0.25 with black 0.25 gives red
        // 0.5, byte 128.
        for (int c = 0; c < 3; ++c) output[3 * i + c] = to_byte(1.0f - std::min(1.0f, p[c] + p[3]));
    }
    return true;
}

bool convert_cmyk_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (const auto& profile = default_cmyk_profile()) return profile->convert_u8(input, output);
    const std::size_t colors = std::min(input.size() / 4, output.size() / 3);
    for (std::size_t i = 0; i < colors; ++i) {
        const std::uint8_t* p = &input[4 * i];
        for (int c = 0; c < 3; ++c) {
            // Widened before the addition, because two bytes can sum to 510. Cyan 100 with black
            // 50 gives 105, and 200 with 100 gives 0.
            const unsigned sum = unsigned{p[c]} + p[3];
            output[3 * i + c] = sum >= 255 ? 0 : static_cast<std::uint8_t>(255 - sum);
        }
    }
    return true;
}

// Tint values through a tint transform; a value the function cannot map gives
// the alternate's initial colour.
bool convert_tinted(std::span<const float> input, std::size_t group, const Function& tint, const ColorSpace& alternate,
                    std::span<std::uint8_t> output) {
    absl::InlinedVector<float, 12> mapped;
    // Takes one colour of `group` values at a time and drops an incomplete last one. The test for
    // 0 matters because a step of 0 would never end.
    for (std::size_t at = 0; group > 0 && at + group <= input.size(); at += group) {
        auto out = tint.eval(function::Values(input.begin() + at, input.begin() + at + group));
        if (out) {
            mapped.insert(mapped.end(), out->begin(), out->end());
        } else {
            const Components initial = alternate.initial_color();
            // One alternate colour has to come out for each colour that goes in, or all the
            // following pixels would shift.
            mapped.insert(mapped.end(), initial.begin(), initial.end());
        }
    }
    // The function's outputs are in the alternate's natural units (0..100 for the L of Lab), hence
    // not normalised.
    return alternate.convert_f32(mapped, output, false);
}

// CIE XYZ to linear sRGB chromatic adaptation (Bradford) helpers.
using Vec3 = std::array<float, 3>;
constexpr float BRADFORD[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float BRADFORD_INVERSE[9] = {0.9869929f, -0.1470543f, 0.1599627f, 0.4323053f, 0.5183603f,
                                       0.0492912f, -0.0085287f, 0.0400428f, 0.9684867f};
// The matrix is in row order here, unlike the "Matrix" entry that CalRgb reads by columns.
Vec3 mul3(const float (&m)[9], const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
// Inverse of CIE lightness: 100 gives (116 / 116)^3 = 1. Up to 8 the curve is a straight line, and
// both branches give about 0.008856 at 8, so they join without a step. Negative input mirrors the
// positive side.
float decode_l(float l) {
    if (l < 0) return -decode_l(-l);
    if (l > 8) {
        const float t = (l + 16.0f) / 116.0f;
        return t * t * t;
    }
    return l * 0.0011070566f;
}
float srgb_gamma(float c) {
    if (c <= 0.0031308f) return std::clamp(12.92f * c, 0.0f, 1.0f);
    // The curve reaches about 0.998039 here, which is 254.5 / 255, so to_byte would give 255
    // anyway and the power can be skipped.
    if (c >= 0.99554527f) return 1.0f;
    return std::clamp(1.055f * ::powf(c, 1.0f / 2.4f) - 0.055f, 0.0f, 1.0f);
}

}  // namespace

bool CalGray::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
    const std::size_t colors = std::min(input.size(), output.size() / 3);
    for (std::size_t i = 0; i < colors; ++i) {
        // Decodes the gray value to luminance, scaled by the white point's Y.
        const float y = white_point[1] * ::powf(input[i], gamma);
        // CIE lightness 116 * cbrt(y) - 16 multiplied by 2.55, which gives a byte value directly.
        // With gamma 1 and white 1, input 0.5 has a cube root of about 0.794, so l is about 194.
        // Very dark values would go below zero and are held at 0.
        const float l = std::max(0.0f, 295.8f * std::cbrt(y) - 40.8f);
        put_gray(num::saturating_cast<std::uint8_t>(std::clamp(l + 0.5f, 0.0f, 255.0f)), &output[3 * i]);
    }
    return true;
}

// Runs each colour through gamma, the matrix to XYZ, white and black point adjustment, adaptation
// to D65 and last the sRGB curve. The order matters, since each step expects the space the one
// before it leaves.
bool CalRgb::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
    const std::size_t colors = std::min(input.size() / 3, output.size() / 3);
    // PDF fixes the white point's Y at 1, so X and Z decide; when both are 1 as well, dividing by
    // the white point would change nothing.
    const bool adapt_white = !(white_point[0] == 1.0f && white_point[2] == 1.0f);
    const bool black = !(black_point[0] == 0.0f && black_point[1] == 0.0f && black_point[2] == 0.0f);
    for (std::size_t i = 0; i < colors; ++i) {
        Vec3 abc;
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(input[3 * i + c], 0.0f, 1.0f);
            abc[c] = v == 1.0f ? 1.0f : ::powf(v, gamma[c]);
        }
        // The matrix entries run by columns: the first three are the X, Y and Z that component A
        // contributes, the next three belong to B and the last three to C.
        Vec3 xyz = {matrix[0] * abc[0] + matrix[3] * abc[1] + matrix[6] * abc[2],
                    matrix[1] * abc[0] + matrix[4] * abc[1] + matrix[7] * abc[2],
                    matrix[2] * abc[0] + matrix[5] * abc[1] + matrix[8] * abc[2]};
        if (adapt_white) {
            Vec3 lms = mul3(BRADFORD, xyz);
            for (int c = 0; c < 3; ++c) lms[c] /= white_point[c];
            xyz = mul3(BRADFORD_INVERSE, lms);
        }
        if (black) {
            for (int c = 0; c < 3; ++c) {
                const float scale = 1.0f / (1.0f - decode_l(black_point[c]));
                // A linear stretch that leaves 1 at 1 and moves decode_l(black_point[c]) to 0.
                // With a decoded black of 0.2 the scale is 1.25, and 0.2 * 1.25 - 0.25 = 0.
                xyz[c] = xyz[c] * scale + (1.0f - scale);
            }
        }
        Vec3 lms = mul3(BRADFORD, xyz);
        constexpr float D65[3] = {0.95047f, 1.0f, 1.08883f};
        for (int c = 0; c < 3; ++c) lms[c] *= D65[c];
        xyz = mul3(BRADFORD_INVERSE, lms);
        // XYZ under D65 to linear sRGB. Colours outside the sRGB gamut come out below 0 or above
        // 1, and srgb_gamma clamps them.
        const float r = 3.2404542f * xyz[0] - 1.5371385f * xyz[1] - 0.4985314f * xyz[2];
        const float g = -0.969266f * xyz[0] + 1.8760108f * xyz[1] + 0.041556f * xyz[2];
        const float b = 0.0556434f * xyz[0] - 0.2040259f * xyz[1] + 1.0572252f * xyz[2];
        output[3 * i] = to_byte(srgb_gamma(r));
        output[3 * i + 1] = to_byte(srgb_gamma(g));
        output[3 * i + 2] = to_byte(srgb_gamma(b));
    }
    return true;
}

bool Lab::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const {
    // Normalised input already has the 0..1 form the profile takes, so it goes through without
    // scaling.
    if (normalized) return profile.convert_f32(input, output, true);
    absl::InlinedVector<float, 12> scaled;
    for (std::size_t i = 0; i + 3 <= input.size(); i += 3) {
        // L runs over 0..100, while a and b are offset by 128 and spread over 255: L 50 with a and
        // b at 0 becomes 0.5, 0.502, 0.502. These divisors do not depend on the space's Range.
        scaled.push_back(input[i] / 100.0f);
        scaled.push_back((input[i + 1] + 128.0f) / 255.0f);
        scaled.push_back((input[i + 2] + 128.0f) / 255.0f);
    }
    return profile.convert_f32(scaled, output, true);
}

// Replaces each index by its table entry and converts all entries through the base in one call.
bool Indexed::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
    const std::size_t n = base.num_components();
    absl::InlinedVector<float, 12> values;
    values.reserve(input.size() * n);
    for (float x : input) {
        // Clamped and then rounded to the nearest index: with hival 3, input 2.6 reads entry 3, 7
        // also reads 3, and -1 reads 0.
        const float clamped = std::clamp(x, 0.0f, static_cast<float>(hival));
        const std::size_t index = num::saturating_cast<std::size_t>(clamped + 0.5f);
        // The second bound keeps the pointer inside the table, which holds exactly (hival + 1) * n
        // values.
        const float* entry = &table[std::min<std::size_t>(index, hival) * n];
        values.insert(values.end(), entry, entry + n);
    }
    return base.convert_f32(values, output, true);
}

bool Separation::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
    return convert_tinted(input, 1, tint_transform, alternate, output);
}

// Like Separation, but consumes one tint for each colorant per colour.
bool DeviceN::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
    return convert_tinted(input, num_components, tint_transform, alternate, output);
}

// The direct path for 8-bit samples, without going through floats. False means that the samples
// were not converted, and a caller can then use convert_f32 with decoded values.
bool ColorSpace::convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const {
    return std::visit(
        [&](const auto& s) -> bool {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Pattern>) {
                return s.underlying.convert_u8(input, output);
            } else if constexpr (std::is_same_v<T, DeviceGray>) {
                const std::size_t colors = std::min(input.size(), output.size() / 3);
                for (std::size_t i = 0; i < colors; ++i) put_gray(input[i], &output[3 * i]);
                return true;
            } else if constexpr (std::is_same_v<T, DeviceRGB>) {
                // The copy needs equal lengths, so a mismatch is refused here, whereas the float
                // path converts the part that both sides have.
                if (input.size() != output.size()) return false;
                std::copy(input.begin(), input.end(), output.begin());
                return true;
            } else if constexpr (std::is_same_v<T, DeviceCMYK>) {
                return convert_cmyk_u8(input, output);
            } else if constexpr (std::is_same_v<T, ICCBased>) {
                return s.profile.convert_u8(input, output);
            } else {
                // The calibrated, Lab, Indexed and tint spaces have no byte path.
                return false;
            }
        },
        inner_->value());
}

// `normalized` says that components are 0..1 and not in the space's natural units. It matters to
// Lab and is passed on to ICC profiles; the device, calibrated, Indexed and tint spaces ignore it.
bool ColorSpace::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const {
    return std::visit(
        [&](const auto& s) -> bool {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Pattern>) {
                return s.underlying.convert_f32(input, output, normalized);
            } else if constexpr (std::is_same_v<T, DeviceGray>) {
                convert_gray(input, output);
                return true;
            } else if constexpr (std::is_same_v<T, DeviceRGB>) {
                const std::size_t count = std::min(input.size(), output.size());
                for (std::size_t i = 0; i < count; ++i) output[i] = to_byte(input[i]);
                return true;
            } else if constexpr (std::is_same_v<T, DeviceCMYK>) {
                return convert_cmyk_f32(input, output);
            } else if constexpr (std::is_same_v<T, ICCBased>) {
                return s.profile.convert_f32(input, output, normalized);
            } else {
                return s.convert_f32(input, output, normalized);
            }
        },
        inner_->value());
}

// Converts one colour for painting, as four fractions of 1.
std::array<float, 4> ColorSpace::to_rgba(std::span<const float> components, float opacity, bool normalized) const {
    std::uint8_t rgb[3] = {0, 0, 0};
    // A failed conversion gives opaque black, whatever the opacity asked for.
    if (!convert_f32(components, rgb, normalized)) return {0, 0, 0, 1};
    // The opacity goes through a byte like the colour channels, so 0.5 becomes 128 / 255, about
    // 0.502.
    float alpha = static_cast<float>(to_byte(opacity)) / 255.0f;
    // A colorant named "None" leaves no mark, so the paint becomes fully transparent whatever
    // colour its tint transform gives.
    if (const auto* s = inner_->get_if<Separation>(); s && s->is_none) alpha = 0;
    if (const auto* d = inner_->get_if<DeviceN>(); d && d->all_none) alpha = 0;
    return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, alpha};
}

}  // namespace pdf_interpret::color

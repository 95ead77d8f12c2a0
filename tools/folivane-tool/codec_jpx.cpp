// folivane-tool codec jpx FILE --dump: the structure of a JP2 file or raw
// JPEG 2000 codestream as JSON: boxes, main header, tile-parts and, per
// tile-component and resolution, the precinct and code-block counts.
//
// folivane-tool codec jpx FILE [--reduce N | --target WxH] [--strict] --pgx PREFIX:
// decodes the image and writes one PGX file per component (PREFIX_0.pgx, ...)
// at full precision and at the component's own (subsampled, reduced) size,
// for comparisons with other decoders.
//
// folivane-tool codec jpx FILE [--reduce N | --target WxH] [--strict] [--palette] [--device] --u8 OUT.pam:
// the whole decode (palette when asked, channel definitions, colour
// conversion) as the interleaved 8-bit samples of data_u8, written as PAM,
// with the colour space and alpha flag as JSON on standard output. With
// --device the samples are the ones the PDF read side gets (CIELab, ROMM-RGB
// and non-RGB profiles turned into sRGB).
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_jpeg2000/math.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace j2k = folivane_jpeg2000;
using nlohmann::ordered_json;

// A file that does not decode: the error document goes to standard error,
// where a pipeline reading the results on standard output does not take it
// for one.
int fail(const std::string& stage, const j2k::DecodeError& e) {
    // The stage string names the step that refused the input ("header", "decode", "boxes", "tiles"
    // or "build"), which the error text alone may not tell. Callers return this result straight on
    // as the exit code: 1 for a file that failed, against 2 for a command line that was refused.
    ordered_json out;
    out["error"] = j2k::error::to_string(e);
    out["stage"] = stage;
    fmt::print(stderr, "{}\n", out.dump());
    return 1;
}

// Serves both the main-header defaults and the per-tile settings in the dump, so the two can be
// compared key by key. The ROI shift comes in separately because the headers and tiles keep it in
// a list of its own, parallel to component_infos.
ordered_json component_json(const j2k::j2c::codestream::ComponentInfo& info, std::uint8_t roi_shift) {
    const auto& p = info.coding_style.parameters;
    const auto& q = info.quantization_info;
    ordered_json c;
    // Only bit 0 (explicit precinct sizes) belongs to a single component; the bits for packet
    // markers apply to the tile as a whole. The unmasked flags appear once, in the "csty" of
    // default_tile.
    c["csty"] = info.coding_style.flags & 1;
    c["numresolutions"] = p.num_resolution_levels;
    c["cblkw"] = p.code_block_width_exponent;
    c["cblkh"] = p.code_block_height_exponent;
    c["cblksty"] = p.code_block_style;
    c["qmfbid"] = static_cast<int>(p.transformation);
    ordered_json prec = ordered_json::array();
    // Two numbers in braces become a JSON array such as [7, 8]. The json library turns a braced
    // list into an object only when its elements are pairs that start with a string, as in the
    // lists further down.
    for (auto [x, y] : p.precinct_exponents) prec.push_back({x, y});
    c["precincts"] = prec;
    c["qntsty"] = static_cast<int>(q.quantization_style);
    c["numgbits"] = q.guard_bits;
    ordered_json steps = ordered_json::array();
    // The mantissa goes first, then the exponent; a reader of the dump has only the position to
    // tell them apart.
    for (auto s : q.step_sizes) steps.push_back({s.mantissa, s.exponent});
    c["stepsizes"] = steps;
    c["roishift"] = roi_shift;
    return c;
}

// Each change is a bare array, so the order of its six values is the format: resolution start,
// component start, layer end, resolution end, component end, progression order. With no changes
// the result is [] and not null, for the main header and for tiles alike.
ordered_json poc_json(const std::vector<j2k::j2c::codestream::ProgressionOrderChange>& changes) {
    ordered_json out = ordered_json::array();
    for (const auto& c : changes)
        out.push_back({c.resolution_start, c.component_start, c.layer_end, c.resolution_end, c.component_end,
                       static_cast<int>(c.progression_order)});
    return out;
}

ordered_json boxes_json(const j2k::jp2::ImageBoxes& b) {
    ordered_json out;
    // "colr" is written in every case, as null when no colour specification was parsed. The keys
    // "pclr", "cmap" and "cdef" appear only when their box was there, so a consumer has to test
    // for them.
    out["colr"] = nullptr;
    if (b.color_specification) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The branch is picked at compile time for each alternative of the variant. The
                // last else takes whatever is not Enumerated or CieLab and reads v.profile, so a
                // new alternative without that member stops the build here instead of being
                // reported as an ICC profile.
                if constexpr (std::is_same_v<T, j2k::jp2::colr::Enumerated>)
                    out["colr"] = {{"enumcs", v.enum_cs}};
                else if constexpr (std::is_same_v<T, j2k::jp2::colr::CieLab>)
                    out["colr"] = {{"enumcs", 14}, {"lab_parameters", v.rl.has_value()}};
                else
                    out["colr"] = {{"icc_length", v.profile.size()}};
            },
            *b.color_specification);
    }
    if (b.palette) {
        ordered_json depths = ordered_json::array();
        for (auto c : b.palette->columns) depths.push_back(c.bit_depth);
        // Only the number of entries and the bit depth of each column are reported; the palette
        // values themselves stay out of the dump.
        out["pclr"] = {{"entries", b.palette->entries.size()}, {"depths", depths}};
    }
    if (b.component_mapping) {
        ordered_json m = ordered_json::array();
        for (auto e : *b.component_mapping) m.push_back({e.component_index, e.mapping_type, e.palette_column});
        out["cmap"] = m;
    }
    if (b.channel_definitions) {
        // Each entry is [channel, 1 for opacity or 0, association], with 0 written where the
        // definition holds no association.
        ordered_json m = ordered_json::array();
        for (auto d : *b.channel_definitions)
            m.push_back({d.channel_index, d.is_opacity ? 1 : 0, d.association ? *d.association : 0});
        out["cdef"] = m;
    }
    return out;
}

// nullopt means the reason has already been printed, so callers just return 1. An empty file is no
// failure here: it gives an empty vector, and judging it is left to the parser.
std::optional<std::vector<std::uint8_t>> read_file(const char* path) {
    std::error_code ec;
    // On Linux an ifstream can open a folder and then read nothing from it, which would look like
    // an empty image. The error_code overload keeps a missing path from throwing; it counts as
    // "not a folder" and is reported by the open below.
    if (std::filesystem::is_directory(path, ec)) {
        fmt::print(stderr, "folivane-tool codec jpx: cannot read {}: it is a folder, not a file\n", path);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "folivane-tool codec jpx: cannot open {}: {}\n", path, std::strerror(errno));
        return std::nullopt;
    }
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Closes a written file; one cut short by a failed write (a full disk) is
// removed rather than left to pass for a decode in a comparison.
bool finish(std::ofstream& out, const std::string& path) {
    // Closing flushes the stream's buffer, so a full disk may show up only here. The state has to
    // be tested after close(), as a test before it would miss data still waiting to be written.
    out.close();
    if (out) return true;
    // Callers print strerror(errno) after this returns false, and the file system calls below may
    // overwrite errno. It is saved first and put back at the end, so the message names the failed
    // write.
    const int error = errno;
    std::error_code ec;
    // Only a regular file is deleted. An output path such as /dev/stdout or a pipe is left where
    // it is.
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    errno = error;
    return false;
}

// Where a component's samples sit in its decoded plane. The plane is at image
// size (at the common sampling, or full resolution when components differ);
// a component's own grid runs from ceil(x0 / (XRsiz 2^R)) to ceil(x1 / (XRsiz 2^R)),
// and its sample X lies at the top-left of the block it was copied into.
struct ComponentGrid {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint64_t> columns, rows;  // plane column and row of each sample
};

// Works out, for each axis on its own, which plane positions hold the samples of component c.
// write_pgx then picks exactly those positions and passes over the copies that fill the rest of
// each block.
ComponentGrid component_grid(const j2k::j2c::codestream::SizeData& sd, std::size_t c, unsigned reduce) {
    namespace math = j2k::math;
    const auto& size = sd.component_sizes[c];
    // Example with origin 3, end 8, separation 2, plane sampling 1 and no reduction: first =
    // ceil(3/2) = 2 and last = ceil(8/2) = 4, so the component has 2 samples. They lie at 2*2 = 4
    // and 3*2 = 6 on the grid, and with the plane starting at 3 they are plane columns 1 and 3.
    const auto axis = [&](std::uint32_t origin, std::uint32_t end, std::uint32_t separation,
                          std::uint32_t plane_sampling, std::uint32_t plane_size, std::vector<std::uint64_t>& out) {
        // The separation is widened to 64 bits before the shift, since a shift by many skipped
        // levels could push bits out of a 32-bit value.
        const std::uint64_t first = math::ceil_div(origin, std::uint64_t{separation} << reduce);
        const std::uint64_t last = math::ceil_div(end, std::uint64_t{separation} << reduce);
        const std::uint64_t plane_origin = math::ceil_div(origin, std::uint64_t{plane_sampling} << reduce);
        for (std::uint64_t x = first; x < last; ++x) {
            // x counts in the component's own reduced samples. Multiplying by its separation and
            // dividing by the plane's sampling turns it into a plane position; the reduction is
            // the same on both sides and cancels out.
            const std::uint64_t at = x * separation / plane_sampling;
            // Within the plane by construction; clamped all the same.
            out.push_back(std::min<std::uint64_t>(at - std::min(at, plane_origin), plane_size ? plane_size - 1 : 0));
        }
        // The returned count equals the number of positions pushed, so width and height in the PGX
        // header agree with the samples that write_pgx emits.
        return static_cast<std::uint32_t>(last - first);
    };
    ComponentGrid g;
    g.width = axis(sd.image_x_offset, sd.reference_grid_width, size.horizontal_separation, sd.x_subsampling,
                   sd.image_width(), g.columns);
    g.height = axis(sd.image_y_offset, sd.reference_grid_height, size.vertical_separation, sd.y_subsampling,
                    sd.image_height(), g.rows);
    return g;
}

// One component as PGX at its own size: samples rounded and clamped to the
// component's range, signed components written back in their signed range.
bool write_pgx(const std::string& path, const j2k::j2c::ComponentData& plane, std::uint32_t plane_width,
               const ComponentGrid& grid, std::uint8_t precision, bool is_signed) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    out << fmt::format("PG ML {} {} {} {}\n", is_signed ? '-' : '+', precision, grid.width, grid.height);
    // Samples take 1, 2 or 4 bytes by precision, so 12 bits use two bytes each. The "ML" in the
    // header above announces the most significant byte first, which is the order the byte loop
    // below produces.
    const int bytes = precision <= 8 ? 1 : precision <= 16 ? 2 : 4;
    const double max = std::ldexp(1.0, precision) - 1.0;
    // Planes hold signed components shifted up into the unsigned range, and this offset undoes the
    // shift. For 8 signed bits it is 128: a plane value of 0 is written as -128 (byte 0x80) and
    // 200 as 72.
    const std::int64_t offset = is_signed ? std::int64_t{1} << (precision - 1) : 0;
    std::vector<char> buffer;
    // The first factor is widened to size_t so that the product is not computed in 32 bits, where
    // a large image would wrap around.
    buffer.reserve(std::size_t{grid.width} * grid.height * bytes);
    for (const std::uint64_t row : grid.rows)
        for (const std::uint64_t column : grid.columns) {
            const float sample = plane.samples[row * plane_width + column];
            // Clamping comes after rounding and before the offset, so it works on the unsigned
            // range 0 to 2^precision - 1 for signed components too. With 8 bits, 255.6 rounds to
            // 256 and is brought back to 255.
            const double v = std::clamp(std::nearbyint(static_cast<double>(sample)), 0.0, max);
            const std::int64_t s = static_cast<std::int64_t>(v) - offset;
            for (int b = bytes - 1; b >= 0; --b) buffer.push_back(static_cast<char>((s >> (8 * b)) & 0xFF));
        }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return finish(out, path);
}

// Calls the codestream decoder directly instead of Image::decode and reads the planes from the
// context, so the files hold component samples and not the output of the whole decode. A failed
// write ends the run with 1, and components already written stay on disk.
int decode_to_pgx(const std::vector<std::uint8_t>& bytes, j2k::j2c::DecodeOptions options, const std::string& prefix) {
    auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
    if (!image) return fail("header", image.error());
    j2k::j2c::decode::DecoderContext ctx;
    // The budget is made from the same options that were given to the parser, so a limit set there
    // also bounds the decode.
    j2k::j2c::ByteBudget budget(options.byte_budget);
    if (auto ok = j2k::j2c::decode::decode(image->codestream, image->header, ctx, budget); !ok)
        return fail("decode", ok.error());
    const auto& sd = image->header.size_data;
    for (std::size_t c = 0; c < ctx.components.size(); ++c) {
        const auto& size = image->header.component_infos[c].size_info;
        const std::string path = fmt::format("{}_{}.pgx", prefix, c);
        // The grid needs the number of levels the parser really skipped, which is recorded in the
        // header. The value asked for on the command line is not consulted here.
        const ComponentGrid grid = component_grid(sd, c, image->header.skipped_resolution_levels);
        if (!write_pgx(path, ctx.components[c], sd.image_width(), grid, size.precision, size.is_signed)) {
            fmt::print(stderr, "folivane-tool codec jpx: cannot write {}: {}\n", path, std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

// The switch has no default, so compilers that warn about unhandled enumerators point here when a
// Kind is added. The "?" after it is reached only by a value outside the enumerators listed.
const char* kind_name(j2k::ColorSpace::Kind k) {
    switch (k) {
        case j2k::ColorSpace::Kind::Gray:
            return "gray";
        case j2k::ColorSpace::Kind::Rgb:
            return "rgb";
        case j2k::ColorSpace::Kind::Cmyk:
            return "cmyk";
        case j2k::ColorSpace::Kind::Unspecified:
            return "unspecified";
        case j2k::ColorSpace::Kind::Icc:
            return "icc";
    }
    return "?";
}

// Expects w * h * depth interleaved bytes, row by row. It does not check this itself: the caller
// derives depth from the size of the samples.
bool write_pam(const std::string& path, std::uint32_t w, std::uint32_t h, std::size_t depth,
               const std::vector<std::uint8_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    out << fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL 255\nENDHDR\n", w, h, depth);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    return finish(out, path);
}

// Takes the file bytes by value so that it owns them and can free them halfway through. The caller
// moves its vector in; passing a copy would keep a second one alive and undo the saving.
int decode_to_u8(std::vector<std::uint8_t> bytes, j2k::j2c::DecodeOptions options, bool device,
                 const std::string& path) {
    ordered_json out;
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> samples;
    if (device) {
        namespace hook = pdf_syntax::filter::jpx;
        hook::DecodeSettings settings;
        settings.target_size = options.target_size;
        settings.resolve_palette_indices = options.apply_palette;
        settings.device_colors = true;
        auto image =
            j2k::parse_for_pdf(j2k::is_jp2(bytes) ? hook::Format::Jp2 : hook::Format::Codestream, bytes, settings);
        // The calls of this branch give no error that could be passed on, so a fixed one is
        // reported for both the parse and the decode. Only the stage tells the two apart.
        if (!image) return fail("header", j2k::DecodeError(j2k::error::MarkerError::Invalid));
        const auto cs = image->color_space();
        // Indexed by the number of the enumerator, so the order must follow the Kind enum of the
        // hook namespace. This is a different enum from the one kind_name handles, and its fourth
        // name here is "unknown", not "unspecified".
        static constexpr const char* KINDS[] = {"gray", "rgb", "cmyk", "unknown", "icc"};
        out["color_space"] = KINDS[static_cast<int>(cs.kind)];
        out["channels"] = cs.num_channels;
        out["alpha"] = image->has_alpha();
        w = image->width(), h = image->height();
        auto decoded = image->decode_u8();
        if (!decoded) return fail("decode", j2k::DecodeError(j2k::error::MarkerError::Invalid));
        samples = std::move(*decoded);
    } else {
        auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
        if (!image) return fail("header", image.error());
        // An image without a colour space is reported through a default-constructed one, and a
        // missing alpha flag as false, so the three JSON keys are there in either branch.
        const auto cs = image->color_space.value_or(j2k::ColorSpace{});
        out["color_space"] = kind_name(cs.kind);
        out["channels"] = cs.num_channels;
        out["alpha"] = image->has_alpha.value_or(false);
        // Width and height are read before the decode and kept in locals, because `image` must not
        // be touched once the bytes it views are gone.
        w = image->header.size_data.image_width(), h = image->header.size_data.image_height();
        j2k::j2c::decode::DecoderContext ctx;
        auto decoded = image->decode(ctx);
        if (!decoded) return fail("decode", decoded.error());
        // The planes hold everything from here on: the coded bytes (which
        // `image` views and is not used past this point) go before the 8-bit
        // copy is made, so that the two never count together.
        std::vector<std::uint8_t>().swap(bytes);
        samples = decoded->data_u8();
    }
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // The depth is measured from the data, so it can differ from the "channels" reported above.
    // 100 x 50 pixels with 20,000 bytes give 4. An image without pixels gets depth 0 instead of a
    // division by zero.
    const std::size_t depth = pixels ? samples.size() / pixels : 0;
    out["width"] = w;
    out["height"] = h;
    out["depth"] = depth;
    // The PAM is written before the JSON is printed, so a failed write leaves standard output
    // empty and a script never sees metadata for a file that is not there.
    if (!write_pam(path, w, h, depth, samples)) {
        fmt::print(stderr, "folivane-tool codec jpx: cannot write {}: {}\n", path, std::strerror(errno));
        return 1;
    }
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace

int run_codec_jpx(std::span<char*> args) {
    constexpr const char* USAGE =
        "usage: folivane-tool codec jpx FILE --dump\n"
        "       folivane-tool codec jpx FILE [--reduce N | --target WxH] [--strict] --pgx PREFIX\n"
        "       folivane-tool codec jpx FILE [--reduce N | --target WxH] [--strict] [--palette] [--device] --u8 "
        "OUT.pam\n";
    // A refused command line says what is wrong before the synopsis.
    const auto usage = [&](const std::string& reason) {
        fmt::print(stderr, "folivane-tool codec jpx: {}\n{}", reason, USAGE);
        return 2;
    };
    // Without this test an option in first place would be taken for the file name, and the message
    // would be about a file that cannot be opened.
    if (!args.empty() && std::string_view(args[0]).starts_with("--"))
        return usage(fmt::format("the FILE comes first, before '{}'", args[0]));
    // Everything except "FILE --dump" and command lines of fewer than two arguments is handled in
    // this block, which returns on every path. "FILE --strict" comes in too and is told that an
    // output option is missing, while "--dump" beside other options is refused as unknown.
    if (args.size() >= 3 || (args.size() == 2 && std::string_view(args[1]) != "--dump")) {
        j2k::j2c::DecodeOptions options;
        std::optional<std::string> prefix, u8_path;
        std::optional<unsigned> reduce;
        bool device = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string_view a = args[i];
            const bool takes_value = a == "--pgx" || a == "--u8" || a == "--reduce" || a == "--target";
            // Checked once for all options with a value, ahead of the branches, because each of
            // them reads args[++i] without a test of its own.
            if (takes_value && i + 1 >= args.size()) return usage(fmt::format("{} needs a value", a));
            if (a == "--strict") {
                options.strict = true;
            } else if (a == "--pgx") {
                prefix = args[++i];
            } else if (a == "--u8") {
                u8_path = args[++i];
            } else if (a == "--palette") {
                options.apply_palette = true;
            } else if (a == "--device") {
                device = true;
            } else if (a == "--reduce") {
                // A count of levels: "abc" or "-1" is no count, not 0 or 2^32-1.
                const std::string_view v = args[++i];
                unsigned n = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                // Both tests are needed: from_chars stops at the first character that does not fit
                // and still reports success, so "3x" gives 3 with `end` short of the text.
                // Overflow and a leading minus sign show up in ec.
                if (ec != std::errc{} || end != v.data() + v.size())
                    return usage(fmt::format("--reduce needs a count of resolution levels, not '{}'", v));
                reduce = n;
            } else if (a == "--target") {
                // WxH, both from 1: sscanf's %u took "-5" as 4294967291 and
                // let anything follow the height.
                const std::string_view v = args[++i];
                const std::size_t x = v.find('x');
                unsigned w = 0, h = 0;
                // Accepts a number only if it fills the whole piece and is not 0. "640x" fails on
                // the empty height, and "640x480x2" fails because the height piece "480x2" is not
                // read to its end.
                const auto whole = [](std::string_view t, unsigned& out) {
                    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
                    return ec == std::errc{} && end == t.data() + t.size() && out > 0;
                };
                if (x == std::string_view::npos || !whole(v.substr(0, x), w) || !whole(v.substr(x + 1), h))
                    return usage(fmt::format("--target needs WIDTHxHEIGHT in pixels from 1, not '{}'", v));
                options.target_size = std::pair{w, h};
            } else {
                return usage(fmt::format("unknown option '{}'", a));
            }
        }
        if (prefix && u8_path) return usage("--pgx and --u8 exclude each other");
        if (reduce && options.target_size) return usage("--reduce and --target exclude each other");
        if (!prefix && !u8_path) return usage("needs --pgx PREFIX or --u8 OUT.pam (or --dump alone)");
        auto bytes = read_file(args[0]);
        if (!bytes) return 1;
        // The image size has to be known before the reduction can be expressed as a target, so the
        // file is parsed once here and again by the decode function. The probe carries no target,
        // since --reduce and --target together were refused above.
        if (reduce) {
            // A target of the full size over 2^N asks for N skipped levels.
            j2k::j2c::DecodeOptions probe = options;
            auto image = j2k::is_jp2(*bytes) ? j2k::jp2::parse(*bytes, probe) : j2k::j2c::parse(*bytes, probe);
            if (!image) return fail("header", image.error());
            const auto& sd = image->header.size_data;
            // Shifting a 32-bit value by 32 or more is undefined, so larger counts are held at 31.
            // The max with 1 below keeps a side from reaching 0: 1000 x 600 with N = 2 asks for
            // 250 x 150, and a side of 5 with N = 3 asks for 1.
            const unsigned n = std::min(*reduce, 31u);
            options.target_size = std::pair{std::max(1u, sd.image_width() >> n), std::max(1u, sd.image_height() >> n)};
        }
        if (u8_path) return decode_to_u8(std::move(*bytes), options, device, *u8_path);
        return decode_to_pgx(*bytes, options, *prefix);
    }
    // Reached with no argument, with FILE alone or with "FILE --dump"; only the last goes on.
    if (args.size() != 2) return usage(args.empty() ? "needs a FILE" : "needs --dump, --pgx PREFIX or --u8 OUT.pam");
    auto read = read_file(args[0]);
    if (!read) return 1;
    // `read` owns the bytes for the rest of the function. The image's codestream is a view into
    // them, and the tile-part offsets below are computed from that address, so the vector must not
    // be moved or resized.
    const std::vector<std::uint8_t>& bytes = *read;

    ordered_json out;
    j2k::j2c::DecodeOptions options;
    // Starts out as an error only because a value is needed before the format is known; both
    // branches below overwrite it.
    std::expected<j2k::Image, j2k::DecodeError> image =
        std::unexpected(j2k::DecodeError(j2k::error::MarkerError::Invalid));
    if (j2k::is_jp2(bytes)) {
        out["format"] = "jp2";
        auto boxes = j2k::jp2::list_boxes(bytes);
        if (!boxes) return fail("boxes", boxes.error());
        ordered_json list = ordered_json::array();
        for (const auto& b : *boxes)
            list.push_back({{"type", b.type}, {"offset", b.offset}, {"length", b.length}, {"depth", b.depth}});
        out["boxes"] = list;
        image = j2k::jp2::parse(bytes, options);
    } else {
        out["format"] = "j2k";
        image = j2k::j2c::parse(bytes, options);
    }
    if (!image) return fail("header", image.error());
    // The boxes are described only for a JP2 file. A raw codestream has no "jp2" key at all,
    // instead of one full of nulls.
    if (out["format"] == "jp2") out["jp2"] = boxes_json(image->boxes);

    const auto& h = image->header;
    const auto& s = h.size_data;
    ordered_json comps = ordered_json::array();
    for (const auto& c : s.component_sizes)
        comps.push_back({{"dx", c.horizontal_separation},
                         {"dy", c.vertical_separation},
                         {"prec", c.precision},
                         {"sgnd", c.is_signed ? 1 : 0}});
    // x1 and y1 are the far corner on the reference grid, not a size: the image spans x1 - x0 by
    // y1 - y0, and each component divides that by its dx and dy.
    out["image"] = {{"x0", s.image_x_offset},        {"y0", s.image_y_offset},   {"x1", s.reference_grid_width},
                    {"y1", s.reference_grid_height}, {"numcomps", comps.size()}, {"components", comps}};
    out["tiling"] = {{"tx0", s.tile_x_offset}, {"ty0", s.tile_y_offset}, {"tdx", s.tile_width},
                     {"tdy", s.tile_height},   {"tw", s.num_x_tiles()},  {"th", s.num_y_tiles()}};
    ordered_json def;
    def["csty"] = h.global_coding_style.coding_style.flags;
    def["prg"] = static_cast<int>(h.global_coding_style.progression_order);
    def["numlayers"] = h.global_coding_style.num_layers;
    def["mct"] = h.global_coding_style.multiple_component_transform ? 1 : 0;
    ordered_json dc = ordered_json::array();
    // roi_shifts is read with the same index, so it needs one entry for each component.
    for (std::size_t i = 0; i < h.component_infos.size(); ++i)
        dc.push_back(component_json(h.component_infos[i], h.roi_shifts[i]));
    def["comps"] = dc;
    // These are the settings of the main header. A tile may override them, which is why every tile
    // below repeats its own values.
    out["default_tile"] = def;
    out["poc"] = poc_json(h.progression_order_changes);
    out["ppm_packets"] = h.ppm_packets.size();

    j2k::reader::BitReader reader(image->codestream);
    j2k::j2c::ByteBudget budget(options.byte_budget);
    auto tiles = j2k::j2c::tile::parse(reader, h, budget);
    if (!tiles) return fail("tiles", tiles.error());
    // Tile-part offsets count from the start of the codestream. Adding the distance from the start
    // of the file makes them file offsets: with a codestream at byte 85, a tile-part at 100 is
    // printed as 185. For a raw codestream the distance is what the parser skipped, if anything.
    const std::size_t codestream_start = static_cast<std::size_t>(image->codestream.data() - bytes.data());
    ordered_json tl = ordered_json::array();
    j2k::j2c::decode::DecompositionStorage storage;
    for (const auto& t : *tiles) {
        ordered_json tj;
        tj["index"] = t.index;
        tj["rect"] = {t.rect.x0, t.rect.y0, t.rect.x1, t.rect.y1};
        tj["prg"] = static_cast<int>(t.progression_order);
        tj["numlayers"] = t.num_layers;
        tj["mct"] = t.multiple_component_transform ? 1 : 0;
        tj["poc"] = poc_json(t.progression_order_changes);
        ordered_json parts = ordered_json::array();
        for (const auto& p : t.tile_parts)
            parts.push_back({{"offset", codestream_start + p.offset},
                             {"psot", p.length},
                             {"tpsot", p.part_index},
                             {"tnsot", p.num_parts},
                             {"data_length", p.data.len()},
                             {"packed_headers", p.packet_headers.size()}});
        tj["tile_parts"] = parts;

        // The storage is reused from tile to tile, and the indices in it refer to the current tile
        // only. It has to be cleared before build fills it, and read before the next round.
        storage.clear();
        // A new budget for each tile, because the storage of the previous one has just been
        // cleared. A single budget for the loop would charge an image with many tiles for all of
        // them together.
        j2k::j2c::ByteBudget build_budget(options.byte_budget);
        if (auto ok = j2k::j2c::build::build(t, storage, h.skipped_resolution_levels, build_budget); !ok)
            return fail("build", ok.error());
        ordered_json tcs = ordered_json::array();
        for (std::size_t c = 0; c < t.component_infos.size(); ++c) {
            const auto& td = storage.tile_decompositions[c];
            ordered_json tc;
            tc["coding"] = component_json(t.component_infos[c], t.roi_shifts[c]);
            ordered_json res = ordered_json::array();
            const unsigned nl = t.component_infos[c].coding_style.parameters.num_decomposition_levels;
            // n decomposition levels give n + 1 resolutions, so the upper bound is included.
            for (unsigned r = 0; r <= nl; ++r) {
                const auto rt = j2k::j2c::tile::ResolutionTile::make(t, static_cast<std::uint32_t>(c),
                                                                     static_cast<std::uint8_t>(r));
                // The bands of this resolution: LL alone at 0, else the level's three.
                std::vector<std::uint32_t> bands;
                // Decompositions are stored from the lowest resolution up, and resolution 0 has
                // none of its own. Resolution r therefore uses entry r - 1: with 5 levels, r = 1
                // reads decompositions_start and r = 5 reads decompositions_start + 4.
                if (r == 0)
                    bands.push_back(td.ll_sub_band);
                else
                    for (auto b : storage.decompositions[td.decompositions_start + r - 1].sub_bands) bands.push_back(b);
                std::uint64_t code_blocks = 0;
                ordered_json bj = ordered_json::array();
                for (auto b : bands) {
                    const auto& sb = storage.sub_bands[b];
                    std::uint64_t n = 0;
                    // Precincts and code-blocks are half-open index ranges into the shared
                    // storage, so a count is the end minus the start, and an empty band simply
                    // adds 0.
                    for (auto p = sb.precincts_start; p < sb.precincts_end; ++p)
                        n += storage.precincts[p].code_blocks_end - storage.precincts[p].code_blocks_start;
                    code_blocks += n;
                    bj.push_back({{"rect", {sb.x0, sb.y0, sb.x1, sb.y1}},
                                  {"cblk", {sb.code_block_width_exponent, sb.code_block_height_exponent}},
                                  {"code_blocks", n}});
                }
                res.push_back({{"rect", {rt.rect.x0, rt.rect.y0, rt.rect.x1, rt.rect.y1}},
                               {"precincts", {rt.num_precincts_x(), rt.num_precincts_y()}},
                               {"code_blocks", code_blocks},
                               {"bands", bj}});
            }
            tc["resolutions"] = res;
            tcs.push_back(tc);
        }
        tj["components"] = tcs;
        tl.push_back(tj);
    }
    out["tiles"] = tl;
    // The document is printed only when every tile went through. A failure in a late tile leaves
    // standard output empty, not half a JSON text.
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool

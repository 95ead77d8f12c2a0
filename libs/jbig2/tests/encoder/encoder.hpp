// A JBIG2 encoder for tests only: the MQ coder, generic and refinement
// region coding, MMR through libtiff's Group 4 coder, and a segment writer.
// It works from pixel coordinates written out from the standard's templates
// and shares no code with the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace jbig2_test {

// One byte per pixel, 1 = black.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> p;
    Pixels() = default;
    Pixels(std::uint32_t w, std::uint32_t h) : width(w), height(h), p(std::size_t{w} * h, 0) {}
    unsigned at(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return p[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }
    void set(std::uint32_t x, std::uint32_t y, unsigned v) {
        p[std::size_t{y} * width + x] = static_cast<std::uint8_t>(v);
    }
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

struct At {
    int x = 0;
    int y = 0;
};

// The MQ encoder of T.88 Annex E.
class MqEncoder {
public:
    MqEncoder();
    void encode(std::uint8_t& cx, unsigned bit);
    // FLUSH, ending with the 0xFF 0xAC marker.
    std::vector<std::uint8_t> finish();

private:
    void renorm();
    void byte_out();
    std::vector<std::uint8_t> out_;  // out_[0] is the byte before the start
    std::uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
};

std::vector<At> nominal_at(int template_);

// Arithmetic generic region coding of `image`.
std::vector<std::uint8_t> encode_generic(const Pixels& image, int template_, bool tpgdon, const std::vector<At>& at);
// The same into a running coder and context array (65536 bytes, kept by
// the caller), as symbol dictionaries code their symbols.
// Pixels set in `skip` are not coded (they must be 0 in the image).
void encode_generic_into(MqEncoder& enc, std::vector<std::uint8_t>& cx, const Pixels& image, int template_, bool tpgdon,
                         const std::vector<At>& at, const Pixels* skip = nullptr);
// Refinement coding of `image` against `reference` at offset (dx, dy):
// region pixel (x, y) corresponds to reference pixel (x - dx, y - dy).
std::vector<std::uint8_t> encode_refinement(const Pixels& image, const Pixels& reference, int dx, int dy,
                                            bool template1, bool tpgron, const std::vector<At>& at);
void encode_refinement_into(MqEncoder& enc, std::vector<std::uint8_t>& cx, const Pixels& image, const Pixels& reference,
                            int dx, int dy, bool template1, bool tpgron, const std::vector<At>& at);
// Group 4 (MMR) coding by libtiff; without EOFB when `eofb` is false.
std::vector<std::uint8_t> encode_mmr(const Pixels& image, bool eofb);

// Segments.
struct SegmentOut {
    std::uint32_t number = 0;
    std::uint8_t type = 0;
    std::vector<std::uint32_t> referred;
    std::uint32_t page = 1;
    bool unknown_length = false;
    std::vector<std::uint8_t> data;
};
std::vector<std::uint8_t> write_segments(const std::vector<SegmentOut>& segments);

std::vector<std::uint8_t> page_information(std::uint32_t width, std::uint32_t height, unsigned default_pixel,
                                           bool striped = false, std::uint16_t max_stripe = 0);
std::vector<std::uint8_t> region_info(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, unsigned op);
// A generic region's data: region information, flags, AT bytes, coded bytes
// and, for a region of unknown length, the row count.
std::vector<std::uint8_t> generic_region_data(const Pixels& image, std::int32_t x, std::int32_t y, unsigned op,
                                              int template_, bool tpgdon, const std::vector<At>& at, bool mmr,
                                              bool eofb = true, std::optional<std::uint32_t> row_count = {});
std::vector<std::uint8_t> refinement_region_data(const Pixels& image, const Pixels& reference, std::int32_t x,
                                                 std::int32_t y, std::int32_t ref_x, std::int32_t ref_y, unsigned op,
                                                 bool template1, bool tpgron, const std::vector<At>& at);
std::vector<std::uint8_t> u32(std::uint32_t v);

}  // namespace jbig2_test

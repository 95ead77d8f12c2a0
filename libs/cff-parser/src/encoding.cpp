#include "cff_parser/encoding.hpp"

namespace cff_parser::encoding {

// clang-format off
const std::array<std::uint16_t, 256> STANDARD_ENCODING = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,
    33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
    81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    0,   111, 112, 113, 114, 0,   115, 116, 117, 118, 119, 120, 121, 122, 0,   123,
    0,   124, 125, 126, 127, 128, 129, 130, 131, 0,   132, 133, 0,   134, 135, 136,
    137, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   138, 0,   139, 0,   0,   0,   0,   140, 141, 142, 143, 0,   0,   0,   0,
    0,   144, 0,   0,   0,   145, 0,   0,   146, 147, 148, 149, 0,   0,   0,   0,
};

const std::array<std::uint16_t, 256> EXPERT_ENCODING = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    1,   229, 230, 0,   231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,
    239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252,
    0,   253, 254, 255, 256, 257, 0,   0,   0,   258, 0,   0,   259, 260, 261, 262,
    0,   0,   263, 264, 265, 0,   266, 109, 110, 267, 268, 269, 0,   270, 271, 272,
    273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288,
    289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   304, 305, 306, 0,   0,   307, 308, 309, 310, 311, 0,   312, 0,   0,   313,
    0,   0,   314, 315, 0,   0,   316, 317, 318, 0,   0,   0,   158, 155, 163, 319,
    320, 321, 322, 323, 324, 325, 0,   0,   326, 150, 164, 169, 327, 328, 329, 330,
    331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
    347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362,
    363, 364, 365, 366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
};
// clang-format on

std::optional<std::uint16_t> Encoding::code_to_gid(const charset::Charset& charset, std::uint8_t code) const {
    for (std::size_t pos = 0; pos + 3 <= supplements.size(); pos += 3) {
        if (supplements[pos] == code) {
            const auto sid = static_cast<std::uint16_t>((supplements[pos + 1] << 8) | supplements[pos + 2]);
            return charset.sid_to_gid(sid);
        }
    }
    switch (kind) {
        case Kind::Standard:
            return charset.sid_to_gid(STANDARD_ENCODING[code]);
        case Kind::Expert:
            return charset.sid_to_gid(EXPERT_ENCODING[code]);
        case Kind::Format0:
            for (std::size_t i = 0; i < data.size(); ++i) {
                if (data[i] == code) return static_cast<std::uint16_t>(i + 1);
            }
            return std::nullopt;
        case Kind::Format1: {
            std::uint32_t count = 1;
            for (std::size_t pos = 0; pos + 2 <= data.size(); pos += 2) {
                const std::uint32_t first = data[pos];
                const std::uint32_t left = data[pos + 1];
                const std::uint32_t last = first + left > 255 ? 255 : first + left;
                if (first <= code && code <= last) {
                    const std::uint32_t gid = count + (code - first);
                    if (gid > 0xFFFF) return std::nullopt;
                    return static_cast<std::uint16_t>(gid);
                }
                count += left + 1;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Encoding> parse_encoding(reader::Reader& r) {
    const auto format = r.read_u8();
    const auto count = r.read_u8();
    if (!format || !count) return std::nullopt;
    Encoding enc;
    switch (*format & 0x7F) {
        case 0: {
            const auto codes = r.read_bytes(*count);
            if (!codes) return std::nullopt;
            enc.kind = Encoding::Kind::Format0;
            enc.data = *codes;
            break;
        }
        case 1: {
            const auto ranges = r.read_bytes(std::uint64_t{*count} * 2);
            if (!ranges) return std::nullopt;
            enc.kind = Encoding::Kind::Format1;
            enc.data = *ranges;
            break;
        }
        default:
            return std::nullopt;
    }
    if (*format & 0x80) {
        const auto n = r.read_u8();
        if (!n) return std::nullopt;
        const auto sups = r.read_bytes(std::uint64_t{*n} * 3);
        if (!sups) return std::nullopt;
        enc.supplements = *sups;
    }
    return enc;
}

}  // namespace cff_parser::encoding

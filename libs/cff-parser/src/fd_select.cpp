#include "cff_parser/fd_select.hpp"

namespace cff_parser::fd_select {

std::optional<std::uint8_t> FDSelect::font_dict_index(std::uint16_t gid) const {
    if (kind == Kind::Format0) {
        if (gid >= data.size()) return std::nullopt;
        return data[gid];
    }
    if (data.size() < 5) return std::nullopt;
    const std::uint32_t ranges = reader::read_be_at(data, 0, 2).value_or(0);
    if (ranges < 1 || ranges > 65534) return std::nullopt;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        const std::uint64_t pos = 2 + std::uint64_t{i} * 3;
        const auto first = reader::read_be_at(data, pos, 2);
        const auto fd = reader::read_be_at(data, pos + 2, 1);
        const auto next = reader::read_be_at(data, pos + 3, 2);
        if (!first || !fd || !next) return std::nullopt;
        if (*first <= gid && gid < *next) return static_cast<std::uint8_t>(*fd);
    }
    return std::nullopt;
}

std::optional<FDSelect> parse_fd_select(std::uint16_t glyph_count, reader::Reader& r) {
    const auto format = r.read_u8();
    if (!format) return std::nullopt;
    if (*format == 0) {
        const auto indexes = r.read_bytes(glyph_count);
        if (!indexes) return std::nullopt;
        return FDSelect{FDSelect::Kind::Format0, *indexes};
    }
    if (*format == 3) {
        const auto rest = r.read_bytes(r.remaining());
        if (!rest) return std::nullopt;
        return FDSelect{FDSelect::Kind::Format3, *rest};
    }
    return std::nullopt;
}

}  // namespace cff_parser::fd_select

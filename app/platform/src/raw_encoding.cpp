#include "folivane_platform/raw_encoding.hpp"

#include <zlib.h>

#include <cstdlib>
#include <limits>
#include <string_view>

namespace folivane_platform {

std::optional<std::size_t> raw_deflate_threshold() {
    static const std::optional<std::size_t> threshold = []() -> std::optional<std::size_t> {
        const char* mode = std::getenv("FOLIVANE_RAW_ENCODING");
        if (mode && std::string_view(mode) == "deflate") return RAW_DEFLATE_MIN_BYTES;
        return std::nullopt;
    }();
    return threshold;
}

bool deflate_raw_answer(BridgeResponse& response, std::size_t min_bytes) {
    if (response.status != 200 || response.event_stream) return false;
    if (!std::string_view(response.content_type).starts_with("application/octet-stream")) return false;
    if (response.body.size() < min_bytes || response.body.size() > std::numeric_limits<uLong>::max()) return false;
    uLongf size = compressBound(static_cast<uLong>(response.body.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, response.body.data(), static_cast<uLong>(response.body.size()), 1) != Z_OK ||
        size >= response.body.size()) {
        return false;
    }
    packed.resize(size);
    response.body = std::move(packed);
    response.headers.emplace_back(RAW_ENCODING_HEADER, "deflate");
    return true;
}

}  // namespace folivane_platform

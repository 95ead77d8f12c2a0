#include "folivane_ccitt/pdf_backend.hpp"

#include "folivane_ccitt/ccitt.hpp"

namespace folivane_ccitt {

namespace {

namespace hook = pdf_syntax::filter::ccitt;

// The filter's sink is reached through its interface; this copy of the
// decoder is made for that one sink type.
struct HookSink {
    hook::Decoder& sink;
    void push_pixels(bool value, std::uint32_t count) { sink.push_pixels(value ? 1 : 0, count); }
    void next_line() { sink.next_line(); }
    bool is_full() const { return sink.is_full(); }
};

// The filter's own byte sink, called directly: it is final, so these calls
// need no dispatch, and this is the sink every PDF decode goes through.
// Rows that fit within its limits go to it whole, from the change list.
struct BytesSink {
    hook::ByteDecoder& sink;
    void push_pixels(bool value, std::uint32_t count) { sink.push_pixels(value ? 1 : 0, count); }
    void next_line() { sink.next_line(); }
    bool is_full() const { return sink.is_full(); }
    bool fits_row(std::uint32_t columns) const { return sink.fits_row(columns); }
    void push_row(const ColorChange* changes, std::size_t count, std::uint32_t columns, bool white) {
        sink.push_row(changes, count, columns, white);
    }
};

hook::DecodeError to_hook(DecodeError e) {
    switch (e) {
        case DecodeError::UnexpectedEof:
            return hook::DecodeError::UnexpectedEof;
        case DecodeError::InvalidCode:
            return hook::DecodeError::InvalidCode;
        case DecodeError::LineLengthMismatch:
            return hook::DecodeError::LineLengthMismatch;
        case DecodeError::Overflow:
            return hook::DecodeError::Overflow;
    }
    return hook::DecodeError::InvalidCode;
}

}  // namespace

std::expected<void, hook::DecodeError> decode_for_pdf(pdf_syntax::filter::ByteView data, hook::Decoder& sink,
                                                      const hook::DecoderContext& settings) {
    DecoderContext context;
    context.mode = mode_for(settings.k);
    context.k = settings.k;
    context.columns = settings.columns;
    context.rows = settings.rows;
    context.end_of_block = settings.end_of_block;
    context.end_of_line = settings.end_of_line;
    context.encoded_byte_align = settings.encoded_byte_align;
    context.black_is_1 = settings.black_is_1;
    std::expected<std::size_t, DecodeError> result;
    if (auto* bytes = dynamic_cast<hook::ByteDecoder*>(&sink)) {
        // With a row count the output size is known: room for all of it up
        // front (the sink caps it at its byte limit) keeps the rows written
        // from being moved as the output grows.
        if (context.rows != 0) bytes->reserve(std::uint64_t{context.rows} * ((std::uint64_t{context.columns} + 7) / 8));
        BytesSink adapter{*bytes};
        result = decode(data, adapter, context);
    } else {
        HookSink adapter{sink};
        result = decode(data, adapter, context);
    }
    if (!result) return std::unexpected(to_hook(result.error()));
    return {};
}

void install_pdf_backend() { hook::set_backend(&decode_for_pdf); }

}  // namespace folivane_ccitt

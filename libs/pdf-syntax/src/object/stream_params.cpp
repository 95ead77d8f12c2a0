// A filter's parameter dictionary read into the decoders' own parameter record.
#include <memory>

#include "pdf_syntax/object.hpp"

namespace pdf_syntax::object::stream {

namespace {

// Set while this thread decodes a JBIG2Globals stream. A globals stream that
// itself asks for JBIG2 globals is decoded without them, so a globals entry
// that points back at its own image (or at another globals stream) cannot
// recurse.
thread_local bool decoding_globals = false;

class GlobalsGuard {
public:
    GlobalsGuard() { decoding_globals = true; }
    ~GlobalsGuard() { decoding_globals = false; }
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;
};

std::shared_ptr<const filter::jbig2::Globals> read_globals(const Stream& globals) {
    GlobalsGuard guard;
    auto bytes = globals.decoded_image(ImageDecodeParams{});
    // Without its globals the image may still decode; the JBIG2 decoder decides.
    if (!bytes) return nullptr;
    return std::make_shared<const filter::jbig2::Globals>(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->data)));
}

std::shared_ptr<const filter::jbig2::Globals> jbig2_globals(const Dict& params) {
    if (decoding_globals) return nullptr;
    auto globals = params.get<Stream>("JBIG2Globals");
    if (!globals) return nullptr;
    // Every page of a book may name one dictionary: the document reads it
    // once, and the decoder's work on it is kept with it.
    const reader::ReaderContext& ctx = globals->dict().ctx();
    const auto id = ctx.current_object();
    if (ctx.is_detached() || !id || ctx.xref().is_empty()) return read_globals(*globals);
    xref::Jbig2GlobalsCache& cache = ctx.xref().inner()->jbig2_globals;
    if (auto hit = cache.get(*id, globals->data().bytes())) return std::move(*hit);
    return cache.insert(*id, globals->data().bytes(), read_globals(*globals));
}

}  // namespace

filter::DecodeParms decode_parms(const Dict& params, Filter filter) {
    filter::DecodeParms out;
    if (params.is_empty()) return out;
    // Numbers are read as wide integers (a real loses its fraction); each
    // decoder applies its own range and default.
    auto number = [&](std::string_view key) { return params.get<std::int64_t>(key); };
    auto flag = [&](std::string_view key) { return params.get<bool>(key); };
    switch (filter.kind()) {
        case Filter::Kind::LzwDecode:
        case Filter::Kind::FlateDecode:
            out.predictor = number("Predictor");
            out.colors = number("Colors");
            out.bits_per_component = number("BitsPerComponent");
            out.columns = number("Columns");
            out.early_change = number("EarlyChange");
            break;
        case Filter::Kind::CcittFaxDecode:
            out.k = number("K");
            out.columns = number("Columns");
            out.rows = number("Rows");
            out.end_of_line = flag("EndOfLine");
            out.encoded_byte_align = flag("EncodedByteAlign");
            out.end_of_block = flag("EndOfBlock");
            out.black_is_1 = flag("BlackIs1");
            out.damaged_rows_before_error = number("DamagedRowsBeforeError");
            break;
        case Filter::Kind::DctDecode:
            out.color_transform = number("ColorTransform");
            break;
        case Filter::Kind::Jbig2Decode:
            out.jbig2_globals = jbig2_globals(params);
            break;
        case Filter::Kind::AsciiHexDecode:
        case Filter::Kind::Ascii85Decode:
        case Filter::Kind::RunLengthDecode:
        case Filter::Kind::JpxDecode:
        case Filter::Kind::Crypt:
            break;  // no parameters the decoders read
    }
    return out;
}

}  // namespace pdf_syntax::object::stream

// Two readings of the input, chosen by its first byte. Even: the rest is a
// stream's data under a /Filter and /DecodeParms drawn from the next bytes,
// decoded strictly as page content. Odd: the rest is a font dictionary
// (PDF object syntax) whose glyph metrics are built and read for every
// code. Nothing may crash, hang or hold more than the decoding cap.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "pdf_redact/area_filter.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

constexpr std::string_view FILTERS[] = {"FlateDecode", "Fl",  "LZWDecode",       "LZW", "ASCII85Decode",
                                        "A85",         "AHx", "RunLengthDecode", "RL",  "DCTDecode"};

void decode_stream(std::span<const std::uint8_t> input) {
    if (input.size() < 3) return;
    // Up to three filters, each with optional predictor parameters.
    const std::size_t count = input[0] % 4;
    Array filters;
    Array parms;
    for (std::size_t i = 0; i < count && i + 1 < input.size(); ++i) {
        filters.push_back(Object::name(std::string(FILTERS[input[1 + i] % std::size(FILTERS)])));
        if (input[1 + i] & 0x80) {
            Dictionary p;
            p.set("Predictor", Object(std::int64_t{input[1 + i] & 0x10 ? 12 : 2}));
            p.set("Columns", Object(std::int64_t{(input[1 + i] >> 2) % 8 + 1}));
            parms.push_back(Object(std::move(p)));
        } else {
            parms.push_back(Object::null());
        }
    }
    const auto data = input.subspan(std::min(input.size(), count + 1));
    Dictionary dict;
    dict.set("Filter", Object(std::move(filters)));
    dict.set("DecodeParms", Object(std::move(parms)));
    const folivane_objkit::object::Stream stream(std::move(dict), {data.begin(), data.end()});
    const folivane_objkit::document::Document doc;
    (void)af::content_bytes(doc, stream);
}

void build_font(std::span<const std::uint8_t> input) {
    std::string pdf = "%PDF-1.7\n1 0 obj ";
    pdf.append(reinterpret_cast<const char*>(input.data()), input.size());
    pdf += "\nendobj\ntrailer << /Root 1 0 R /Size 2 >>\n%%EOF\n";
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = 1 << 22;
    options.max_decompressed_size = 1 << 24;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), options);
    if (!doc) return;
    for (const auto& [id, object] : doc->objects) {
        const Dictionary* font = af::dict_of(*doc, object);
        if (!font) continue;
        const auto metrics = af::build_font(*doc, *font);
        for (std::uint32_t code = 0; code < 256; ++code) (void)af::code_width(metrics, code, 2);
        (void)af::code_width(metrics, 0xFFFFFFFFu);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<DiscardSink>()), true);
    (void)installed;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] % 2 == 0)
        decode_stream(input);
    else
        build_font(input);
    return 0;
}

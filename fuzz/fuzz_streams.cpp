// Fuzzes the whole stream path: a stream object whose dictionary names
// filters and parameters drawn from the input (single names and arrays,
// abbreviations, unknown names, Crypt, parameter dictionaries, arrays with
// null entries, indirect parameters and JBIG2 globals), a Length that may be
// wrong, and data from the input; then reads it through a document table and
// decodes it with and without image parameters and through the shared cache.
//
// The document limits are 4 MiB of decoded data and 1 M pixels; a decoded
// result above the size limit aborts. Run with -malloc_limit_mb=128 to catch
// any allocation that outgrows the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "folivane_jbig2/pdf_backend.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace {

using namespace pdf_syntax;

constexpr std::uint32_t MAX_DECODED = 4u << 20;
constexpr std::uint32_t MAX_PIXELS = 1u << 20;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    bool flag() { return u8() & 1; }
    std::string_view rest() const { return {reinterpret_cast<const char*>(data_) + pos_, size_ - pos_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

constexpr std::string_view FILTER_NAMES[] = {
    "ASCIIHexDecode",
    "AHx",
    "ASCII85Decode",
    "A85",
    "LZWDecode",
    "LZW",
    "FlateDecode",
    "Fl",
    "RunLengthDecode",
    "RL",
    "CCITTFaxDecode",
    "CCF",
    "JBIG2Decode",
    "DCTDecode",
    "DCT",
    "JPXDecode",
    "Crypt",
    "Bogus",
    "flatedecode",
    "Fl#61teDecode",
};

std::string filter_name(Input& in) { return "/" + std::string(FILTER_NAMES[in.u8() % std::size(FILTER_NAMES)]); }

std::string number(Input& in) {
    switch (in.u8() % 6) {
        case 0:
            return std::to_string(in.u8() % 16);
        case 1:
            return std::to_string(static_cast<std::int16_t>(in.u16()));
        case 2:
            return "2.5";
        case 3:
            return "99999999999";
        case 4:
            return "true";
        default:
            return std::to_string(in.u16());
    }
}

constexpr std::string_view PARAM_KEYS[] = {
    "Predictor", "Colors",    "BitsPerComponent", "Columns",    "EarlyChange", "K",
    "Rows",      "EndOfLine", "EncodedByteAlign", "EndOfBlock", "BlackIs1",    "ColorTransform",
};

std::string params(Input& in) {
    switch (in.u8() % 8) {
        case 0:
            return "null";
        case 1:
            return "2 0 R";  // the parameter object below
        case 2:
            return "<< /JBIG2Globals 3 0 R >>";
        case 3:
            return in.flag() ? "<< /Name /Identity >>" : "<< /Name /StdCF >>";
        case 4:
            return "7";
        default:
            break;
    }
    std::string out = "<<";
    const int count = in.u8() % 5;
    for (int i = 0; i < count; ++i) {
        out += " /";
        out += PARAM_KEYS[in.u8() % std::size(PARAM_KEYS)];
        out += " " + number(in);
    }
    return out + " >>";
}

std::string dictionary_entries(Input& in) {
    std::string out;
    const std::uint8_t shape = in.u8();
    switch (shape % 4) {
        case 0:
            break;  // no filter
        case 1:
            out += "/Filter " + filter_name(in);
            if (in.flag()) out += " /DecodeParms " + params(in);
            break;
        default: {
            const int count = in.u8() % 4;
            out += "/Filter [";
            for (int i = 0; i < count; ++i) out += " " + (in.u8() % 16 == 0 ? std::string("5") : filter_name(in));
            out += " ]";
            if (in.flag()) {
                out += " /DecodeParms [";
                const int n = in.u8() % 4;
                for (int i = 0; i < n; ++i) out += " " + params(in);
                out += " ]";
            } else if (in.flag()) {
                out += " /DecodeParms " + params(in);
            }
        }
    }
    return out;
}

}  // namespace

// JPXDecode streams go through the real JPEG 2000 decoder.
const bool jpx_installed = [] {
    folivane_jpeg2000::install_pdf_backend();
    return true;
}();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The real JBIG2 decoder, so JBIG2Decode streams (with their globals)
    // reach it from whole stream objects.
    static const bool jbig2_installed = (folivane_jbig2::install_pdf_backend(), true);
    (void)jbig2_installed;
    (void)jpx_installed;
    Input in(data, size);
    const std::string entries = dictionary_entries(in);
    const std::uint8_t length_mode = in.u8();
    filter::ImageDecodeParams image;
    image.width = in.u16() % 2048;
    image.height = in.u16() % 2048;
    if (in.flag()) image.num_components = in.u8() % 6;
    if (in.flag()) image.bits_per_component = in.u8() % 17;
    const std::string_view payload = in.rest();

    std::string length;
    switch (length_mode % 4) {
        case 0:
            length = std::to_string(payload.size());
            break;
        case 1:
            length = std::to_string(payload.size() + length_mode);
            break;  // wrong: the scan takes over
        case 2:
            length = "4 0 R";
            break;
        default:
            length = "9 0 R";
            break;  // missing object
    }

    // Object 1 is the stream, 2 a parameter dictionary, 3 a globals stream,
    // 4 the indirect Length.
    std::string file = "%PDF-1.7\n";
    xref::MapRepr map;
    auto add = [&](int number, const std::string& body) {
        map.map.insert_or_assign(object::ObjectIdentifier{number, 0}, xref::EntryType::normal(file.size()));
        file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(2, "<< /Predictor 12 /Columns 4 >>");
    add(3, "<< /Filter /AHx /Length 9 >>\nstream\n00010203>\nendstream");
    add(4, std::to_string(payload.size()));
    std::string stream = "<< " + entries + " /Length " + length + " >>\nstream\n";
    stream.append(payload);
    stream += "\nendstream";
    add(1, stream);

    const auto table = xref::XRef::from_map(SharedBytes::copy_of(file), std::move(map),
                                            PdfLimits{PdfLimits::UNLIMITED, MAX_PIXELS, MAX_DECODED});
    leniency::start_collecting();
    if (auto s = table.get<object::Stream>(object::ObjectIdentifier{1, 0})) {
        if (auto decoded = s->decoded(); decoded && decoded->size() > MAX_DECODED) std::abort();
        if (auto decoded = s->decoded_image(image); decoded && decoded->data.size() > MAX_DECODED) std::abort();
        if (auto shared = s->decoded_shared(); shared && (*shared)->size() > MAX_DECODED) std::abort();
        (void)s->raw_data();
    }
    (void)leniency::take_collected();
    return 0;
}

// Input: one selector byte, then the face file. An odd selector patches the
// built-in Liberation Sans program with the input (offset, byte pairs) so
// that mutations reach the subsetter through a face FreeType accepts (with
// the selector's second bit, an installed CFF face instead, whose subset's
// CharStrings are rewritten after the subsetter); an even one hands the
// bytes over as they are. A face that cannot be used must
// answer "font-unusable", never crash or add anything to the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes;
    if (data[0] & 1) {
        static const std::vector<std::uint8_t> cff = [] {
            std::ifstream in("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        const auto base = pdf_substitute_fonts::face("LiberationSans-Regular.ttf");
        if (data[0] & 2 && !cff.empty())
            bytes = cff;
        else if (base)
            bytes.assign(base->begin(), base->end());
        else
            return 0;
        for (std::size_t i = 1; i + 3 <= size; i += 3) {
            const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) * 37 % bytes.size();
            bytes[at] = data[i + 2];
        }
    } else {
        bytes.assign(data + 1, data + size);
    }
    auto face = pdf_manip::font_embed::open_face(std::move(bytes));
    if (!face) {
        if (face.error().kind != pdf_manip::font_embed::FontEmbedError::Kind::FontUnusable ||
            face.error().detail.empty())
            std::abort();
        return 0;
    }
    folivane_objkit::document::Document document;
    const auto before = document.objects.size();
    auto made = pdf_manip::font_embed::embed_text(document, *face, "Fuzz \xCE\xA9 text");
    if (!made && document.objects.size() != before) std::abort();
    return 0;
}

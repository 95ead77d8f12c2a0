// Documents for the font rule tests: pages made one by one, each with its
// content and resources, and the objects (fonts, forms, programs) they name.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace font_test {

using folivane_test::PdfBuilder;

// The machine's Liberation Sans Regular (fonts-liberation2); empty when it
// is not installed.
inline const std::string& liberation_sans_program() {
    static const std::string bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// A font descriptor for Liberation Sans embedded as /FontFile2
// `program_ref`, with `extra` entries.
inline std::string liberation_descriptor(const std::string& program_ref, std::string_view extra = "") {
    return fmt::format(
        "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 {} {} >>",
        program_ref, extra);
}

class FontDoc {
public:
    FontDoc() : pages_(b_.reserve()) {}

    std::string object(std::string body) { return PdfBuilder::ref(b_.add(std::move(body))); }
    std::string stream(std::string dict, std::string_view data) {
        return PdfBuilder::ref(b_.add_stream(std::move(dict), data));
    }
    std::string form(std::string_view content, std::string extra = "") {
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + extra, content);
    }
    // A form that draws itself through its own resources.
    std::string self_drawing_form(const std::string& font) {
        const auto number = b_.reserve();
        const std::string self = PdfBuilder::ref(number);
        b_.set_stream(number,
                      fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Self {} "
                                  ">> /Font << /S1 {} >> >>",
                                  self, font),
                      "/Self Do BT /S1 5 Tf (s) Tj ET");
        return self;
    }
    std::string font(std::string_view base = "Helvetica") {
        return object(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} >>", base));
    }
    // A page; `resources` empty writes none (the page inherits).
    void page(std::string_view content, std::string resources = "<< >>", std::string extra = "") {
        const std::string res = resources.empty() ? "" : "/Resources " + resources;
        kids_.push_back(b_.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] {} /Contents {} {} >>",
                                           PdfBuilder::ref(pages_), res, stream("", content), extra)));
    }
    // A page without /Contents: what it shows is in its annotations.
    void page_without_contents(std::string resources, std::string extra) {
        kids_.push_back(b_.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources {} {} >>",
                                           PdfBuilder::ref(pages_), resources, extra)));
    }
    // `count` pages that share one content stream and one resource object.
    void pages(std::size_t count, std::string_view content, const std::string& resources) {
        const std::string contents = stream("", content);
        for (std::size_t i = 0; i < count; ++i) {
            kids_.push_back(
                b_.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources {} "
                                   "/Contents {} >>",
                                   PdfBuilder::ref(pages_), resources, contents)));
        }
    }
    std::string pages_extra;
    std::string catalog_extra;

    std::optional<pdf_syntax::pdf::Pdf> open() {
        std::string kids;
        for (const auto kid : kids_) kids += PdfBuilder::ref(kid) + " ";
        b_.set(pages_, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, kids_.size(), pages_extra));
        const auto catalog =
            b_.add(fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages_), catalog_extra));
        b_.trailer("/Root " + PdfBuilder::ref(catalog));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b_.build()));
        if (!pdf) return std::nullopt;
        return std::move(*pdf);
    }

private:
    PdfBuilder b_;
    std::uint32_t pages_;
    std::vector<std::uint32_t> kids_;
};

// A bare CFF program whose glyphs after .notdef carry the standard strings
// of `sids` (34 is "A", 35 "B", 36 "C", 37 "D").
inline std::string cff_with(std::initializer_list<std::uint8_t> sids) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Subset"};
    folivane_font_test::Bytes charset = {0};
    spec.charstrings = {folivane_font_test::Charstring().op(14)};
    for (const std::uint8_t sid : sids) {
        charset.push_back(0);
        charset.push_back(sid);
        spec.charstrings.push_back(folivane_font_test::Charstring().op(14));
    }
    spec.charset = charset;
    const auto bytes = folivane_font_test::build_cff(spec);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace font_test

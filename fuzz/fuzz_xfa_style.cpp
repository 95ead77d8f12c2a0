// The template readers of a node's look over arbitrary input: read as XML,
// every element goes through the style, size box, font metrics, caption and
// value-text readers and the rich-text walk; the bytes go through the BMP
// reader too. Readers never fail, so nothing here may crash or misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "folivane_support/xml.hpp"
#include "pdf_xfa/merger/bmp.hpp"
#include "pdf_xfa/merger/node_meta.hpp"
#include "pdf_xfa/merger/node_style.hpp"
#include "pdf_xfa/merger/rich_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_xfa::merger;
    const auto image = decode_bmp(std::span(data, size));
    if (image && image->rgba.size() != std::size_t{image->width} * image->height * 4) std::abort();
    if (image && image->rgba.size() <= 4096) (void)bmp_to_png(std::span(data, size));

    auto doc = folivane_support::xml::parse(std::string(reinterpret_cast<const char*>(data), size),
                                            folivane_support::xml::ParseOptions{20'000});
    if (!doc) return 0;
    std::size_t touched = 0;
    for (folivane_support::xml::NodeId id = 0; id < doc->node_count(); ++id) {
        const auto n = doc->node(id);
        if (!n.is_element()) continue;
        const auto style = parse_node_style(n);
        touched += style.caption_text ? style.caption_text->size() : 0;
        const auto box = parse_box_model(n);
        (void)box.outer_size(10, 10);
        touched += static_cast<std::size_t>(parse_font_metrics(n).text_h_align);
        touched += extract_value_text(n).value_or("").size();
        (void)extract_exdata_font_size(n);
        (void)extract_exdata_text_align(n);
        std::vector<xfa_layout_engine::form::RichTextSpan> spans;
        collect_inline_spans(n, InheritedStyle{}, spans);
        for (const auto& s : spans) touched += s.text.size();
    }
    return touched == static_cast<std::size_t>(-1) ? 1 : 0;
}

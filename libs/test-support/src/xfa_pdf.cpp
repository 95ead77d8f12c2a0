/*
 * Builds small PDFs that carry an XFA form, either as one XDP stream, as an array of named
 * packets, or with a trailer whose catalog is never written. xfa_pdf is where the shapes part: it
 * stores the XDP in a PdfBuilder first, then hands xfa_document the text that becomes the /XFA
 * value, a reference or an array of them. xfa_document adds the page, the AcroForm fields and the
 * catalog to that same builder and produces the bytes, so the streams must be in it beforehand.
 * For the array, xdp_pieces cuts the XDP by the byte offsets expat reports.
 */
#include "folivane_test/xfa_pdf.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <optional>

namespace folivane_test {

namespace {

// State shared by the two expat handlers. It keeps only offsets into the input, so every piece can
// later be cut out byte for byte instead of being serialized again.
struct Splitter {
    XML_Parser parser = nullptr;
    int depth = 0;
    std::size_t root_start_end = 0;  // end of the root's start tag
    std::size_t child_start = 0;
    std::size_t child_tag_end = 0;
    std::string child_name;
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> children;
    std::optional<std::pair<std::size_t, std::size_t>> root_end_tag;

    // Offset and length of the current event. Both ask the live parser, so they are of use only
    // inside a handler, before XML_ParserFree.
    std::size_t at() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
    std::size_t count() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }
};

// Drops the namespace prefix: "xdp:template" gives "template", and a name without a colon comes
// back whole.
std::string local_name(std::string_view qname) {
    const auto colon = qname.rfind(':');
    return std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
}

std::string stream_entries(bool flate) { return flate ? "/Filter /FlateDecode" : ""; }

}  // namespace

// Cuts the XDP into the root's start tag with all before it, each direct child, and the root's end
// tag. For <x><a/>t<b></b></x> the pieces are <x>, <a/>, <b></b> and </x>; the t between children
// belongs to none. Input that does not parse gives an empty vector.
std::vector<std::pair<std::string, std::string>> xdp_pieces(std::string_view xdp) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    Splitter s;
    s.parser = parser;
    XML_SetUserData(parser, &s);
    XML_SetElementHandler(
        parser,
        [](void* user, const char* name, const char**) {
            auto& s = *static_cast<Splitter*>(user);
            ++s.depth;
            if (s.depth == 1) s.root_start_end = s.at() + s.count();
            if (s.depth == 2) {
                s.child_start = s.at();
                s.child_tag_end = s.at() + s.count();
                s.child_name = local_name(name);
            }
        },
        [](void* user, const char*) {
            auto& s = *static_cast<Splitter*>(user);
            // The depth is lowered last, so here it is still that of the closing element: 2 for a
            // child of the root, 1 for the root itself.
            if (s.depth == 2) {
                // A child written as <a/> has no end tag, and expat reports a length of 0 for its
                // end; the end of its start tag then closes the range.
                const std::size_t end = s.count() > 0 ? s.at() + s.count() : s.child_tag_end;
                s.children.push_back({s.child_name, {s.child_start, end}});
            }
            if (s.depth == 1) s.root_end_tag = {s.at(), s.at() + s.count()};
            --s.depth;
        });
    const bool ok = XML_Parse(parser, xdp.data(), static_cast<int>(xdp.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    std::vector<std::pair<std::string, std::string>> out;
    if (!ok || !s.root_end_tag) return out;
    out.emplace_back("preamble", std::string(xdp.substr(0, s.root_start_end)));
    for (const auto& [name, range] : s.children)
        out.emplace_back(name, std::string(xdp.substr(range.first, range.second - range.first)));
    const auto [a, b] = *s.root_end_tag;
    // An empty root element has no end tag of its own.
    out.emplace_back("postamble", b > a ? std::string(xdp.substr(a, b - a)) : std::string());
    return out;
}

// xfa_value goes into the catalog verbatim, so it must already be PDF syntax. Pages and page are
// reserved early because they are referred to before their contents are known: the widgets name
// the page, and the page lists the widgets.
std::string xfa_document(PdfBuilder& b, std::string_view xfa_value, const XfaPdfOptions& options) {
    const auto pages = b.reserve();
    const auto content = b.add_stream("", options.page_content);
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto page = b.reserve();
    std::string fields;
    for (const auto& f : options.acroform_text_fields) {
        const auto widget = b.add(fmt::format(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /Rect [{} {} {} {}] /P {} /F 4 /DA (/Helv 10 Tf 0 g) >>",
            f.name, f.x, f.y, f.x + f.width, f.y + f.height, PdfBuilder::ref(page)));
        fields += (fields.empty() ? "" : " ") + PdfBuilder::ref(widget);
    }
    // A text field and its widget are one object, so the same references serve /Fields and
    // /Annots. The lists part below, where a radio group adds its parent to one and its kids to
    // the other.
    std::string annots = fields;
    for (const auto& f : options.acroform_buttons) {
        // The mark keeps a margin of 2 on each side: a button 12 wide is filled from 2 to 10.
        const auto on = b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 {} {}]", f.width, f.height),
                                     fmt::format("0 g 2 2 {} {} re f", f.width - 4, f.height - 4));
        const auto off =
            b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 {} {}]", f.width, f.height), "");
        const auto appearance = [&](std::string_view state) {
            return fmt::format("/AS /Off /AP << /N << /{} {} /Off {} >> >>", state, PdfBuilder::ref(on),
                               PdfBuilder::ref(off));
        };
        // Buttons of a group stand side by side with a gap of 4: at x 100 and width 10, the second
        // starts at 114.
        const auto rect = [&](std::size_t i) {
            const double x = f.x + static_cast<double>(i) * (f.width + 4);
            return fmt::format("[{} {} {} {}]", x, f.y, x + f.width, f.y + f.height);
        };
        std::string ref;
        if (!f.radio) {
            ref = PdfBuilder::ref(b.add(fmt::format(
                "<< /Type /Annot /Subtype /Widget /FT /Btn /T ({}) /Rect {} /P {} /F 4 /V /Off {} >>", f.name, rect(0),
                PdfBuilder::ref(page), appearance(f.states.empty() ? "Yes" : f.states[0]))));
            annots += (annots.empty() ? "" : " ") + ref;
        } else {
            // Kids and parent refer to each other, so the parent's number is taken first and its
            // dictionary set once the kids are known.
            const auto parent = b.reserve();
            std::string kids;
            for (std::size_t i = 0; i < f.states.size(); ++i) {
                const auto kid = b.add(
                    fmt::format("<< /Type /Annot /Subtype /Widget /Parent {} /Rect {} /P {} /F 4 {} >>",
                                PdfBuilder::ref(parent), rect(i), PdfBuilder::ref(page), appearance(f.states[i])));
                kids += (kids.empty() ? "" : " ") + PdfBuilder::ref(kid);
            }
            b.set(parent, fmt::format("<< /FT /Btn /Ff 49152 /T ({}) /V /Off /Kids [{}] >>", f.name, kids));
            ref = PdfBuilder::ref(parent);
            annots += (annots.empty() ? "" : " ") + kids;
        }
        fields += (fields.empty() ? "" : " ") + ref;
    }
    for (const auto& f : options.acroform_lists) {
        std::string opt;
        for (const auto& [export_text, display] : f.options) opt += fmt::format("[({}) ({})]", export_text, display);
        const auto widget = b.add(fmt::format(
            "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff {} /T ({}) /Opt [{}] /Rect [{} {} {} {}] /P {} /F 4 "
            "/DA (/Helv 10 Tf 0 g) >>",
            f.multi ? 0x200000 : 0, f.name, opt, f.x, f.y, f.x + f.width, f.y + f.height, PdfBuilder::ref(page)));
        fields += (fields.empty() ? "" : " ") + PdfBuilder::ref(widget);
        annots += (annots.empty() ? "" : " ") + PdfBuilder::ref(widget);
    }
    b.set(page, fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> "
                            "/Contents {}{} >>",
                            PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content),
                            annots.empty() ? std::string() : " /Annots [" + annots + "]"));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    // The widgets' /DA strings name /Helv, which is defined only here; without form_font the name
    // has no entry in the form's resources.
    const std::string resources =
        options.form_font ? fmt::format(" /DR << /Font << /Helv {} >> >>", PdfBuilder::ref(font)) : std::string();
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} /AcroForm << /Fields [{}] /XFA {}{} >>{} >>",
                                           PdfBuilder::ref(pages), fields, xfa_value, resources,
                                           options.needs_rendering ? " /NeedsRendering true" : ""));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Rows are 40pt high in a content area of 792pt: 19 take 760pt, while a twentieth would need 800pt
// and no longer fits on the first page.
std::string xdp_of_rows(int rows) {
    std::string fields;
    for (int i = 0; i < rows; ++i)
        fields += fmt::format(R"(<field name="row{}" w="300pt" h="40pt"><ui><textEdit/></ui>)"
                              R"(<caption><value><text>Row {}</text></value></caption></field>)",
                              i, i);
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="tb">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>{}</subform></template>)"
        R"(</xdp:xdp>)",
        fields);
}

XfaPdf xfa_pdf(std::string_view xdp, const XfaPdfOptions& options) {
    XfaPdf out;
    PdfBuilder b;
    // The /Filter entry and the packing of the data follow the same option, as a reader decodes by
    // what the dictionary says.
    auto stream = [&](std::string_view data) {
        return b.add_stream(stream_entries(options.flate), options.flate ? flate(data) : std::string(data));
    };
    switch (options.shape) {
        case XfaShape::Stream:
            out.xdp_object = stream(xdp);
            out.bytes = xfa_document(b, PdfBuilder::ref(out.xdp_object), options);
            break;
        case XfaShape::Array: {
            std::string array = "[";
            // The pairs keep document order, preamble first and postamble last. An XDP that does
            // not parse leaves pairs empty and makes the value "[]".
            for (const auto& [name, text] : xdp_pieces(xdp)) {
                const auto n = stream(text);
                out.pairs.emplace_back(name, n);
                array += fmt::format("({}) {} ", name, PdfBuilder::ref(n));
            }
            array += "]";
            out.bytes = xfa_document(b, array, options);
            break;
        }
        case XfaShape::DamagedCatalog: {
            // The trailer still names the catalog, but no such object exists.
            out.xdp_object = stream(xdp);
            const auto pages = b.reserve();
            const auto page =
                b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] >>", PdfBuilder::ref(pages)));
            b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
            const auto catalog = b.reserve();
            b.trailer("/Root " + PdfBuilder::ref(catalog));
            out.bytes = b.build();
            break;
        }
    }
    return out;
}

}  // namespace folivane_test

/*
 * Reads property values, attributes and object references straight from bytes, searching an XMP
 * packet as plain text instead of building an XML tree. The packet functions find an opening mark,
 * then the closing mark after it, and work on the stretch between; a missing mark ends the search
 * with no value or with false. The other two functions serve PDF objects: one turns string bytes
 * into text, the other gathers the references an array holds, nested arrays included.
 */
#include "pdf_compliance/xmp/text.hpp"

#include "check/xmp_scan.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::xmp {

using text_rules::trim_unicode_ws;

// The element form is tried first and the attribute form second. An element that is empty, starts
// with nested markup or lacks its closing tag does not end the search, so an attribute of the same
// name can still supply the value.
std::optional<std::string> extract_nested_value(std::string_view text, std::string_view name) {
    const std::string open = xmp_scan::open_tag(name);
    if (const std::size_t start = xmp_scan::find(text, open); start != std::string_view::npos) {
        const std::size_t from = start + open.size();
        if (const std::size_t end = xmp_scan::find(text, xmp_scan::close_tag(name), from);
            end != std::string_view::npos) {
            const std::string_view value = trim_unicode_ws(text.substr(from, end - from));
            if (!value.empty() && value[0] != '<') return std::string(value);
        }
    }
    std::string pattern(name);
    pattern += "=\"";
    const std::size_t at = xmp_scan::find(text, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + pattern.size();
    const std::size_t end = text.find('"', from);
    if (end == std::string_view::npos) return std::nullopt;
    // An attribute with nothing between its quotes gives an empty string here, not nullopt, so
    // callers see it as present.
    return std::string(trim_unicode_ws(text.substr(from, end - from)));
}

std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view property) {
    const std::string open = xmp_scan::open_tag(property);
    const std::size_t start = xmp_scan::find(text, open);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + open.size();
    const std::size_t end = xmp_scan::find(text, xmp_scan::close_tag(property), from);
    if (end == std::string_view::npos) return std::nullopt;
    return xmp_scan::first_li_value(text.substr(from, end - from));
}

std::string decode_pdf_string(pdf_syntax::Bytes bytes) {
    namespace pde = folivane_support::pdf_doc_encoding;
    const std::string_view text = pdf_syntax::as_text(bytes);
    if (text.starts_with("\xFE\xFF")) return *text_rules::decode_utf16(bytes.subspan(2), true, false);
    // Text strings without a byte-order mark are PDFDocEncoding, not
    // Latin-1: 0x84 is an em dash, 0xA0 the euro sign.
    return pde::decode(text, pde::same_code_outside_c1);
}

bool rdf_li_has_bare_lang(std::string_view text) {
    constexpr std::string_view LI = "<rdf:li";
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = xmp_scan::find(text, LI, pos);
        if (start == std::string_view::npos) return false;
        const std::size_t gt = text.find('>', start);
        if (gt == std::string_view::npos) return false;
        const std::string_view tag = text.substr(start, gt - start + 1);
        if (tag.find("xml:lang") == std::string_view::npos) {
            // The pattern includes the white space before lang, so an attribute such as hreflang=
            // does not match.
            const std::string_view after = tag.substr(LI.size());
            if (after.find(" lang=") != std::string_view::npos || after.find("\tlang=") != std::string_view::npos) {
                return true;
            }
        }
        pos = gt + 1;
    }
}

// References are recorded but not followed. Only arrays written inline are entered, so the
// recursion is bounded by the nesting in the bytes and cannot loop. An element that fails to parse
// ends its array, and the references already found are kept.
void collect_order_refs(const pdf_syntax::object::Array& array, ObjRefSet& refs) {
    using pdf_syntax::object::MaybeRef;
    using pdf_syntax::object::Object;
    const pdf_syntax::SharedBytes& data = array.data();
    pdf_syntax::byte_reader::Reader reader(data);
    while (true) {
        reader.skip_white_spaces_and_comments();
        if (reader.at_end()) return;
        auto element = MaybeRef<Object>::read(reader, array.ctx());
        if (!element) return;
        if (const auto reference = element->as_ref()) {
            refs.insert(*reference);
        } else if (const Object* direct = element->as_direct(); direct && direct->as_array()) {
            collect_order_refs(*direct->as_array(), refs);
        }
    }
}

}  // namespace pdf_compliance::xmp

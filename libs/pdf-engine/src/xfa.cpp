/*
 * Tells whether a PDF's form data carries an XFA template, and passes flattening to a function
 * installed at run time. Detection goes from the catalog through AcroForm to its XFA entry,
 * comparing packet names in an array or scanning decoded text in a single stream; a missing step
 * means no XFA. The flattener sits in one process-wide slot under a mutex, and flatten_cached
 * fails until set_flattener has filled it.
 */
#include "pdf_engine/xfa.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "pdf_engine/document.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_engine::xfa {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// Bytes of one stream form of the XFA entry inspected for the template packet.
constexpr std::size_t MAX_XDP_BYTES = 64u << 20;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Whether the XDP text holds a <template> element, with or without a
// namespace prefix.
bool xdp_has_template(std::string_view xdp) {
    constexpr std::string_view word = "template";
    for (std::size_t at = xdp.find(word); at != std::string_view::npos; at = xdp.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (end < xdp.size() && is_name_char(xdp[end])) continue;
        // In "<template:form>" the word is the prefix of another element, so the search goes on
        // behind it.
        if (end < xdp.size() && xdp[end] == ':') continue;
        std::size_t start = at;
        if (start > 0 && xdp[start - 1] == ':') {
            --start;
            while (start > 0 && is_name_char(xdp[start - 1])) --start;
        }
        // With "<xfa:template>" start steps back over ":" and "xfa" and finds "<". In
        // "</template>" the character before is "/", so a closing tag alone does not count.
        if (start > 0 && xdp[start - 1] == '<') return true;
    }
    return false;
}

}  // namespace

bool has_xfa(const pdf_syntax::pdf::Pdf& pdf) {
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    if (!root) return false;
    const auto catalog = xref.get<Dict>(*root);
    if (!catalog) return false;
    const auto form = catalog->get<Dict>("AcroForm");
    if (!form) return false;
    if (const auto packets = form->get<Array>("XFA")) {
        // Packet names and streams alternate: (name) stream (name) stream ...
        auto it = packets->iter<Object>();
        bool at_name = true;
        // Only the even positions are compared, so a string in a packet's place cannot pass for a
        // name.
        while (auto item = it.next()) {
            if (at_name) {
                if (const auto* name = item->as_string(); name && name->view() == "template") return true;
            }
            at_name = !at_name;
        }
        return false;
    }
    if (const auto stream = form->get<Stream>("XFA")) {
        const auto data = stream->decoded();
        // The limit applies to the decoded size; a stream that is larger or fails to decode is
        // reported as having no XFA.
        if (!data || data->size() > MAX_XDP_BYTES) return false;
        return xdp_has_template(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    }
    return false;
}

bool has_xfa(const document::PdfDocument& document) { return document.has_xfa(); }

namespace {

struct InstalledFlattener {
    std::mutex mutex;
    std::shared_ptr<const Flattener> flattener;
};

InstalledFlattener& installed_flattener() {
    static InstalledFlattener slot;
    return slot;
}

}  // namespace

void set_flattener(Flattener flattener) {
    // An empty flattener is stored as null, which uninstalls the current one.
    auto shared = flattener ? std::make_shared<const Flattener>(std::move(flattener)) : nullptr;
    auto& slot = installed_flattener();
    std::lock_guard lock(slot.mutex);
    slot.flattener = std::move(shared);
}

std::expected<pdf_syntax::SharedBytes, EngineError> flatten_cached(const pdf_syntax::SharedBytes& bytes,
                                                                   std::string_view password) {
    std::shared_ptr<const Flattener> flattener;
    {
        auto& slot = installed_flattener();
        std::lock_guard lock(slot.mutex);
        // The pointer is copied under the lock and called after its release. A long flattening
        // then blocks no one, and a replaced flattener lives until its running calls end.
        flattener = slot.flattener;
    }
    if (!flattener)
        return std::unexpected(EngineError(error::XfaFlattenFailed{"XFA flattening is not available in this build"}));
    auto flat = (*flattener)(bytes, password);
    if (!flat) return std::unexpected(EngineError(error::XfaFlattenFailed{std::move(flat.error())}));
    return std::move(*flat);
}

}  // namespace pdf_engine::xfa

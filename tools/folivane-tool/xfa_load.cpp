/*
 * Turns a file, either a PDF or bare XFA XML, into its XFA packets or into a merged form, and
 * turns library errors into the tool's OpenFailure. read_xfa_packets loads the file and hands the
 * bytes to xfa_packets_of, which extracts from a PDF. load_merged_form uses the same extraction
 * for a PDF but splits other text directly, then parses the datasets and merges them with the
 * template. Texts are moved along and buffers dropped early, so the order of moves and releases
 * matters.
 */
#include "xfa_load.hpp"

#include <utility>

#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/pdf.hpp"
#include "pdf_xfa/extract.hpp"

namespace folivane_tool {

using pdf_xfa::extract::XfaPackets;
using xfa_dom_resolver::data_dom::DataDom;

namespace {

// The packet's text moved out of the packet list.
std::string take(XfaPackets& packets, const pdf_xfa::extract::XfaPacket* packet) {
    // A null packet gives an empty text, which is how a form without datasets passes through. The
    // packet is found by address, so it must point into this same list. Its content is moved out
    // but the entry stays, so pointers to other packets remain valid.
    if (!packet) return {};
    for (auto& p : packets.packets)
        if (&p == packet) return std::move(p.content);
    return {};
}

}  // namespace

// "LoadFailed" alone does not tell why, so the file is opened again with the PDF reader and its
// more exact error is used. If that reading succeeds, or the error is of another kind, the XFA
// error's own name and text are returned.
OpenFailure xfa_failure(const pdf_xfa::error::XfaError& error, const pdf_syntax::SharedBytes& bytes,
                        std::string_view password, std::string_view path) {
    if (error.kind_name() == "LoadFailed") {
        auto read = pdf_syntax::pdf::Pdf::new_with_password(bytes, pdf_syntax::as_bytes(password));
        if (!read) return load_failure(read.error(), !password.empty(), bytes.bytes(), path);
    }
    return OpenFailure{std::string(error.kind_name()), error.display()};
}

std::expected<XfaPackets, OpenFailure> xfa_packets_of(pdf_syntax::SharedBytes bytes,
                                                      std::optional<std::string_view> password, std::string_view path,
                                                      const pdf_xfa::extract::ExtractOptions& options) {
    // Kept because the extraction takes bytes by move, while the failure path still needs them to
    // open the file again.
    const pdf_syntax::SharedBytes file = bytes;
    auto extracted = pdf_xfa::extract::extract_xfa_from_bytes(std::move(bytes), password, options);
    if (!extracted) return std::unexpected(xfa_failure(extracted.error(), file, password.value_or(""), path));
    return std::move(*extracted);
}

std::expected<XfaPackets, OpenFailure> read_xfa_packets(const std::string& path,
                                                        std::optional<std::string_view> password,
                                                        const pdf_xfa::extract::ExtractOptions& options) {
    auto bytes = load_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return xfa_packets_of(std::move(*bytes), password, path, options);
}

std::expected<LoadedXfaForm, OpenFailure> load_merged_form(const std::string& path, std::optional<std::string> password,
                                                           const pdf_xfa::merger::MergeLimits& limits) {
    // Declared outside the block so that only these two texts outlive it; the file and the packet
    // list are released before parsing and merging begin.
    std::string template_text, datasets_text;
    {
        auto bytes = load_file(path);
        if (!bytes) {
            if (password) pdf_syntax::crypto::wipe(*password);
            return std::unexpected(std::move(bytes.error()));
        }
        // A view into bytes, valid only until bytes is moved from or replaced in the branches
        // below.
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        XfaPackets packets;
        // The marker has to be at the very start of the file; anything else is taken as XFA XML.
        if (text.starts_with("%PDF")) {
            // Only the packets are needed: the largest keeps the text's
            // storage instead of being copied out of it.
            auto extracted =
                xfa_packets_of(std::move(*bytes), password ? std::optional<std::string_view>(*password) : std::nullopt,
                               path, pdf_xfa::extract::ExtractOptions{.keep_full_xml = false});
            if (!extracted) {
                if (password) pdf_syntax::crypto::wipe(*password);
                return std::unexpected(std::move(extracted.error()));
            }
            if (password) pdf_syntax::crypto::wipe(*password);
            packets = std::move(*extracted);
        } else {
            if (password) pdf_syntax::crypto::wipe(*password);
            // The packets are split from a copy that then stands as the whole
            // text, and the file is let go first.
            std::string whole(text);
            bytes = pdf_syntax::SharedBytes();
            packets = pdf_xfa::extract::split_xfa_xml(std::move(whole),
                                                      pdf_xfa::extract::ExtractOptions{.keep_full_xml = false});
        }
        packets.full_xml.reset();
        const auto* template_packet = packets.template_packet();
        // The template is required, while missing datasets are accepted and lead to an empty data
        // DOM.
        if (!template_packet) return std::unexpected(OpenFailure{"PacketNotFound", "XFA packet not found: template"});
        const auto* datasets_packet = packets.datasets_packet();
        template_text = take(packets, template_packet);
        datasets_text = take(packets, datasets_packet);
    }
    // Shared between the merger and the returned form, so the data outlives the merger.
    auto dom = std::make_shared<DataDom>();
    if (!datasets_text.empty()) {
        auto parsed = DataDom::from_xml_repairing(datasets_text);
        if (!parsed) return std::unexpected(OpenFailure{"datasets", parsed.error().display()});
        *dom = std::move(*parsed);
    }
    pdf_xfa::merger::FormMerger merger(dom);
    // Has to be set before merge, which is called on an rvalue and uses the merger up.
    merger.limits = limits;
    auto merged = std::move(merger).merge(std::move(template_text));
    if (!merged) return std::unexpected(OpenFailure{std::string(merged.error().kind_name()), merged.error().display()});
    return LoadedXfaForm{std::move(dom), std::move(*merged)};
}

}  // namespace folivane_tool

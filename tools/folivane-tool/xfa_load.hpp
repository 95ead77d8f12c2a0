// Loading an XFA form for the verbs that work on the merged form: the
// packets of a PDF (or of an XDP text), the data DOM of its datasets packet,
// and the template merged with it.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "open_document.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_xfa/error.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace folivane_tool {

struct LoadedXfaForm {
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm form;
};

// FILE is a PDF (opened with the password, when one is given) or a whole XDP
// text. A missing template is "PacketNotFound", a datasets packet that is not
// XML "datasets", a failed merge the error's kind. The password copy is
// wiped. Each copy of the packets is let go as soon as the next stage has
// what it needs, so a large form is held about once at a time.
std::expected<LoadedXfaForm, OpenFailure> load_merged_form(const std::string& path, std::optional<std::string> password,
                                                           const pdf_xfa::merger::MergeLimits& limits = {});

// The XFA packets of the PDF at PATH, opened with the password when one is
// given: a file that cannot be read, and a failed extraction, as the verbs
// report them (xfa_failure). The password is left for the caller to wipe.
std::expected<pdf_xfa::extract::XfaPackets, OpenFailure> read_xfa_packets(
    const std::string& path, std::optional<std::string_view> password,
    const pdf_xfa::extract::ExtractOptions& options = {});

// As `read_xfa_packets`, from the bytes of a PDF read already.
std::expected<pdf_xfa::extract::XfaPackets, OpenFailure> xfa_packets_of(
    pdf_syntax::SharedBytes bytes, std::optional<std::string_view> password, std::string_view path,
    const pdf_xfa::extract::ExtractOptions& options = {});

// An XFA step's failure as the verbs report it: a PDF the reader could not
// open (a password wanted or wrong, a foreign or empty file) in the words
// every other verb uses, which say what to give; anything else as the
// step's own kind and text. Call it before the password is wiped.
OpenFailure xfa_failure(const pdf_xfa::error::XfaError& error, const pdf_syntax::SharedBytes& bytes,
                        std::string_view password, std::string_view path);

}  // namespace folivane_tool

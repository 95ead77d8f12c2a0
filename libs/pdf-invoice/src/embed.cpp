/*
 * Finds an embedded file by name in a PDF and returns its decoded bytes. extract_xml_attachment
 * walks from the trailer's /Root through the catalog to the /EmbeddedFiles name tree, and
 * read_entry follows the matching entry down to its stream. A document without that tree, or
 * without the name, gives a successful but empty result, while an entry that is found but cannot
 * be read gives an error. Failures to fetch an object keep the PDF library's error as their cause;
 * structural ones become parse errors.
 */
#include "pdf_invoice/embed.hpp"

#include <fmt/format.h>

#include "pdf_manip/attachments.hpp"

namespace pdf_invoice::embed {

using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

namespace {

std::unexpected<InvoiceError> parse_failure(std::string message) {
    return std::unexpected(InvoiceError::parse(std::move(message)));
}

// The decoded size the file's /Params /Size gives, when it is one the
// decode could produce (0 otherwise). It only sizes the inflater's first
// buffer: a wrong one costs a regrown buffer, never other bytes.
std::size_t size_hint(const Document& document, const Stream& stream) {
    const Object* params = stream.dict.find("Params");
    const Dictionary* p = params ? resolve_dict(document, *params) : nullptr;
    const Object* size = p ? p->find("Size") : nullptr;
    const std::int64_t* n = size ? size->if_integer() : nullptr;
    // The sign is tested before the cast to unsigned. A /Size over the decode limit is dropped
    // too, so the file's own claim cannot ask for a larger first buffer than the decode may fill.
    if (!n || *n <= 0 || static_cast<std::uint64_t>(*n) > MAX_INVOICE_XML_BYTES) return 0;
    return static_cast<std::size_t>(*n);
}

// The bytes of one matching entry: file specification, /EF, /F, stream.
std::expected<std::optional<std::vector<std::uint8_t>>, InvoiceError> read_entry(const Document& document,
                                                                                 const Object& value) {
    // Only an indirect reference is accepted here: a file specification written directly into the
    // name tree is a parse error.
    const ObjectId* filespec_ref = value.if_reference();
    if (!filespec_ref) return parse_failure("EmbeddedFiles ref invalid");
    auto filespec_object = document.get_object(*filespec_ref);
    if (!filespec_object) return std::unexpected(InvoiceError::pdf(std::move(filespec_object.error())));
    const Dictionary* filespec = (*filespec_object)->if_dict();
    if (!filespec) return parse_failure("filespec not a dict");
    const Object* ef_value = filespec->find("EF");
    if (!ef_value) return parse_failure("no /EF in filespec");
    // Producers write /EF as a reference too; it is followed as every other
    // reader of attachments does.
    const Dictionary* ef = resolve_dict(document, *ef_value);
    if (!ef) return parse_failure("/EF not a dict");
    const Object* f = ef->find("F");
    if (!f) return parse_failure("no /F in /EF");
    const ObjectId* file_id = f->if_reference();
    if (!file_id) return parse_failure("/EF/F not a reference");
    auto file = document.get_object(*file_id);
    if (!file) return std::unexpected(InvoiceError::pdf(std::move(file.error())));
    const Stream* stream = (*file)->if_stream();
    if (!stream) return parse_failure("embedded file not a stream");
    // The limit is enforced by the decode itself, whatever /Size claims. A decode error is
    // flattened to text, unlike the get_object failures above, which keep their cause.
    auto bytes = document.decode_stream(*stream, MAX_INVOICE_XML_BYTES, false, size_hint(document, *stream));
    if (!bytes) return parse_failure(fmt::format("decompress: {}", bytes.error().message()));
    return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

}  // namespace

const Dictionary* resolve_dict(const Document& document, const Object& value) {
    return pdf_manip::attachments::resolve_dict(document, value);
}

std::expected<std::optional<std::vector<std::uint8_t>>, InvoiceError> extract_xml_attachment(const Document& document,
                                                                                             std::string_view name) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->is_reference()) return parse_failure("no /Root in trailer");
    auto catalog_object = document.get_object(*root->if_reference());
    if (!catalog_object) return std::unexpected(InvoiceError::pdf(std::move(catalog_object.error())));
    const Dictionary* catalog = (*catalog_object)->if_dict();
    if (!catalog) return parse_failure("catalog not a dict");

    const Object* names_value = catalog->find("Names");
    const Dictionary* names = names_value ? resolve_dict(document, *names_value) : nullptr;
    // Null stands for both an absent /Names and one that does not resolve to a dictionary; either
    // way the document counts as having no attachments.
    if (!names) return std::nullopt;
    const Object* files_value = names->find("EmbeddedFiles");
    const Dictionary* files = files_value ? resolve_dict(document, *files_value) : nullptr;
    if (!files) return std::nullopt;

    for (const auto& [key, value] : pdf_manip::attachments::collect_name_tree_values(document, *files)) {
        // The first entry with this exact name decides: a later duplicate is not tried, even when
        // reading the first one fails.
        if (key == name) return read_entry(document, *value);
    }
    return std::nullopt;
}

}  // namespace pdf_invoice::embed

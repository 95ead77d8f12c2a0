// The last two steps of a conversion: the storage compacted, and the file
// written in the form its level asks for.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "folivane_objkit/writer.hpp"
#include "output_steps.hpp"
#include "pdf_manip/optimize.hpp"
#include "pdf_syntax/crypto/md5.hpp"

namespace pdf_manip::pdfa {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::StringFormat;

// Stands for an identifier computed after the save: the body must be
// written before its digest is known. The same length as the identifier,
// so that putting it in place moves no offset.
constexpr std::string_view ID_PLACEHOLDER = "\x5A\xA5\x5A\xA5\x5A\xA5\x5A\xA5\x5A\xA5\x5A\xA5\x5A\xA5\x5A\xA5";

std::string hex(std::span<const std::uint8_t> bytes, bool upper) {
    std::string out;
    for (const std::uint8_t b : bytes) out += fmt::format(fmt::runtime(upper ? "{:02X}" : "{:02x}"), b);
    return out;
}

// The input's first identifier when it has one of 16 bytes (PDF/A asks for
// nothing else; a longer or damaged one is made anew).
std::optional<std::string> first_identifier(const Document& document) {
    const Object* ids = document.trailer.find("ID");
    const auto* array = ids ? ids->if_array() : nullptr;
    if (!array || array->empty()) return std::nullopt;
    const auto* first = array->front().if_string();
    if (!first || first->bytes.size() != 16) return std::nullopt;
    return first->bytes;
}

// Puts the digest of the saved bytes where the writer wrote the placeholder
// (the last occurrences: the trailer comes last), as hexadecimal text of the
// same length.
bool fill_identifiers(Bytes& saved, bool both) {
    const auto digest = pdf_syntax::crypto::md5::calculate(saved);
    const std::string digest_text(digest.begin(), digest.end());
    for (const bool upper : {true, false}) {
        const std::string pattern =
            hex(std::span(reinterpret_cast<const std::uint8_t*>(ID_PLACEHOLDER.data()), ID_PLACEHOLDER.size()), upper);
        const std::string_view text(reinterpret_cast<const char*>(saved.data()), saved.size());
        std::size_t at = text.rfind(pattern);
        if (at == std::string_view::npos) continue;
        const std::string second = hex(digest, upper);
        std::copy(second.begin(), second.end(), saved.begin() + static_cast<std::ptrdiff_t>(at));
        if (both) {
            at = text.rfind(pattern, at == 0 ? 0 : at - 1);
            if (at == std::string_view::npos) return false;
            std::copy(second.begin(), second.end(), saved.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return true;
    }
    return false;
}

}  // namespace

StepResult compact_storage_step(PdfAConversion& c) {
    optimize::remove_unused_objects(c.document);
    optimize::deduplicate_streams(c.document);
    // The metadata packet carries allows_compression false and is passed over.
    if (auto ok = optimize::compress_streams(c.document); !ok) return std::unexpected(std::move(ok.error()));
    return {};
}

std::expected<Bytes, PdfAConvertError> save_converted(Document& document, PdfATarget level) {
    const bool part1 = part(level) == 1;
    document.version = part1 ? "1.4" : "1.7";
    // Four bytes above 127 on the second line tell transfer programs the
    // file is binary; PDF/A asks for at least four.
    if (document.binary_mark.size() < 4 ||
        std::any_of(document.binary_mark.begin(), document.binary_mark.end(), [](std::uint8_t b) { return b < 0x80; }))
        document.binary_mark = {0xE2, 0xE3, 0xCF, 0xD3};
    document.trailer.remove("Encrypt");
    document.encryption_state.reset();

    // The first identifier names the document and stays; the second names
    // this version of it and is the digest of the saved file.
    const auto kept = first_identifier(document);
    const std::string placeholder(ID_PLACEHOLDER);
    document.trailer.set("ID", Object(Array{Object::string(kept.value_or(placeholder), StringFormat::Hexadecimal),
                                            Object::string(placeholder, StringFormat::Hexadecimal)}));

    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    const auto saved = [&]() -> folivane_objkit::writer::IoResult {
        if (part1) {
            // PDF 1.4 has neither cross-reference streams nor object streams.
            document.reference_table.format = folivane_objkit::xref::XrefFormat::Table;
            return document.save_internal(sink);
        }
        return document.save_with_object_streams(sink);
    }();
    if (!saved) return std::unexpected(PdfAConvertError::save_failed(saved.error().message));
    if (!fill_identifiers(out, !kept))
        return std::unexpected(PdfAConvertError::save_failed("the file identifier could not be written"));
    // Nothing after the last "%%EOF" but its end of line.
    out.push_back('\n');
    return out;
}

}  // namespace pdf_manip::pdfa

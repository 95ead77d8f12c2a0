/*
 * Turns each kind of ManipError into its text. A visitor with one overload per alternative builds
 * the message, and to_coded adds a path that keeps the coded form for errors that carry one.
 */
#include "pdf_manip/error.hpp"

#include <fmt/format.h>

#include <cstring>

#include "folivane_support/counted.hpp"

namespace pdf_manip::error {

namespace {

// std::visit needs an overload for each alternative of the variant, so a new error kind without
// one here does not compile.
struct Display {
    std::string operator()(const Pdf& e) const { return fmt::format("PDF error: {}", e.error.message()); }
    std::string operator()(const Io& e) const { return fmt::format("IO error: {}", e.text); }
    // The page number is shown as it was given, with the noun fitted to the count: page 7 of a
    // three-page document reads "page index 7 out of range (document has 3 pages)".
    std::string operator()(const PageOutOfRange& e) const {
        return fmt::format("page index {} out of range (document has {})", e.page,
                           folivane_support::text::counted(e.count, "page", "pages"));
    }
    std::string operator()(const EmptyPageRange&) const { return "empty page range"; }
    std::string operator()(const Encryption& e) const { return fmt::format("encryption error: {}", e.text); }
    std::string operator()(const Decryption&) const {
        return "decryption failed: wrong password or unsupported algorithm";
    }
    std::string operator()(const UnsupportedEncryption& e) const {
        return fmt::format("unsupported encryption: {}", e.text);
    }
    std::string operator()(const InvalidBookmark& e) const { return fmt::format("invalid bookmark: {}", e.text); }
    std::string operator()(const Watermark& e) const { return fmt::format("watermark error: {}", e.text); }
    std::string operator()(const Image& e) const { return fmt::format("image error: {}", e.text); }
    std::string operator()(const ImageTooLarge& e) const {
        return fmt::format(
            "image {}x{} exceeds pdf-manip safety limits (max dimension {}, max allocation {} bytes at {} "
            "bytes/pixel)",
            e.width, e.height, e.max_dimension, e.max_allocation, e.bytes_per_pixel);
    }
    std::string operator()(const FlateLimit& e) const {
        return fmt::format("decompressed FlateDecode stream exceeds {}-byte limit", e.limit);
    }
    std::string operator()(const FontVariantNotEmbedded& e) const {
        return fmt::format(
            "font variant not embedded: cannot apply {} (current font {}); available embedded variants: {}", e.wanted,
            e.current, e.available);
    }
    // Shows the system's text together with the number, since the text can differ between systems
    // while the number can be looked up.
    std::string operator()(const Os& e) const { return fmt::format("{} (os error {})", std::strerror(e.code), e.code); }
    std::string operator()(const Write& e) const { return e.error.message; }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const CodedMessage& e) const { return e.text.text; }
};

}  // namespace

std::string ManipError::to_string() const { return std::visit(Display{}, value_); }

folivane_support::text::CodedText ManipError::to_coded() const {
    // A coded message is returned as it is, with its code and arguments. The other kinds get an
    // empty code and their plain text, so a caller can tell by the code whether there is more than
    // text to work with.
    if (const auto* coded = get_if<CodedMessage>()) return coded->text;
    return {"", to_string(), {}};
}

}  // namespace pdf_manip::error

/*
 * Makes variants of a PDF by loading it into the writable model and saving it another way. Both
 * functions go through load(), change or save the document in memory, collect the bytes in a
 * vector and return them as a string. The first step that fails ends the call with its message.
 */
#include "folivane_test/xfa_variants.hpp"

#include <span>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"

namespace folivane_test {

namespace {

// The span only views the caller's bytes, so pdf must stay alive during the call.
std::expected<folivane_objkit::document::Document, std::string> load(std::string_view pdf) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    if (!doc) return std::unexpected(std::string(doc.error().message()));
    return std::move(*doc);
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::expected<std::string, std::string> with_object_streams(std::string_view pdf) {
    auto doc = load(pdf);
    if (!doc) return std::unexpected(doc.error());
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    if (auto saved = doc->save_with_object_streams(sink); !saved) return std::unexpected(saved.error().message);
    return text(out);
}

// The state is made from the passwords first, then applied to the document, and the save comes
// last. aes256_encryption_state takes the owner password before the user's, the reverse of this
// function's order.
std::expected<std::string, std::string> encrypted(std::string_view pdf, std::string_view user, std::string_view owner) {
    auto doc = load(pdf);
    if (!doc) return std::unexpected(doc.error());
    // Every permission granted: the variant tests passwords, not permissions.
    auto state = folivane_objkit::encryption::aes256_encryption_state(owner, user, -4);
    if (!state) return std::unexpected(std::string(state.error().message()));
    if (auto done = doc->encrypt(*state); !done) return std::unexpected(std::string(done.error().message()));
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    if (auto saved = doc->save_internal(sink); !saved) return std::unexpected(saved.error().message);
    return text(out);
}

}  // namespace folivane_test

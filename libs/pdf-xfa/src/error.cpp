/*
 * Turns an XfaError into text in three forms: the bare kind name, a message for people, and a
 * structured debug form. The error holds a variant, and the index of its active alternative
 * selects the entry in two parallel tables, one of kind names and one of message prefixes.
 * display() and debug_string() then visit the same variant to add the payload, with separate
 * handlers for the kinds whose payload is not a single text. The order of both tables must
 * therefore follow the order of the variant's alternatives.
 */
#include "pdf_xfa/error.hpp"

#include <fmt/format.h>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"

namespace pdf_xfa::error {

namespace {

using folivane_support::text::debug_quoted;

using folivane_support::Overloaded;

// Position is the only link between a name and its kind: the entry at index 1 is returned for
// whatever alternative stands second in XfaError::Value. Reordering the variant means reordering
// this table and TEXT_TEMPLATES in the same way.
constexpr std::string_view NAMES[] = {"LoadFailed",
                                      "PacketNotFound",
                                      "Encrypted",
                                      "XmlParse",
                                      "FontError",
                                      "LayoutError",
                                      "LayoutFailed",
                                      "ParseFailed",
                                      "FormCalcError",
                                      "Io",
                                      "RenderingPolicyUnsupported",
                                      "ExtractionFailed",
                                      "TemplateParse",
                                      "BindingFailed",
                                      "LayoutFailedAt",
                                      "RenderFailed",
                                      "FlattenFailed",
                                      "UnsupportedFeature",
                                      "UnsupportedHostCapability",
                                      "FieldNotFound",
                                      "FieldReadOnly",
                                      "InvalidFieldValue",
                                      "WritebackFailed"};
// Stops the build when a kind is added without a name. It compares counts, so two swapped names
// still compile; the order has to be kept by hand.
static_assert(std::size(NAMES) == std::variant_size_v<XfaError::Value>);

// The display template of the kinds that carry one text.
constexpr std::string_view TEXT_TEMPLATES[] = {"failed to load PDF: ",
                                               "XFA packet not found: ",
                                               "encrypted PDF: ",
                                               "XML parse error: ",
                                               "font error: ",
                                               "layout error: ",
                                               "layout failed: ",
                                               "XML parse failed: ",
                                               "FormCalc error: ",
                                               "IO error: ",
                                               "XFA rendering policy not supported: ",
                                               "XFA extraction failed: ",
                                               "Template parse error: ",
                                               "Data binding failed: ",
                                               "",
                                               "Render failed: ",
                                               "Flatten failed: ",
                                               "unsupported feature: ",
                                               "unsupported host capability: ",
                                               "XFA field not found: ",
                                               "XFA field is read-only: ",
                                               "",
                                               "XFA datasets writeback failed: "};

}  // namespace

// The returned view points at a string literal, so it stays valid after the error object is gone.
std::string_view XfaError::kind_name() const { return NAMES[value_.index()]; }

// Builds the message as prefix plus payload. A PacketNotFound holding "no XFA content found", for
// example, reads "XFA packet not found: no XFA content found".
std::string XfaError::display() const {
    const std::string_view prefix = TEXT_TEMPLATES[value_.index()];
    // Overload resolution prefers the handlers with a concrete type to the generic one, which
    // takes the remaining kinds and needs a member called text. A new kind without that member
    // fails to compile until it gets its own handler. The two handlers that capture nothing spell
    // out their whole message and ignore the prefix.
    return std::visit(
        Overloaded{
            [&](const Io& e) { return fmt::format("{}{}", prefix, e.error.message()); },
            [](const LayoutFailedAt& e) { return fmt::format("Layout failed at {}: {}", e.stage, e.reason); },
            [&](const UnsupportedHostCapability& e) { return fmt::format("{}{}", prefix, e.capability); },
            [](const InvalidFieldValue& e) {
                return fmt::format("invalid value for XFA field {}: {}", e.name, e.reason);
            },
            [&](const auto& e) { return fmt::format("{}{}", prefix, e.text); },
        },
        value_);
}

// Uses the kind name instead of the prefix, and passes texts through debug_quoted, so a payload
// can be told apart from the syntax around it.
std::string XfaError::debug_string() const {
    const std::string_view name = kind_name();
    return std::visit(Overloaded{
                          [&](const Io& e) {
                              // The doubled braces are fmt's escape for literal ones. Code 2 in an
                              // Io error gives the form Io(Os { code: 2, message: ... }), which
                              // keeps the number beside the system's wording.
                              return fmt::format("{}(Os {{ code: {}, message: {} }})", name, e.error.value(),
                                                 debug_quoted(e.error.message()));
                          },
                          [&](const LayoutFailedAt& e) {
                              return fmt::format("{} {{ stage: {}, reason: {} }}", name, debug_quoted(e.stage),
                                                 debug_quoted(e.reason));
                          },
                          [&](const UnsupportedHostCapability& e) {
                              return fmt::format("{} {{ capability: {} }}", name, debug_quoted(e.capability));
                          },
                          [&](const InvalidFieldValue& e) {
                              return fmt::format("{} {{ name: {}, reason: {} }}", name, debug_quoted(e.name),
                                                 debug_quoted(e.reason));
                          },
                          [&](const auto& e) { return fmt::format("{}({})", name, debug_quoted(e.text)); },
                      },
                      value_);
}

}  // namespace pdf_xfa::error

// The predefined XMP vocabulary the XMP pass judges a packet by: the value
// shape of every property of the predefined schemas, the names a closed
// namespace allows, and the integer tests of integer values and sequences.
// The table is compiled in; nothing is read from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdf_compliance::xmp {

// The shape a predefined property's value must have.
enum class PropKind : std::uint8_t {
    Scalar,        // one simple value, no rdf container
    LangAlt,       // rdf:Alt of rdf:li items with xml:lang
    Seq,           // rdf:Seq
    Bag,           // rdf:Bag
    Real,          // one real number
    Integer,       // one integer
    Date,          // one date
    LowerBoolean,  // true or false
    Boolean,       // True or False
    Struct,        // a structure
    IntegerSeq,    // rdf:Seq of integers
};

// One property an extension schema of the packet declares; a field the
// packet does not give is empty.
struct ExtensionProperty {
    std::string name;
    std::string value_type;
    std::string category;
    friend bool operator==(const ExtensionProperty&, const ExtensionProperty&) = default;
};

// One schema of the packet's pdfaExtension:schemas container.
struct ExtensionSchema {
    std::string namespace_uri;
    std::string prefix;
    std::vector<ExtensionProperty> properties;
    friend bool operator==(const ExtensionSchema&, const ExtensionSchema&) = default;
};

// The kind of a qualified name exactly as written ("dc:title"): exact,
// case-sensitive bytes, prefix included; none for a name outside the 340 of
// the predefined schemas. Allocates nothing.
std::optional<PropKind> predefined_prop_kind(std::string_view name);

// Every name of the table with its kind, in byte order (for tests and the
// benchmark).
struct PredefinedProperty {
    std::string_view name;
    PropKind kind;
};
std::span<const PredefinedProperty> predefined_properties();

// Records "XMP property '{}' is not defined in the predefined {} schema"
// once per distinct undefined name of the closed namespace `prefix` (with
// its colon, "photoshop:"), in order of first appearance. A name counts
// only where a tag could hold it: at the start of the text, after "<", or
// after white space while inside a start tag, so free text in an element's
// value is not taken for a property. Names the packet's extension schemas
// declare for the prefix, and names containing "xmlns", pass.
void check_closed_namespace_properties(std::string_view text, std::span<const ExtensionSchema> schemas,
                                       std::string_view prefix, std::span<const std::string_view> allowed,
                                       std::string_view tag, std::vector<ComplianceIssue>& issues);

// The tag a closed-namespace finding takes when the caller gives none:
// "6.7.9.2" at part 1, "6.6.2.3.1" at parts 2 and 3, "6.5.2" at part 4.
std::string_view closed_namespace_tag(std::uint8_t part);

// The first rdf:li item of `text` (the stretch holding a property's value)
// that is not empty, not nested markup and not an integer, as the message
// "XMP property '{}' contains non-integer item '{}' in rdf:Seq (must be
// integer)" with the item cut to 40 bytes at a character boundary; none
// when every item passes.
std::optional<std::string> check_seq_integer_items(std::string_view text, std::string_view property);

// Whether the trimmed text is not an integer: false for empty text; a lone
// sign, or any character after the optional sign that is not an ASCII
// digit, makes it true. No range limit.
bool is_non_integer_value(std::string_view text);

// At most `limit` bytes of `text`, cut at the last character boundary at or
// before the limit.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

}  // namespace pdf_compliance::xmp

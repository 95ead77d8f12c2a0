// What the stages of the XMP pass share. Library-internal: pass.cpp runs
// the stages in their order; each stage's rules are in their own file.
#pragma once

#include <absl/functional/function_ref.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_compliance/xmp/schemas.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::xmp {

// The RDF namespace of the W3C RDF/XML syntax and the PDF/A identification
// namespace of ISO 19005-1, as written there.
inline constexpr std::string_view RDF_NAMESPACE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view PDFAID_NAMESPACE = "http://www.aiim.org/pdfa/ns/id/";
static_assert(RDF_NAMESPACE.size() == 43 && PDFAID_NAMESPACE.size() == 31);

// The properties newer than XMP 2004: the value-shape stage leaves them
// alone, the vocabulary stage asks for their declaration.
inline constexpr std::string_view NEWER_THAN_XMP_2004[] = {
    "xmp:Rating",
    "xmp:Label",
    "xmpTPg:Fonts",
    "xmpTPg:PlateNames",
    "pdf:Trapped",
    "crs:AutoBrightness",
    "crs:AutoContrast",
    "crs:AutoExposure",
    "crs:AutoShadows",
    "crs:VignetteMidpoint",
    "crs:VignetteAmount",
    "aux:Lens",
    "aux:SerialNumber",
    "xmpDM:videoColorSpace",
    "xmpDM:loop",
    "xmpDM:videoAlphaPremultipleColor",
    "xmpDM:videoAlphaUnityIsTransparent",
    "xmpDM:beatSpliceParams",
    "xmpDM:projectRef",
    "xmpDM:altTimecode",
    "xmpDM:absPeakAudioFilePath",
    "xmpDM:tempo",
    "xmpDM:relativeTimestamp",
    "xmpDM:stretchMode",
    "xmpDM:timeScaleParams",
    "xmpMM:Manifest",
};
static_assert(std::size(NEWER_THAN_XMP_2004) == 26);

struct PassState {
    PassState(const pdf_syntax::pdf::Pdf& document, PdfALevel validated, std::vector<ComplianceIssue>& list,
              const check::ObjectCache& objects)
        : pdf(document), level(validated), part(validated.part()), issues(list), cache(objects) {}

    const pdf_syntax::pdf::Pdf& pdf;
    PdfALevel level;
    std::uint8_t part;
    std::vector<ComplianceIssue>& issues;
    const check::ObjectCache& cache;
    // The packet's stored bytes, until the structure rules have read them.
    std::vector<std::uint8_t> packet;
    // The packet as text, held once for every stage after the structure
    // rules.
    std::string text;
    // The packet's extension schemas (empty until their stage fills them).
    std::vector<ExtensionSchema> schemas;
    // The issue count before the extension-schema and undeclared-prefix
    // stages.
    std::size_t extension_mark = 0;
    std::size_t prefix_mark = 0;
    // Set by a stage that ends the pass early.
    bool ended = false;

    bool part1() const { return part == 1; }
    bool not_part4() const { return part != 4; }
    bool parts2_3() const { return part == 2 || part == 3; }
    // A tag chosen by part: part 1, parts 2 and 3, part 4.
    std::string_view by_part(std::string_view p1, std::string_view p2_3, std::string_view p4) const {
        return part == 1 ? p1 : part == 4 ? p4 : p2_3;
    }
};

// `extract_nested_value`, else the attribute written in apostrophes, which
// is the same attribute to XML: ghostscript writes the identification and
// pdf:Producer so, and a value that is there must not read as missing.
std::optional<std::string> nested_value_any_quote(std::string_view text, std::string_view name);

// Stage 3: the packet structure rules, from the stored bytes (the text is
// set here); ends the pass on bytes that are no text or on a closing tag
// without an opening one.
void check_packet_structure(PassState& state);

// Stage 4: the extension schemas read into `schemas` and their
// declarations checked; at part 1 also pdfaid:corr without a declaration.
void check_extension_schemas(PassState& state);
// Whether an extension property's declared value type is one: a built-in
// type ignoring ASCII case, an array prefix ("bag ", "Seq ", ...) and a
// built-in or declared type, or a type the packet declares with
// pdfaType:type.
bool is_valid_extension_value_type(std::string_view type, std::span<const std::string> declared_types);

// Stage 5: namespace prefixes used without a declaration.
void check_undeclared_prefixes(PassState& state);
// Stage 6: the extension structure summary of parts 2 and 3.
void check_extension_summary(PassState& state);
// Stage 7: the document information against the packet (part 1).
void check_info_consistency(PassState& state);
// Stage 8: date properties.
void check_date_properties(PassState& state);

// Stage 9: amendment, corrigendum, revision, part presence, namespace, part
// and conformance of the identification schema.
void check_identification(PassState& state);

// Stage 10: deprecated properties.
void check_deprecated_properties(PassState& state);

// Stage 11: value shapes of predefined properties in element form.
void check_value_shapes(PassState& state);

// One element of stage 11's walk: a predefined property in element form
// with its closing tag, its content and the containers the content holds.
struct PredefinedElement {
    std::string_view name;
    PropKind kind;
    std::string_view content;
    bool seq = false, bag = false, alt = false, parse_type = false;
};

// The walk of stage 11: every such element in order (nested ones too),
// but names newer than XMP 2004 and those `skip` answers true for.
void walk_predefined_elements(std::string_view text, std::uint8_t part, absl::FunctionRef<bool(std::string_view)> skip,
                              absl::FunctionRef<void(const PredefinedElement&)> visit);

// Stage 12: the pdf: and xmp: schemas, the closed namespaces and
// properties newer than XMP 2004.
void check_vocabularies(PassState& state);
// Stage 13: part 1's namespace summary and bare lang attributes.
void check_part1_namespaces(PassState& state);

// Stage 14: the identification namespace bound to a prefix other than
// pdfaid.
void check_identification_prefix(PassState& state);

// The stage numbers the pass runs, in order.
std::span<const int> pass_stages();

}  // namespace pdf_compliance::xmp

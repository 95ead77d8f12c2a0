// The check module's metadata rules (Info/XMP consistency, identification,
// PDF/A-4 conformance, language alternatives, extension schemas) on a
// document whose packet is 10 MB. Goal: the four rules of the packet under
// 100 ms together, each one reading the packet itself as the run has it.
// Three layouts:
//   extension   100,000 declared extension properties, all valid, so that
//               every prefix and value-type walk goes to the end;
//   thumbnail   10 MB of base64 in one property, the Dublin Core, pdf: and
//               xmp: properties after it, so that every search crosses it;
//   prefixes    a "pdfaSchema:" mention, then ":name>" 1.4 million times
//               without a "<", where a walk that looked back for the tag's
//               start from each occurrence would be quadratic.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

constexpr std::size_t TARGET_BYTES = 10'000'000;

constexpr std::string_view HEAD =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
    "<pdfaid:part>4</pdfaid:part><pdfaid:rev>2020</pdfaid:rev></rdf:Description>\n";
constexpr std::string_view TAIL = "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

// The properties the Info dictionary below has counterparts for.
constexpr std::string_view DOCUMENT_PROPERTIES =
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"
    "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">About</rdf:li></rdf:Alt></dc:description>"
    "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Free</rdf:li></rdf:Alt></dc:rights></rdf:Description>\n"
    "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><pdf:Producer>P</pdf:Producer><pdf:Keywords>k</pdf:Keywords>"
    "<xmp:CreatorTool>C</xmp:CreatorTool><xmp:CreateDate>2024-03-15T10:15:00+01:00</xmp:CreateDate>"
    "<xmp:ModifyDate>2024-03-15T10:15:00+01:00</xmp:ModifyDate></rdf:Description>\n";

std::string extension_packet() {
    std::string out(HEAD);
    out += DOCUMENT_PROPERTIES;
    out +=
        "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\">"
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>Mine"
        "</pdfaSchema:schema><pdfaSchema:namespaceURI>http://example.org/mine/</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>mine</pdfaSchema:prefix><pdfaSchema:valueType><rdf:Seq><rdf:li "
        "rdf:parseType=\"Resource\"><pdfaType:type>closed Choice</pdfaType:type><pdfaType:namespaceURI>"
        "http://example.org/mine/t/</pdfaType:namespaceURI><pdfaType:prefix>mt</pdfaType:prefix>"
        "</rdf:li></rdf:Seq></pdfaSchema:valueType><pdfaSchema:property><rdf:Seq>\n";
    for (std::size_t i = 0; out.size() < TARGET_BYTES; ++i) {
        out += fmt::format(
            "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>p{}</pdfaProperty:name><pdfaProperty:valueType>{}"
            "</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>"
            "<pdfaProperty:description>d</pdfaProperty:description></rdf:li>\n",
            i, i % 2 == 0 ? "Integer" : "closed Choice");
    }
    out += "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n";
    out += TAIL;
    return out;
}

std::string thumbnail_packet() {
    std::string out(HEAD);
    out += "<rdf:Description rdf:about=\"\" xmlns:ex=\"http://example.org/ns/\"><ex:thumb>";
    const std::string_view base64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo";
    while (out.size() < TARGET_BYTES) out += base64;
    out += "</ex:thumb></rdf:Description>\n";
    out += DOCUMENT_PROPERTIES;
    out += TAIL;
    return out;
}

std::string prefixes_packet() {
    std::string out(HEAD);
    out += "<!-- pdfaSchema: -->";
    while (out.size() < TARGET_BYTES) out += "x:name>";
    out += DOCUMENT_PROPERTIES;
    out += TAIL;
    return out;
}

// A classic file: catalog, empty page tree, the packet unfiltered (a
// PDF/A-4 claim, so that the conformance rule has something to read), an
// Info dictionary matching the document properties.
std::optional<pdf_syntax::pdf::Pdf> document(const std::string& packet) {
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
        fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>\nstream\n{}\nendstream", packet.size(), packet),
        "<< /Title (Title) /Author (Ann) /Subject (About) /Keywords (k) /Creator (C) /Producer (P) "
        "/CreationDate (D:20240315101500+01'00') /ModDate (D:20240315101500+01'00') >>"};
    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
    }
    const std::size_t xref = file.size();
    file += fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", bodies.size() + 1);
    for (const std::size_t offset : offsets) file += fmt::format("{:010} 00000 n\r\n", offset);
    file +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 4 0 R >>\nstartxref\n{}\n%%EOF\n", bodies.size() + 1, xref);
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

using Issues = std::vector<pdf_compliance::ComplianceIssue>;

void consistency(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    pdf_compliance::check::check_info_xmp_consistency(pdf, 1, issues);
}

// The four rules of the packet in the run's order.
void four_rules(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    pdf_compliance::check::check_xmp_pdfa_identification(pdf, issues);
    pdf_compliance::check::check_pdfa4_conformance_absent(pdf, issues);
    pdf_compliance::check::check_xmp_lang_alt_properties(pdf, issues);
    pdf_compliance::check::check_xmp_extension_schema(pdf, issues);
}

void BM_Rules(benchmark::State& state, std::string (*make)(), void (*rules)(const pdf_syntax::pdf::Pdf&, Issues&)) {
    const std::string packet = make();
    const auto pdf = document(packet);
    if (!pdf) {
        state.SkipWithError("the document does not open");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        Issues issues;
        rules(*pdf, issues);
        found = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    state.counters["packet_bytes"] = static_cast<double>(packet.size());
    // The packets are valid: any finding means the benchmark measures a
    // rule that stopped early.
    state.counters["findings"] = static_cast<double>(found);
}

BENCHMARK_CAPTURE(BM_Rules, four_rules_extension, &extension_packet, &four_rules)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rules, four_rules_thumbnail, &thumbnail_packet, &four_rules)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rules, four_rules_prefixes, &prefixes_packet, &four_rules)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rules, consistency_extension, &extension_packet, &consistency)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rules, consistency_thumbnail, &thumbnail_packet, &consistency)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

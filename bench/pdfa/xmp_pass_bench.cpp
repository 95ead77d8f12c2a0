// The stages of the XMP pass that judge the packet on its own (structure,
// identification, value shapes, prefix binding) on the committed
// LibreOffice packets (about 5 KB each, read from their files) and on
// 10 MB packets: 100,000 predefined property elements, and 200,000 opening
// dc:title tags whose closing tag never comes (the search for each one's
// closing tag used to read the rest of the packet every time). Goals: at
// least 100 MB/s on the large packets, the unclosed one under 100 ms, and
// `predefined_prop_kind` under 30 ns a lookup. And every stage after the
// packet is read on 10 MB with 2,000 extension properties and 100,000
// property elements: at least 50 MB/s.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_compliance/xmp/schemas.hpp"
#include "xmp/pass.hpp"

namespace xmp_pass_bench {

constexpr std::size_t TARGET_BYTES = 10'000'000;

const std::string HEAD =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>\n</rdf:Description>\n"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">\n";
const std::string TAIL = "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

// 100,000 elements of five predefined kinds, each in its right shape.
std::string many_properties() {
    const std::string_view items[] = {
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A title of some words</rdf:li></rdf:Alt></dc:title>\n",
        "<dc:creator><rdf:Seq><rdf:li>An author</rdf:li><rdf:li>Another one</rdf:li></rdf:Seq></dc:creator>\n",
        "<xmp:CreateDate>2024-05-01T10:20:30+02:00</xmp:CreateDate>\n",
        "<tiff:ImageWidth>1024</tiff:ImageWidth><tiff:ImageLength>768</tiff:ImageLength>\n",
        "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n",
    };
    std::string out = HEAD;
    std::size_t i = 0;
    while (out.size() + TAIL.size() < TARGET_BYTES) out += items[i++ % std::size(items)];
    return out + TAIL;
}

// 200,000 opening dc:title tags and their text, none closed.
std::string unclosed_titles() {
    std::string out = HEAD;
    const std::size_t room = (TARGET_BYTES - HEAD.size() - TAIL.size()) / 200'000;
    const std::string item = "<dc:title>" + std::string(room - 11, 'x') + "\n";
    for (int i = 0; i < 200'000; ++i) out += item;
    return out + TAIL;
}

// An extension schema of 2,000 properties (prefix ex), then 100,000
// property elements, one in five an extension property.
std::string extension_packet() {
    std::string out =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>\n</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
        "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
        "<pdfaExtension:schemas><rdf:Bag><rdf:li "
        "rdf:parseType=\"Resource\"><pdfaSchema:schema>Example</pdfaSchema:schema>"
        "<pdfaSchema:namespaceURI>http://example.org/ex/</pdfaSchema:namespaceURI><pdfaSchema:prefix>ex</"
        "pdfaSchema:prefix>"
        "<pdfaSchema:property><rdf:Seq>\n";
    for (int i = 0; i < 2000; ++i) {
        out += fmt::format(
            "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>p{}</pdfaProperty:name><pdfaProperty:valueType>Text"
            "</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category><pdfaProperty:description>"
            "property {}</pdfaProperty:description></rdf:li>\n",
            i, i);
    }
    out += "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n";
    out +=
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:ex=\"http://example.org/ex/\">\n";
    const std::string_view items[] = {
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A title of some words</rdf:li></rdf:Alt></dc:title>\n",
        "<dc:creator><rdf:Seq><rdf:li>An author</rdf:li><rdf:li>Another one</rdf:li></rdf:Seq></dc:creator>\n",
        "<xmp:CreateDate>2024-05-01T10:20:30+02:00</xmp:CreateDate>\n",
        "<tiff:ImageWidth>1024</tiff:ImageWidth>\n",
    };
    std::size_t body = out.size();
    std::size_t i = 0;
    const std::size_t per = (TARGET_BYTES - body - TAIL.size()) / 100'000;
    while (i < 100'000) {
        const std::size_t before = out.size();
        if (i % 5 == 4) {
            out += fmt::format("<ex:p{}>a value</ex:p{}>\n", i % 2000, i % 2000);
        } else {
            out += items[i % 5 % std::size(items)];
        }
        // Padding to the 10 MB of the whole.
        if (out.size() - before < per) out.append(per - (out.size() - before) - 1, ' ').push_back('\n');
        ++i;
    }
    return out + TAIL;
}

std::vector<std::string> libreoffice_packets() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FOLIVANE_PDFA_PEER_DIR)) {
        if (entry.path().extension() != ".pdf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        // Parts 2 and 3 compress their packet: take the part 1 exports,
        // whose packet stands in the file as text.
        const std::size_t start = file.find("<?xpacket begin");
        if (start == std::string::npos) continue;
        const std::size_t end = file.find("?>", file.find("<?xpacket end", start));
        out.push_back(file.substr(start, end + 2 - start));
    }
    return out;
}

// Stages 3, 9, 11 and 14 on one packet, as the pass runs them.
void run_stages(const pdf_syntax::pdf::Pdf* pdf, std::string_view packet, pdf_compliance::PdfALevel level) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    static const pdf_compliance::check::ObjectCache cache;
    pdf_compliance::xmp::PassState state(*pdf, level, issues, cache);
    state.packet.assign(packet.begin(), packet.end());
    pdf_compliance::xmp::check_packet_structure(state);
    if (state.ended) return;
    pdf_compliance::xmp::check_identification(state);
    pdf_compliance::xmp::check_value_shapes(state);
    pdf_compliance::xmp::check_identification_prefix(state);
    benchmark::DoNotOptimize(issues.data());
}

// The stages take a document for the catalog stage they do not run here:
// any opened document does.
const pdf_syntax::pdf::Pdf* some_document() {
    static const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 "
        ">>\nendobj\nxref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \ntrailer\n<< /Size 3 "
        "/Root 1 0 R >>\nstartxref\n109\n%%EOF\n")));
    return pdf ? &*pdf : nullptr;
}

// Every stage after the packet is read, in the pass's order.
void run_all_stages(const pdf_syntax::pdf::Pdf* pdf, std::string_view packet, pdf_compliance::PdfALevel level) {
    namespace x = pdf_compliance::xmp;
    std::vector<pdf_compliance::ComplianceIssue> issues;
    static const pdf_compliance::check::ObjectCache cache;
    x::PassState state(*pdf, level, issues, cache);
    state.packet.assign(packet.begin(), packet.end());
    x::check_packet_structure(state);
    if (state.ended) return;
    state.extension_mark = issues.size();
    x::check_extension_schemas(state);
    state.prefix_mark = issues.size();
    for (auto* stage :
         {&x::check_undeclared_prefixes, &x::check_extension_summary, &x::check_info_consistency,
          &x::check_date_properties, &x::check_identification, &x::check_deprecated_properties, &x::check_value_shapes,
          &x::check_vocabularies, &x::check_part1_namespaces, &x::check_identification_prefix}) {
        stage(state);
    }
    benchmark::DoNotOptimize(issues.data());
    if (!issues.empty()) throw std::runtime_error(issues.front().rule + " " + issues.front().message);
}

void BM_AllStages(benchmark::State& state, const std::string& packet) {
    const auto* pdf = some_document();
    if (!pdf) {
        state.SkipWithError("the stand-in document does not open");
        return;
    }
    for (auto _ : state) run_all_stages(pdf, packet, pdf_compliance::PdfALevel::A2b);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    state.counters["bytes"] = static_cast<double>(packet.size());
}

void BM_Stages(benchmark::State& state, const std::string& packet) {
    const auto* pdf = some_document();
    if (!pdf) {
        state.SkipWithError("the stand-in document does not open");
        return;
    }
    for (auto _ : state) run_stages(pdf, packet, pdf_compliance::PdfALevel::A2b);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}

void BM_LibreOffice(benchmark::State& state) {
    static const auto packets = libreoffice_packets();
    const auto* pdf = some_document();
    if (packets.empty() || !pdf) {
        state.SkipWithError("no LibreOffice packets");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& packet : packets) {
            run_stages(pdf, packet, pdf_compliance::PdfALevel::A1a);
            bytes += packet.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["packets"] = static_cast<double>(packets.size());
}

void BM_PredefinedKind(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& row : pdf_compliance::xmp::predefined_properties()) names.emplace_back(row.name);
    // As many names the table does not hold.
    for (const auto& row : pdf_compliance::xmp::predefined_properties()) names.push_back(std::string(row.name) + "x");
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(pdf_compliance::xmp::predefined_prop_kind(name));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

const std::string& properties_packet() {
    static const std::string p = many_properties();
    return p;
}
const std::string& unclosed_packet() {
    static const std::string p = unclosed_titles();
    return p;
}

const std::string& extensions_packet() {
    static const std::string p = extension_packet();
    return p;
}

BENCHMARK_CAPTURE(BM_AllStages, extensions_10mb, extensions_packet())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibreOffice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stages, properties_10mb, properties_packet())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stages, unclosed_titles_10mb, unclosed_packet())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredefinedKind);

}  // namespace xmp_pass_bench

BENCHMARK_MAIN();

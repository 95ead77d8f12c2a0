// The close-tag test of the PDF/A identification reader on a 10 MB packet
// with 100,000 closing tags (a thumbnail-sized rdf:Seq), against one
// std::string_view::find pass over the same packet, which is what the test
// used to cost per closing tag. Goal: under 50 ms and at most twice the
// find pass. Two layouts: 100,000 items of one element name (rdf:li), and
// 100,000 distinct element names, where remembering answers per name does
// not help.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "pdf_compliance/check/xmp_text.hpp"

namespace {

constexpr std::size_t TARGET_BYTES = 10'000'000;
constexpr std::size_t ITEMS = 100'000;

std::string packet(bool distinct_names) {
    std::string out =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:ex=\"http://example.org/ns/\">\n<ex:thumbs><rdf:Seq>\n";
    // Filler per item so that the whole comes to 10 MB: 100 bytes an item
    // with its tags.
    const std::string base64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo";
    for (std::size_t i = 0; i < ITEMS; ++i) {
        const std::string open = distinct_names ? fmt::format("<ex:i{}>", i) : std::string("<rdf:li>");
        const std::string close = "</" + open.substr(1) + "\n";
        const std::size_t room = TARGET_BYTES / ITEMS - open.size() - close.size();
        out += open;
        for (std::size_t k = 0; k < room; ++k) out += base64[(i + k) % base64.size()];
        out += close;
    }
    out += "</rdf:Seq></ex:thumbs>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return out;
}

const std::string& repeated() {
    static const std::string p = packet(false);
    return p;
}
const std::string& distinct() {
    static const std::string p = packet(true);
    return p;
}

void BM_CloseTags(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(pdf_compliance::check::xmp_has_mismatched_close_tags(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

// One pass of the search the test used to make for each closing tag: an
// opening tag that is not in the packet.
void BM_FindPass(benchmark::State& state, const std::string& text) {
    const std::string_view view = text;
    for (auto _ : state) benchmark::DoNotOptimize(view.find("<ex:absent>"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_CloseTags, repeated_names, repeated())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPass, repeated_names, repeated())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseTags, distinct_names, distinct())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPass, distinct_names, distinct())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

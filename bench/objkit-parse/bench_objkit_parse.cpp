// Throughput of the writable model's parsers: indirect objects, content
// streams with inline images (generated, and the largest page content of
// FOLIVANE_BENCH_PDF), and the LZW and PNG-predictor decoders.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/parser.hpp"

namespace {

using namespace folivane_objkit;

// The count is a target, not exact: the loop stops on size, at 12 bytes per requested operation. 1
// << 14 gives at least 196,608 bytes. One pass writes 12 operators, plus now and then an image.
std::string page_content(std::size_t operations) {
    std::string s;
    for (std::size_t i = 0; s.size() < operations * 12; ++i) {
        s += fmt::format("q 1 0 0 1 {}.5 {} cm 0.2 0.4 0.6 rg {} {} m {} {} l S\n", i % 600, i % 800, i, i + 1, i * 2,
                         i * 3);
        // The array mixes a plain string, numbers, a string with an escaped parenthesis and a hex
        // string, so that the different operand forms are parsed.
        s += fmt::format("BT /F1 12 Tf {} {} Td [(Word) -120 (s\\)) 33.5 <0041>] TJ ET Q\n", i % 500, i % 700);
        // Passes 0, 64, 128 and so on add an image. Its data must be 16 bytes long, 4 by 4 samples
        // of 8 bits in one grey channel, to agree with the header.
        if (i % 64 == 0) s += "BI /W 4 /H 4 /BPC 8 /CS /G ID 0123456789abcdef\nEI\n";
    }
    return s;
}

void BM_ContentDecode(benchmark::State& state) {
    const std::string text = page_content(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto c = content::Content::decode(parser::as_input(text));
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentDecode)->Arg(1 << 14)->Arg(1 << 18);

// The largest page content of FOLIVANE_BENCH_PDF (page FOLIVANE_BENCH_PAGE,
// 1-based, when that is set): the tokenizer on what producers really write,
// whose mix of operands (long runs of "x y Td <hex> Tj", fixed-point reals
// with many digits) no generated page has.
const object::Bytes& real_page_content() {
    static const object::Bytes content = [] {
        // Stays empty if the variable is not set, the file does not load or no page qualifies; the
        // benchmark reports these cases with one message.
        object::Bytes best;
        const char* path = std::getenv("FOLIVANE_BENCH_PDF");
        if (!path) return best;
        std::ifstream in(path, std::ios::binary);
        const object::Bytes file((std::istreambuf_iterator<char>(in)), {});
        auto doc = document::Document::load_mem(file);
        if (!doc) return best;
        const char* wanted = std::getenv("FOLIVANE_BENCH_PAGE");
        for (const auto& [number, page] : doc->get_pages()) {
            // With a page number set, the other pages are passed over, so a number the file does
            // not have leaves the result empty.
            if (wanted && number != static_cast<std::uint32_t>(std::atoi(wanted))) continue;
            object::Bytes bytes = doc->get_page_content(page);
            // The strict comparison keeps the earlier page when two are equally large.
            if (bytes.size() > best.size()) best = std::move(bytes);
        }
        return best;
    }();
    return content;
}

void BM_ContentDecodeRealPage(benchmark::State& state) {
    const object::Bytes& bytes = real_page_content();
    if (bytes.empty()) {
        state.SkipWithError("set FOLIVANE_BENCH_PDF to a PDF file with page content");
        return;
    }
    std::size_t operations = 0;
    for (auto _ : state) {
        auto c = content::Content::decode(bytes);
        // Overwritten in each iteration, so the counter shows the operations of one decode and not
        // a sum. A failed decode shows as 0.
        operations = c ? c->operations.size() : 0;
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["operations"] = static_cast<double>(operations);
}
BENCHMARK(BM_ContentDecodeRealPage);

void BM_ContentEncode(benchmark::State& state) {
    const std::string text = page_content(1 << 16);
    // Decoded ahead of the loop, so that encoding is timed alone.
    const auto c = content::Content::decode(parser::as_input(text));
    for (auto _ : state) {
        auto bytes = c->encode();
        benchmark::DoNotOptimize(bytes);
    }
    // The rate is based on the size of the source text, not of the encoded output, which makes it
    // comparable with the decoding rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentEncode);

void BM_IndirectObjects(benchmark::State& state) {
    std::string file;
    std::vector<std::size_t> offsets;
    for (int i = 1; i <= 5000; ++i) {
        // Taken before the text is appended, so it is the position of the object's first digit.
        offsets.push_back(file.size());
        file += fmt::format(
            "{} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> "
            "/ProcSet [/PDF /Text] >> /Contents {} 0 R /Annots [{} 0 R {} 0 R] /Rotate 0 /UserUnit 1.5 >>\nendobj\n",
            i, i + 1, i + 2, i + 3, i + 4);
    }
    const parser::Input in = parser::as_input(file);
    for (auto _ : state) {
        for (std::size_t off : offsets) {
            // New for each object, so no ids are carried over from the one parsed before.
            parser::ResolvingIds ids;
            // The input runs on to the end of the file, so the parser has to find the object's end
            // itself.
            auto r = parser::_indirect_object(in.subspan(off), off, std::nullopt, nullptr, ids);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_IndirectObjects);

void BM_FlatePngPredictor(benchmark::State& state) {
    // 1000 rows of 3000 bytes, each of PNG type Up.
    std::string rows;
    for (int r = 0; r < 1000; ++r) {
        // The filter type byte in front of the row makes it 3001 bytes long. The 3000 that follow
        // must equal Columns times Colors, 1000 * 3, at the default 8 bits per component.
        rows += '\x02';
        for (int c = 0; c < 3000; ++c) rows += static_cast<char>((r * 7 + c * 13) % 5);
    }
    // compressBound gives the worst case for the buffer. compress then stores the real length in
    // n, and the resize drops the unused tail.
    uLongf n = compressBound(rows.size());
    std::vector<std::uint8_t> z(n);
    compress(z.data(), &n, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    z.resize(n);
    const object::Stream s(
        object::Dictionary{{"Filter", "FlateDecode"},
                           {"DecodeParms", object::Dictionary{{"Predictor", 12}, {"Columns", 1000}, {"Colors", 3}}}},
        z);
    for (auto _ : state) {
        auto out = s.decode_filters_mode(std::nullopt, false);
        benchmark::DoNotOptimize(out);
    }
    // Counts the 3,000,000 decoded bytes of an iteration, without the filter type bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3000 * 1000));
}
BENCHMARK(BM_FlatePngPredictor);

}  // namespace

// The macro's main handles the benchmark library's own flags, which is why the PDF file and page
// are chosen through the environment.
BENCHMARK_MAIN();

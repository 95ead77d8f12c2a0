// Stream filter throughput. Flate is compared with plain zlib `uncompress` on
// the same data (the target: within 10%); LZW, ASCII85 and the PNG predictor
// report MB/s of decoded output.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf_syntax/filter/ascii_85.hpp"
#include "pdf_syntax/filter/lzw_flate.hpp"
#include "pdf_syntax/filter/lzw_flate/flate.hpp"
#include "pdf_syntax/filter/lzw_flate/lzw.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace filter = pdf_syntax::filter;

// About 8 MiB of page-content-like text with some noise, compressing roughly 5:1.
const Bytes& content() {
    // A fixed seed and plain modulo draws keep the text the same on each run, so timings of
    // different builds compare. The local static is filled on the first call and shared by the
    // benchmarks after that.
    static const Bytes data = [] {
        std::mt19937 rng(42);
        std::string s;
        // The size is tested between whole lines, so the text ends with a complete line and may
        // run slightly past 8 MiB.
        while (s.size() < (8u << 20)) {
            s += "BT /F" + std::to_string(rng() % 9) + " " + std::to_string(8 + rng() % 6) + " Tf ";
            s += std::to_string(rng() % 600) + "." + std::to_string(rng() % 100) + " " + std::to_string(rng() % 800);
            s += " Td [(";
            for (int i = 0, n = 5 + rng() % 30; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
            s += ")-" + std::to_string(rng() % 300) + "(word)] TJ ET\n";
        }
        return Bytes(s.begin(), s.end());
    }();
    return data;
}

const Bytes& zlib_content() {
    static const Bytes data = [] {
        const Bytes& raw = content();
        // compressBound gives the worst-case size, so compress2 cannot run out of room. n goes in
        // as the capacity and comes back as the bytes written; without the resize below, unused
        // zero bytes would trail the stream and lower the reported ratio.
        uLongf n = compressBound(raw.size());
        Bytes z(n);
        compress2(z.data(), &n, raw.data(), raw.size(), 6);
        z.resize(n);
        return z;
    }();
    return data;
}

// Build the inputs before any benchmark runs, so no timing includes them.
const bool inputs_ready = (content(), zlib_content(), true);

void BM_FlateDecode(benchmark::State& state) {
    (void)inputs_ready;
    const Bytes& z = zlib_content();
    for (auto _ : state) {
        auto out = filter::lzw_flate::flate::decode(z, {});
        benchmark::DoNotOptimize(out->data());
    }
    // Throughput counts decoded bytes, not compressed ones, which makes the figure comparable with
    // BM_ZlibUncompress.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content().size()));
    state.counters["ratio"] = static_cast<double>(content().size()) / static_cast<double>(z.size());
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

// zlib with the output size known in advance: the best a decoder can do.
void BM_ZlibUncompress(benchmark::State& state) {
    const Bytes& z = zlib_content();
    const std::size_t size = content().size();
    for (auto _ : state) {
        // A plain new[] leaves the buffer uninitialised; a vector would add the zeroing of about 8
        // MiB to each timed pass.
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
        // uncompress overwrites n with the size it produced, so the capacity has to be set again
        // on each pass.
        uLongf n = size;
        uncompress(out.get(), &n, z.data(), z.size());
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

// Builds the LZW input for BM_LzwDecode: codes of 9 to 12 bits packed from the high bit down, 256
// to clear the table and 257 to end the data. New entries start at 258. The input must hold at
// least one byte, since the first becomes the starting prefix.
Bytes lzw_encode(const Bytes& data) {
    Bytes out;
    std::uint64_t acc = 0;
    unsigned held = 0;
    // Two counters, because a decoder learns an entry one code later than the encoder: the first
    // code after a clear gives it nothing to add. The code width has to follow the decoder's
    // count, or the two sides would split the bits differently.
    std::uint32_t encoder_size = 258, decoder_size = 258;
    bool first = true;
    auto put = [&](std::uint32_t code) {
        const std::uint32_t n = decoder_size + 1;
        // The width grows one code early. With decoder_size 510, n is 511 and codes take 9 bits;
        // with 511, n is 512 and they take 10, although 511 itself would still fit in 9.
        const unsigned width = n > 2047 ? 12 : n > 1023 ? 11 : n >= 512 ? 10 : 9;
        // At most 7 bits are pending here, so adding 12 stays far below 64. Bits already written
        // are shifted up and ignored by the byte cast.
        acc = (acc << width) | code;
        held += width;
        while (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> held));
        }
    };
    auto emit = [&](std::uint32_t code) {
        put(code);
        if (!first) ++decoder_size;
        first = false;
    };
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    put(256);
    std::uint32_t cur = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        // A prefix code stays below 4096, so prefix and next byte share one key without
        // collisions.
        const std::uint32_t key = cur << 8 | data[i];
        if (auto it = table.find(key); it != table.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        table[key] = encoder_size++;
        cur = data[i];
        // Clearing here keeps codes within 12 bits. The clear code still goes out at the old
        // width, and only then do both counters restart. cur already holds the next byte and
        // carries over as the first prefix of the new table.
        if (encoder_size == 4094) {
            put(256);
            table.clear();
            encoder_size = decoder_size = 258;
            first = true;
        }
    }
    emit(cur);
    put(257);
    // Left-aligns the remaining bits and pads with zeros: 3 held bits are shifted up by 5.
    if (held > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
    return out;
}

void BM_LzwDecode(benchmark::State& state) {
    // Static, so the slow encoding happens once, outside the timed loop, even when the library
    // calls this function again to settle the iteration count.
    static const Bytes encoded = lzw_encode(content());
    for (auto _ : state) {
        auto out = filter::lzw_flate::lzw::decode(encoded, {});
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content().size()));
}
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);

void BM_Ascii85Decode(benchmark::State& state) {
    // Compressed (high-entropy) data, as ASCII85 usually wraps, with line breaks.
    static const Bytes text = [] {
        const Bytes& z = zlib_content();
        Bytes out;
        std::size_t column = 0;
        // Only whole groups of four bytes are encoded; up to three trailing bytes are dropped, so
        // no short final group is needed.
        for (std::size_t i = 0; i + 4 <= z.size(); i += 4) {
            std::uint32_t v = std::uint32_t{z[i]} << 24 | std::uint32_t{z[i + 1]} << 16 | z[i + 2] << 8 | z[i + 3];
            char group[5];
            // Division yields the lowest digit first, so the group is filled from its end. For v =
            // 86 the last two characters are both '"' and the other three are '!'.
            for (int k = 4; k >= 0; --k) {
                group[k] = static_cast<char>('!' + v % 85);
                v /= 85;
            }
            out.insert(out.end(), group, group + 5);
            if ((column += 5) >= 75) {
                out.push_back('\n');
                column = 0;
            }
        }
        out.push_back('~');
        out.push_back('>');
        return out;
    }();
    std::size_t decoded = 0;
    for (auto _ : state) {
        auto out = filter::ascii_85::decode(text);
        decoded = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}
BENCHMARK(BM_Ascii85Decode)->Unit(benchmark::kMillisecond);

// 2 MiB of decoded RGB rows (1024 pixels x 683 rows) through the PNG
// predictor, every filter type in turn.
void BM_PngPredictor2MiB(benchmark::State& state) {
    const std::size_t row_bytes = 1024 * 3, rows = 683;
    Bytes filtered;
    std::mt19937 rng(1);
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row starts with its filter type, 0 to 4, so a filtered row is 3,073 bytes for 3,072
        // decoded ones. The throughput below leaves the type bytes out.
        filtered.push_back(static_cast<std::uint8_t>(r % 5));
        for (std::size_t i = 0; i < row_bytes; ++i) filtered.push_back(static_cast<std::uint8_t>(rng() % 8));
    }
    filter::lzw_flate::LzwFlateParams params;
    // 15 selects the PNG predictors, where the type byte of the row decides the filter.
    params.predictor = 15;
    params.colors = 3;
    params.columns = 1024;
    for (auto _ : state) {
        auto out = filter::lzw_flate::apply_predictor(filtered, params);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes * rows));
}
BENCHMARK(BM_PngPredictor2MiB)->Unit(benchmark::kMicrosecond);

void BM_TiffPredictor2MiB(benchmark::State& state) {
    const std::size_t row_bytes = 1024 * 3, rows = 683;
    // TIFF prediction has no type byte per row, so input and output are the same size.
    Bytes filtered(row_bytes * rows);
    std::mt19937 rng(2);
    for (auto& b : filtered) b = static_cast<std::uint8_t>(rng() % 8);
    filter::lzw_flate::LzwFlateParams params;
    // With predictor 2 each sample is stored as the difference from the same colour in the pixel
    // to its left, so decoding is a running sum along the row.
    params.predictor = 2;
    params.colors = 3;
    params.columns = 1024;
    for (auto _ : state) {
        auto out = filter::lzw_flate::apply_predictor(filtered, params);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes * rows));
}
BENCHMARK(BM_TiffPredictor2MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

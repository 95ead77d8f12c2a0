// Opening cost of encrypted documents: password checks and key derivation
// (the revision 6 hash dominates), and per-object decryption throughput.
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pdf_syntax/crypto/decryptor.hpp>
#include <string_view>
#include <vector>

// Counts heap allocations, ours and OpenSSL's, so the benchmarks can report
// how many one hash or one key derivation makes.
namespace {
std::atomic<std::size_t> g_allocations{0};

void* counting_malloc(std::size_t size, const char*, int) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* counting_realloc(void* p, std::size_t size, const char*, int) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size);
}
void plain_free(void* p, const char*, int) { std::free(p); }

// Must run before OpenSSL allocates anything.
const bool g_openssl_counted = CRYPTO_set_mem_functions(counting_malloc, counting_realloc, plain_free) == 1;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace crypto = pdf_syntax::crypto;
using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view hex) {
    auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A revision 6 encryption dictionary written by qpdf ("--encrypt user owner 256").
crypto::EncryptionDict r6_dict() {
    crypto::EncryptionDict d;
    d.filter = "Standard";
    d.v = 5;
    d.r = 6;
    d.length = 256;
    d.o = from_hex("1458bc8d173df316158cb438cce7062e4e5e9a580f1b62cec50752c794f14c89ec8d9927bbc7cc92a95c337695a9adef");
    d.u = from_hex("b1be3069043dfb2b963f4912c7d2eb6e9f64478974f6d4ed9d58f7a6c4686708ed8d19dc1c67f5cec03f1897d83d448c");
    d.oe = from_hex("02152a0f5ecc7955094ef2a4d98e8158c66eae1dd0afa6e86417019373057ea2");
    d.ue = from_hex("6127b3b2bec6762fba914b831f0ce557cd3248f0ebdaf1e7b3900ebfd0e85838");
    d.p = -4;
    d.cf.push_back({"StdCF", "AESV3"});
    d.stm_f = "StdCF";
    d.str_f = "StdCF";
    return d;
}

const Bytes kR6Id = from_hex("350455681635d3888a89a5160f464d40");

void report_allocations(benchmark::State& state, std::size_t before) {
    if (!g_openssl_counted) state.SetLabel("OpenSSL allocations not counted");
    state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                           static_cast<double>(state.iterations()));
}

// Opening with the user password: the owner hash fails, the user hash
// matches, and the key hash follows (three revision 6 hashes).
void BM_R6KeyDerivationUser(benchmark::State& state) {
    const auto dict = r6_dict();
    const auto password = bytes("user");
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        auto d = crypto::get(dict, kR6Id, password);
        benchmark::DoNotOptimize(d);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_R6KeyDerivationUser)->Unit(benchmark::kMillisecond);

// Opening with the owner password: two revision 6 hashes.
void BM_R6KeyDerivationOwner(benchmark::State& state) {
    const auto dict = r6_dict();
    const auto password = bytes("owner");
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        auto d = crypto::get(dict, kR6Id, password);
        benchmark::DoNotOptimize(d);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_R6KeyDerivationOwner)->Unit(benchmark::kMillisecond);

// One revision 6 hash with the owner's 48 bytes of extra data, by password
// length (the longest input is 64 copies of 127 + 64 + 48 bytes).
void BM_R6Hash(benchmark::State& state) {
    const Bytes password(static_cast<std::size_t>(state.range(0)), 'p');
    const std::array<std::uint8_t, 8> salt{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes extra(48, 7);
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        auto h = crypto::compute_hash_rev56(password, salt, extra, 6);
        benchmark::DoNotOptimize(h);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_R6Hash)->Arg(0)->Arg(16)->Arg(127)->Unit(benchmark::kMicrosecond);

// Per-object decryption of one stream, as done for every stream read.
void BM_DecryptStream(benchmark::State& state, crypto::Decryptor decryptor) {
    Bytes data(static_cast<std::size_t>(state.range(0)) + 16, 0x5a);
    for (auto _ : state) {
        auto out = decryptor.decrypt(42, 0, data, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_CAPTURE(BM_DecryptStream, rc4, crypto::Decryptor(crypto::Decryptor::Rc4{Bytes(16, 1)}))
    ->Arg(1 << 10)
    ->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_DecryptStream, aes128,
                  crypto::Decryptor(crypto::Decryptor::CryptFilters{
                      Bytes(16, 1), {crypto::CryptMethod::Aes128, crypto::CryptMethod::Aes128}}))
    ->Arg(1 << 10)
    ->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_DecryptStream, aes256,
                  crypto::Decryptor(crypto::Decryptor::CryptFilters{
                      Bytes(32, 1), {crypto::CryptMethod::Aes256, crypto::CryptMethod::Aes256}}))
    ->Arg(1 << 10)
    ->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

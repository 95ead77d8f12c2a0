// The document's cache of decoded streams behind Stream::decoded_shared.
#include <gtest/gtest.h>

#include <folivane_test/pdf_builder.hpp>
#include <thread>

#include "pdf_syntax/decoded_streams.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "test_util.hpp"

namespace stream_cache_test {

using namespace pdf_syntax;
using object::Stream;

namespace {

// The packed bytes are binary, so the length entry must give their packed size, not that of the
// plain data.
std::string flate_stream(std::string_view data) {
    const std::string packed = folivane_test::flate(data);
    return fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", packed.size(), packed);
}

// Reaches into the document's shared state, so the tests see the same cache that decoding through
// the document fills.
xref::DecodedStreams& cache_of(const tu::Doc& doc) { return doc.xref.inner()->decoded_streams; }

}  // namespace

TEST(DecodedStreamCache, SecondDecodeReturnsTheCachedBuffer) {
    auto doc = tu::make_doc({{1, flate_stream("font program")}});
    auto first = doc.xref.get<Stream>(tu::id(1))->decoded_shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string((*first)->begin(), (*first)->end()), "font program");
    // A second lookup reads a new stream record; the bytes come from the cache.
    auto second = doc.xref.get<Stream>(tu::id(1))->decoded_shared();
    ASSERT_TRUE(second);
    // The same address proves a cache hit, since the first buffer is still held and its memory
    // cannot have been reused. The total counts decoded bytes, 12 for this text, and not the
    // packed size.
    EXPECT_EQ(second->get(), first->get());
    EXPECT_EQ(cache_of(doc).len(), 1u);
    EXPECT_EQ(cache_of(doc).total_bytes(), 12u);
}

// A stream read outside a document has no object identifier to file it under. Both results are
// held at once, so different addresses mean two separate decodes, while the contents agree.
TEST(DecodedStreamCache, StreamsWithoutAnIdentityAreNotCached) {
    auto detached = tu::read<Stream>(flate_stream("abc"));
    ASSERT_TRUE(detached);
    auto a = detached->decoded_shared();
    auto b = detached->decoded_shared();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->get(), b->get());
    EXPECT_EQ(**a, **b);
}

TEST(DecodedStreamCache, FailuresAreNotCached) {
    auto doc = tu::make_doc({{1, "<< /Filter /ASCIIHexDecode /Length 2 >>\nstream\nzz\nendstream"}});
    folivane_support::log::ScopedCapture cap;
    auto s = doc.xref.get<Stream>(tu::id(1));
    // The letters "zz" are not hexadecimal digits, so the decode fails. The second request must
    // return the same error and log the same warning again, which shows that the failure itself
    // was not stored.
    EXPECT_EQ(s->decoded_shared().error(), filter::DecodeFailure::stream_filter());
    EXPECT_EQ(s->decoded_shared().error(), filter::DecodeFailure::stream_filter());
    EXPECT_EQ(cap->count("failed to apply filter ascii_hex"), 2u) << "each request decodes again";
    EXPECT_EQ(cache_of(doc).len(), 0u);
}

TEST(DecodedStreamCache, TwoStreamsUnderOneIdentifierAreKeptApart) {
    // Two different streams read with the same current object (as after a
    // rebuilt map sends an identifier elsewhere): neither is handed the
    // other's bytes.
    auto doc = tu::make_doc({{1, flate_stream("first")}});
    reader::ReaderContext ctx(doc.xref);
    ctx.set_current_object(tu::id(1));
    auto a = tu::read<Stream>(flate_stream("first"), ctx);
    auto b = tu::read<Stream>(flate_stream("second"), ctx);
    ASSERT_TRUE(a && b);
    // The first round may fill the cache under the shared identifier, and the second asks again
    // with it filled. A cache that looked at the identifier alone would hand "first" to both
    // streams. The lookup also compares the source bytes a stream was read from.
    for (int round = 0; round < 2; ++round) {
        auto da = a->decoded_shared();
        auto db = b->decoded_shared();
        ASSERT_TRUE(da && db);
        EXPECT_EQ(std::string((*da)->begin(), (*da)->end()), "first");
        EXPECT_EQ(std::string((*db)->begin(), (*db)->end()), "second");
    }
}

TEST(DecodedStreamCache, BoundOf64MiB) {
    // 60 MiB cached; a 5 MiB result is returned but not kept; a small one still fits.
    const std::string big(60u << 20, 'a');
    const std::string medium(5u << 20, 'b');
    // Runs of one letter pack tightly, so the file stays small. The bound applies to decoded
    // sizes: 60 and 5 MiB make 65, over the 64 allowed.
    auto doc = tu::make_doc({{1, flate_stream(big)}, {2, flate_stream(medium)}, {3, flate_stream("small")}});
    auto first = doc.xref.get<Stream>(tu::id(1))->decoded_shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(cache_of(doc).total_bytes(), 60u << 20);

    auto stream = doc.xref.get<Stream>(tu::id(2));
    auto second = stream->decoded_shared();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->size(), medium.size());
    EXPECT_EQ(cache_of(doc).len(), 1u);
    // The earlier result is still held, so a different address shows a second decode. Nothing is
    // evicted to make room in this cache; a result that does not fit is simply handed to the
    // caller.
    EXPECT_NE(stream->decoded_shared()->get(), second->get()) << "decoded again";

    ASSERT_TRUE(doc.xref.get<Stream>(tu::id(3))->decoded_shared());
    EXPECT_EQ(cache_of(doc).len(), 2u);
    // The refused 5 MiB do not count towards the total, which leaves 4 MiB free for the five bytes
    // of "small".
    EXPECT_EQ(cache_of(doc).total_bytes(), (60u << 20) + 5);
}

// An insert returns whether the buffer was kept. With 10 bytes left, 11 are refused and 10 are
// accepted, which fills the cache to its exact capacity; after that even one byte is refused. A
// refused insert must leave the total alone, or the 10 bytes would no longer fit.
TEST(DecodedStreamCache, BoundIsExact) {
    xref::DecodedStreams cache;
    const std::uint8_t source[1] = {0};
    auto buffer = [](std::size_t n) { return std::make_shared<const std::vector<std::uint8_t>>(n); };
    EXPECT_TRUE(cache.insert(tu::id(1), source, buffer(xref::DecodedStreams::CAPACITY - 10)));
    EXPECT_FALSE(cache.insert(tu::id(2), source, buffer(11)));
    EXPECT_TRUE(cache.insert(tu::id(3), source, buffer(10)));
    EXPECT_EQ(cache.total_bytes(), xref::DecodedStreams::CAPACITY);
    EXPECT_FALSE(cache.insert(tu::id(4), source, buffer(1)));
    EXPECT_FALSE(cache.get(tu::id(2), source));
    EXPECT_TRUE(cache.get(tu::id(3), source));
}

TEST(DecodedStreamCache, ThreadsDecodingTheSameStreamAgree) {
    const std::string data(256u << 10, 'z');
    auto doc = tu::make_doc({{1, flate_stream(data)}});
    constexpr int THREADS = 8;
    // The slots exist before the first thread starts and each thread writes its own, so the
    // results need no lock. They are read after the joins. A failed decode leaves its slot null,
    // which the loop below reports.
    std::vector<xref::SharedBuffer> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            auto bytes = doc.xref.get<Stream>(tu::id(1))->decoded_shared();
            if (bytes) results[i] = *bytes;
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), data.size());
    }
    // Several threads may find the cache empty and decode at the same time. Later inserts of the
    // same stream must not add a second entry or count its bytes twice.
    EXPECT_EQ(cache_of(doc).len(), 1u);
    EXPECT_EQ(cache_of(doc).total_bytes(), data.size());
}

// JBIG2 globals: the first entry read for a source wins; past the bound the
// least recently used entries go, never the one just used.
TEST(Jbig2GlobalsCache, KeepsTheFirstEntryAndDropsTheLeastRecentlyUsed) {
    using Entry = xref::Jbig2GlobalsCache::Entry;
    xref::Jbig2GlobalsCache cache;
    const std::uint8_t source[3] = {0, 1, 2};
    auto globals = [](std::size_t n) {
        return std::make_shared<const filter::jbig2::Globals>(std::make_shared<const std::vector<std::uint8_t>>(n));
    };
    // Three blocks of 30 MiB are used because two fit under the bound and a third does not.
    const Entry a = globals(30u << 20);
    EXPECT_EQ(cache.insert(tu::id(1), source, a), a);
    EXPECT_EQ(cache.insert(tu::id(1), source, globals(1)), a) << "a second reader goes on with the first entry";
    EXPECT_EQ(cache.insert(tu::id(2), {source + 1, 1}, nullptr), nullptr);  // unreadable globals are kept too
    // A lookup that succeeds may hold a null entry, so unreadable globals are told apart from
    // globals not seen yet and are not read again.
    ASSERT_TRUE(cache.get(tu::id(2), {source + 1, 1}));
    EXPECT_FALSE(cache.get(tu::id(2), source)) << "another source under the same identifier";
    cache.insert(tu::id(3), {source + 2, 1}, globals(30u << 20));
    EXPECT_EQ(cache.get(tu::id(1), source), a);  // 1 is now used after 3
    // The total would be 90 MiB. Entry 2 is the oldest in use but weighs nothing, so dropping it
    // does not help; entry 3 goes next, and 60 MiB remain in entries 1 and 4. Without the lookup
    // of 1 just before, 1 would have been older than 3 and gone instead.
    cache.insert(tu::id(4), source, globals(30u << 20));
    EXPECT_EQ(cache.len(), 2u) << "2 and 3 went, the least recently used first";
    EXPECT_FALSE(cache.get(tu::id(3), {source + 2, 1}));
    EXPECT_EQ(cache.get(tu::id(1), source), a);
    EXPECT_EQ(cache.total_bytes(), 60u << 20);
    // One entry over the bound stays as long as it is the one used last.
    cache.insert(tu::id(5), source, globals(xref::Jbig2GlobalsCache::CAPACITY + 1));
    // The total equals the new entry alone: all older ones were dropped, and eviction stopped at
    // the newest although it is one byte over the bound.
    EXPECT_EQ(cache.total_bytes(), xref::Jbig2GlobalsCache::CAPACITY + 1);
    EXPECT_TRUE(cache.get(tu::id(5), source));
}

}  // namespace stream_cache_test

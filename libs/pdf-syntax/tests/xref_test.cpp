// Typed lookup through the cross-reference table.
#include "pdf_syntax/xref.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "test_util.hpp"

namespace xref_test {

using namespace pdf_syntax;
using object::Dict;
using object::Object;
using tu::id;

TEST(XRefLookup, EmptyTableYieldsNothing) {
    folivane_support::log::ScopedCapture cap;
    const xref::XRef empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_EQ(empty.limits(), PdfLimits::unlimited());
    EXPECT_FALSE(empty.get<Object>(id(1)));
    EXPECT_FALSE(empty.get_with<Dict>(id(1), reader::ReaderContext()));
    // With no cipher set, decrypt hands the bytes back as they came rather than giving an empty
    // answer, so callers need not ask first whether the document is encrypted.
    EXPECT_EQ(empty.decrypt(1, 0, as_bytes("abc"), false), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(cap->records().empty());
}

// A lookup can miss because the number is absent, the generation differs or the value has another
// type. None of these means that the table is damaged, so none may start a rebuild or log
// anything, which the last two checks hold to.
TEST(XRefLookup, AbsentEntriesAndOtherTypesNeedNoRepair) {
    folivane_support::log::ScopedCapture cap;
    auto doc = tu::make_doc({{1, "<< /A 1 >>"}, {2, "/Name"}, {3, "<< /Length 1 >>\nstream\nx\nendstream"}});
    EXPECT_EQ(doc.xref.len(), 3u);
    EXPECT_FALSE(doc.xref.get<Object>(id(9)));
    EXPECT_FALSE(doc.xref.get<Object>(id(1, 1))) << "another generation";
    EXPECT_FALSE(doc.xref.get<Dict>(id(2))) << "a name is no dictionary";
    EXPECT_EQ(doc.xref.get<object::Name>(id(2)), object::Name("Name"));
    EXPECT_TRUE(doc.xref.get<Dict>(id(3))) << "a stream object read as its dictionary";
    EXPECT_TRUE(doc.xref.get<Object>(id(3))->as_stream());
    EXPECT_FALSE(doc.xref.is_repaired());
    EXPECT_TRUE(cap->records().empty());
}

TEST(XRefLookup, ObjectWithoutEndobjIsReturned) {
    // The bytes stop right after the dictionary, so the reader has to accept the object once its
    // value is complete, without insisting on the closing keyword.
    const auto bytes = SharedBytes::copy_of(std::string_view("4 0 obj << /A 1 >>"));
    xref::MapRepr map;
    map.map.emplace(id(4), xref::EntryType::normal(0));
    auto table = xref::XRef::from_map(bytes, std::move(map));
    EXPECT_EQ(table.get<Dict>(id(4))->get<int>("A"), 1);
}

TEST(XRefLookup, ABrokenEntryIsRepairedOnce) {
    const std::string text = "5 0 obj << /A 1 >> endobj\n7 0 obj << /B 2 >> endobj\n";
    const std::string failed =
        "attempt was made at repairing xref, but object ObjectIdentifier { obj_number: 5, gen_number: 0 } still "
        "couldn't be read";
    struct Case {
        std::string_view what;
        // Offsets into text: the first object takes bytes 0 to 24 and its newline byte 25, so 26
        // is where "7 0 obj" starts. Offset 3 falls on the blank before "obj", and 9999 lies far
        // beyond the end.
        std::uint64_t offset;
    } cases[] = {{"middle of an object", 3}, {"another object's header", 26}, {"past the end", 9999}};
    for (const auto& c : cases) {
        folivane_support::log::ScopedCapture cap;
        xref::MapRepr map;
        // Object 5 alone is entered. Object 7 can therefore be found further down only if the
        // rebuild scanned the whole text and did not just correct the one entry.
        map.map.emplace(id(5), xref::EntryType::normal(c.offset));
        auto table = xref::XRef::from_map(SharedBytes::copy_of(text), std::move(map));
        // The rebuilt map finds the object where the scan located it.
        auto found = table.get<Dict>(id(5));
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->get<int>("A"), 1) << c.what;
        EXPECT_TRUE(table.is_repaired()) << c.what;
        EXPECT_EQ(table.rebuild_count(), 1u) << c.what;
        EXPECT_EQ(cap->count("broken xref, attempting to repair"), 1u) << c.what;
        EXPECT_TRUE(table.get<Dict>(id(7))) << "the scan indexed the rest too";
        EXPECT_FALSE(cap->contains(failed)) << c.what;
        EXPECT_TRUE(table.get<Dict>(id(5)));
        EXPECT_EQ(cap->count("broken xref, attempting to repair"), 1u) << "no second rebuild";
    }

    // A map that came from a scan is never rebuilt: a broken entry is an error at once.
    folivane_support::log::ScopedCapture cap;
    xref::MapRepr map;
    map.map.emplace(id(5), xref::EntryType::normal(3));
    // Marks the map as the product of a scan. Scanning the same bytes again could find nothing
    // new, so the lookup has to fail instead of trying a rebuild.
    map.repaired = true;
    auto table = xref::XRef::from_map(SharedBytes::copy_of(text), std::move(map));
    EXPECT_FALSE(table.get<Dict>(id(5)));
    EXPECT_EQ(cap->count(failed), 1u);
    EXPECT_FALSE(cap->contains("broken xref, attempting to repair"));
    EXPECT_EQ(table.rebuild_count(), 0u);
}

TEST(XRefLookup, ObjectStreamThatHoldsItselfIsACycle) {
    folivane_support::log::ScopedCapture cap;
    xref::MapRepr map;
    // Object 6 is said to be entry 0 of object stream 6, so reading it first needs object 6
    // itself. Without the cycle check this lookup would call itself without end.
    map.map.emplace(id(6), xref::EntryType::obj_stream(6, 0));
    auto table = xref::XRef::from_map(SharedBytes::copy_of(std::string_view("x")), std::move(map));
    EXPECT_FALSE(table.get<Object>(id(6)));
    EXPECT_TRUE(cap->contains("cycle detected in object stream"));
}

TEST(XRefLookup, LookupKeepsTheCallersContextAndCarriesTheLimits) {
    xref::MapRepr map;
    const auto bytes = SharedBytes::copy_of(std::string_view("1 0 obj << /A 2 >> endobj"));
    map.map.emplace(id(1), xref::EntryType::normal(0));
    // Three different numbers, so that limits swapped on their way through the table and the
    // context would show up. The last check expects 30, the third of them, as the stream size
    // limit.
    auto table = xref::XRef::from_map(bytes, std::move(map), PdfLimits{10, 20, 30});
    const reader::ReaderContext ctx(table);
    EXPECT_EQ(ctx.limits(), (PdfLimits{10, 20, 30}));
    auto d = table.get_with<Dict>(id(1), ctx);
    ASSERT_TRUE(d);
    // The lookup must work on a context of its own: the caller's chain is still empty afterwards,
    // while the dictionary's context names object 1 and has one entry in its chain.
    EXPECT_TRUE(ctx.parent_chain().empty());
    EXPECT_EQ(d->ctx().current_object(), id(1));
    ASSERT_EQ(d->ctx().parent_chain().size(), 1u);
    EXPECT_EQ(d->ctx().limits().max_decoded_stream_size, 30u);
}

TEST(XRefLookup, ConcurrentLookupsAgree) {
    auto doc = tu::make_doc({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Count 3 >>"}});
    // Sized before the threads start and not resized later. Each thread writes just its own
    // element, so no lock is needed, and the elements are compared only after every thread has
    // been joined.
    std::vector<absl::uint128> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 200; ++k) {
                auto catalog = doc.xref.get<Dict>(id(1));
                keys[i] = catalog->cache_key();
                EXPECT_EQ(catalog->get<Dict>("Pages")->get<int>("Count"), 3);
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
}

TEST(XRefLookup, StringsOfEncryptedDocumentsAreDecryptedUnderTheirObject) {
    auto doc = tu::make_doc({{3, "<< /S (abc) /A [(abc)] >>"}});
    std::vector<object::ObjectIdentifier> seen;
    // A stand-in cipher: upper-cases the bytes and records the object it was asked for.
    doc.xref.inner()->decrypt = [&](object::ObjectIdentifier id, Bytes bytes, bool is_stream) {
        EXPECT_FALSE(is_stream);
        // Here id is the lambda's parameter, the object the string belongs to, and hides the
        // helper function of the same name.
        seen.push_back(id);
        std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
        for (auto& b : out) b = static_cast<std::uint8_t>(std::toupper(b));
        return std::optional(out);
    };
    ASSERT_TRUE(doc.xref.is_encrypted());
    auto d = doc.xref.get<Dict>(id(3));
    EXPECT_EQ(d->get<object::String>("S")->view(), "ABC");
    EXPECT_EQ(d->get<object::Array>("A")->iter<object::String>().next()->view(), "ABC");
    // Two strings, two calls, both under object 3. The string inside the array has no object
    // number of its own and so goes under the object that encloses it.
    EXPECT_EQ(seen, (std::vector{id(3), id(3)}));

    // Content streams, object streams, Detached contexts and reads outside any
    // object are never decrypted one string at a time.
    reader::ReaderContext in_content(doc.xref);
    in_content.set_current_object(id(3));
    in_content.set_in_content_stream(true);
    EXPECT_EQ(tu::read<object::String>("(abc)", in_content)->view(), "abc");
    reader::ReaderContext in_object_stream(doc.xref);
    in_object_stream.set_current_object(id(3));
    in_object_stream.set_in_object_stream(true);
    EXPECT_EQ(tu::read<object::String>("(abc)", in_object_stream)->view(), "abc");
    EXPECT_EQ(tu::read<object::String>("(abc)", reader::ReaderContext(doc.xref))->view(), "abc");
    EXPECT_EQ(tu::read<object::String>("(abc)")->view(), "abc");
    // Still the two calls from before: none of the four reads above reached the cipher, which
    // their lower-case results show as well.
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace xref_test

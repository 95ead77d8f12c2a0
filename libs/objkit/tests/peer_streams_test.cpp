// Our decoding of every stream of a varied set of files must give the bytes
// that qpdf gives; page content and glyph procedures must survive a decode,
// encode, decode round trip. qpdf is a black box here; the tests skip when
// it is missing.
#include <gtest/gtest.h>

#include <set>

#include "folivane_objkit/content.hpp"
#include "helpers.hpp"
#include "peer.hpp"
#include "varied_document.hpp"

namespace peer_streams_test {

namespace {

using namespace objkit_test;
using folivane_objkit::content::Content;

// GoogleTest does not run a test's body when SetUp skips, so the tests below may assume that qpdf
// is present.
class PeerStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    }
};

struct Variant {
    const char* name;
    const char* qpdf_args;  // null: the builder's file as it is
};

TEST_F(PeerStreamsTest, EveryStreamDecodesAsQpdfDoes) {
    TempDir dir("peer-streams");
    const auto original = dir.file("original.pdf");
    write_file(original, varied_document());
    // The same document in three storage forms: as built, with its objects packed into object
    // streams, and packed likewise but with existing filters left in place. The last keeps filters
    // that qpdf would otherwise decode and write anew.
    const Variant variants[] = {
        {"original", nullptr},
        {"compressed", "--compress-streams=y --object-streams=generate"},
        {"filters-kept", "--compress-streams=y --object-streams=generate --decode-level=none"},
    };
    // Declared outside the loop because it is summed over all variants, while the two counters
    // further down start again for each file.
    std::size_t predictor_xref_streams = 0;
    for (const Variant& v : variants) {
        auto path = original;
        if (v.qpdf_args) {
            path = dir.file(std::string(v.name) + ".pdf");
            const auto r = run_tool(fmt::format("qpdf {} '{}' '{}'", v.qpdf_args, original.string(), path.string()));
            ASSERT_EQ(r.status, 0) << v.name;
        }
        const std::string bytes = read_file(path);
        auto load = loaded(bytes);
        ASSERT_TRUE(load) << v.name << ": " << load.error().message();
        // Read through the file's own cross-reference data, every object it
        // lists found (object streams are expanded, not kept).
        EXPECT_NE(load->xref_start, 0u) << v.name;
        using Kind = folivane_objkit::xref::XrefEntry::Kind;
        // Containers are gathered in a pass of their own, since an object stream may be listed
        // before or after its members. If object 12 is stored in stream 5, then 5 lands in this
        // set and is not looked for below, while 12 must be found as 12 0.
        std::set<std::uint32_t> containers;
        for (const auto& [number, entry] : load->reference_table.entries)
            if (entry.kind == Kind::Compressed) containers.insert(entry.container());
        for (const auto& [number, entry] : load->reference_table.entries) {
            if (entry.kind != Kind::InUse && entry.kind != Kind::Compressed) continue;
            if (containers.contains(number)) continue;
            // A compressed entry has a container and an index in place of a generation; PDF fixes
            // the generation of such objects at 0.
            const std::uint16_t generation = entry.kind == Kind::InUse ? entry.generation() : 0;
            EXPECT_TRUE(load->objects.contains(ObjectId{number, generation})) << v.name << " object " << number;
        }
        // These counts keep the test from passing emptily: without them, a file with no streams,
        // or one where qpdf refuses each stream, would satisfy the loop.
        std::size_t compared = 0;
        std::size_t refused_by_qpdf = 0;
        for (const auto& [id, obj] : load->objects) {
            const Stream* s = obj.if_stream();
            if (!s) continue;
            // The output is compared byte for byte, so it must hold nothing but stream data;
            // run_tool discards standard error, which keeps qpdf's messages out of it.
            const auto theirs = run_tool(fmt::format("qpdf --show-object={},{} --filtered-stream-data '{}'", id.number,
                                                     id.generation, path.string()));
            if (theirs.status != 0) {
                ++refused_by_qpdf;  // a filter qpdf leaves encoded (DCT)
                continue;
            }
            auto ours = s->decode_filters_mode(std::nullopt, false);
            ASSERT_TRUE(ours) << v.name << " object " << id.number << ": " << ours.error().message();
            EXPECT_EQ(text_of(*ours), theirs.output) << v.name << " object " << id.number << " " << Object(*s).debug();
            ++compared;
            // Only a DecodeParms that is a single dictionary is counted; an array of parameters is
            // passed over.
            const Object* parms = s->dict.find("DecodeParms");
            if (s->dict.has_type("XRef") && parms && parms->if_dict() && parms->if_dict()->has("Predictor")) {
                ++predictor_xref_streams;
            }
        }
        EXPECT_GE(compared, 14u) << v.name;
        EXPECT_LE(refused_by_qpdf, 1u) << v.name;
    }
    // qpdf writes its cross-reference streams under Flate with a PNG predictor.
    EXPECT_GE(predictor_xref_streams, 2u);
}

TEST_F(PeerStreamsTest, PageContentAndGlyphProceduresRoundTrip) {
    TempDir dir("peer-roundtrip");
    const auto original = dir.file("original.pdf");
    write_file(original, varied_document());
    const auto compressed = dir.file("compressed.pdf");
    ASSERT_EQ(run_tool(fmt::format("qpdf --compress-streams=y --object-streams=generate '{}' '{}'", original.string(),
                                   compressed.string()))
                  .status,
              0);
    // Both files hold the same content, but in the second one the dictionaries leading to it may
    // sit inside object streams.
    for (const auto& path : {original, compressed}) {
        auto load = loaded(read_file(path));
        ASSERT_TRUE(load) << load.error().message();
        const Document& doc = *load;
        std::vector<Bytes> contents;
        for (const auto& [number, page] : doc.get_pages()) contents.push_back(doc.get_page_content(page));
        // Type 3 glyph procedures.
        for (const auto& [id, obj] : doc.objects) {
            const Dictionary* d = obj.if_dict();
            // The fonts are found by their CharProcs entry among all objects, not through the
            // pages' resources.
            if (!d || !d->find("CharProcs")) continue;
            auto procs = doc.get_dict_in_dict(*d, "CharProcs");
            ASSERT_TRUE(procs);
            for (const auto& e : **procs) {
                auto glyph = doc.dereference(e.value);
                ASSERT_TRUE(glyph && glyph->second->is_stream());
                contents.push_back(*doc.decode_stream(*glyph->second->if_stream(), std::nullopt, false));
            }
        }
        // Page contents and glyph procedures together; the exact number shows that both kinds were
        // collected before the loop compares anything.
        ASSERT_EQ(contents.size(), 3u);
        for (const Bytes& bytes : contents) {
            auto first = Content::decode_strict(bytes);
            ASSERT_TRUE(first) << text_of(bytes);
            auto encoded = first->encode();
            ASSERT_TRUE(encoded);
            auto second = Content::decode_strict(*encoded);
            ASSERT_TRUE(second) << text_of(*encoded);
            // Operations are compared, not bytes, because the encoder may space or write the same
            // operands differently from the source.
            EXPECT_EQ(first->operations, second->operations) << text_of(*encoded);
        }
    }
}

}  // namespace

}  // namespace peer_streams_test

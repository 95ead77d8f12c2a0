// Dictionary access: typed lookup, raw values, references, entries.
#include "pdf_syntax/object/dict.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace dict_test {

using namespace pdf_syntax;
using object::Dict;
using object::Name;
using object::Object;
using object::ObjRef;
using tu::id;

TEST(DictAccess, RepeatedAndEscapedKeys) {
    auto d = tu::read<Dict>("<< /Type /Page /Type /Pages >>");
    EXPECT_EQ(d->get<Name>("Type"), Name("Pages"));
    int n = 0;
    auto entries = d->entries();
    while (entries.next()) ++n;
    EXPECT_EQ(n, 1);

    auto e = tu::read<Dict>("<< /A#42 1 >>");
    EXPECT_EQ(e->get<int>("AB"), 1);
    EXPECT_TRUE(e->get_raw<Object>("AB"));
    EXPECT_TRUE(e->contains_key(Name("A#42")));
    EXPECT_FALSE(e->contains_key("A#42")) << "the given key is not decoded";
    EXPECT_FALSE(e->contains_key("type"));
}

TEST(DictAccess, ScanStepsThroughWhatReadReads) {
    // Each text scanned and read from the same place: both fail alike, end
    // at the same offset, and the scan sees every key with its value's text
    // in order (repeats included).
    struct Case {
        const char* text;
        const char* entries;  // "key=value;" per entry, or "" for none
    };
    const Case cases[] = {
        {"<< /Type /Page /Type /Pages >> rest", "Type=/Page;Type=/Pages;"},
        {"<</A 1 0 R/B[1 2]/C<</D (x)>>/E<41>>> x", "A=1 0 R;B=[1 2];C=<</D (x)>>;E=<41>;"},
        {"<< % comment\n /K /V >>", "K=/V;"},
        {"<< >>", ""},
        {"<< 5 /K /V >>", "K=/V;"},
        // A reference whose "R" lost its space: the number is the value and
        // the rest of the dictionary stays.
        {"<< /IDTree 123 0R /K 22 0 R /T (x) >>", "IDTree=123;K=22 0 R;T=(x);"},
        {"<< /A 1 0R>>", "A=1;"},
        // Numbers of every form beside references, in values and in arrays:
        // an integer that starts no reference ends where the number ends.
        {"<< /F 4 /N -3 /P +2/R 1.5 /S [1 2 3 0 R 4 -5 +6 .5 7.] /T 9 0 R /U 12-3 /V - /W 7>>",
         "F=4;N=-3;P=+2;R=1.5;S=[1 2 3 0 R 4 -5 +6 .5 7.];T=9 0 R;U=12-3;V=-;W=7;"},
        {"<< /A 1 2 /B [1 2] >>", "A=1;B=[1 2];"},
        {"<< /A 1 Rx /B 2 >>", nullptr},
        {"<< /A 1 endobj 2 0 obj << /B 2 >>", nullptr},
        {"<< /K [1 2 >>", nullptr},
        {"<< /K (open >>", nullptr},
        {"[/K /V]", nullptr},
        {"<< /K /V", nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const SharedBytes bytes = SharedBytes::copy_of(text);
        byte_reader::Reader read_at(bytes);
        byte_reader::Reader scan_at(bytes);
        const auto ctx = reader::ReaderContext::detached(false, PdfLimits::unlimited());
        const auto read = Dict::read(read_at, ctx);
        std::string seen;
        const bool scanned = Dict::scan(
            scan_at, ctx,
            [](void* state, Bytes key, Bytes value) {
                auto& out = *static_cast<std::string*>(state);
                out.append(key.begin(), key.end());
                out += '=';
                out.append(value.begin(), value.end());
                out += ';';
            },
            &seen);
        EXPECT_EQ(scanned, read.has_value()) << text;
        // Skipping (how an object stream and a nested value are stepped
        // over) agrees as well.
        byte_reader::Reader skip_at(bytes);
        EXPECT_EQ(Dict::skip(skip_at, false), read.has_value()) << text;
        if (!c.entries) continue;
        EXPECT_EQ(seen, c.entries) << text;
        EXPECT_EQ(scan_at.offset(), read_at.offset()) << text;
        EXPECT_EQ(skip_at.offset(), read_at.offset()) << text;
    }
}

TEST(DictAccess, NullAndReferenceValues) {
    auto d = tu::read<Dict>("<< /Length null /P 12 0 R >>");
    EXPECT_FALSE(d->get<std::uint32_t>("Length"));
    ASSERT_TRUE(d->get<Object>("Length"));
    EXPECT_TRUE(d->get<Object>("Length")->is_null());
    EXPECT_TRUE(d->contains_key("Length"));
    EXPECT_FALSE(d->get_ref("Length"));
    // Detached: the reference is seen but never resolved.
    EXPECT_EQ(d->get_ref("P"), (ObjRef{12, 0}));
    EXPECT_TRUE(d->get_raw<Object>("P")->is_ref());
    EXPECT_FALSE(d->get<Dict>("P"));
}

TEST(DictAccess, ReferencesResolveThroughTheDocument) {
    auto doc = tu::make_doc({{1, "<< /N 5 0 R /S 3 0 R /P 12 0 R /Q 4 0 R >>"},
                             {5, "7"},
                             {3, "<< /Length 2 >>\nstream\nab\nendstream"},
                             {4, "/Name"}});
    auto d = doc.xref.get<Dict>(id(1));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get<std::uint32_t>("N"), 7u);
    EXPECT_EQ(d->get<Dict>("S")->get<int>("Length"), 2) << "a stream object read as a dictionary";
    ASSERT_TRUE(d->get<object::Stream>("S"));
    EXPECT_EQ(as_text(d->get<object::Stream>("S")->data().bytes()), "ab");
    EXPECT_FALSE(d->get<Dict>("P")) << "missing object";
    EXPECT_TRUE(d->get_raw<Dict>("P")->is_ref());
    EXPECT_FALSE(d->get<Dict>("Q")) << "object of another type";
    EXPECT_TRUE(d->contains_key("Q"));
}

TEST(DictAccess, EntriesInByteOrderSkippingUnreadableValues) {
    auto d = tu::read<Dict>("<< /b 1 /A 2 /AB 3 /a 4 /B 5 /C + >>");
    std::vector<std::string> keys;
    auto entries = d->entries();
    while (auto e = entries.next()) keys.emplace_back(e->first.view());
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "AB", "B", "a", "b"}));
    EXPECT_TRUE(d->contains_key("C"));
}

TEST(DictAccess, EmptyDictionary) {
    Dict e = Dict::empty();
    EXPECT_FALSE(e.get<Object>("A"));
    EXPECT_FALSE(e.contains_key("A"));
    EXPECT_FALSE(e.entries().next());
    EXPECT_EQ(e.debug_string(), "Dict");
    EXPECT_TRUE(e.ctx().is_shared());
    EXPECT_TRUE(e.ctx().xref().is_empty());
    EXPECT_EQ(e.ctx().limits(), PdfLimits::unlimited());
}

TEST(DictAccess, WithoutParentChainLetsALookupThroughAgain) {
    folivane_support::log::ScopedCapture cap;
    auto doc = tu::make_doc({{7, "<< /Self 7 0 R /V 1 >>"}});
    auto d = doc.xref.get<Dict>(id(7));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->get<Dict>("Self")) << "refused as a cycle";
    EXPECT_TRUE(cap->contains("cycle detected in indirect object: ObjectIdentifier { obj_number: 7, gen_number: 0 }"));
    const Dict detached = d->without_parent_chain();
    auto again = detached.get<Dict>("Self");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get<int>("V"), 1);
    EXPECT_EQ(d->ctx().parent_chain().size(), 1u) << "the original keeps its chain";
}

TEST(DictAccess, TypedValuesOfEveryShape) {
    auto d = tu::read<Dict>(
        "<< /BBox [612 792 0 0] /M [1 0 0 1 0 0] /E [true false] /W [1 2 3] /F 2.5 /I -4 /S (x) /D + >>");
    EXPECT_EQ(d->get<object::Rect>("BBox"), (object::Rect{0, 0, 612, 792}));
    EXPECT_EQ((d->get<std::array<double, 6>>("M")), (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ((d->get<std::array<bool, 2>>("E")), (std::array<bool, 2>{true, false}));
    EXPECT_EQ((d->get<std::array<std::uint8_t, 3>>("W")), (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(d->get<float>("F"), 2.5f);
    EXPECT_EQ(d->get<std::int64_t>("I"), -4);
    EXPECT_EQ(d->get<object::String>("S")->view(), "x");
    EXPECT_FALSE(d->get<Object>("D"));
    EXPECT_TRUE(d->contains_key("D"));
}

}  // namespace dict_test

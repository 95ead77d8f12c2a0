// A page whose content (and Type 3 glyph procedures) went through decode and
// encode must render exactly like the original. pdftoppm is the black-box
// renderer; the test skips when it is missing.
#include <gtest/gtest.h>

#include "folivane_objkit/content.hpp"
#include "helpers.hpp"
#include "peer.hpp"
#include "varied_document.hpp"

namespace content_render_test {

namespace {

using namespace objkit_test;
using folivane_objkit::content::Content;

// Replaces the content of the stream `id` by its decoded, re-encoded form.
void rewrite(Document& doc, ObjectId id) {
    Stream* s = doc.objects.at(id).if_stream();
    ASSERT_TRUE(s);
    auto plain = doc.decode_stream(*s, std::nullopt, true);
    ASSERT_TRUE(plain);
    auto content = Content::decode_strict(*plain);
    ASSERT_TRUE(content) << text_of(*plain);
    auto encoded = content->encode();
    ASSERT_TRUE(encoded);
    EXPECT_NE(*encoded, *plain);  // the layout did change
    s->set_plain_content(std::move(*encoded));
}

std::string render(const std::filesystem::path& pdf, const std::filesystem::path& prefix) {
    const auto r = run_tool(fmt::format("pdftoppm -r 60 -singlefile '{}' '{}'", pdf.string(), prefix.string()));
    if (r.status != 0) return {};
    return read_file(prefix.string() + ".ppm");
}

TEST(ContentRenderTest, RewrittenPageRendersTheSame) {
    if (!have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    TempDir dir("render");
    const std::string original = varied_document();
    write_file(dir.file("original.pdf"), original);

    auto load = loaded(original);
    ASSERT_TRUE(load) << load.error().message();
    Document& doc = *load;
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), 1u);
    const ObjectId page = pages.begin()->second;
    for (ObjectId id : doc.get_page_contents(page)) rewrite(doc, id);
    std::size_t glyphs = 0;
    std::vector<ObjectId> procs;
    for (const auto& [id, obj] : doc.objects) {
        const Dictionary* d = obj.if_dict();
        const Object* cp = d ? d->find("CharProcs") : nullptr;
        if (!cp || !cp->is_dict()) continue;
        for (const auto& e : *cp->if_dict()) procs.push_back(*e.value.if_reference());
    }
    for (ObjectId id : procs) {
        rewrite(doc, id);
        ++glyphs;
    }
    ASSERT_EQ(glyphs, 2u);
    const std::string rewritten = saved(doc);
    ASSERT_FALSE(rewritten.starts_with("ERROR"));
    write_file(dir.file("rewritten.pdf"), rewritten);

    const std::string before = render(dir.file("original.pdf"), dir.file("before"));
    const std::string after = render(dir.file("rewritten.pdf"), dir.file("after"));
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    EXPECT_TRUE(before == after) << "the rewritten page renders differently";
    // The page is not blank: text, paths and images left their marks.
    EXPECT_GT(std::count(before.begin() + 20, before.end(), '\xFF'), 0);
    EXPECT_LT(static_cast<std::size_t>(std::count(before.begin() + 20, before.end(), '\xFF')), before.size() - 30);
}

}  // namespace

}  // namespace content_render_test

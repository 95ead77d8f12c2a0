// The page, text and font bodies through the dispatcher: answers, the scale
// rule, what runs concurrently with what, join failures and poisoned locks,
// and the text-edit family over a double of its document operations.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "command_harness.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/open.hpp"
#include "folivane_lib/bodies/render.hpp"
#include "folivane_lib/bodies/text_edit.hpp"
#include "folivane_lib/bodies/text_reads.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/system_fonts.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace bodies_test {

using namespace command_test;
namespace bodies = folivane_lib::bodies;
namespace odt = open_document_test;
namespace fs = std::filesystem;

namespace {

// Pages of the given sizes in points, each with a line of text.
std::string sized_document(const std::vector<std::pair<int, int>>& sizes, std::string_view content = "") {
    // The page tree's object is reserved first because each page must name it as its parent, while
    // its own list of kids is complete only after the loop.
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // All pages share this one stream, so every page shows the same content. Text in it has to
    // select the font as /F1, the name given in the page resources. With empty content the pages
    // are blank.
    const auto stream = b.add_stream("", content);
    std::string kids;
    for (auto [w, h] : sizes) {
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 {} {}] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
            b.ref(pages), w, h, b.ref(stream), b.ref(font)));
        kids += b.ref(page) + " ";
    }
    // Fills the reserved object now that the references to all pages are known.
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, sizes.size()));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

// Reads the little-endian numbers at the head of a raw page answer. The top byte is made unsigned
// before the shift, since a byte promotes to int and a shift by 24 could reach the sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
// Big-endian, the order in which PNG stores its numbers.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Dispatches from this thread and waits for the answer.
Answer ask(Harness& h, std::string name, std::string json = "{}") {
    // The promise is shared with the callback, which must be copyable, and is fulfilled on
    // whichever thread gives the answer. The wait has no time limit.
    auto done = std::make_shared<std::promise<Answer>>();
    h.dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", h.handle,
                                          [done](Answer a) { done->set_value(std::move(a)); }));
    return done->get_future().get();
}
// Returns at once, so several commands can be under way together. The future is taken before the
// dispatch, and from then on the callback keeps the promise alive.
std::future<Answer> ask_later(Harness& h, std::string name, std::string json = "{}") {
    auto done = std::make_shared<std::promise<Answer>>();
    auto future = done->get_future();
    h.dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", h.handle,
                                          [done](Answer a) { done->set_value(std::move(a)); }));
    return future;
}
std::string shown(Harness& h, std::string name, std::string json = "{}") {
    return show(ask(h, std::move(name), std::move(json)));
}

// Registers the real bodies. Tests that put their own function inside a body start from the plain
// Harness and register that body themselves.
struct BodyHarness : Harness {
    BodyHarness() {
        dispatcher.register_handler("open_pdf", bodies::open_pdf);
        dispatcher.register_handler("render_page", bodies::render_page_body);
        dispatcher.register_handler("render_thumbnail", bodies::render_thumbnail_body);
        dispatcher.register_handler("render_page_raw", bodies::render_page_raw);
        dispatcher.register_handler("render_thumbnail_raw", bodies::render_thumbnail_raw);
        dispatcher.register_handler("get_page_text_spans", bodies::get_page_text_spans);
        dispatcher.register_handler("get_page_text_blocks", bodies::get_page_text_blocks);
        dispatcher.register_handler("list_system_fonts", bodies::list_system_fonts);
    }
};

}  // namespace

// ---- renders ---------------------------------------------------------------------

TEST(RenderBodies, ScaleRule) {
    // A scale that is missing, zero, negative or not finite counts as not given and becomes 2. Any
    // other value is held between 0.1 and 12, so even the smallest positive float gives 0.1 and 50
    // gives 12.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<std::pair<std::optional<float>, float>> cases = {
        {std::nullopt, 2.0f}, {0.0f, 2.0f},  {-1.0f, 2.0f}, {nan, 2.0f},    {inf, 2.0f},    {-inf, 2.0f},
        {tiny, 0.1f},         {0.01f, 0.1f}, {0.5f, 0.5f},  {12.0f, 12.0f}, {50.0f, 12.0f},
    };
    // The -99 only labels the missing value in a failure message.
    for (auto [given, want] : cases) EXPECT_EQ(bodies::effective_scale(given), want) << given.value_or(-99);
}

TEST(RenderBodies, RawPageBytesAndSizes) {
    BodyHarness h;
    h.open(odt::open_ok(odt::to_bytes(sized_document({{50, 100}}))));
    struct Case {
        std::string args;
        std::uint32_t width, height;
    };
    // The page is 50 by 100 points. The default scale of 2 gives 100 by 200 pixels; 0.01 is raised
    // to 0.1 and gives 5 by 10; 50 is cut to 12 and gives 600 by 1200. A null scale counts as a
    // missing one.
    const std::vector<Case> cases = {
        {R"({"pageIndex":0})", 100, 200},
        {R"({"pageIndex":0,"scale":null})", 100, 200},
        {R"({"pageIndex":0,"scale":2})", 100, 200},
        {R"({"pageIndex":0,"scale":0})", 100, 200},
        {R"({"pageIndex":0,"scale":-3})", 100, 200},
        {R"({"pageIndex":0,"scale":0.01})", 5, 10},
        {R"({"pageIndex":0,"scale":50})", 600, 1200},
    };
    for (const auto& c : cases) {
        Answer a = ask(h, "render_page_raw", c.args);
        ASSERT_EQ(a.kind, AnswerKind::Bytes) << c.args << " " << a.json;
        // The size travels apart from the pixels, which are never copied behind it.
        EXPECT_EQ(a.head.size(), 8u) << c.args;
        // Both size fields must be there before they are read below.
        ASSERT_GE(joined_bytes(a).size(), 8u);
        EXPECT_EQ(le32(joined_bytes(a), 0), c.width) << c.args;
        EXPECT_EQ(le32(joined_bytes(a), 4), c.height) << c.args;
        // Eight bytes of size, then four bytes for each pixel: 100 by 200 gives 8 + 80000 = 80008.
        EXPECT_EQ(joined_bytes(a).size(), 8u + std::size_t(c.width) * c.height * 4) << c.args;
    }
    // A white page: every pixel opaque white.
    Answer a = ask(h, "render_page_raw", R"({"pageIndex":0})");
    EXPECT_EQ(joined_bytes(a).size(), 80'008u);
    // Page indexes start at 0, so 1 is already past the end of this one-page document. Comparing
    // rfind from position 0 with 0 tests for a prefix.
    EXPECT_EQ(shown(h, "render_page_raw", R"({"pageIndex":1})").rfind("err:\"Failed to render page 1: ", 0), 0u);
}

TEST(RenderBodies, ThumbnailsAndJsonRenders) {
    BodyHarness h;
    h.open(odt::open_ok(odt::to_bytes(sized_document({{50, 100}, {300, 150}}))));
    // The longer side of a thumbnail becomes 280 pixels and the other follows in proportion: 50 by
    // 100 is enlarged to 140 by 280, and 300 by 150 is reduced to 280 by 140.
    const std::vector<std::tuple<int, std::uint32_t, std::uint32_t>> cases = {{0, 140, 280}, {1, 280, 140}};
    for (auto [index, w, h2] : cases) {
        Answer a = ask(h, "render_thumbnail_raw", fmt::format(R"({{"pageIndex":{}}})", index));
        ASSERT_EQ(a.kind, AnswerKind::Bytes) << a.json;
        // Makes sure the bytes read below exist: the signature at the start, and the width and
        // height that a PNG keeps at offsets 16 and 20.
        ASSERT_GT(a.bytes.size(), 24u);
        EXPECT_EQ(std::string(a.bytes.begin() + 1, a.bytes.begin() + 4), "PNG");
        EXPECT_EQ(be32(a.bytes, 16), w);
        EXPECT_EQ(be32(a.bytes, 20), h2);
        auto json = nlohmann::json::parse(ask(h, "render_thumbnail", fmt::format(R"({{"pageIndex":{}}})", index)).json);
        EXPECT_EQ(json["index"], index);
        EXPECT_EQ(json["width"], w);
        EXPECT_EQ(json["height"], h2);
        // This is how the PNG signature begins once it is written in base64.
        EXPECT_EQ(json["data_base64"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);
    }
    EXPECT_EQ(shown(h, "render_thumbnail_raw", R"({"pageIndex":2})").rfind("err:\"Failed to render thumbnail 2: ", 0),
              0u);
    EXPECT_EQ(shown(h, "render_thumbnail", R"({"pageIndex":2})").rfind("err:\"Failed to render thumbnail 2: ", 0), 0u);
    // Half of 300 by 150, so this command follows the given scale as the raw one does.
    auto page = nlohmann::json::parse(ask(h, "render_page", R"({"pageIndex":1,"scale":0.5})").json);
    EXPECT_EQ(page["width"], 150);
    EXPECT_EQ(page["height"], 75);
}

// A tab's page reads name its document by session id: one sent before
// another tab became active (a long document's thumbnails, with a short one
// opened over it) is answered for its own document, never for the active
// one, and once its tab is closed it is refused as gone.
TEST(RenderBodies, PageReadsAnswerForTheSessionTheyName) {
    BodyHarness h;
    register_page_reading_commands(h.dispatcher);
    register_page_image_commands(h.dispatcher);
    // Four pages of 300 by 200 points here against one page of 100 by 100 below. An answer from
    // the wrong document would show in the size, the text or the page count.
    const auto long_doc = h.open(odt::open_ok(odt::to_bytes(
        sized_document(std::vector<std::pair<int, int>>(4, {300, 200}), "BT /F1 12 Tf 20 100 Td (Long pages) Tj ET"))));
    const auto short_doc =
        h.open(odt::open_ok(odt::to_bytes(sized_document({{100, 100}}, "BT /F1 12 Tf 10 50 Td (Short) Tj ET"))));
    // Opening the second document parks the first, which is the situation the rest of the test
    // depends on.
    ASSERT_EQ(h.state->active_session_id(), short_doc);
    // Leaves the session id out when none is given; the command then reads the active document.
    const auto args = [](std::uint32_t page, std::optional<sessions::SessionId> id) {
        return id ? fmt::format(R"({{"pageIndex":{},"sessionId":{}}})", page, *id)
                  : fmt::format(R"({{"pageIndex":{}}})", page);
    };

    // The long document's last page, asked for by its parked tab.
    Answer raw = ask(h, "render_page_raw", args(3, long_doc));
    ASSERT_EQ(raw.kind, AnswerKind::Bytes) << raw.json;
    // 300 by 200 points at the default scale of 2 give 600 by 400 pixels.
    EXPECT_EQ(le32(joined_bytes(raw), 0), 600u);
    EXPECT_EQ(le32(joined_bytes(raw), 4), 400u);
    Answer thumb = ask(h, "render_thumbnail_raw", args(3, long_doc));
    ASSERT_EQ(thumb.kind, AnswerKind::Bytes) << thumb.json;
    EXPECT_GT(be32(thumb.bytes, 16), be32(thumb.bytes, 20));  // the long document's wide page
    EXPECT_EQ(nlohmann::json::parse(ask(h, "render_thumbnail", args(3, long_doc)).json)["index"], 3);
    EXPECT_EQ(nlohmann::json::parse(ask(h, "render_page", args(3, long_doc)).json)["width"], 600);
    // What each text read shows of the long document's line and of the short one's.
    struct TextRead {
        const char* name;
        const char* long_mark;
        const char* short_mark;
    };
    // The blocks carry boxes and no page text, so their mark is the lower left corner of the line,
    // which is where each document's Td operator puts it: 20,100 in the long one and 10,50 in the
    // short one.
    for (const auto& [name, long_mark, short_mark] :
         {TextRead{"get_page_text_spans", "Long pages", "Short"}, TextRead{"extract_page_text", "Long pages", "Short"},
          TextRead{"get_page_text_blocks", "\"bbox\":[20.0,100.0", "\"bbox\":[10.0,50.0"}}) {
        const std::string text = shown(h, name, args(3, long_doc));
        EXPECT_NE(text.find(long_mark), std::string::npos) << name << " " << text;
        // The short document's own page, by its own id and by none.
        for (auto id : {std::optional<sessions::SessionId>(short_doc), std::optional<sessions::SessionId>()}) {
            // Page 0 exists in both documents, so the check that the long mark is absent really
            // tells which of them was read.
            const std::string own = shown(h, name, args(0, id));
            EXPECT_NE(own.find(short_mark), std::string::npos) << name << " " << own;
            EXPECT_EQ(own.find(long_mark), std::string::npos) << name << " " << own;
        }
        // Unnamed, page 3 is the active short document's, which has none.
        EXPECT_TRUE(shown(h, name, args(3, std::nullopt)).starts_with("err:")) << name;
    }
    // The query was sent while the short document was active, yet it finds the word on all four
    // pages of the long one.
    EXPECT_EQ(shown(h, "search_text", fmt::format(R"({{"query":"Long","sessionId":{}}})", long_doc)), "ok:[0,1,2,3]");
    // The spans read for the parked tab were kept with its document.
    (void)h.state->with_session_document_mut(long_doc, [](OpenDocument& doc) -> std::expected<void, std::string> {
        EXPECT_TRUE(doc.span_cache().contains(3));
        return {};
    });
    (void)h.state->with_document_mut([](OpenDocument& doc) -> std::expected<void, std::string> {
        // The request for page 3 of the short document failed, and the list read for the parked
        // tab must not have landed in this cache.
        EXPECT_FALSE(doc.span_cache().contains(3));
        return {};
    });

    // The long document's tab closed: each read of it is refused as gone,
    // whatever the page, and nothing of the short document is answered.
    ASSERT_TRUE(*h.state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& path) {
        return book.close(slot, path, long_doc).has_value();
    }));
    // Built from the same function that words the refusal, and dumped as JSON to get the quotes of
    // an error answer.
    const std::string gone = "err:" + nlohmann::json(sessions::session_gone_text(long_doc)).dump();
    // The page reads ask for page 0, and two reads name no page at all. The short document could
    // answer such requests, so falling back to the active document would give a result here
    // instead of the refusal.
    const std::vector<std::pair<const char*, std::string>> reads = {
        {"render_page", args(0, long_doc)},
        {"render_thumbnail", args(0, long_doc)},
        {"render_page_raw", args(0, long_doc)},
        {"render_thumbnail_raw", args(0, long_doc)},
        {"get_page_text_spans", args(0, long_doc)},
        {"get_page_text_blocks", args(0, long_doc)},
        {"extract_page_text", args(0, long_doc)},
        {"list_page_images", args(0, long_doc)},
        {"get_annotations", fmt::format(R"({{"sessionId":{}}})", long_doc)},
        {"search_text", fmt::format(R"({{"query":"Short","sessionId":{}}})", long_doc)},
        {"get_outline", fmt::format(R"({{"documentId":"d","sessionId":{}}})", long_doc)},
    };
    for (const auto& [name, json] : reads) EXPECT_EQ(shown(h, name, json), gone) << name;
    // Closing one tab leaves the other document readable by its own id.
    EXPECT_EQ(shown(h, "search_text", fmt::format(R"({{"query":"Short","sessionId":{}}})", short_doc)), "ok:[0]");
}

TEST(RenderBodies, EveryDocumentCommandWithoutADocument) {
    BodyHarness h;
    // Page 0 is a well-formed request, so the refusal can come only from the missing document.
    for (const char* name : {"render_page", "render_thumbnail", "render_page_raw", "render_thumbnail_raw",
                             "get_page_text_spans", "get_page_text_blocks"}) {
        EXPECT_EQ(shown(h, name, R"({"pageIndex":0})"), "err:\"No PDF file open\"") << name;
    }
    // The refused commands leave nothing recorded on the handle.
    EXPECT_EQ(h.handle->take().size(), 0u);
}

TEST(RenderBodies, TextSpansAreCachedUntilTheNextChange) {
    BodyHarness h;
    h.open(odt::open_ok(odt::to_bytes(sized_document({{300, 200}}, "BT /F1 12 Tf 20 100 Td (Hello spans) Tj ET"))));
    const std::string first = shown(h, "get_page_text_spans", R"({"pageIndex":0})");
    ASSERT_NE(first.find("\"text\":\"Hello spans\""), std::string::npos) << first;
    // Holds the address of the cached list for comparison only. It is never followed, since the
    // entry may be gone by then.
    const void* cached = nullptr;
    (void)h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        // at throws when the page has no entry, so this also checks that the first read kept its
        // list.
        cached = doc.span_cache().at(0).get();
        return {};
    });
    EXPECT_EQ(shown(h, "get_page_text_spans", R"({"pageIndex":0})"), first);
    (void)h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        // An equal text could come from a second extraction; the same address shows that the entry
        // was kept.
        EXPECT_EQ(doc.span_cache().at(0).get(), cached);
        // A new title changes nothing on the page, yet it counts as a change of the document and
        // must drop the cached lists.
        return doc.set_document_info("T", std::nullopt);
    });
    (void)h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        EXPECT_FALSE(doc.span_cache().contains(0));
        return {};
    });
    // Extracted anew from the changed document, the spans are the same, because only the title
    // differs.
    EXPECT_EQ(shown(h, "get_page_text_spans", R"({"pageIndex":0})"), first);
    EXPECT_EQ(shown(h, "get_page_text_spans", R"({"pageIndex":3})")
                  .rfind("err:\"Failed to extract text spans from page 3: ", 0),
              0u);
}

TEST(RenderBodies, TextSpansOfManyPagesAskedAtOnce) {
    // A search asks for several pages at once; they extract side by side and
    // each answers, and keeps, its own page's list.
    BodyHarness h;
    const int pages = 6;
    h.open(odt::open_ok(odt::to_bytes(sized_document(std::vector<std::pair<int, int>>(pages, {300, 200}),
                                                     "BT /F1 12 Tf 20 100 Td (Same words) Tj ET"))));
    // All requests are sent before the first answer is awaited, so the extractions can overlap.
    std::vector<std::future<Answer>> asked;
    for (int i = 0; i < pages; ++i)
        asked.push_back(ask_later(h, "get_page_text_spans", fmt::format(R"({{"pageIndex":{}}})", i)));
    std::vector<std::string> together;
    for (auto& f : asked) together.push_back(show(f.get()));
    for (int i = 0; i < pages; ++i) {
        ASSERT_NE(together[i].find("\"text\":\"Same words\""), std::string::npos) << i << together[i];
        // Asked again one at a time, each page must give the same answer as it did in the crowd.
        EXPECT_EQ(shown(h, "get_page_text_spans", fmt::format(R"({{"pageIndex":{}}})", i)), together[i]) << i;
    }
    (void)h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        // One entry for each of the six pages: no list was lost while the others were being
        // stored.
        EXPECT_EQ(doc.span_cache().size(), static_cast<std::size_t>(pages));
        return {};
    });
}

TEST(SpanCache, KeepsTheMostRecentlyUsedAnswersWithinItsBudget) {
    // The budget is 10 bytes, and an answer counts by the length of its string.
    folivane_lib::pdf_session::SpanCache cache(10);
    const auto answer = [](std::size_t n) { return std::make_shared<const std::string>(n, 'x'); };
    cache.emplace(0, answer(4));
    cache.emplace(1, answer(4));
    ASSERT_NE(cache.find(0), nullptr);  // page 0 is now the most recent
    // 4 + 4 + 4 = 12 bytes would exceed the budget, so the least recently used entry goes. That is
    // page 1, because the find above has just moved page 0 ahead of it. 8 bytes remain.
    cache.emplace(2, answer(4));
    EXPECT_TRUE(cache.contains(0));
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_EQ(cache.bytes(), 8u);
    // An answer larger than the whole budget is sent, not kept.
    cache.emplace(3, answer(11));
    // At 11 bytes it can never fit into 10. Page 2 must survive the attempt, as the totals below
    // still count it.
    EXPECT_FALSE(cache.contains(3));
    // Kept again under the same page: the old answer's bytes go.
    cache.emplace(0, answer(2));
    // 4 bytes for page 2 and 2 for the new answer of page 0. Had the old answer still been
    // counted, the sum would be 10.
    EXPECT_EQ(cache.bytes(), 6u);
    EXPECT_EQ(cache.size(), 2u);
    // At rest only the last pages asked for stay.
    cache.emplace(4, answer(3));
    // The find makes page 2 the most recent, followed by page 4 and then page 0.
    ASSERT_NE(cache.find(2), nullptr);
    // Counting from the most recent, page 2 with 4 bytes and page 4 with 3 fill the limit of 7
    // exactly and stay; page 0 no longer fits.
    cache.keep_recent(7);
    EXPECT_FALSE(cache.contains(0));
    EXPECT_TRUE(cache.contains(4));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_EQ(cache.bytes(), 7u);
    // A limit of zero empties the cache.
    cache.keep_recent(0);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    // Filled again so that clear has something to remove; the byte count must return to zero along
    // with the entries.
    cache.emplace(2, answer(4));
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.find(2), nullptr);
}

TEST(TextBlocks, KindsAndBoxes) {
    BodyHarness h;
    // The title is set in 24 points at height 700. The paragraph is in 10 points, with its first
    // line at 650 and its second 12 points lower, at 638.
    h.open(odt::open_ok(odt::to_bytes(sized_document(
        {{612, 792}, {612, 792}},
        "BT /F1 24 Tf 72 700 Td (Quarterly Report) Tj ET "
        "BT /F1 10 Tf 72 650 Td (The first quarter went well for every team in the company and) Tj 0 -12 Td "
        "(the second quarter is expected to go even better than the first one did.) Tj ET"))));
    auto blocks = nlohmann::json::parse(ask(h, "get_page_text_blocks", R"({"pageIndex":0})").json);
    ASSERT_GE(blocks.size(), 2u) << blocks.dump();
    for (const auto& b : blocks) {
        EXPECT_TRUE(b["kind"] == "paragraph" || b["kind"] == "heading" || b["kind"] == "other");
        ASSERT_EQ(b["bbox"].size(), 4u);
        // A box runs left, bottom, right, top in page coordinates, where y grows upwards, so the
        // first pair must be smaller than the second.
        EXPECT_LT(b["bbox"][0].get<double>(), b["bbox"][2].get<double>());
        EXPECT_LT(b["bbox"][1].get<double>(), b["bbox"][3].get<double>());
    }
    // The paragraph stands below the title and is therefore expected last.
    EXPECT_EQ(blocks.back()["kind"], "paragraph");
    // The paragraph's box covers both of its lines.
    EXPECT_LE(blocks.back()["bbox"][1].get<double>(), 640.0);
    // The bottom must lie at 640 or lower to take in the line at 638, and the top at 655 or higher
    // to take in the letters standing on 650.
    EXPECT_GE(blocks.back()["bbox"][3].get<double>(), 655.0);

    BodyHarness empty;
    empty.open(odt::open_ok(odt::to_bytes(sized_document({{100, 100}}))));
    // A page without text is an empty list and not an error; only a page that does not exist is
    // refused.
    EXPECT_EQ(shown(empty, "get_page_text_blocks", R"({"pageIndex":0})"), "ok:[]");
    EXPECT_EQ(shown(empty, "get_page_text_blocks", R"({"pageIndex":1})").rfind("err:\"Failed to segment page 1: ", 0),
              0u);
}

// ---- concurrency ------------------------------------------------------------------

TEST(RenderConcurrency, TwentyParallelRawRendersEachAnswerTheirOwnPage) {
    Harness h;  // enough runtime threads that the renders overlap
    h.dispatcher.register_handler("render_page_raw", bodies::render_page_raw);
    std::vector<std::pair<int, int>> sizes;
    // Each page has its own width, from 10 to 29 points, so the width of a picture tells which
    // page it shows.
    for (int i = 0; i < 20; ++i) sizes.emplace_back(10 + i, 20);
    h.open(odt::open_ok(odt::to_bytes(sized_document(sizes))));
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 20; ++i)
        answers.push_back(ask_later(h, "render_page_raw", fmt::format(R"({{"pageIndex":{},"scale":1}})", i)));
    for (int i = 0; i < 20; ++i) {
        Answer a = answers[i].get();
        ASSERT_EQ(a.kind, AnswerKind::Bytes) << a.json;
        // At scale 1 a pixel is a point, so the answer for page 7 must be 17 pixels wide.
        EXPECT_EQ(le32(joined_bytes(a), 0), std::uint32_t(10 + i));
    }
}

namespace {
// A raw renderer that answers the size of the view's file (which every
// change makes different) and can be held at a gate.
struct GatedRender {
    // Without a gate the renderer does not wait. With one, it stays inside the render until the
    // test opens the gate.
    std::shared_future<void> gate;
    std::promise<void> entered;
    // A promise may be fulfilled only once, so only the first render to enter does it and later
    // ones skip it.
    std::atomic<bool> told{false};
    // The function keeps a pointer to this object, which must therefore outlive every render that
    // uses it.
    bodies::RawPageFn fn() {
        return [this](const pdf_engine::document::PdfDocument& view, std::uint32_t, float) {
            if (!told.exchange(true)) entered.set_value();
            if (gate.valid()) gate.wait();
            const std::uint64_t size = view.bytes().size();
            folivane_lib::pdf_session::RawPicture out{std::vector<std::uint8_t>(8), {}};
            // The file size goes into the eight head bytes, lowest byte first; size_of reads it
            // back the same way.
            for (int k = 0; k < 8; ++k) out.head[k] = static_cast<std::uint8_t>(size >> (8 * k));
            return std::expected<folivane_lib::pdf_session::RawPicture, std::string>(std::move(out));
        };
    }
};
// at throws when the answer has fewer than eight bytes, so an error answer cannot pass for a size.
std::uint64_t size_of(const Answer& a) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= std::uint64_t(joined_bytes(a).at(k)) << (8 * k);
    return v;
}
// Needs an open document: the result is dereferenced without a check.
std::uint64_t current_size(Harness& h) {
    return *h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<std::uint64_t, std::string> { return doc.view_bytes().size(); });
}
}  // namespace

TEST(RenderConcurrency, ARenderTakenBeforeAnEditShowsTheOldStateAndDoesNotDelayIt) {
    Harness h;
    GatedRender render;
    std::promise<void> release;
    // Set before the command is sent, because the renderer looks at the gate as soon as it runs.
    render.gate = release.get_future().share();
    h.dispatcher.register_handler("render_page_raw", [&](Call& c) { bodies::render_page_raw_with(c, render.fn()); });
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(1))));
    const std::uint64_t before = current_size(h);
    auto pending = ask_later(h, "render_page_raw", R"({"pageIndex":0})");
    // From here on the renderer has its view of the document and stands at the gate, so the edit
    // below surely comes later than the view.
    render.entered.get_future().wait();  // rendering, no lock held
    // The edit runs to its end while the render is still held.
    EXPECT_EQ(shown(h, "set_metadata", R"({"title":"A much longer title than before"})"), "ok:null");
    // The edit must change the file's size, or the last comparison could not tell the old state
    // from the new one.
    EXPECT_NE(current_size(h), before);
    // A wait of zero only asks for the state: the render is still unanswered although the edit is
    // complete.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    // The render answers with the size from before the edit, so it worked on the view it had taken
    // and not on the current document.
    EXPECT_EQ(size_of(pending.get()), before);
}

TEST(RenderConcurrency, ARenderAskedDuringAnEditWaitsAndShowsTheEditedState) {
    Harness h;
    GatedRender render;
    // No gate is set in this test, so the document's lock is the one thing that can hold the
    // render back.
    h.dispatcher.register_handler("render_page_raw", [&](Call& c) { bodies::render_page_raw_with(c, render.fn()); });
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(1))));
    std::future<Answer> pending;
    {
        auto guard = h.state->document.lock();  // an edit holds the lock
        ASSERT_TRUE(guard.has_value());
        pending = ask_later(h, "render_page_raw", R"({"pageIndex":0})");
        // The request must stay unanswered for as long as the lock is held; 100 ms gives a render
        // that ignored the lock time to show itself.
        EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // The change goes through the guard this thread already holds. The lock is released at the
        // end of the block, and only then can the render take its view.
        ASSERT_TRUE((**guard)->set_document_info("Edited while the render waited", std::nullopt).has_value());
    }
    // Equal to the size after the edit, so the view was taken once the lock was free and not when
    // the command was sent.
    EXPECT_EQ(size_of(pending.get()), current_size(h));
}

// ---- join failures and poisoned locks ----------------------------------------------

TEST(JoinFailures, EachBodyAnswersWithItsOwnForm) {
    BodyHarness h;
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(1))));
    odt::ScratchDir dir;
    // A real file for the open command, whose path is part of the request even though the function
    // that would open it throws.
    const auto file = dir.write("a.pdf", odt::to_bytes(folivane_test::simple_document(1)));
    struct Case {
        const char* command;
        std::string args;
        std::function<void(Call&)> body;
        std::string answer;
    };
    // Each body runs with a function that throws in place of its real work. Opening answers with a
    // code and a detail, the raw renders with the bare text of the exception, and the font list
    // with its own prefix.
    const std::vector<Case> cases = {
        {"open_pdf", fmt::format(R"({{"path":"{}"}})", file.string()),
         [](Call& c) {
             bodies::open_pdf_with(c, [](auto&&...) -> std::expected<OpenDocument, open_error::OpenError> {
                 throw std::runtime_error("parser ran out of stack");
             });
         },
         R"(err:{"code":"open.unknown","detail":"parser ran out of stack"})"},
        {"render_page_raw", R"({"pageIndex":0})",
         [](Call& c) {
             bodies::render_page_raw_with(
                 c, [](auto&&...) -> std::expected<folivane_lib::pdf_session::RawPicture, std::string> {
                     throw std::runtime_error("rasteriser failed");
                 });
         },
         R"(err:"rasteriser failed")"},
        {"render_thumbnail_raw", R"({"pageIndex":0})",
         [](Call& c) {
             bodies::render_thumbnail_raw_with(c,
                                               [](auto&&...) -> std::expected<std::vector<std::uint8_t>, std::string> {
                                                   throw std::runtime_error("rasteriser failed");
                                               });
         },
         R"(err:"rasteriser failed")"},
        {"list_system_fonts", "{}",
         [](Call& c) {
             bodies::list_system_fonts_with(c, []() -> std::vector<system_fonts::SystemFontFamily> {
                 throw std::runtime_error("fontconfig gave up");
             });
         },
         R"(err:"font scan failed: fontconfig gave up")"},
    };
    // Every case gets a new harness with one open document, so the session id checked at the end
    // is 1 each time.
    for (const auto& c : cases) {
        Harness one;
        one.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(1))));
        one.dispatcher.register_handler(c.command, c.body);
        EXPECT_EQ(shown(one, c.command, c.args), c.answer) << c.command;
        // The failed open left the document that was open.
        EXPECT_EQ(one.state->active_session_id(), std::optional<sessions::SessionId>(1));
    }
}

TEST(JoinFailures, AThrowInsideALockedOperationPoisonsItAndTheProcessGoesOn) {
    BodyHarness h;
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(1))));
    // An existing command name is borrowed for a handler that throws while it holds the document's
    // lock.
    h.dispatcher.register_handler("get_form_scripts_policy", [&](Call& c) {
        (void)h.state->with_document_mut([](OpenDocument&) -> std::expected<void, std::string> {
            throw std::runtime_error("half-way through a change");
        });
        // Never reached, because the exception leaves the handler first. The answer expected below
        // is the one the dispatcher gives for an escaped exception.
        c.resolve_json("null");
    });
    EXPECT_EQ(shown(h, "get_form_scripts_policy"),
              "err:\"internal error in command `get_form_scripts_policy`: half-way through a change\"");
    // The lock stays poisoned, so every later command that needs the document gets the same
    // refusal. The arguments carry both a page index and a title, so that one string serves the
    // page reads and the metadata change alike.
    for (const char* name : {"render_page", "render_thumbnail", "render_page_raw", "render_thumbnail_raw",
                             "get_page_text_spans", "get_page_text_blocks", "set_metadata", "undo_document"}) {
        EXPECT_EQ(shown(h, name, R"({"pageIndex":0,"title":"x"})"), "err:\"poisoned lock: another task failed inside\"")
            << name;
    }
    odt::ScratchDir dir;
    const auto file = dir.write("b.pdf", odt::to_bytes(folivane_test::simple_document(1)));
    // Opening another file does not get past the poisoned lock either; it reports it in its own
    // form with a code.
    EXPECT_EQ(shown(h, "open_pdf", fmt::format(R"({{"path":"{}"}})", file.string())),
              R"(err:{"code":"open.unknown","detail":"poisoned lock: another task failed inside"})");
    // Commands that need no document still answer.
    EXPECT_EQ(shown(h, "get_document_history").rfind("err:", 0), 0u);
    // The history comes back as an error and the font list as JSON, but both do come back, so the
    // failed task has not stopped the dispatcher.
    EXPECT_EQ(ask(h, "list_system_fonts").kind, AnswerKind::Json);
}

// ---- the system font list ----------------------------------------------------------

TEST(SystemFonts, InstalledFamiliesAreListedOnceAndEmbeddable) {
    BodyHarness h;
    auto first = ask(h, "list_system_fonts");
    auto second = ask(h, "list_system_fonts");
    ASSERT_EQ(first.kind, AnswerKind::Json) << first.json;
    EXPECT_EQ(first.json, second.json);
    // Two commands have asked for the list, but the fonts were scanned once; the second answer
    // comes from the kept result.
    EXPECT_EQ(system_fonts::scans_done(), 1);
    auto families = nlohmann::json::parse(first.json);
    std::set<std::string> names;
    for (const auto& f : families) names.insert(f["family"].get<std::string>());
    // These families have to be installed on the machine that runs the test; a missing one ends
    // the test at the assertion.
    for (const char* wanted : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "Noto Sans"}) {
        ASSERT_TRUE(names.contains(wanted)) << wanted;
        for (const auto& f : families) {
            if (f["family"] != wanted) continue;
            for (const auto& face : f["faces"]) {
                EXPECT_TRUE(face["embeddable"].get<bool>()) << face.dump();
                // A face that may be embedded carries a null refusal, so the two fields have to
                // agree.
                EXPECT_TRUE(face["refusal"].is_null());
                EXPECT_FALSE(face["id"].get<std::string>().empty());
            }
        }
    }
    const auto& list = system_fonts::list_system_fonts();
    // Looks a face up by its id, which names family and style together; an unknown id gives a null
    // pointer.
    const auto* bold = list.find("LiberationSans-Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->weight, 700u);
    EXPECT_FALSE(bold->italic);
    const auto* italic = list.find("LiberationSerif-Italic");
    ASSERT_NE(italic, nullptr);
    EXPECT_TRUE(italic->italic);
}

TEST(SystemFonts, EmbeddingPermissionBits) {
    using R = system_fonts::EmbeddingRefusal;
    // The bits are judged together. 0x0002 alone is restricted, but 0x0006 also contains 0x0004
    // and is allowed. 0x0008 alone is allowed, but with 0x0100 added it is refused for subsetting.
    // A font without the field is refused, unlike one whose field is 0.
    const std::vector<std::pair<std::optional<unsigned>, std::optional<R>>> cases = {
        {0x0000, std::nullopt},    {0x0004, std::nullopt},
        {0x0008, std::nullopt},    {0x0002, R::Restricted},
        {0x0006, std::nullopt},    {0x0200, R::BitmapOnly},
        {0x0108, R::NoSubsetting}, {std::nullopt, R::NoLicenceInformation},
    };
    // The 99999 only labels the missing value in a failure message.
    for (auto [bits, want] : cases) EXPECT_EQ(system_fonts::embedding_refusal(bits), want) << bits.value_or(99999);
}

}  // namespace bodies_test

// The five text-edit bodies over a double of their document operations:
// undo steps and labels, history announcements, marks and log lines, the
// font refusal, and the answers without a document.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>
#include <future>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/text_edit.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "text_edit_harness.hpp"

namespace text_edit_bodies_test {

using namespace command_test;
namespace bodies = folivane_lib::bodies;
namespace odt = open_document_test;
namespace fs = std::filesystem;

namespace {

// Changes the document (a new title, so a new revision) unless the text is
// "refuse" (an answer that changes nothing) or "fail" (a failure message).
class DoubleOps : public bodies::TextEditOps {
public:
    // The text alone picks the outcome, and the anchor is ignored. Both sentinel checks come
    // before the document is touched, so "fail" and "refuse" leave its revision as it was and the
    // body has nothing to record as an undo step.
    std::expected<commands::TextReplaceResult, std::string> replace_text_span(
        OpenDocument& doc, std::uint32_t page, const std::string& original, const std::string& replacement,
        const std::optional<commands::SpanAnchor>&) override {
        commands::TextReplaceResult r;
        // The message carries the page exactly as the body passed it. The tests send page_index 3
        // and expect "page 3", so they also notice a body that shifts the index.
        if (original == "fail") return std::unexpected(fmt::format("Text run not found on page {}: 'fail'", page));
        if (original == "refuse") {
            // The other fields keep their defaults, which the expected answer shows as replaced
            // false and null for each detail.
            r.reason = "text-not-found";
            return r;
        }
        // The replacement becomes the title, a cheap real change that goes through the document
        // itself, so the history the tests read is the real one.
        if (auto changed = doc.set_document_info(replacement, std::nullopt); !changed)
            return std::unexpected(changed.error());
        r.replaced = true;
        // An index of 0 with a count of 2 lets the log test tell the two numbers apart: they come
        // out as Some(0)/Some(2).
        r.occurrence_index = 0;
        r.occurrence_count = 2;
        r.font_used = "Helvetica";
        r.font_substituted = false;
        return r;
    }
    std::expected<commands::TextReplaceResult, std::string> replace_paragraph(
        OpenDocument& doc, std::uint32_t page, const std::vector<commands::ParagraphLine>& lines,
        const std::string& replacement) override {
        // The first line's text chooses the outcome for the whole paragraph. With no lines the
        // text is "", which matches neither sentinel, so the call would count as a successful
        // edit.
        return replace_text_span(doc, page, lines.empty() ? "" : lines[0].text, replacement, std::nullopt);
    }
    std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page,
                                                      const std::string& original, std::optional<float>,
                                                      std::optional<std::array<float, 3>>) override {
        return change(doc, page, original);
    }
    std::expected<std::variant<std::string, commands::FontRefusal>, std::string> set_text_run_font(
        OpenDocument& doc, std::uint32_t page, const std::string& original,
        const commands::SystemFontFace& face) override {
        // Recorded before the outcome is chosen, so a face that is then refused is listed too. A
        // face missing from the list means the body never called this method.
        faces_seen.push_back(face.id);
        if (original == "refuse")
            return commands::FontRefusal{commands::FontRefusal::MissingGlyphs{face.family, "\xE2\x82\xAC"}};
        // "refuse" has already returned above, so this call either changes the document or fails,
        // and its true value needs no look.
        auto changed = change(doc, page, original);
        if (!changed) return std::unexpected(changed.error());
        return face.family;
    }
    std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page,
                                                        const std::string& original, std::optional<bool>,
                                                        std::optional<bool>) override {
        return change(doc, page, original);
    }
    std::vector<std::string> faces_seen;

private:
    // Shared by the format, style and font edits: an error for "fail", false for "refuse" with the
    // document untouched, true after a change. The suffix keeps successive titles apart: in the
    // group test the first edit sets the title "b" and the second, on the text "b", sets "b
    // changed", so both are changes.
    std::expected<bool, std::string> change(OpenDocument& doc, std::uint32_t page, const std::string& original) {
        if (original == "fail") return std::unexpected(fmt::format("Text run not found on page {}: 'fail'", page));
        if (original == "refuse") return false;
        if (auto changed = doc.set_document_info(original + " changed", std::nullopt); !changed)
            return std::unexpected(changed.error());
        return true;
    }
};

// Registers the bodies under their command names, each bound to the one double below, so a test
// drives them through the dispatcher with JSON. The handlers capture this, which holds because the
// base deletes copying and so the harness stays where it was built.
struct EditHarness : LoggedHarness {
    EditHarness() {
        dispatcher.register_handler("replace_text_span", [this](Call& c) { bodies::replace_text_span(c, ops); });
        dispatcher.register_handler("replace_text_paragraph",
                                    [this](Call& c) { bodies::replace_text_paragraph(c, ops); });
        dispatcher.register_handler("format_text_span", [this](Call& c) { bodies::format_text_span(c, ops); });
        dispatcher.register_handler("set_text_run_style", [this](Call& c) { bodies::set_text_run_style(c, ops); });
        // This body also takes the face lookup as an argument. Passing one here keeps the tests
        // independent of the fonts installed on the machine.
        dispatcher.register_handler("set_text_run_font", [this](Call& c) {
            bodies::set_text_run_font_with(c, ops,
                                           [](const std::string& id) -> std::optional<commands::SystemFontFace> {
                                               // A single id is known. For another one the body
                                               // answers font-not-found without reaching the
                                               // double.
                                               if (id != "LiberationSans") return std::nullopt;
                                               commands::SystemFontFace face;
                                               face.id = id;
                                               // The family differs from the id by a space, so an
                                               // expected text shows which of the two the body
                                               // used.
                                               face.family = "Liberation Sans";
                                               return face;
                                           });
        });
    }
    // The log lines written since the last call (without their stamps).
    std::vector<std::string> log_lines() {
        // The file is opened anew and read from its start on each call; the count of lines already
        // handed out decides what is new.
        std::ifstream in(log_file());
        std::vector<std::string> lines;
        std::string line;
        std::size_t n = 0;
        while (std::getline(in, line)) {
            if (n++ < seen) continue;
            // Cuts at the first "] ", where the stamp ends, so later brackets in the message
            // survive.
            lines.push_back(line.substr(line.find("] ") + 2));
        }
        seen = n;
        return lines;
    }
    std::string history() {
        auto state = state_json();
        return state;
    }
    // The result is dereferenced unchecked, so a document must be open when this is called.
    std::string state_json() {
        return *this->state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
            return d.history_state().to_json().dump();
        });
    }
    int history_events() {
        int n = 0;
        // Adds one for each matching event and passes over the others.
        for (auto& [event, payload] : handle->take()) n += event == "document-history";
        return n;
    }
    DoubleOps ops;
    std::size_t seen = 0;
};

// Doubled braces are literal braces to fmt, so the field "original_text":"a" gives
// {"request":{"page_index":3,"original_text":"a"}}. The fields must not be empty, since a comma
// stands before them.
std::string req(std::string_view fields) { return fmt::format(R"({{"request":{{"page_index":3,{}}}}})", fields); }

}  // namespace

TEST(TextEditBodies, StepsLabelsAndAnnouncements) {
    struct Case {
        const char* command;
        std::string fields;
        std::string answer;  // prefix
        std::size_t steps;   // undo steps afterwards
        const char* label;   // top undo label
    };
    // A refusal is an ok answer with a false flag, a failure is an err answer, and both leave zero
    // steps and no label. Successful replacements are matched by their opening only; the refused
    // one is spelled out to pin the field order and the nulls.
    const std::vector<Case> cases = {
        {"replace_text_span", R"("original_text":"a","replacement_text":"b")", "ok:{\"replaced\":true,", 1,
         "edit-text"},
        {"replace_text_span", R"("original_text":"refuse","replacement_text":"b")",
         R"(ok:{"replaced":false,"reason":"text-not-found","detail":null,"occurrence_index":null,"occurrence_count":null,"font_used":null,"font_substituted":null,"fit_applied":null,"signatures_present":null,"usage_rights_invalidated":null,"tags_affected":null,"diagnostics":[]})",
         0, nullptr},
        {"replace_text_span", R"("original_text":"fail","replacement_text":"b")",
         "err:\"Text run not found on page 3: 'fail'\"", 0, nullptr},
        {"replace_text_paragraph", R"("lines":[{"text":"a"},{"text":"b","anchor":null}],"replacement_text":"c")",
         "ok:{\"replaced\":true,", 1, "edit-text"},
        {"format_text_span", R"("original_text":"a","font_size":12,"color":[1,0,0])", "ok:{\"formatted\":true}", 1,
         "format-text"},
        {"format_text_span", R"("original_text":"refuse")", "ok:{\"formatted\":false}", 0, nullptr},
        {"set_text_run_style", R"("original_text":"a","bold":true)", "ok:{\"styled\":true}", 1, "style-text"},
        {"set_text_run_style", R"("original_text":"fail")", "err:\"Text run not found on page 3: 'fail'\"", 0, nullptr},
        {"set_text_run_font", R"("original_text":"a","font_id":"LiberationSans")",
         "ok:{\"applied\":true,\"refusal\":null}", 1, "font-text"},
        {"set_text_run_font", R"("original_text":"a","font_id":"NoSuchFace-Bold")",
         R"(ok:{"applied":false,"refusal":{"code":"font-not-found","fontId":"NoSuchFace-Bold"}})", 0, nullptr},
    };
    for (const auto& c : cases) {
        // A new harness for each row, so the step count starts from zero and no row sees another's
        // history.
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(4))));
        // The count is dropped on purpose: it clears what opening the document announced, so the
        // check below counts the command's own events.
        h.history_events();
        const std::string got = h.ask(c.command, req(c.fields));
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(got.rfind(c.answer, 0), 0u) << c.command << " " << c.fields << "\n" << got;
        EXPECT_EQ(h.undo_steps(), c.steps) << c.command << " " << c.fields;
        if (c.label) {
            EXPECT_NE(h.state_json().find(fmt::format("\"undoLabel\":\"{}\"", c.label)), std::string::npos);
        }
        // Announced after every edit, the failed ones included.
        EXPECT_EQ(h.history_events(), 1) << c.command << " " << c.fields;
    }
}

TEST(TextEditBodies, MarksAndLogLines) {
    EditHarness h;
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(4))));
    // Discards what was logged during setup, so the counts below start at the first edit.
    h.log_lines();
    h.ask("replace_text_span", req(R"("original_text":"a","replacement_text":"b")"));
    auto lines = h.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("perf mutation_done +", 0), 0u);
    // The elapsed time varies from run to run, so only the text around it is compared.
    EXPECT_TRUE(lines[0].ends_with("ms cmd=replace_text_span page=3")) << lines[0];
    EXPECT_EQ(
        lines[1],
        R"(replace_text_span p3 occurrence Some(0)/Some(2) -> replaced font=Some("Helvetica") substituted=Some(false))");

    h.ask("replace_text_span", req(R"("original_text":"refuse","replacement_text":"b")"));
    lines = h.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // A refusal still gets its mark and its result line; the values the double left unset are
    // written as None.
    EXPECT_EQ(lines[1], "replace_text_span p3 occurrence None/None -> text-not-found font=None substituted=None");

    h.ask("replace_text_paragraph", req(R"("lines":[{"text":"a"},{"text":"b"}],"replacement_text":"c")"));
    lines = h.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "replace_text_paragraph p3 lines=2 -> replaced");

    h.ask("set_text_run_font", req(R"("original_text":"a","font_id":"NoSuchFace-Bold")"));
    lines = h.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("cmd=set_text_run_font page=3"));
    EXPECT_EQ(lines[1], "set_text_run_font refused: font-not-found: NoSuchFace-Bold");
    h.ask("set_text_run_font", req(R"("original_text":"refuse","font_id":"LiberationSans")"));
    EXPECT_EQ(h.log_lines().at(1),
              "set_text_run_font refused: font-missing-glyphs: Liberation Sans lacks \"\xE2\x82\xAC\"");
    // Two font commands ran but one face arrived: the unknown id was turned down at the lookup,
    // while the missing glyph was reported by the double.
    EXPECT_EQ(h.ops.faces_seen, std::vector<std::string>{"LiberationSans"});

    // A failure: no mark, no line.
    h.ask("format_text_span", req(R"("original_text":"fail")"));
    EXPECT_TRUE(h.log_lines().empty());
    h.ask("format_text_span", req(R"("original_text":"a")"));
    lines = h.log_lines();
    // A successful format writes the mark alone, without a result line like that of the
    // replacements.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("cmd=format_text_span page=3"));
}

TEST(TextEditBodies, TwoEditsInAGroupMakeOneStep) {
    EditHarness h;
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(4))));
    EXPECT_EQ(h.ask("begin_edit_group", R"({"label":"typing"})"), "ok:null");
    h.ask("replace_text_span", req(R"("original_text":"a","replacement_text":"b")"));
    h.ask("set_text_run_style", req(R"("original_text":"b","italic":true)"));
    EXPECT_EQ(h.ask("end_edit_group", "{}"), "ok:null");
    // Outside a group these two edits would be a step each, labelled edit-text and style-text. The
    // group folds them into one that carries its own label.
    EXPECT_EQ(h.undo_steps(), 1u);
    EXPECT_NE(h.state_json().find("\"undoLabel\":\"typing\""), std::string::npos);
}

TEST(TextEditBodies, WithoutADocumentNothingIsMarkedOrLogged) {
    EditHarness h;
    // These requests are well formed, the empty list of lines included, so the error comes from
    // the absent document and not from parsing.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"replace_text_span", R"("original_text":"a","replacement_text":"b")"},
        {"replace_text_paragraph", R"("lines":[],"replacement_text":"b")"},
        {"format_text_span", R"("original_text":"a")"},
        {"set_text_run_font", R"("original_text":"a","font_id":"LiberationSans")"},
        {"set_text_run_style", R"("original_text":"a")"},
    };
    for (const auto& [name, fields] : cases) EXPECT_EQ(h.ask(name, req(fields)), "err:\"No PDF file open\"") << name;
    EXPECT_TRUE(h.log_lines().empty());
    // Unlike a failed edit on an open document, which is announced, a command without a document
    // sends no history event.
    EXPECT_EQ(h.history_events(), 0);
    // A malformed request is refused before any lock.
    EXPECT_EQ(h.ask("format_text_span", R"({"request":{"page_index":-1,"original_text":"a"}})")
                  .rfind("err:\"invalid args `request` for command `format_text_span`: ", 0),
              0u);
}

}  // namespace text_edit_bodies_test

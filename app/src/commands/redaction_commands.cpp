// Redaction: boxes over one page and the marks placed earlier made
// permanent, and the identifying metadata removed; one undoable edit each.
// A redaction's undo step is also its rollback point: it journals the
// objects the redaction writes, so no copy of the document is taken.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_redact.hpp"
#include "folivane_lib/page_space.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

Text report_or_error(const std::expected<RedactReport, std::string>& report) {
    if (!report) return std::unexpected(report.error());
    return dump(report->to_json());
}

// A redaction changes a few objects of the document: its undo step keeps
// only those, journaled as they are written (no copy of the whole model
// taken ahead, no comparison with one afterwards).
Text kept_small(EditStep& step, const std::expected<RedactReport, std::string>& report) {
    if (report) step.keep_changes_only();
    return report_or_error(report);
}

// The same record, made as soon as the redaction has passed its checks, also
// tells the views what to read again.
pdf_session::KeepChanges keep_changes(EditStep& step) {
    if (!step.snapshot()) return {};
    return [&step]() {
        step.keep_changes_only();
        return step.snapshot();
    };
}

void redact_metadata(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document_edit("remove-metadata",
                                             [](OpenDocument& doc) { return null_or_error(doc.redact_metadata()); }));
}

void redact_text(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t page = p->args->get<std::uint32_t>("pageIndex");
    const auto& rects = p->args->get<std::vector<std::array<float, 4>>>("rects");
    call.answer(p->state->with_document_edit(
        "redact",
        [&](OpenDocument& doc, EditStep& step) -> Text {
            // The boxes arrive in the displayed page's space; each corner is
            // converted on its own so the order of the corners is kept.
            const auto space = page_space::of_page_or_identity(doc, page);
            std::vector<std::array<float, 4>> user;
            user.reserve(rects.size());
            for (const auto& r : rects) {
                const auto a = space.to_user(r[0], r[1]);
                const auto b = space.to_user(r[2], r[3]);
                user.push_back({static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
                                static_cast<float>(b[1])});
            }
            return kept_small(step, pdf_session::redact_text(doc, page, user, step.snapshot(), keep_changes(step)));
        },
        EditRecord::Journal));
}

void apply_redactions(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document_edit(
        "apply-redactions",
        [](OpenDocument& doc, EditStep& step) -> Text {
            return kept_small(step, pdf_session::apply_redactions(doc, step.snapshot(), keep_changes(step)));
        },
        EditRecord::Journal));
}

// How the user asked the search to match: case and whole words as chosen
// (by default as the search has always matched: case kept, any part of a
// word), and which of the matches listed to take.
pdf_session::SearchChoice choice_of(const Args& args, bool with_only) {
    pdf_session::SearchChoice choice;
    choice.match_case = args.opt<bool>("matchCase").value_or(true);
    choice.whole_words = args.opt<bool>("wholeWords").value_or(false);
    if (with_only) {
        if (auto only = args.opt<std::vector<std::uint32_t>>("only")) choice.only = std::move(*only);
    }
    return choice;
}

void find_redaction_matches(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string query = p->args->get<std::string>("query");
    const pdf_session::SearchChoice choice = choice_of(*p->args, false);
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        auto found = pdf_session::find_redaction_matches(doc, query, choice);
        if (!found) return std::unexpected(found.error());
        nlohmann::ordered_json matches = nlohmann::ordered_json::array();
        for (const auto& m : *found) {
            nlohmann::ordered_json rects = nlohmann::ordered_json::array();
            for (const auto& r : m.rects) rects.push_back({r[0], r[1], r[2], r[3]});
            nlohmann::ordered_json quads = nlohmann::ordered_json::array();
            for (const auto& q : m.quads) quads.push_back(q);
            matches.push_back({{"pageIndex", m.page_index},
                               {"text", m.text},
                               {"before", m.before},
                               {"after", m.after},
                               {"rects", std::move(rects)},
                               {"quads", std::move(quads)}});
        }
        return dump(nlohmann::ordered_json{{"matches", std::move(matches)}});
    }));
}

void redact_search(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string query = p->args->get<std::string>("query");
    const pdf_session::SearchChoice choice = choice_of(*p->args, true);
    call.answer(p->state->with_document_edit(
        "redact-matches",
        [&](OpenDocument& doc, EditStep& step) -> Text {
            auto report = pdf_session::redact_search(doc, query, step.snapshot(), keep_changes(step), choice);
            if (!report) return std::unexpected(report.error());
            step.keep_changes_only();
            return dump(report->to_json());
        },
        EditRecord::Journal));
}

}  // namespace

void register_redaction_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("redact_metadata", redact_metadata);
    dispatcher.register_handler("redact_text", redact_text);
    dispatcher.register_handler("apply_redactions", apply_redactions);
    dispatcher.register_handler("redact_search", redact_search);
    dispatcher.register_handler("find_redaction_matches", find_redaction_matches);
}

}  // namespace folivane_lib::commands

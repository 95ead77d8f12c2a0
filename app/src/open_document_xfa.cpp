/*
 * Reads and writes the values of an open document's XFA form through one kept session, and
 * converts such a form to a static PDF. A read or write first gets the session from xfa_session,
 * which reuses the kept one or opens a new one from a serialization of the writable model. A write
 * then goes into the session, and xfa_write_back carries it on to the model, the AcroForm fields
 * and the views. The kept session is stamped with the view generation and the script permission,
 * and it is dropped as soon as either differs. Flattening goes round the session: it serializes
 * the model, converts it and replaces the whole document object.
 */
#include "folivane_lib/open_document_xfa.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "folivane_lib/open_document_forms.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_xfa/flatten_pdf.hpp"

namespace folivane_lib::commands {

namespace {

// By the kind's number; the last entry stands for a number outside the list.
constexpr std::array<std::string_view, 12> XFA_FIELD_TYPE_TEXTS = {"text",     "checkbox",  "radioGroup", "button",
                                                                   "dropdown", "signature", "dateTime",   "numeric",
                                                                   "password", "image",     "barcode",    "text"};

XfaRectDto xfa_rect_dto(const pdf_xfa::session::XfaRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// Flattens the session's field into plain values and texts. Numbers that index a text table are
// clamped to the table's last entry, so an unexpected number gives a fallback text and not a read
// past the end.
XfaFieldDto XfaFieldDto::from(const pdf_xfa::session::XfaFieldModel& field) {
    XfaFieldDto dto;
    dto.name = field.name;
    dto.som_path = field.som_path;
    // The number indexes the table, so the table's order has to follow the enum's. A kind of 4
    // gives "dropdown"; 11 or 40 is clamped to index 11 and gives "text".
    const auto kind = static_cast<std::size_t>(field.field_type);
    dto.field_type = std::string(XFA_FIELD_TYPE_TEXTS[std::min(kind, XFA_FIELD_TYPE_TEXTS.size() - 1)]);
    dto.value = field.value;
    dto.read_only = field.read_only;
    dto.required = field.required;
    dto.multiline = field.multiline;
    dto.multi_select = field.multi_select;
    dto.hidden = field.hidden;
    static constexpr std::array<std::string_view, 4> ALIGNS = {"left", "center", "right", "justify"};
    // Clamped like the kind: 1 gives "center", while 3 and anything above it give "justify".
    dto.h_align = std::string(ALIGNS[std::min<std::size_t>(field.h_align, ALIGNS.size() - 1)]);
    for (const auto& option : field.options) dto.options.push_back({option.display, option.save});
    dto.on_value = field.on_value;
    dto.off_value = field.off_value;
    // Page and rectangle of the first placement, or neither.
    if (!field.widgets.empty()) {
        dto.page = field.widgets.front().page;
        // The first widget wins over the field's own page and rectangle, which are used only when
        // the list is empty and both are set.
        dto.rect = xfa_rect_dto(field.widgets.front().rect);
    } else if (field.page && field.rect) {
        dto.page = field.page;
        dto.rect = xfa_rect_dto(*field.rect);
    }
    for (const auto& widget : field.widgets) {
        std::optional<std::array<double, 3>> background;
        // Bytes become fractions of one: 255 gives 1.0 and 51 gives 0.2. A widget without a
        // background keeps the empty optional, which differs from black, three zeros.
        if (widget.background)
            background = std::array<double, 3>{widget.background->r / 255.0, widget.background->g / 255.0,
                                               widget.background->b / 255.0};
        dto.widgets.push_back({widget.page, xfa_rect_dto(widget.rect), widget.on_value, xfa_rect_dto(widget.value_rect),
                               widget.rotation, background});
    }
    dto.bound_to_data = field.bound_to_data;
    dto.bind_none = field.bind_none;
    return dto;
}

}  // namespace folivane_lib::commands

namespace folivane_lib::pdf_session {

namespace {

namespace xs = pdf_xfa::session;

// The view points into the request, so it must not be used after the request is gone.
std::string_view xfa_request_name(const commands::XfaWriteRequest& request) {
    return std::visit([](const auto& r) -> std::string_view { return r.name; }, request.value);
}

// The session's value borrows the request's texts for the call.
xs::XfaWriteValue xfa_write_value(const commands::XfaWriteRequest& request) {
    return std::visit(
        [](const auto& r) -> xs::XfaWriteValue {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, commands::WriteText>) {
                return xs::WriteText{r.value};
            } else if constexpr (std::is_same_v<R, commands::WriteCheckbox>) {
                return xs::WriteCheckbox{r.checked};
            } else {
                // Stops the build if the request variant gains an alternative that has no branch
                // here, so a new kind cannot pass as a radio write.
                static_assert(std::is_same_v<R, commands::WriteRadio>);
                return xs::WriteRadio{r.export_value};
            }
        },
        request.value);
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a bare cast would give 0.
std::uint32_t xfa_count(std::uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

// Writes the session into the writable model, then rebuilds the views and
// counts the revision: the page shows the new value at once, and a
// conversion or a print made next reads it. The kept session goes on as the
// session of the document as it now is.
std::expected<void, std::string> xfa_write_back(OpenDocument& doc) {
    auto* session = doc.kept_xfa_session();
    if (!session) return std::unexpected(std::string("Could not write the XFA value: the form is not open"));
    if (auto written = session->write_into_document(doc.document_mut()); !written) {
        // The session already holds the new value but the document did not take it. Dropping the
        // session makes the next call open one from the document again.
        doc.drop_xfa_session();
        return std::unexpected(fmt::format("Could not write the XFA value: {}", written.error().display()));
    }
    // A hybrid form's AcroForm fields show the same values.
    std::vector<AcroFormMirrorValue> values;
    // The whole list of fields is mirrored, not just the one written. Types without a branch
    // below, such as buttons and signatures, add nothing.
    for (const auto& field : session->fields()) {
        using pdf_xfa::session::XfaFieldType;
        // Has to be tested before the general branch, which takes any dropdown and would send a
        // multiple choice as a plain value.
        if (field.field_type == XfaFieldType::Dropdown && field.multi_select) {
            values.push_back({field.som_path, field.value, AcroFormMirrorValue::Kind::MultiChoice});
        } else if (field.field_type == XfaFieldType::Text || field.field_type == XfaFieldType::Numeric ||
                   field.field_type == XfaFieldType::DateTime || field.field_type == XfaFieldType::Dropdown) {
            values.push_back({field.som_path, field.value});
        } else if (field.field_type == XfaFieldType::Checkbox) {
            AcroFormMirrorValue box{field.som_path, field.value, AcroFormMirrorValue::Kind::Checkbox};
            // A checkbox that names no values of its own is mirrored with "1" for on and "0" for
            // off.
            box.on_value = field.on_value.value_or("1");
            box.off_value = field.off_value.value_or("0");
            values.push_back(std::move(box));
        } else if (field.field_type == XfaFieldType::RadioGroup) {
            AcroFormMirrorValue group{field.som_path, field.value, AcroFormMirrorValue::Kind::Radio};
            // A widget without an on value still adds an empty entry, so that the position in
            // members stays the widget's position.
            for (const auto& widget : field.widgets) group.members.push_back(widget.on_value.value_or(""));
            values.push_back(std::move(group));
        }
    }
    if (auto mirrored = mirror_into_acroform(doc.document_mut(), values); !mirrored) {
        doc.drop_xfa_session();
        return std::unexpected(fmt::format("Could not write the XFA value: {}", mirrored.error()));
    }
    // The session is taken out before the sync and stored again after it, so that its stamp is the
    // generation the sync leaves behind. With the older stamp kept_xfa_session would drop it at
    // the next call. If the sync fails, the document is left with no kept session, and the next
    // xfa_session call opens a new one.
    auto kept = doc.take_kept_xfa_session();
    if (auto synced = doc.sync_after_mutation(); !synced) return synced;
    doc.keep_xfa_session(std::move(kept));
    return {};
}

}  // namespace

std::string_view presence_text(xfa_layout_engine::form::Presence presence) {
    using xfa_layout_engine::form::Presence;
    // There is no default case; Inactive and a number outside the enum both leave the switch and
    // share the last return.
    switch (presence) {
        case Presence::Visible:
            return "visible";
        case Presence::Hidden:
            return "hidden";
        case Presence::Invisible:
            return "invisible";
        case Presence::Inactive:
            break;
    }
    return "inactive";
}

std::vector<commands::XfaScriptErrorDto> xfa_script_errors(
    const std::vector<pdf_xfa::dynamic::XfaScriptError>& errors) {
    std::vector<commands::XfaScriptErrorDto> out;
    out.reserve(errors.size());
    for (const auto& e : errors)
        out.push_back({e.script_id, std::string(pdf_xfa::dynamic::script_error_kind_name(e.kind))});
    return out;
}

namespace {

// The scripts the session's episodes skipped because they are not
// JavaScript. With form scripts allowed, FormCalc initialize and calculate
// scripts ran in the session's FormCalc passes: they are no script left
// unrun, though an episode met and skipped them.
std::uint64_t unrun_script_count(const xs::XfaSession& session) {
    const auto& report = session.script_report();
    // Starts from the scripts the report counts without listing them; the loop adds the listed
    // ones that did not run elsewhere.
    std::uint64_t count = report.skipped_other;
    for (const auto& [id, language] : report.skipped) {
        if (language != pdf_xfa::dynamic::ScriptLanguage::FormCalc) continue;
        if (session.scripts_allowed()) {
            // "{name}:{activity}#{position}"
            const std::string_view text(id);
            // Both searches run from the end, so a colon inside the name does no harm: in
            // "a:b:calculate#2" the last '#' and the last ':' before it enclose "calculate". An id
            // without '#' or ':' gives an empty activity and is counted.
            const auto hash = text.rfind('#');
            const auto colon = hash == std::string_view::npos ? hash : text.rfind(':', hash);
            const std::string_view activity =
                colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1, hash - colon - 1);
            // Other FormCalc activities, such as a click, count as unrun even when scripts are
            // allowed.
            if (activity == "initialize" || activity == "calculate") continue;
        }
        ++count;
    }
    return count;
}

}  // namespace

commands::XfaFormModelDto xfa_model_of(const xs::XfaSession& session) {
    commands::XfaFormModelDto model;
    model.page_count = xfa_count(session.page_count());
    for (const auto& field : session.fields()) model.fields.push_back(commands::XfaFieldDto::from(field));
    const auto& report = session.script_report();
    model.unsupported_scripts = xfa_count(unrun_script_count(session));
    model.script_errors = xfa_script_errors(report.errors);
    return model;
}

// The three refusals begin with a fixed code, as in "XFA_FIELD_READ_ONLY: total", and only the
// rejected value adds a reason. Any other failure becomes a plain sentence with the error's own
// text.
std::string xfa_commit_error(std::string_view name, const pdf_xfa::error::XfaError& error) {
    if (error.is<pdf_xfa::error::FieldNotFound>()) return fmt::format("XFA_FIELD_NOT_FOUND: {}", name);
    if (error.is<pdf_xfa::error::FieldReadOnly>()) return fmt::format("XFA_FIELD_READ_ONLY: {}", name);
    if (const auto* invalid = error.get_if<pdf_xfa::error::InvalidFieldValue>())
        return fmt::format("XFA_FIELD_REJECTED: {}: {}", name, invalid->reason);
    return fmt::format("Could not commit XFA field '{}': {}", name, error.display());
}

std::expected<xs::XfaSession, pdf_xfa::error::XfaError> xfa_session_on(std::span<const std::uint8_t> bytes,
                                                                       bool scripts_allowed) {
    // FormCalc, like JavaScript, runs only once the user or the policy
    // allowed form scripts.
    xs::OpenOptions options;
    options.run_scripts = scripts_allowed;
    auto session = xs::XfaSession::open(bytes, options);
    if (!session) return session;
    // Without a runtime the session stays non-interactive; that is no failure.
    if (scripts_allowed) (void)session->ensure_interactive();
    return session;
}

std::string xfa_open_error(const pdf_xfa::error::XfaError& error) {
    return fmt::format("The XFA form could not be opened: {}", error.display());
}

// The document owns the returned session. The pointer is good only until the session is dropped or
// replaced, so callers must not hold it across xfa_write_back or a change to the document.
std::expected<xs::XfaSession*, std::string> xfa_session(OpenDocument& doc) {
    if (auto* kept = doc.kept_xfa_session()) return kept;
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    // Serializes the writable model, so the new session starts from the values as they are now and
    // not from the file first opened.
    if (auto saved = doc.document_mut().save_internal(sink); !saved)
        return std::unexpected(fmt::format("Could not serialize the XFA document: {}", saved.error().message));
    auto session = xfa_session_on(std::span<const std::uint8_t>(bytes.data(), bytes.size()), doc.scripts_allowed());
    if (!session) return std::unexpected(xfa_open_error(session.error()));
    // The stamp is made from the current generation and permission, the same permission the
    // session was opened with, so the lookup on the next line finds it.
    doc.keep_xfa_session(std::make_shared<xs::XfaSession>(std::move(*session)));
    return doc.kept_xfa_session();
}

std::expected<commands::XfaFormModelDto, std::string> xfa_form_model(OpenDocument& doc) {
    auto session = xfa_session(doc);
    if (!session) return std::unexpected(std::move(session.error()));
    return xfa_model_of(**session);
}

// Stores a value through set_value alone, whether or not scripts are allowed;
// commit_xfa_field_value is the way that can run scripts.
std::expected<void, std::string> set_xfa_field_value(OpenDocument& doc, const commands::XfaWriteRequest& request) {
    auto opened = xfa_session(doc);
    if (!opened) return std::unexpected(std::move(opened.error()));
    xs::XfaSession* session = *opened;
    const std::string_view name = xfa_request_name(request);
    if (auto stored = session->set_value(name, xfa_write_value(request)); !stored) {
        // A refusal leaves the session as it was; any other failure may
        // have changed it half-way.
        if (!stored.error().is<pdf_xfa::error::FieldNotFound>() &&
            !stored.error().is<pdf_xfa::error::FieldReadOnly>() &&
            !stored.error().is<pdf_xfa::error::InvalidFieldValue>())
            doc.drop_xfa_session();
        return std::unexpected(xfa_commit_error(name, stored.error()));
    }
    return xfa_write_back(doc);
}

// Stores a value and reports what the commit did: scripts run, page counts, presence changes and
// the new form model. The result is returned only if the write-back succeeds too.
std::expected<commands::XfaCommitResultDto, std::string> commit_xfa_field_value(
    OpenDocument& doc, const commands::XfaWriteRequest& request) {
    auto opened = xfa_session(doc);
    if (!opened) return std::unexpected(std::move(opened.error()));
    xs::XfaSession* session = *opened;
    const std::string_view name = xfa_request_name(request);
    commands::XfaCommitResultDto result;
    // A failed commit may have run scripts over the session: it is not kept
    // beside a document that holds none of that.
    const auto refused = [&](const pdf_xfa::error::XfaError& error) {
        // Drops the session on every error, refusals included, unlike set_xfa_field_value. The
        // message can still be built afterwards, because name points into the request and error
        // into the caller's local result.
        doc.drop_xfa_session();
        return std::unexpected(xfa_commit_error(name, error));
    };
    if (!doc.scripts_allowed()) {
        auto stored = session->set_value(name, xfa_write_value(request));
        if (!stored) return refused(stored.error());
        result.raw_value = std::move(stored->value);
        result.persisted_to_datasets = stored->persisted_to_datasets;
        // Without scripts the count is read once, after the store, and reported as both before and
        // after. The script count, the interactive flag and the presence changes keep the result's
        // defaults.
        result.page_count_before = result.page_count_after = xfa_count(session->page_count());
    } else {
        auto committed = session->commit_value(name, xfa_write_value(request));
        if (!committed) return refused(committed.error());
        result.raw_value = std::move(committed->value);
        result.persisted_to_datasets = committed->persisted_to_datasets;
        result.interactive = session->interactive();
        result.scripts_executed = xfa_count(committed->scripts_executed);
        result.page_count_before = xfa_count(committed->page_count_before);
        result.page_count_after = xfa_count(committed->page_count_after);
        for (const auto& change : committed->presence_changes)
            result.presence_changes.push_back(
                {change.name, std::string(presence_text(change.before)), std::string(presence_text(change.after))});
    }
    // Has to come before the write-back, which drops the session when it fails; this pointer would
    // then dangle.
    result.model = xfa_model_of(*session);
    if (auto done = xfa_write_back(doc); !done) return std::unexpected(done.error());
    return result;
}

// Not a plain getter: a stale session is destroyed here, and null tells the caller to open a new
// one.
xs::XfaSession* OpenDocument::kept_xfa_session() {
    if (!kept_xfa_.session) return nullptr;
    // A new generation means the document may have changed beneath the session. A changed
    // permission means the session was opened under the other script rule.
    if (kept_xfa_.views_generation != views_generation_ || kept_xfa_.scripts_allowed != scripts_allowed_) {
        kept_xfa_.session.reset();
        return nullptr;
    }
    return kept_xfa_.session.get();
}

void OpenDocument::keep_xfa_session(std::shared_ptr<xs::XfaSession> session) {
    kept_xfa_ = KeptXfaSession{std::move(session), views_generation_, scripts_allowed_};
}

std::shared_ptr<xs::XfaSession> OpenDocument::take_kept_xfa_session() {
    // Goes through the check first, so a stale session is dropped and not handed out. After the
    // move the document holds none.
    if (!kept_xfa_session()) return nullptr;
    return std::move(kept_xfa_.session);
}

// Has three outcomes: an error, the two word counts when text would be lost and the caller has not
// accepted that, or an empty optional once the document has been replaced. No member is moved or
// assigned before the word check has passed.
std::expected<std::optional<XfaTextLoss>, std::string> OpenDocument::flatten_xfa(bool accept_text_loss) {
    if (!engine_ || !pdf_engine::xfa::has_xfa(*engine_)) return std::unexpected(std::string(XFA_NO_TEMPLATE_TEXT));
    // From the writable model as it is now, not from the bytes the view was
    // opened from: values written since are drawn too. The flattener runs no
    // form script by default.
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    if (auto saved = model().save_internal(sink); !saved)
        return std::unexpected(fmt::format("Could not serialize the XFA document: {}", saved.error().message));
    auto flat = pdf_xfa::flatten::flatten_xfa_to_pdf(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!flat) return std::unexpected("Converting XFA to a static PDF failed: " + flat.error().display());
    auto fresh = open_bytes_with_password(std::move(*flat), std::nullopt);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // A static form is shown from its own pages while the conversion lays the
    // template out again, and a layout can drop what the pages carried: the
    // user decides before any text is lost.
    const XfaTextLoss words{word_count(*render_doc_), word_count(*fresh->engine_)};
    // Only a drop in the count stops the conversion: 120 shown and 95 converted words return both
    // numbers, while 120 and 120, or 120 and 130, go on. The counts say nothing of which words
    // differ.
    if (words.converted_words < words.shown_words && !accept_text_loss) return words;
    // The conversion is written in the clear: a protected form stays
    // protected under the same key and permissions at the next save.
    if (model().encryption_state) {
        fresh->model().encryption_state = model().encryption_state->clone();
        // With the standard security handler up to revision 4 the file's ID is part of the input
        // to the key, so the ID has to go along with the encryption state.
        if (const auto* id = model().trailer.find("ID")) fresh->model().trailer.set("ID", *id);
        fresh->access_ = access_;
    }
    // The assignment below replaces every member with that of the new document, so the undo
    // history and the revision numbers must be handed over first or they would be lost.
    fresh->history_ = std::move(history_);
    fresh->saved_revision_ = saved_revision_;
    fresh->revision_ = revision_;
    fresh->revision_counter_ = revision_counter_;
    *this = std::move(*fresh);
    // The conversion counts as a new revision, numbered from the counter and not from the current
    // revision: with revision 5 and counter 7 both become 8.
    ++revision_counter_;
    revision_ = revision_counter_;
    modified_ = true;
    ++views_generation_;
    return std::nullopt;
}

}  // namespace folivane_lib::pdf_session

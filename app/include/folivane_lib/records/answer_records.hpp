// The structured answers of the commands, one plain struct and one writer
// each (compact JSON, keys in this order, null for an absent optional
// unless said otherwise). Records written elsewhere are named here so that
// every answer type is found in one place.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_forms/model.hpp"
#include "folivane_lib/history.hpp"
#include "folivane_lib/history_step.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pdfa.hpp"

namespace pdf_xfa::session {
struct XfaFieldModel;
}

namespace folivane_lib::commands {

using Json = nlohmann::ordered_json;

// Records written where they are made.
using history::HistoryState;
using pdf_session::AttachmentInfo;
using pdf_session::CompressResult;
using pdf_session::DocumentInfo;
using pdf_session::ExtractedImageInfo;
using pdf_session::LayerInfo;
using pdf_session::OutlineItemInfo;
using pdf_session::RenderedPage;
using session_log::SessionCounts;

// A 32-bit float as the shortest decimal that reads back as that float
// (0.965f is 0.965); null when not finite.
Json json_f32(float value);
// A 64-bit float; null when not finite.
Json json_f64(double value);

// ---- documents and sessions -------------------------------------------------------

struct SessionActivation {
    DocumentInfo document;  // its "session_id" left out when absent
    bool modified = false;
    std::optional<std::string> path;
    Json to_json() const;
};

// ---- annotations --------------------------------------------------------------------

// An annotation's box in the displayed page's space: lower-left corner, size.
struct AnnotationRectInfo {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Json to_json() const;
    friend bool operator==(const AnnotationRectInfo&, const AnnotationRectInfo&) = default;
};

struct AnnotationInfo {
    // "annot-p{page}-{position in the page's /Annots}".
    std::string id;
    std::uint32_t page_index = 0;
    // The /Subtype in lower case ("highlight", "freetext"); a Redact mark is
    // "redaction", as the front end names its tools.
    std::string annotation_type;
    AnnotationRectInfo rect;
    std::optional<std::string> contents;
    std::optional<std::string> author;  // /T
    std::optional<std::string> name;    // /Name
    // The /C components (1, 3 or 4 numbers as stored); null without /C.
    std::optional<std::vector<float>> color;
    // The /IC components, as /C; null without /IC. A redaction mark's fill
    // once applied.
    std::optional<std::vector<float>> interior_color;
    // A redaction mark's /QuadPoints, eight numbers a quadrilateral, when
    // it has them: a mark over a slanted line is turned with it, and
    // outlined so. Listed as "quad_points" only then.
    std::optional<std::vector<float>> quad_points;
    // /F NoRotate (bit 5): a turned page shows it upright, pinned at its
    // rectangle's upper-left corner. Not listed: the listing's displayed
    // rectangle already says where it stands.
    bool no_rotate = false;
    // {"id","page_index","annotation_type","rect","contents","author","name","color","interior_color"}
    Json to_json() const;
    friend bool operator==(const AnnotationInfo&, const AnnotationInfo&) = default;
};

// ---- page images -------------------------------------------------------------------

// One image a page draws. "name" is the resource name ("inline" for an
// inline image), "rect" the box it covers in the displayed page's space.
struct PageImage {
    std::size_t index = 0;
    std::string name;
    std::array<double, 4> rect{0, 0, 0, 0};
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    bool in_form = false;
    // The part of `rect` left to be seen by the clip it is drawn through,
    // when the clip cuts it: the selection frames that part. Listed as
    // "visibleRect" only then.
    std::optional<std::array<double, 4>> visible_rect;
    // {"index","name","rect","pixelWidth","pixelHeight","inForm"[,"visibleRect"]}
    Json to_json() const;
    friend bool operator==(const PageImage&, const PageImage&) = default;
};

// ---- text -------------------------------------------------------------------------

struct TextBlockDto {
    std::string kind;  // "paragraph", "heading", "other"
    std::array<float, 4> bbox{};
    Json to_json() const;
};

struct TextReplaceDiagnostic {
    std::string code;
    std::string message;
    Json to_json() const;
};

struct TextReplaceResult {
    bool replaced = false;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    std::optional<std::uint64_t> occurrence_index;
    std::optional<std::uint64_t> occurrence_count;
    std::optional<std::string> font_used;
    std::optional<bool> font_substituted;
    std::optional<std::string> fit_applied;
    std::optional<bool> signatures_present;
    std::optional<bool> usage_rights_invalidated;
    std::optional<bool> tags_affected;
    std::vector<TextReplaceDiagnostic> diagnostics;
    Json to_json() const;
};

struct FormatTextSpanResult {
    bool formatted = false;
    Json to_json() const;
};
struct SetTextRunStyleResult {
    bool styled = false;
    Json to_json() const;
};

using EmbeddingRefusal = pdf_manip::font_embed::EmbeddingRefusal;
// "restricted", "bitmap-only", "no-subsetting", "no-licence-information"
std::string_view to_text(EmbeddingRefusal refusal);

struct FontRefusal {
    struct EmbeddingNotPermitted {
        std::string family;
        EmbeddingRefusal reason = EmbeddingRefusal::Restricted;
    };
    struct FontNotFound {
        std::string font_id;
    };
    struct FontUnusable {
        std::string family;
        std::string detail;
    };
    struct MissingGlyphs {
        std::string family;
        std::string characters;
    };
    struct TextNotFound {
        std::uint32_t page_index = 0;
    };
    std::variant<EmbeddingNotPermitted, FontNotFound, FontUnusable, MissingGlyphs, TextNotFound> value;
    // {"code":…, then the code's keys}
    Json to_json() const;
};

struct SetTextRunFontResult {
    bool applied = false;
    std::optional<FontRefusal> refusal;
    Json to_json() const;
};

struct SystemFontFace {
    std::string id;
    std::string family;
    std::string style;
    std::uint32_t weight = 400;
    bool italic = false;
    bool embeddable = true;
    std::optional<EmbeddingRefusal> refusal;
    Json to_json() const;
};

struct SystemFontFamily {
    std::string family;
    std::vector<SystemFontFace> faces;
    Json to_json() const;
};

// ---- forms ------------------------------------------------------------------------

// One /Opt entry: {"export","display"}.
struct FormFieldOption {
    std::string export_value;
    std::string display;
    Json to_json() const;
    friend bool operator==(const FormFieldOption&, const FormFieldOption&) = default;
};
FormFieldOption form_field_option(const folivane_forms::tree::ChoiceOption& option);

// One terminal field of the flat list: snake-case keys
// {"name","field_type","value","read_only","required","options","page_index","rect"}.
struct FormFieldInfo {
    std::string name;
    // "text", "button", "choice", "signature" or "unknown".
    std::string field_type;
    std::optional<std::string> value;
    bool read_only = false;
    bool required = false;
    std::vector<FormFieldOption> options;
    std::optional<std::uint32_t> page_index;
    std::optional<std::array<float, 4>> rect;
    Json to_json() const;
    friend bool operator==(const FormFieldInfo&, const FormFieldInfo&) = default;
};

// The payloads of the field kinds (the model's, options as records).
namespace form_kind {
struct Text {
    bool multiline = false, comb = false, password = false;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Checkbox {
    std::string on_state;
    bool checked = false;
    friend bool operator==(const Checkbox&, const Checkbox&) = default;
};
struct RadioGroup {
    std::vector<std::string> options;
    friend bool operator==(const RadioGroup&, const RadioGroup&) = default;
};
struct ComboBox {
    bool editable = false;
    std::vector<FormFieldOption> options;
    friend bool operator==(const ComboBox&, const ComboBox&) = default;
};
struct ListBox {
    bool multi_select = false;
    std::vector<FormFieldOption> options;
    friend bool operator==(const ListBox&, const ListBox&) = default;
};
struct PushButton {
    friend bool operator==(const PushButton&, const PushButton&) = default;
};
struct Signature {
    friend bool operator==(const Signature&, const Signature&) = default;
};
}  // namespace form_kind

// The field kind, tagged by "type"; its own keys are snake-case.
struct FormFieldKindDto {
    std::variant<form_kind::Text, form_kind::Checkbox, form_kind::RadioGroup, form_kind::ComboBox, form_kind::ListBox,
                 form_kind::PushButton, form_kind::Signature>
        value;

    static FormFieldKindDto from(const folivane_forms::model::FormFieldKind& kind);
    // {"type":"text","multiline",…}, {"type":"pushButton"}, …
    Json to_json() const;
    friend bool operator==(const FormFieldKindDto&, const FormFieldKindDto&) = default;
};

// The parsed /DA without its colour operator: {"fontName","fontSize","color"}.
struct DaInfoDto {
    std::optional<std::string> font_name;
    float font_size = 0;  // null when not finite
    std::vector<float> color;
    // The /BaseFont of the form's resource font the /DA names, when the
    // form's /DR holds one: a symbol font's codes show other characters.
    // "Symbol" or "ZapfDingbats" whenever the appearances draw the field in
    // that font (a /BaseFont SymbolMT, or a /DA naming Symb with no /DR).
    std::optional<std::string> base_font;
    Json to_json() const;
    friend bool operator==(const DaInfoDto&, const DaInfoDto&) = default;
};

// Where a widget lies on another page that lists it, in that page's own
// displayed space: {"pageIndex","rect","rotation"}, as the widget's own.
struct WidgetPlaceDto {
    std::uint32_t page_index = 0;
    std::array<float, 4> rect{};
    std::uint32_t rotation = 0;
    Json to_json() const;
    friend bool operator==(const WidgetPlaceDto&, const WidgetPlaceDto&) = default;
};

// {"pageIndex","rect","onState","appearanceState","hidden","rotation","background"[,"otherPages","otherPlaces"]}.
struct WidgetModelDto {
    std::optional<std::uint32_t> page_index;
    std::array<float, 4> rect{};
    std::optional<std::string> on_state;
    std::optional<std::string> appearance_state;
    // The author hid the widget: the front end neither shows it nor lets Tab
    // reach it.
    bool hidden = false;
    // The turn of the widget's text on the displayed page, counterclockwise:
    // its /MK /R less the page's /Rotate (0, 90, 180 or 270).
    std::uint32_t rotation = 0;
    // Its /MK /BG colour (1, 3 or 4 components), none when transparent.
    std::optional<std::vector<float>> background;
    // The other pages that list the widget and so draw it ("otherPages",
    // only when there are any): a fill draws them anew too.
    std::vector<std::uint32_t> other_pages{};
    // Where each of those pages draws it ("otherPlaces", in the same order,
    // only when there are any): a page draws the widget's /Rect in its own
    // user space, so a page of another /Rotate or crop box shows it
    // elsewhere than `rect` says.
    std::vector<WidgetPlaceDto> other_places{};
    Json to_json() const;
    friend bool operator==(const WidgetModelDto&, const WidgetModelDto&) = default;
};

// One field of the front end's form model, camel-case keys
// {"name","kind","value","selectedValues","defaultValue","tooltip","readOnly",
// "required","maxLen","quadding","da","widgets"}.
struct FormFieldModelDto {
    std::string name;
    FormFieldKindDto kind;
    std::optional<std::string> value;
    std::optional<std::vector<std::string>> selected_values;
    std::optional<std::string> default_value;
    std::optional<std::string> tooltip;
    bool read_only = false;
    bool required = false;
    std::optional<std::uint32_t> max_len;
    std::uint8_t quadding = 0;
    DaInfoDto da;
    std::vector<WidgetModelDto> widgets;

    // A copy field by field; widget rectangles as the model has them.
    static FormFieldModelDto from(const folivane_forms::model::FormFieldModel& model);
    Json to_json() const;
    friend bool operator==(const FormFieldModelDto&, const FormFieldModelDto&) = default;
};

struct FormCalcUpdate {
    std::string name;
    std::string value;
};
struct FormCalcFailure {
    std::string name;
    std::string message;
};
struct FormCalcReport {
    std::vector<FormCalcUpdate> updated;
    std::vector<FormCalcFailure> failed;
    // The fields whose calculation ran too long and is not run again until
    // the user asks (by granting the scripts again), sorted by name.
    std::vector<std::string> stopped;
    // What the fill itself changed, in the answer of set_form_value only:
    // the fields of the name that took the value ("fieldsChanged") and their
    // widgets ("widgetsChanged"), two when two distinct fields share a name.
    struct Changed {
        std::uint32_t fields = 0;
        std::uint32_t widgets = 0;
    };
    std::optional<Changed> changed;
    // What the fill itself tells beside its success ("warnings", only when
    // there is one): each a stable "code", its English "message" and the
    // "params" the message names, for the front end's own words. A value
    // drawn in a stand-in for the font its /DA names: "form-font-unusable"
    // (that font cannot draw new text), "form-font-lacks-characters" (it has
    // no code for a character of the value); params "field", "font" (its
    // /BaseFont) and "face" (the one drawn instead). "form-font-draws-symbols":
    // the field's symbol font draws the value but shows some of its
    // characters as other glyphs, the ones their codes select ("face" is
    // that font). A field the fill's calculations drew anew in a stand-in
    // is told the same way, under its own name, after the fill's own word.
    struct Warning {
        std::string code;
        std::string message;
        std::vector<std::pair<std::string, std::string>> params;
    };
    std::vector<Warning> warnings = {};
    Json to_json() const;
    // The "warnings" list as the answers give it.
    static Json warnings_json(const std::vector<Warning>& warnings);
};

struct XfaRectDto {
    double x = 0, y = 0, width = 0, height = 0;
    Json to_json() const;
};
struct XfaFieldOptionDto {
    std::string display;
    std::string save;
};
struct XfaWidgetDto {
    std::uint32_t page = 0;
    XfaRectDto rect;
    std::optional<std::string> on_value;
    // The part of the box the value takes (beside or below the caption).
    XfaRectDto value_rect;
    // A turned field's turn in degrees counter-clockwise (0, 90, 180, 270);
    // both boxes are then the page boxes the turned field covers.
    std::uint16_t rotation = 0;
    // The colour the page paints under the field, as red, green and blue
    // from 0 to 1; none on bare paper.
    std::optional<std::array<double, 3>> background;
    Json to_json() const;
};
struct XfaFieldDto {
    std::string name;
    std::string som_path;
    std::string field_type;
    std::string value;
    bool read_only = false;
    bool required = false;
    bool multiline = false;
    // A list of which any number of items are chosen (value: one a line).
    bool multi_select = false;
    bool hidden = false;
    // "left", "center", "right" or "justify".
    std::string h_align = "left";
    std::vector<XfaFieldOptionDto> options;
    std::optional<std::string> on_value;
    std::optional<std::string> off_value;
    std::optional<std::uint32_t> page;
    std::optional<XfaRectDto> rect;
    std::vector<XfaWidgetDto> widgets;
    bool bound_to_data = false;
    bool bind_none = false;
    // The session's field, its kind by number ("text", "checkbox", ...).
    static XfaFieldDto from(const pdf_xfa::session::XfaFieldModel& field);
    Json to_json() const;
};
struct XfaScriptErrorDto {
    std::string script_id;
    std::string kind;
};
struct XfaFormModelDto {
    std::uint32_t page_count = 0;
    std::vector<XfaFieldDto> fields;
    std::uint32_t unsupported_scripts = 0;
    std::vector<XfaScriptErrorDto> script_errors;
    Json to_json() const;
};
struct XfaPresenceChangeDto {
    std::string name;
    std::string before;
    std::string after;
};
struct XfaCommitResultDto {
    std::string raw_value;
    bool persisted_to_datasets = false;
    bool interactive = false;
    std::uint32_t scripts_executed = 0;
    std::uint32_t page_count_before = 0;
    std::uint32_t page_count_after = 0;
    std::vector<XfaPresenceChangeDto> presence_changes;
    XfaFormModelDto model;
    Json to_json() const;
};

struct FormScriptsStatus {
    std::uint32_t javascript = 0;
    std::uint32_t formcalc = 0;
    std::uint32_t acroform = 0;
    std::uint32_t total = 0;
    bool allowed = false;
    std::string content_hash;
    Json to_json() const;
};
struct FormScriptFailure {
    std::string name;
    std::string message;
};
struct FormScriptsRunReport {
    bool ran = false;
    std::uint32_t fields_changed = 0;
    std::vector<FormScriptFailure> failed;
    // As in FormCalcReport.
    std::vector<std::string> stopped;
    // The fields the run's calculations drew in a stand-in for their font,
    // told as a fill's calculations tell them ("warnings", only when there
    // is one).
    std::vector<FormCalcReport::Warning> warnings = {};
    Json to_json() const;
};
struct FormScriptsOutcome {
    FormScriptsStatus status;
    FormScriptsRunReport report;
    Json to_json() const;
};

// ---- redaction, PDF/A ----------------------------------------------------------------

struct RedactReport {
    std::uint64_t areas_redacted = 0;
    std::uint64_t operations_removed = 0;
    std::uint64_t pages_affected = 0;
    bool metadata_cleaned = false;
    // The custom trailer keys the redaction dropped with what only they
    // reached; "trailer_keys_dropped" in the answer, only when there are any.
    std::vector<std::string> trailer_keys_dropped = {};
    Json to_json() const;
};
struct SearchRedactReport {
    std::uint64_t matches_found = 0;
    RedactReport report;
    // The pages left as they were because their own redaction refused (from
    // 1) with the reason; "pages_refused" in the answer, only when there are
    // any.
    std::vector<std::pair<std::uint32_t, std::string>> pages_refused = {};
    Json to_json() const;
};

struct PdfAIssue {
    std::string rule;
    std::string severity;  // "error", "warning", "info"
    std::string message;
    // With "location_parts" beside it in the answer, a list of {"code",
    // "params"} the interface words the place by, when every word of the
    // location is one it has a part for (`pdf_compliance::location_parts`);
    // a validation's answer gives them with the first finding at each place
    // only.
    std::optional<std::string> location;
    // The message's code and values, by which the interface words it in its
    // own language: "code" and "params" (an object of texts) in the answer,
    // only for a message that has a code.
    std::string code = {};
    std::vector<std::pair<std::string, std::string>> params = {};
    Json to_json(bool with_location_parts = true) const;
};
struct PdfAValidationResult {
    bool compliant = false;
    std::optional<std::string> conformance_level;
    std::uint64_t error_count = 0;
    std::uint64_t warning_count = 0;
    std::vector<PdfAIssue> issues;
    Json to_json() const;
};
struct PdfAConvertReportDto {
    std::uint64_t page_count = 0;
    std::uint64_t text_streams_repositioned = 0;
    bool output_intent_added = false;
    bool page_tree_repaired = false;
    std::uint64_t fonts_inspected = 0;
    std::uint64_t fonts_non_embedded = 0;
    std::uint64_t fonts_embedded = 0;
    std::vector<std::string> fonts_failed;
    bool encryption_removed = false;
    std::uint64_t js_actions_removed = 0;
    std::uint64_t embedded_files_removed = 0;
    std::uint64_t file_attachment_annotations_removed = 0;
    std::uint64_t long_string_fixes = 0;
    std::uint64_t programs_subsetted = 0;
    std::uint64_t subset_bytes_saved = 0;
    std::vector<std::string> warnings;
    // Beside each warning, its code and values where it has a code (an
    // empty code where not): "warning_codes" in the answer, just before
    // "warnings" and in its order, {"code", "params"} or null.
    std::vector<folivane_support::text::CodedText> warning_codes;
    // The conversion's report as the front end receives it: each field
    // copied, the failed fonts as "{font}: {reason}", 0 and empty for a
    // report without a font part.
    static PdfAConvertReportDto from(const pdf_manip::pdfa::PdfAConvertReport& report);
    // A warning put before all others, with its code.
    void warn_first(folivane_support::text::CodedText coded);
    Json to_json() const;
};
struct PdfAConvertResult {
    PdfAValidationResult validation;
    PdfAConvertReportDto report;
    std::string output_path;
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;
    std::uint64_t elapsed_ms = 0;
    // output_bytes / input_bytes, with 1 in place of an input of 0 bytes.
    double size_ratio() const;
    Json to_json() const;
};

// ---- OCR, platform ---------------------------------------------------------------------

struct OcrPageSummary {
    std::uint32_t page = 0;  // from 1
    bool recognised = false;
    std::uint64_t words = 0;
    float confidence = 0;
    Json to_json() const;
};
struct OcrTextLayerReport {
    std::uint64_t pages_considered = 0;
    std::uint64_t pages_recognised = 0;
    std::uint64_t pages_with_text_already = 0;
    std::uint64_t words = 0;
    std::string language;
    std::vector<OcrPageSummary> pages;
    Json to_json() const;
};

struct ComponentFileStatus {
    std::string path;
    std::uint64_t size = 0;
};
struct Notice {
    std::string name, version, license, source, file;
};
struct LanguageStatus {
    std::string code;
    std::string name;
    std::uint64_t size = 0;
    bool installed = false;
};
struct ComponentStatus {
    bool published = false;
    bool platform_supported = false;
    std::string platform;
    bool installed = false;
    std::optional<std::string> problem;
    std::string component;
    std::string version;
    std::uint64_t component_size = 0;
    std::vector<ComponentFileStatus> files;
    std::vector<Notice> notices;
    std::vector<LanguageStatus> languages;
    bool development_override = false;
    Json to_json() const;
};

struct NativeFeatureCapability {
    std::string status;  // "available", "unavailable", "planned", "fallback"
    std::string provider;
    std::string detail;
    bool local_only = true;
    // True exactly for "available" and "fallback".
    bool available() const { return status == "available" || status == "fallback"; }
    Json to_json() const;
};
struct NativeCapabilities {
    std::string platform;
    NativeFeatureCapability ocr, tts, scanner, spellcheck, dictation, share, secure_storage;
    Json to_json() const;
};

struct NativeTtsResult {
    std::string provider;
    std::optional<std::string> language;
    std::optional<std::string> voice;
    Json to_json() const;
};

struct Environment {
    std::string app_version;
    std::string os;
    std::optional<std::string> os_version;
    std::string arch;
    Json to_json() const;
};

// A list of records as a JSON array.
template <class T>
Json to_json_list(const std::vector<T>& items) {
    Json j = Json::array();
    for (const auto& item : items) j.push_back(item.to_json());
    return j;
}

}  // namespace folivane_lib::commands

// The structured arguments of the commands: the text-editing requests, the
// form write requests (tagged by "kind"), the field write request and the
// read-aloud request. Each is read from an object by field name, or from an
// array of its fields in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folivane_lib::commands {

// Where a run lies on the page, in the coordinates of the text-span records.
// Read as double; the editing code narrows.
struct SpanAnchor {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const SpanAnchor&, const SpanAnchor&) = default;
};

struct ParagraphLine {
    std::string text;
    std::optional<SpanAnchor> anchor;
    friend bool operator==(const ParagraphLine&, const ParagraphLine&) = default;
};

struct ReplaceTextSpanRequest {
    std::uint32_t page_index = 0;
    std::string original_text;
    std::string replacement_text;
    std::optional<SpanAnchor> anchor;
    friend bool operator==(const ReplaceTextSpanRequest&, const ReplaceTextSpanRequest&) = default;
};

struct ReplaceTextParagraphRequest {
    std::uint32_t page_index = 0;
    std::vector<ParagraphLine> lines;
    std::string replacement_text;
    friend bool operator==(const ReplaceTextParagraphRequest&, const ReplaceTextParagraphRequest&) = default;
};

struct FormatTextSpanRequest {
    std::uint32_t page_index = 0;
    std::string original_text;
    std::optional<float> font_size;
    std::optional<std::array<float, 3>> color;
    friend bool operator==(const FormatTextSpanRequest&, const FormatTextSpanRequest&) = default;
};

struct SetTextRunFontRequest {
    std::uint32_t page_index = 0;
    std::string original_text;
    std::string font_id;
    friend bool operator==(const SetTextRunFontRequest&, const SetTextRunFontRequest&) = default;
};

struct SetTextRunStyleRequest {
    std::uint32_t page_index = 0;
    std::string original_text;
    std::optional<bool> bold;
    std::optional<bool> italic;
    friend bool operator==(const SetTextRunStyleRequest&, const SetTextRunStyleRequest&) = default;
};

struct SetFieldValueRequest {
    std::string name;
    std::string value;
    friend bool operator==(const SetFieldValueRequest&, const SetFieldValueRequest&) = default;
};

struct NativeTtsRequest {
    std::string text;
    std::optional<float> rate;
    std::optional<std::string> voice;
    std::optional<std::string> language;
    friend bool operator==(const NativeTtsRequest&, const NativeTtsRequest&) = default;
};

// The variants shared by the two tagged requests.
struct WriteText {
    std::string name;
    std::string value;
    friend bool operator==(const WriteText&, const WriteText&) = default;
};
struct WriteCheckbox {
    std::string name;
    bool checked = false;
    friend bool operator==(const WriteCheckbox&, const WriteCheckbox&) = default;
};
struct WriteRadio {
    std::string name;
    std::string export_value;  // "export"
    friend bool operator==(const WriteRadio&, const WriteRadio&) = default;
};
struct WriteChoice {
    std::string name;
    std::string value;
    friend bool operator==(const WriteChoice&, const WriteChoice&) = default;
};
struct WriteMultiChoice {
    std::string name;
    std::vector<std::string> values;
    friend bool operator==(const WriteMultiChoice&, const WriteMultiChoice&) = default;
};

// "kind": "text", "checkbox", "radio".
struct XfaWriteRequest {
    std::variant<WriteText, WriteCheckbox, WriteRadio> value;
    friend bool operator==(const XfaWriteRequest&, const XfaWriteRequest&) = default;
};
// "kind": "text", "checkbox", "radio", "choice", "multiChoice".
struct FormWriteRequest {
    std::variant<WriteText, WriteCheckbox, WriteRadio, WriteChoice, WriteMultiChoice> value;
    friend bool operator==(const FormWriteRequest&, const FormWriteRequest&) = default;
};

}  // namespace folivane_lib::commands

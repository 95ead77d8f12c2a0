// The argument reader over the whole command table and the argument records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "folivane_lib/commands/args.hpp"
#include "folivane_lib/commands/command_table.hpp"

namespace command_args_test {

namespace {

using namespace folivane_lib::commands;

// A valid JSON value of each argument type.
std::string sample(ArgType type) {
    // Each sample has to decode cleanly, because payload_for fills in every argument a test does
    // not replace. A bad sample would make tests about one argument fail on another. A type with
    // no case here falls through to null, which only an optional argument accepts.
    switch (type) {
        case ArgType::String:
            return R"("x")";
        case ArgType::Bool:
            return "true";
        case ArgType::U32:
        case ArgType::U64:
        case ArgType::Usize:
            return "1";
        case ArgType::I32:
            return "-90";
        case ArgType::F32:
        case ArgType::F64:
            return "1.5";
        case ArgType::StringList:
            return R"(["a","b"])";
        case ArgType::U32List:
            return "[0,2]";
        case ArgType::Rect4F32:
        case ArgType::Rect4F64:
            return "[0,0,10,10]";
        case ArgType::Color3F32:
            return "[1,0,0]";
        case ArgType::RectList4F32:
            return "[[0,0,1,1]]";
        case ArgType::PathList2F32:
            return "[[[0,0],[1,1]]]";
        // 255 is the largest element a byte list takes; the same list with 256 is refused in
        // ValuesAreReadAsTheirTypes.
        case ArgType::ByteList:
            return "[1,2,255]";
        case ArgType::ReplaceTextSpanRequest:
            return R"({"page_index":0,"original_text":"a","replacement_text":"b"})";
        case ArgType::ReplaceTextParagraphRequest:
            return R"({"page_index":0,"lines":[{"text":"a"}],"replacement_text":"b"})";
        case ArgType::FormatTextSpanRequest:
            return R"({"page_index":0,"original_text":"a"})";
        case ArgType::SetTextRunFontRequest:
            return R"({"page_index":0,"original_text":"a","font_id":"f"})";
        case ArgType::SetTextRunStyleRequest:
            return R"({"page_index":0,"original_text":"a"})";
        // Both types take the same sample because text is a kind that each of them knows. A kind
        // such as choice would fit FormWriteRequest but be refused by XfaWriteRequest.
        case ArgType::XfaWriteRequest:
        case ArgType::FormWriteRequest:
            return R"({"kind":"text","name":"n","value":"v"})";
        case ArgType::SetFieldValueRequest:
            return R"({"name":"n","value":"v"})";
        case ArgType::NativeTtsRequest:
            return R"({"text":"hello"})";
    }
    return "null";
}

// What a type fault names as expected.
std::string expected_name(ArgType type) {
    // These strings are compared as part of the whole message, so they must match the reader's
    // wording letter for letter. Lists of free length share one name, while arrays of fixed size
    // name their length.
    switch (type) {
        case ArgType::String:
            return "a string";
        case ArgType::Bool:
            return "a boolean";
        case ArgType::U32:
            return "u32";
        case ArgType::U64:
            return "u64";
        case ArgType::Usize:
            return "usize";
        case ArgType::I32:
            return "i32";
        case ArgType::F32:
            return "f32";
        case ArgType::F64:
            return "f64";
        case ArgType::StringList:
        case ArgType::U32List:
        case ArgType::RectList4F32:
        case ArgType::PathList2F32:
        case ArgType::ByteList:
            return "a sequence";
        case ArgType::Rect4F32:
        case ArgType::Rect4F64:
            return "an array of length 4";
        case ArgType::Color3F32:
            return "an array of length 3";
        case ArgType::ReplaceTextSpanRequest:
            return "struct ReplaceTextSpanRequest";
        case ArgType::ReplaceTextParagraphRequest:
            return "struct ReplaceTextParagraphRequest";
        case ArgType::FormatTextSpanRequest:
            return "struct FormatTextSpanRequest";
        case ArgType::SetTextRunFontRequest:
            return "struct SetTextRunFontRequest";
        case ArgType::SetTextRunStyleRequest:
            return "struct SetTextRunStyleRequest";
        // These two types are picked by their kind field, and the reader words them differently
        // from the plain structs.
        case ArgType::XfaWriteRequest:
            return "internally tagged enum XfaWriteRequest";
        case ArgType::FormWriteRequest:
            return "internally tagged enum FormWriteRequest";
        case ArgType::SetFieldValueRequest:
            return "struct SetFieldValueRequest";
        case ArgType::NativeTtsRequest:
            return "struct NativeTtsRequest";
    }
    return "";
}

// A payload with every argument of the command, leaving out `skip` and
// writing `replace` in place of the value of `key`.
std::string payload_for(const CommandSpec& spec, std::string_view skip = {}, std::string_view key = {},
                        std::string_view replace = {}) {
    std::string out = "{";
    for (const ArgSpec& arg : spec.args) {
        if (arg.key == skip) continue;
        // The comma depends on what has been written, not on the position of the argument. With
        // keys a and b, skipping a gives {"b":1} and not {,"b":1}.
        if (out.size() > 1) out += ",";
        out += "\"" + std::string(arg.key) + "\":";
        // The replacement goes in as raw JSON text, so a string must bring its own quotes, as in
        // "\"yes\"". A key the command does not have changes nothing, and the payload then stays
        // the full valid one.
        out += arg.key == key ? std::string(replace) : sample(arg.type);
    }
    return out + "}";
}

// Puts the common frame around a detail, so that tests compare the complete message: the key at
// fault, the command, then the reason.
std::string refusal(const CommandSpec& spec, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(spec.name) +
           "`: " + std::string(detail);
}

// Folds the result into one string so that success and refusal can be compared in the same way.
// "ok" cannot be mistaken for a refusal, which starts with "invalid args".
std::string decode_error(const CommandSpec& spec, const std::string& json) {
    auto r = decode_args(spec, Payload(JsonPayload{json}));
    return r ? "ok" : r.error();
}

// The name must be one the table holds, since a returned reference has no way to say that nothing
// was found.
const CommandSpec& cmd(std::string_view name) {
    const CommandSpec* spec = find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return *spec;
}

// Pins the size of the table and the position of some entries. A command added in the middle moves
// all those behind it, so the size and the indexes past that point have to be updated together.
TEST(CommandTable, HoldsTheCommandsInOrder) {
    const auto table = command_table();
    // This has to stop the test on a mismatch, because the fixed indexes below would read past the
    // end of a shorter table.
    ASSERT_EQ(table.size(), 152u);
    EXPECT_EQ(table.front().name, "frontend_ready");
    EXPECT_EQ(table[34].name, "set_metadata");
    EXPECT_EQ(table[145].name, "perf_mark");
    EXPECT_EQ(table[146].name, "list_registered_commands");
    EXPECT_EQ(table[148].name, "count_page_characters");
    EXPECT_EQ(table.back().name, "read_open_source_notices");
    std::size_t tasks = 0;
    for (const auto& spec : table) {
        // Compares addresses, not names: the lookup must return the table's own entry. Two entries
        // with the same name would fail here, as one lookup can return only one of them.
        EXPECT_EQ(find_command(spec.name), &spec);
        // The distance from the start of the table is the index. This works because the loop
        // variable is a reference into the table; a copy would have an unrelated address.
        EXPECT_EQ(command_index(spec), static_cast<std::size_t>(&spec - table.data()));
        // The comparison adds 1 for a command that runs as a task and 0 for the others.
        tasks += spec.runs == Runs::Task;
    }
    EXPECT_EQ(tasks, 34u);
    using namespace std::string_view_literals;
    // Lookup is exact: no case folding, trimming or prefix match. The sv suffix matters for the
    // last entry, because it keeps the zero byte and gives 9 characters. Converted from a plain
    // literal, the view would end before that byte and look up the 8-character name.
    for (std::string_view bad : {"Open_pdf"sv, "open_pdf "sv, ""sv, "open"sv, "open_pdf\0"sv})
        EXPECT_EQ(find_command(bad), nullptr) << bad;
}

TEST(CommandArgs, EveryCommandDecodesAFullPayload) {
    // The baseline for the tests below: they change one argument of this payload, so their results
    // mean something only while the unchanged payload decodes. A command without arguments gets an
    // empty object here.
    for (const auto& spec : command_table()) EXPECT_EQ(decode_error(spec, payload_for(spec)), "ok") << spec.name;
}

TEST(CommandArgs, EveryMissingRequiredKeyIsNamed) {
    // One message is spelled out in full, so the wording is also checked without going through the
    // refusal helper.
    EXPECT_EQ(decode_error(cmd("rotate_pages"), R"({"rotation":90})"),
              "invalid args `pageIndices` for command `rotate_pages`: command rotate_pages missing required key "
              "pageIndices");
    for (const auto& spec : command_table()) {
        for (const ArgSpec& arg : spec.args) {
            const std::string missing =
                "command " + std::string(spec.name) + " missing required key " + std::string(arg.key);
            // Only one key is missing and all the others hold valid values, so a refusal can only
            // be about this key.
            const std::string got = decode_error(spec, payload_for(spec, arg.key));
            EXPECT_EQ(got, arg.optional ? "ok" : refusal(spec, arg.key, missing)) << spec.name << " " << arg.key;
            // A payload that is not an object misses every required key.
            if (!arg.optional && &arg == &spec.args.front()) {
                // With every key missing at once, the refusal names the first required one in the
                // order of spec.args. The check therefore runs only for the first argument, and
                // not at all when that one is optional.
                EXPECT_EQ(decode_error(spec, "[1]"), refusal(spec, arg.key, missing)) << spec.name;
            }
        }
    }
}

TEST(CommandArgs, NullIsAbsentWhenOptionalAndAWrongTypeOtherwise) {
    for (const auto& spec : command_table()) {
        for (const ArgSpec& arg : spec.args) {
            // Here the key is present and its value is null, unlike the test above, where the key
            // itself is left out.
            const std::string got = decode_error(spec, payload_for(spec, {}, arg.key, "null"));
            if (arg.optional) {
                EXPECT_EQ(got, "ok") << spec.name;
            } else {
                // A required argument given as null is reported as a wrong type and not as a
                // missing key, so the two cases stay distinct in the message.
                EXPECT_EQ(got, refusal(spec, arg.key, "invalid type: null, expected " + expected_name(arg.type)))
                    << spec.name << " " << arg.key;
            }
        }
    }
}

TEST(CommandArgs, PageIndexOutOfRangeIsRefusedEverywhere) {
    std::size_t seen = 0;
    for (const auto& spec : command_table()) {
        for (const ArgSpec& arg : spec.args) {
            if (arg.key != "pageIndex") continue;
            // Counts the arguments checked, so that the test cannot pass by finding none, for
            // example after the key is renamed in the table.
            ++seen;
            // The values sit around the edges of u32, which runs from 0 to 4294967295. One below
            // and one above are value faults, a fraction is a type fault, and the upper edge
            // itself decodes. Nothing here depends on how many pages a document has.
            EXPECT_EQ(decode_error(spec, payload_for(spec, {}, "pageIndex", "-1")),
                      refusal(spec, "pageIndex", "invalid value: integer `-1`, expected u32"));
            EXPECT_EQ(decode_error(spec, payload_for(spec, {}, "pageIndex", "4294967296")),
                      refusal(spec, "pageIndex", "invalid value: integer `4294967296`, expected u32"));
            EXPECT_EQ(decode_error(spec, payload_for(spec, {}, "pageIndex", "1.5")),
                      refusal(spec, "pageIndex", "invalid type: floating point `1.5`, expected u32"));
            EXPECT_EQ(decode_error(spec, payload_for(spec, {}, "pageIndex", "4294967295")), "ok");
        }
    }
    EXPECT_GT(seen, 20u);
}

TEST(CommandArgs, ValuesAreReadAsTheirTypes) {
    // Two allowances are covered at once: the unknown key foo is ignored, and the integer 2 is
    // accepted where a float is expected and read as 2.0.
    auto args = decode_args(cmd("render_page"), Payload(JsonPayload{R"({"pageIndex":3,"scale":2,"foo":1})"}));
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->get<std::uint32_t>("pageIndex"), 3u);
    EXPECT_EQ(args->opt<float>("scale"), 2.0f);

    auto none = decode_args(cmd("render_page"), Payload(JsonPayload{R"({"pageIndex":0})"}));
    ASSERT_TRUE(none);
    // An optional argument left out is reported as not given; the reader does not put a default in
    // its place.
    EXPECT_FALSE(none->given("scale"));

    auto bytes =
        decode_args(cmd("add_attachment"), Payload(JsonPayload{R"({"name":"a","data":[0,1,255],"mimeType":"m"})"}));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->get<std::vector<std::uint8_t>>("data"), (std::vector<std::uint8_t>{0, 1, 255}));

    // Each row puts one value into an otherwise full payload; detail is the reason after the
    // common frame, or "ok". A fault inside a list names the element type, so [0,256] reports u8.
    // For fixed arrays, too few elements report the needed length and too many report "fewer
    // elements". The largest float is about 3.4028e38, so 3.4e38 passes while 1e39 is refused.
    struct Case {
        std::string_view command, key, json, detail;
    } cases[] = {
        {"add_attachment", "data", "[0,256]", "invalid value: integer `256`, expected u8"},
        {"add_attachment", "data", "[1,\"a\"]", "invalid type: string \"a\", expected u8"},
        {"rotate_pages", "rotation", "2147483648", "invalid value: integer `2147483648`, expected i32"},
        {"rotate_pages", "rotation", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {"activate_session", "sessionId", "-1", "invalid value: integer `-1`, expected u64"},
        {"move_page_image", "imageIndex", "true", "invalid type: boolean `true`, expected usize"},
        {"frontend_log", "message", "{}", "invalid type: map, expected a string"},
        {"frontend_log", "message", "[]", "invalid type: sequence, expected a string"},
        {"frontend_log", "message", "7", "invalid type: integer `7`, expected a string"},
        {"set_unsaved_changes", "dirty", "\"yes\"", "invalid type: string \"yes\", expected a boolean"},
        {"add_watermark", "opacity", "\"0.5\"", "invalid type: string \"0.5\", expected f32"},
        // Past a 32-bit float's range: no infinity reaches the document.
        {"add_comment_annotation", "x", "1e39", "invalid value: floating point `1e+39`, expected f32"},
        {"add_shape_annotation", "rect", "[0,0,-1e39,1]", "invalid value: floating point `-1e+39`, expected f32"},
        {"add_ink_annotation", "paths", "[[[0,1e300]]]", "invalid value: floating point `1e+300`, expected f32"},
        {"add_watermark", "opacity", "3.4e38", "ok"},
        {"update_annotation_color", "color", "[1,0]", "invalid length 2, expected an array of length 3"},
        {"update_annotation_color", "color", "[1,0,0,1]", "invalid length 4, expected fewer elements in array"},
        {"update_annotation_rect", "rect", "{}", "invalid type: map, expected an array of length 4"},
        {"add_ink_annotation", "paths", "[[[0]]]", "invalid length 1, expected an array of length 2"},
        {"merge_pdfs", "paths", "\"a.pdf\"", "invalid type: string \"a.pdf\", expected a sequence"},
        {"frontend_log", "message", "\"a\\nb\"", "ok"},
    };
    for (const auto& c : cases) {
        const CommandSpec& spec = cmd(c.command);
        // An "ok" row is compared as it stands, since success carries no frame; every other detail
        // is wrapped with the command and key of its row.
        const std::string expected = c.detail == "ok" ? "ok" : refusal(spec, c.key, c.detail);
        EXPECT_EQ(decode_error(spec, payload_for(spec, {}, c.key, c.json)), expected) << c.command << " " << c.json;
    }
}

TEST(CommandArgs, DuplicateTopLevelKeyIsRefusedForThatKey) {
    // The second title is neither taken over the first nor ignored: the repeat itself is the
    // fault, and it is reported under the key that repeats.
    EXPECT_EQ(decode_error(cmd("set_metadata"), R"({"title":"a","title":"b"})"),
              "invalid args `title` for command `set_metadata`: duplicate field `title`");
    // Keys the command does not read may repeat.
    EXPECT_EQ(decode_error(cmd("set_metadata"), R"({"x":1,"x":2})"), "ok");
}

TEST(CommandArgs, BytesPayloadIsRefusedByEveryCommandWithArguments) {
    for (const auto& spec : command_table()) {
        // Raw bytes hold no keys, so no argument can be read from them. A command without
        // arguments asks for none and succeeds.
        auto r = decode_args(spec, Payload(RawBytes{1, 2, 3}));
        if (spec.args.empty()) {
            EXPECT_TRUE(r) << spec.name;
            continue;
        }
        const std::string_view key = spec.args.front().key;
        ASSERT_FALSE(r) << spec.name;
        // The refusal names the first argument whether or not it is optional, which differs from a
        // missing key, where optional arguments are passed over.
        EXPECT_EQ(r.error(), refusal(spec, key,
                                     "command " + std::string(spec.name) + " expected a value for key " +
                                         std::string(key) + " but the IPC call used a bytes payload"));
    }
    // An empty bytes payload is still a bytes payload. It is not treated as an object with all its
    // keys left out, so these commands refuse it as well.
    for (std::string_view optional_only : {"restore_recovery", "discard_recovery", "decrypt_pdf", "perf_mark"})
        EXPECT_FALSE(decode_args(cmd(optional_only), Payload(RawBytes{}))) << optional_only;
}

TEST(CommandArgs, UnparsableJsonIsRefusedOnlyByCommandsWithArguments) {
    // The text is an unclosed object, yet the call succeeds: a command without arguments does not
    // depend on its payload being valid JSON.
    EXPECT_TRUE(decode_args(cmd("frontend_heartbeat"), Payload(JsonPayload{"{"})));
    auto r = decode_args(cmd("search_text"), Payload(JsonPayload{"{"}));
    ASSERT_FALSE(r);
    // Only the frame is compared, because the rest is the parser's own text. The fault belongs to
    // the whole payload but is still reported under a key of the command.
    EXPECT_TRUE(r.error().starts_with("invalid args `query` for command `search_text`: ")) << r.error();
    // The message has to stay on a single line, whatever the parser reports.
    EXPECT_EQ(r.error().find('\n'), std::string::npos);
}

// ---- records -----------------------------------------------------------------

std::string record_error(ArgType type, const std::string& json) {
    // Decodes a value on its own, without a command, so the result is the bare detail with no
    // "invalid args" frame. The JSON itself must be well formed, as only the decoding step is
    // under test.
    auto parsed = parse_json(json);
    EXPECT_TRUE(parsed) << json;
    auto r = decode_value(type, *parsed);
    return r ? "ok" : r.error();
}

// T must be the alternative that the given type decodes to, otherwise std::get throws. When
// decoding fails, the failure is recorded and a default T is returned, so the calling test goes on
// to its comparisons.
template <class T>
T record(ArgType type, const std::string& json) {
    auto parsed = parse_json(json);
    EXPECT_TRUE(parsed) << json;
    auto r = decode_value(type, *parsed);
    EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error());
    return r ? std::get<T>(*r) : T{};
}

TEST(CommandRecords, ReadObjectsAndArraysWithTheirFaults) {
    using A = ArgType;
    // A record may be an object or an array with its fields in order. Unknown keys are ignored,
    // repeated fields refused. A ReplaceTextSpanRequest array may drop its last element, the
    // anchor, so [0,"a","b"] passes; a FormatTextSpanRequest array must write out its optional
    // fields, so [0,"a"] fails and [0,"a",null,null] passes. In tagged arrays the kind is not
    // counted: ["radio","n"] has length 1 of 2. Kinds are case sensitive.
    struct Case {
        ArgType type;
        std::string_view json, detail;
    } cases[] = {
        {A::ReplaceTextSpanRequest, R"({"page_index":0,"original_text":"a","replacement_text":"b","anchor":null})",
         "ok"},
        {A::ReplaceTextSpanRequest, R"({"page_index":0,"replacement_text":"b"})", "missing field `original_text`"},
        {A::ReplaceTextSpanRequest, "{}", "missing field `page_index`"},
        {A::ReplaceTextSpanRequest, R"({"page_index":-1,"original_text":"a","replacement_text":"b"})",
         "invalid value: integer `-1`, expected u32"},
        {A::ReplaceTextSpanRequest, R"({"page_index":1.5,"original_text":"a","replacement_text":"b"})",
         "invalid type: floating point `1.5`, expected u32"},
        {A::ReplaceTextSpanRequest, R"({"page_index":4294967296,"original_text":"a","replacement_text":"b"})",
         "invalid value: integer `4294967296`, expected u32"},
        {A::ReplaceTextSpanRequest, R"({"page_index":"0","original_text":"a","replacement_text":"b"})",
         "invalid type: string \"0\", expected u32"},
        {A::ReplaceTextSpanRequest, R"({"page_index":0,"page_index":1,"original_text":"a","replacement_text":"b"})",
         "duplicate field `page_index`"},
        {A::ReplaceTextSpanRequest, R"({"page_index":0,"original_text":"a","replacement_text":"b","rect":[1]})", "ok"},
        {A::ReplaceTextSpanRequest, R"([0,"a","b"])", "ok"},
        {A::ReplaceTextSpanRequest, R"([0,"a","b",{"x":1,"y":2,"width":3,"height":4}])", "ok"},
        {A::ReplaceTextSpanRequest, R"([0,"a"])",
         "invalid length 2, expected struct ReplaceTextSpanRequest with 4 elements"},
        {A::ReplaceTextSpanRequest, R"([0,"a","b",null,5])", "invalid length 5, expected fewer elements in array"},
        {A::ReplaceTextSpanRequest, R"("x")", "invalid type: string \"x\", expected struct ReplaceTextSpanRequest"},
        {A::ReplaceTextSpanRequest, "null", "invalid type: null, expected struct ReplaceTextSpanRequest"},
        {A::ReplaceTextSpanRequest, R"({"page_index":0,"original_text":"a","replacement_text":"b","anchor":{"x":1}})",
         "missing field `y`"},
        {A::ReplaceTextParagraphRequest, R"([0,[{"text":"a"},["b",null]],"c"])", "ok"},
        {A::ReplaceTextParagraphRequest, R"([0,[{"text":"a"}]])",
         "invalid length 2, expected struct ReplaceTextParagraphRequest with 3 elements"},
        {A::ReplaceTextParagraphRequest, R"({"page_index":0,"lines":[{}],"replacement_text":"c"})",
         "missing field `text`"},
        {A::FormatTextSpanRequest, R"({"page_index":0,"original_text":"a","font_size":"12"})",
         "invalid type: string \"12\", expected f32"},
        {A::FormatTextSpanRequest, R"({"page_index":0,"original_text":"a","color":[1,0]})",
         "invalid length 2, expected an array of length 3"},
        {A::FormatTextSpanRequest, R"({"page_index":0,"original_text":"a","color":[1,0,0,1]})",
         "invalid length 4, expected fewer elements in array"},
        {A::FormatTextSpanRequest, R"([0,"a",null,null])", "ok"},
        {A::FormatTextSpanRequest, R"([0,"a"])",
         "invalid length 2, expected struct FormatTextSpanRequest with 4 elements"},
        {A::SetTextRunStyleRequest, R"([0,"a",null])",
         "invalid length 3, expected struct SetTextRunStyleRequest with 4 elements"},
        {A::SetTextRunStyleRequest, R"({"page_index":0,"original_text":"a","bold":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {A::SetTextRunFontRequest, R"([0,"a","f",1])", "invalid length 4, expected fewer elements in array"},
        {A::SetFieldValueRequest, R"({"name":"n"})", "missing field `value`"},
        {A::SetFieldValueRequest, R"(["n","v"])", "ok"},
        {A::NativeTtsRequest, R"({"text":"t","rate":"fast"})", "invalid type: string \"fast\", expected f32"},
        {A::FormWriteRequest, R"({"kind":"date","name":"n"})",
         "unknown variant `date`, expected one of `text`, `checkbox`, `radio`, `choice`, `multiChoice`"},
        {A::FormWriteRequest, R"({"kind":"multichoice","name":"n","values":[]})",
         "unknown variant `multichoice`, expected one of `text`, `checkbox`, `radio`, `choice`, `multiChoice`"},
        {A::FormWriteRequest, R"({"name":"n","value":"v"})", "missing field `kind`"},
        {A::FormWriteRequest, R"({"kind":"text","kind":"text","name":"n","value":"v"})", "duplicate field `kind`"},
        {A::FormWriteRequest, R"({"kind":"text","name":"n","name":"m","value":"v"})", "duplicate field `name`"},
        {A::FormWriteRequest, R"({"kind":"checkbox","name":"n","checked":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {A::FormWriteRequest, R"({"kind":"multiChoice","name":"n","values":["a","b"]})", "ok"},
        {A::FormWriteRequest, R"(["radio","n","On"])", "ok"},
        {A::FormWriteRequest, R"(["radio","n"])",
         "invalid length 1, expected struct variant FormWriteRequest::Radio with 2 elements"},
        {A::FormWriteRequest, "[]", "missing field `kind`"},
        {A::FormWriteRequest, "7", "invalid type: integer `7`, expected internally tagged enum FormWriteRequest"},
        {A::FormWriteRequest, R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
        {A::XfaWriteRequest, R"({"kind":"choice","name":"n","value":"v"})",
         "unknown variant `choice`, expected one of `text`, `checkbox`, `radio`"},
        {A::XfaWriteRequest, R"({"kind":"radio","name":"n","export":"1"})", "ok"},
    };
    // Details are compared whole and without a command frame; the JSON of the row is printed on
    // failure, since many rows share a type.
    for (const auto& c : cases) EXPECT_EQ(record_error(c.type, std::string(c.json)), c.detail) << c.json;
}

TEST(CommandRecords, DecodedValuesAreKept) {
    auto span = record<ReplaceTextSpanRequest>(ArgType::ReplaceTextSpanRequest,
                                               R"([7,"old","new",{"x":1.25,"y":2,"width":3,"height":4}])");
    // Compares the whole record, so a swapped or dropped field shows up. The fractional 1.25 has
    // an exact binary form, which makes plain equality reliable.
    EXPECT_EQ(span, (ReplaceTextSpanRequest{7, "old", "new", SpanAnchor{1.25, 2, 3, 4}}));
    auto fmt = record<FormatTextSpanRequest>(ArgType::FormatTextSpanRequest,
                                             R"({"page_index":1,"original_text":"a","font_size":12,"color":[1,0,0]})");
    EXPECT_EQ(fmt.font_size, 12.0f);
    EXPECT_EQ(fmt.color, (std::array<float, 3>{1, 0, 0}));
    auto style = record<SetTextRunStyleRequest>(ArgType::SetTextRunStyleRequest,
                                                R"({"page_index":0,"original_text":"a","bold":null,"italic":true})");
    // A null leaves the field unset, which is not the same as false: bold has no value here while
    // italic holds true.
    EXPECT_EQ(style.bold, std::nullopt);
    EXPECT_EQ(style.italic, true);
    auto tts = record<NativeTtsRequest>(ArgType::NativeTtsRequest, R"({"text":"hi"})");
    EXPECT_EQ(tts, (NativeTtsRequest{"hi", std::nullopt, std::nullopt, std::nullopt}));
    auto multi =
        record<FormWriteRequest>(ArgType::FormWriteRequest, R"({"values":["a"],"name":"n","kind":"multiChoice"})");
    // The expected value is wrapped in the type of the value member, so the comparison covers the
    // alternative held as well as its contents. In the JSON the kind comes last, which shows that
    // it is found wherever it stands in the object.
    EXPECT_EQ(multi.value, (decltype(multi.value)(WriteMultiChoice{"n", {"a"}})));
    auto radio = record<XfaWriteRequest>(ArgType::XfaWriteRequest, R"(["radio","n","On"])");
    // In the array form the kind comes first and the fields follow in order, so "n" and "On" fill
    // WriteRadio from left to right.
    EXPECT_EQ(radio.value, (decltype(radio.value)(WriteRadio{"n", "On"})));
    auto para = record<ReplaceTextParagraphRequest>(
        ArgType::ReplaceTextParagraphRequest,
        R"({"page_index":2,"lines":[["a",null],{"text":"b","anchor":[1,2,3,4]}],"replacement_text":"c"})");
    // Has to stop the test on a mismatch, because the next line reads the second element.
    ASSERT_EQ(para.lines.size(), 2u);
    // Object and array forms can be mixed at each level: the request is an object, its first line
    // is an array, and the second line is an object whose anchor is again an array.
    EXPECT_EQ(para.lines[1].anchor, (SpanAnchor{1, 2, 3, 4}));
}

TEST(JsonReader, KeepsDuplicatesAndPacksByteArrays) {
    // The key a appears twice with different values. Keeping both is what lets the decoder report
    // a duplicate field; a reader that kept only the last value would hide it.
    auto v = parse_json(R"({"a":1,"a":[1,2,300],"b":[0,255]})");
    ASSERT_TRUE(v);
    std::size_t count = 0;
    v->member("a", &count);
    EXPECT_EQ(count, 2u);
    // Members stay in written order, so index 1 is the second a. Its 300 does not fit in a byte,
    // so the whole array stays unpacked, while array_size still gives 3.
    EXPECT_FALSE(v->members[1].value.packed);
    EXPECT_EQ(v->members[1].value.array_size(), 3u);
    // 0 and 255 are the two ends of a byte, so this array is packed and its elements are found in
    // bytes.
    EXPECT_TRUE(v->members[2].value.packed);
    EXPECT_EQ(v->members[2].value.bytes, (std::vector<std::uint8_t>{0, 255}));
    EXPECT_FALSE(parse_json("{\"a\":1"));
    // A hundred thousand opening brackets must come back as a parse failure and must not exhaust
    // the stack.
    EXPECT_FALSE(parse_json(std::string(100000, '[')));
}

}  // namespace

}  // namespace command_args_test

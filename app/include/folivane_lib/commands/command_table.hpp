// The fixed table of the front end's 148 commands: name, where the command
// runs, the managed state it takes and its arguments in decoding order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folivane_lib::commands {

enum class ArgType : std::uint8_t {
    String,
    Bool,
    U32,
    U64,
    Usize,
    I32,
    F32,
    F64,
    StringList,    // list of string
    U32List,       // list of u32
    Rect4F32,      // 4 × f32
    Color3F32,     // 3 × f32
    Rect4F64,      // 4 × f64
    RectList4F32,  // list of (4 × f32)
    PathList2F32,  // list of lists of (2 × f32)
    ByteList,      // list of bytes
    ReplaceTextSpanRequest,
    ReplaceTextParagraphRequest,
    FormatTextSpanRequest,
    SetTextRunFontRequest,
    SetTextRunStyleRequest,
    XfaWriteRequest,
    FormWriteRequest,
    SetFieldValueRequest,
    NativeTtsRequest,
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
    bool optional = false;
};

enum class Runs : std::uint8_t { Main, Task };

struct CommandSpec {
    std::string_view name;
    Runs runs;
    // Letters of the managed state and handles taken: A app state, G close
    // guard, P pending opens, T telemetry, R recovery, D dialogs, H handle.
    std::string_view takes;
    std::span<const ArgSpec> args;
};

inline constexpr std::size_t COMMAND_COUNT = 152;

// All commands in table order.
std::span<const CommandSpec> command_table();
// Exact, byte-wise, whole-name match; none otherwise.
const CommandSpec* find_command(std::string_view name);
// The position of the command in the table.
std::size_t command_index(const CommandSpec& spec);

}  // namespace folivane_lib::commands

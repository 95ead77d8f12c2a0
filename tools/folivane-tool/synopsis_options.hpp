// The options a verb's synopsis names, read from the synopsis itself, so
// that what the usage documents and what the command line accepts cannot
// drift apart: an option is known only when the synopsis names it, and
// repeatable only where the synopsis says so with "...".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_tool {

struct SynopsisOption {
    std::string name;         // "--out", "-o"
    std::size_t values = 0;   // the words that follow it in the synopsis (0: a flag)
    bool repeatable = false;  // "[--stage N=0|1]...", "[--var NAME=VALUE ...]", "[--area ...]"
};

// Every option of a synopsis (all its forms, one per line), once each.
std::vector<SynopsisOption> synopsis_options(std::string_view synopsis);

// Why the command line is refused before the verb reads it, if it is: an
// option the synopsis does not name ("unknown option '--x'"), or one that
// takes a value given a second time although the synopsis does not make it
// repeatable (the second value would silently replace the first). A flag
// given twice changes nothing and is let through.
std::optional<std::string> option_refusal(std::span<char* const> args, std::span<const SynopsisOption> options);

// Whether "--help" or "-h" stands on the command line as an option, not as
// the value of one ("--search -h" looks for the text "-h").
bool asks_help(std::span<char* const> args, std::span<const SynopsisOption> options);

}  // namespace folivane_tool

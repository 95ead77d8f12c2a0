/*
 * The first byte picks a command from the table and the rest becomes the JSON text decoded against
 * its spec. A successful decode must give as many values as the spec declares arguments.
 */
#include <cstdint>
#include <cstdlib>
#include <string>

#include "folivane_lib/commands/args.hpp"
#include "folivane_lib/commands/command_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folivane_lib::commands;
    // Without a selector byte, size - 1 below would wrap.
    if (size == 0) return 0;
    const auto table = command_table();
    const CommandSpec& spec = table[data[0] % table.size()];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto decoded = decode_args(spec, Payload(JsonPayload{std::move(text)}));
    // A refusal is one line and names the command.
    if (!decoded) {
        if (decoded.error().find('\n') != std::string::npos) std::abort();
        if (decoded.error().find(spec.name) == std::string::npos) std::abort();
    } else if (decoded->values().size() != spec.args.size()) {
        std::abort();
    }
    return 0;
}

#include "folivane_lib/commands/environment_command.hpp"

namespace folivane_lib::commands {

namespace {

constexpr const char* build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

}  // namespace

Environment environment() { return Environment{"1.1.2", "Linux", std::nullopt, build_arch()}; }

void register_environment_command(Dispatcher& dispatcher) {
    dispatcher.register_handler("get_environment", [](Call& call) {
        if (!call.args()) return;
        call.resolve_json(environment().to_json().dump());
    });
}

}  // namespace folivane_lib::commands

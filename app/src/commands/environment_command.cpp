/*
 * Answers queries about the running build: its version and architecture, the commands it can
 * serve, and its open source notices. Registration only binds handlers to the dispatcher; each
 * handler first checks its arguments, then settles the call with JSON text or a rejection. The
 * command list starts from the static command table, keeps what the dispatcher holds at that
 * moment, and is then narrowed by what the host app can do.
 */
#include "folivane_lib/commands/environment_command.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/commands/command_table.hpp"

namespace folivane_lib::commands {

namespace {

// Chosen by the preprocessor, so it names the target the binary was compiled for, not the
// processor it runs on: an i386 build on a 64-bit machine still answers "x86".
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

bool shows_file_dialog(std::string_view name) {
    const CommandSpec* spec = find_command(name);
    // A name missing from the table gives false: the null spec ends the test before `takes` is
    // read.
    return spec && spec->takes.find('D') != std::string_view::npos;
}

std::vector<std::string_view> registered_commands(const Dispatcher& dispatcher) {
    std::vector<std::string_view> names;
    // Walks the table, not the dispatcher: names come out in table order, and a handler without a
    // table entry is not listed.
    for (const CommandSpec& spec : command_table())
        if (dispatcher.is_registered(spec.name)) names.push_back(spec.name);
    return names;
}

Environment environment() { return Environment{"1.1.2", "Linux", std::nullopt, build_arch()}; }

void register_environment_command(Dispatcher& dispatcher) {
    dispatcher.register_handler("get_environment", [](Call& call) {
        if (!call.args()) return;
        call.resolve_json(environment().to_json().dump());
    });
    // Asked at call time, not at registration, so handlers bound after this
    // one (the window's own, a later library's) are in the answer.
    dispatcher.register_handler("list_registered_commands", [](Call& call) {
        if (!call.args()) return;
        nlohmann::json names = nlohmann::json::array();
        // A command the host cannot serve here is left out, as if it were
        // not built: the shell then offers only what works.
        AppHandle* app = call.app();
        // Without an app handle both flags are false, so printing and the file dialog commands
        // drop out.
        const bool can_print = app && app->can_print();
        const bool has_dialogs = app && app->has_file_dialogs();
        for (std::string_view name : registered_commands(call.dispatcher())) {
            if (name == "print_document" && !can_print) continue;
            if (shows_file_dialog(name) && !has_dialogs) continue;
            names.push_back(name);
        }
        call.resolve_json(names.dump());
    });
    dispatcher.register_handler("read_open_source_notices", [](Call& call) {
        if (!call.args()) return;
        auto text = open_source_notices(app_dirs::resource_dir());
        if (!text) return call.reject(text.error());
        // The text is raw file bytes. Invalid UTF-8 is replaced here, where the default strict
        // handler would throw.
        call.resolve_json(nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

std::expected<std::string, std::string> open_source_notices(const std::filesystem::path& resources) {
    for (std::string_view name : {"legal/THIRD_PARTY.md", "legal/THIRD_PARTY_ATTRIBUTIONS.md"}) {
        const auto path = resources / name;
        std::error_code ec;
        // With the error_code overload a missing folder means "try the next name" instead of an
        // exception.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) break;
        return text;
    }
    return std::unexpected(std::string("The open source notices are not installed with this copy of Folivane."));
}

}  // namespace folivane_lib::commands

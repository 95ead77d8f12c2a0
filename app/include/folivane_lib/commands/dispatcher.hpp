// The command dispatcher: the one entry through which every invocation from
// a page reaches the core. The name is matched exactly against the command
// table; a command that runs on the main thread is handled before `dispatch`
// returns, a task command is moved whole onto the task runtime. Names
// outside the table, and table names whose handler has not been registered,
// are rejected with "Command {name} not found". Names beginning "plugin:"
// go to the plug-in router when one is installed.
//
// Every handler answers exactly once; an exception that escapes a handler is
// a bug: it is caught here, answered "internal error in command `{name}`:
// {what}" and handed to the crash hook, and the process goes on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "folivane_lib/commands/args.hpp"
#include "folivane_lib/commands/command_table.hpp"
#include "folivane_lib/commands/invocation.hpp"
#include "folivane_lib/idle_trim.hpp"
#include "folivane_lib/task_runtime.hpp"

namespace folivane_lib::commands {

class Dispatcher;

// What a handler works with: the invocation (it owns the resolver), the
// command's table entry and the dispatcher's services.
class Call {
public:
    Call(Dispatcher& dispatcher, const CommandSpec& spec, Invocation invocation)
        : dispatcher_(&dispatcher), spec_(&spec), inv_(std::move(invocation)) {}

    const CommandSpec& spec() const { return *spec_; }
    std::string_view name() const { return spec_->name; }
    Invocation& invocation() { return inv_; }
    AppHandle* app() const { return inv_.app.get(); }
    Dispatcher& dispatcher() const { return *dispatcher_; }
    task_runtime::TaskRuntime& runtime() const;

    // The managed state of type T; when it is not registered the call is
    // rejected with "state `{parameter}` is not available for command
    // `{name}`" and null is answered.
    template <class T>
    T* state(std::string_view parameter);

    // Decodes the arguments; on a fault the call is rejected and none is
    // answered.
    std::optional<Args> args();

    void resolve_json(std::string json_text) { inv_.resolver.resolve_json(std::move(json_text)); }
    void resolve_bytes(std::vector<std::uint8_t> bytes) { inv_.resolver.resolve_bytes(std::move(bytes)); }
    void resolve_bytes(std::vector<std::uint8_t> head, std::vector<std::uint8_t> bytes) {
        inv_.resolver.resolve_bytes(std::move(head), std::move(bytes));
    }
    void reject(std::string_view message) { inv_.resolver.reject(message); }
    void reject_json(std::string json_value_text) { inv_.resolver.reject_json(std::move(json_value_text)); }
    // A JSON text or a one-line failure.
    void answer(std::expected<std::string, std::string> result) {
        if (result)
            resolve_json(std::move(*result));
        else
            reject(result.error());
    }
    bool answered() const { return inv_.resolver.answered(); }

private:
    Dispatcher* dispatcher_;
    const CommandSpec* spec_;
    Invocation inv_;
};

using Handler = std::function<void(Call&)>;
// Takes over an invocation whose name begins "plugin:"; it answers through
// the invocation's resolver (checking the calling window's rights itself).
using PluginRouter = std::function<void(Invocation)>;
// Told about an exception that escaped a handler: command name and text.
using CrashHook = std::function<void(std::string_view command, std::string_view what)>;

// "Command {name} not found"
std::string not_found_text(std::string_view name);

class Dispatcher {
public:
    // Zero thread counts pick sizes from the machine.
    explicit Dispatcher(std::size_t workers = 0, std::size_t blocking = 0);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // ---- set-up (before the first dispatch) ---------------------------------
    // Binds the handler to a name of the table. False for a name outside the
    // table or one already bound.
    bool register_handler(std::string_view name, Handler handler);
    bool is_registered(std::string_view name) const;
    void set_plugin_router(PluginRouter router);
    void set_crash_hook(CrashHook hook);
    // Registers a managed state, found by its type.
    template <class T>
    void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }
    template <class T>
    T* managed() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // ---- dispatching ----------------------------------------------------------
    // Handles one invocation: answers it (now, or later from its task) and
    // answers whether a handler took it.
    bool dispatch(Invocation invocation);

    task_runtime::TaskRuntime& runtime() { return *runtime_; }

private:
    void run_handler(const Handler& handler, Call& call);

    std::unordered_map<std::string_view, Handler> handlers_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    PluginRouter plugin_router_;
    CrashHook crash_hook_;
    // Set once the runtime is going: a trim then no longer reaches its threads.
    std::mutex trim_guard_;
    bool stopping_ = false;
    // A busy trim has run since the last rest (read and written by the trim
    // alone).
    bool burst_ = false;
    IdleTrim idle_trim_;
    // Last: destroyed first, so running tasks finish while the rest lives.
    std::unique_ptr<task_runtime::TaskRuntime> runtime_;
};

template <class T>
T* Call::state(std::string_view parameter) {
    T* found = dispatcher_->managed<T>();
    if (!found)
        reject("state `" + std::string(parameter) + "` is not available for command `" + std::string(name()) + "`");
    return found;
}

inline task_runtime::TaskRuntime& Call::runtime() const { return dispatcher_->runtime(); }

}  // namespace folivane_lib::commands

/*
 * Turns the four speech commands into calls on read_aloud, all working on the shared application
 * state. Speaking passes the payload on and answers with the JSON of the result, while the other
 * three answer null or an error. Pausing and resuming differ only in the signal sent to the speech
 * child.
 */
#include "folivane_lib/commands/read_aloud_commands.hpp"

#include <signal.h>

#include "commands/handler_support.hpp"
#include "folivane_lib/read_aloud.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void native_tts_speak(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto spoken = read_aloud::speak(*p->state, p->args->get<NativeTtsRequest>("payload"));
    if (!spoken) return call.reject(spoken.error());
    call.resolve_json(spoken->to_json().dump());
}

void native_tts_pause(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    // A process can't catch or ignore SIGSTOP, so the child halts where it stands and stays halted
    // until SIGCONT arrives.
    call.answer(null_or_error(read_aloud::signal_tts_child(*p->state, SIGSTOP, "-STOP")));
}

void native_tts_resume(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(null_or_error(read_aloud::signal_tts_child(*p->state, SIGCONT, "-CONT")));
}

void native_tts_stop(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(null_or_error(read_aloud::stop(*p->state)));
}

}  // namespace

void register_read_aloud_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("native_tts_speak", native_tts_speak);
    dispatcher.register_handler("native_tts_pause", native_tts_pause);
    dispatcher.register_handler("native_tts_resume", native_tts_resume);
    dispatcher.register_handler("native_tts_stop", native_tts_stop);
}

}  // namespace folivane_lib::commands

// The main thread is the one that runs the GLib main loop (with or without
// GTK). Work from other threads reaches it only through these calls.
#pragma once

#include <functional>

namespace folivane_platform::main_thread {

// Marks the calling thread as the main thread and opens the queue.
void adopt_current_thread();
bool is_main();

// Queues `task` on the default main context and returns at once (false once
// the loop has closed; the task is then dropped). Exceptions
// thrown by the task are caught and logged.
bool post(std::function<void()> task);

// Runs `task` on the main thread and waits for it. On the main thread itself
// the task runs in place (waiting there would deadlock). Answers false when
// the main loop has stopped accepting work and the task did not run.
bool post_and_wait(std::function<void()> task);

// Refuses further work; waiting callers are released. Called as the loop ends.
void close();

}  // namespace folivane_platform::main_thread

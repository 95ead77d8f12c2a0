/*
 * Holds the main window's fixed description and forwards tasks to the main thread.
 */
#include "folivane_platform/host.hpp"

#include "folivane_platform/main_thread.hpp"

namespace folivane_platform {

WindowDescription main_window_description() {
    WindowDescription d;
    d.label = "main";
    d.title = "Folivane";
    d.width = 1200;
    d.height = 800;
    d.min_width = 800;
    d.min_height = 600;
    d.center = true;
    d.resizable = true;
    return d;
}

// The result of post is dropped, so the caller does not learn whether the task was queued.
void Host::run_on_main(std::function<void()> task) { (void)main_thread::post(std::move(task)); }

bool Host::run_on_main_and_wait(std::function<void()> task) { return main_thread::post_and_wait(std::move(task)); }

}  // namespace folivane_platform

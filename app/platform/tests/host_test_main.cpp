// folivane-host-test-app: the desktop program plus the test-only commands.
#include "folivane_platform/launcher.hpp"
#include "host_test_app.hpp"
#include "test_core.hpp"

int main(int argc, char** argv) {
    using namespace folivane_platform;
    LaunchConfig config;
    auto core = test_app::make_test_core();
    // The test commands get the first look. A false answer leaves the message unmoved, so it can
    // still be handed on to the core whole.
    config.dispatch = [core](InvokeMessage m) {
        if (test_app::dispatch_test_command(m)) return true;
        return core->dispatch(std::move(m));
    };
    config.make_assets = test_app::page_assets;
    config.wire = [core](Host& host, const LaunchArgs& args) {
        test_app::wire_test_host(host);
        core->wire(host, args);
    };
    // The host link is cut first, so that detached test workers can no longer reach the host while
    // the core unwires.
    config.unwire = [core] {
        test_app::set_test_host(nullptr);
        core->unwire();
    };
    return launch(argc, argv, std::move(config));
}

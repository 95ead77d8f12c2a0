// folivane-desktop: the desktop application.
#include "folivane_platform/launcher.hpp"

int main(int argc, char** argv) {
    folivane_platform::LaunchConfig config;
    config.dispatch = [](folivane_platform::InvokeMessage) { return false; };
    return folivane_platform::launch(argc, argv, std::move(config));
}

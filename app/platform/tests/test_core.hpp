// The core behind the test program: the real command core, with the
// test-only commands in front of it.
#pragma once

#include "desktop_core.hpp"
#include "folivane_platform/launcher.hpp"

#include <memory>

namespace folivane_platform::test_app {

struct TestCore {
    // Whether the real command core answers behind the test commands.
    static constexpr bool has_core = true;
    folivane_desktop::DesktopCore core;

    bool dispatch(InvokeMessage m) { return core.dispatch(std::move(m)); }
    void wire(Host& host, const LaunchArgs& args) { core.wire(host, args); }
    void unwire() { core.unwire(); }
};

inline std::shared_ptr<TestCore> make_test_core() { return std::make_shared<TestCore>(); }

}  // namespace folivane_platform::test_app

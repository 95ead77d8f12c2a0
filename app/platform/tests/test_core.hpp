// The core behind the test program: no commands of its own yet, only the
// test-only ones.
#pragma once

#include "folivane_platform/launcher.hpp"

#include <memory>

namespace folivane_platform::test_app {

struct TestCore {
    // Whether the real command core answers behind the test commands.
    static constexpr bool has_core = false;
    bool dispatch(InvokeMessage) { return false; }
    void wire(Host&, const LaunchArgs&) {}
};

inline std::shared_ptr<TestCore> make_test_core() { return std::make_shared<TestCore>(); }

}  // namespace folivane_platform::test_app

// Test-only commands ("test_…") for the test program and the window tests.
#pragma once

#include "folivane_platform/host.hpp"
#include "folivane_platform/invoke.hpp"

namespace folivane_platform::test_app {

// Handles a "test_…" command; false (message untouched) for other names.
bool dispatch_test_command(InvokeMessage& message);
void set_test_host(Host* host);

}  // namespace folivane_platform::test_app

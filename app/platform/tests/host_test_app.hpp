// Test-only commands ("test_…") for the test program and the window tests.
#pragma once

#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/host.hpp"
#include "folivane_platform/invoke.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace folivane_platform::test_app {

// Handles a "test_…" command; false (message untouched) for other names.
bool dispatch_test_command(InvokeMessage& message);
// The host the test commands' workers reach; nullptr once its loop has
// ended, which waits for a worker's call in progress and drops later ones.
void set_test_host(Host* host);
// Lets the events that "test_emit_soon" holds ({"hold": true}) go.
void release_late_events();
// Waits up to `limit` for `count` late events in all to have been dropped
// for want of a host; answers how many were.
int wait_for_dropped_events(int count, std::chrono::milliseconds limit);
// How many "test_slow" answers have been given so far.
int slow_answers();
// Sets the test host and reports run events, events and page loads on
// standard output ("opened: …", "event: …", "loaded: …", "note: …").
void wire_test_host(Host& host);
// The test pages as the product serves its front end (the release policy on
// HTML); none without a folder, since the test program embeds no front end.
std::shared_ptr<AssetProvider> page_assets(const std::optional<std::filesystem::path>& folder);
// One line on standard output, whole.
void say(const std::string& line);

}  // namespace folivane_platform::test_app

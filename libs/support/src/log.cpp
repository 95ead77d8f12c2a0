/*
 * Passes log messages to one process-wide sink that can be exchanged at run time. The slow paths
 * fetch the sink under a mutex and call it once that mutex is free, while an atomic flag mirrors
 * whether a sink is set. A capturing sink keeps records for later queries, and a scoped capture
 * installs one and restores its predecessor.
 */
#include "folivane_support/log.hpp"

#include <algorithm>
#include <cstdio>

namespace folivane_support::log {

namespace {
std::mutex g_sink_mutex;
std::shared_ptr<Sink> g_sink;

// The shared copy keeps the sink alive if set_sink replaces it in the middle of a call.
std::shared_ptr<Sink> current_sink() {
    std::lock_guard lock(g_sink_mutex);
    return g_sink;
}
}  // namespace

namespace detail {
// Relaxed order is enough because the flag guards no data: a stale true ends at the null tests
// below.
std::atomic<bool> g_has_sink{false};

bool enabled_slow(Level level, std::string_view target) {
    auto sink = current_sink();
    return sink && sink->enabled(level, target);
}

void write_slow(Level level, std::string_view target, std::string_view message) {
    if (auto sink = current_sink()) sink->write(level, target, message);
}
}  // namespace detail

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "?";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(g_sink_mutex);
    detail::g_has_sink.store(sink != nullptr, std::memory_order_relaxed);
    // After the swap the parameter holds the former sink, which goes back to the caller.
    std::swap(sink, g_sink);
    return sink;
}

void CapturingSink::write(Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.push_back(Record{level, std::string(target), std::string(message)});
}

std::vector<Record> CapturingSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool CapturingSink::contains(std::string_view message) const { return count(message) > 0; }

// Matches the whole message exactly, whatever its level or target.
std::size_t CapturingSink::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [&](const Record& r) { return r.message == message; }));
}

void CapturingSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

ScopedCapture::ScopedCapture(Level max_level)
    : sink_(std::make_shared<CapturingSink>(max_level)), previous_(set_sink(sink_)) {}

// Nested captures must end in reverse order, or an ended capture's sink is installed again.
ScopedCapture::~ScopedCapture() { set_sink(std::move(previous_)); }

void StderrSink::write(Level level, std::string_view target, std::string_view message) {
    fmt::print(stderr, "{} {}: {}\n", level_name(level), target, message);
}

}  // namespace folivane_support::log

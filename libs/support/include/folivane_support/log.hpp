// The project's small logging facade.
//
// Libraries log under a target named after their module ("pdf_syntax::filter").
// Nothing is formatted unless an installed sink wants the level and target, so
// logging on hot paths costs one relaxed atomic load when no sink is installed
// (the application installs none unless asked).
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_support::log {

enum class Level : unsigned char { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

class Sink {
public:
    virtual ~Sink() = default;
    // Whether a record of this level and target should be formatted at all.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs a process-wide sink (nullptr removes it). Returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

namespace detail {
extern std::atomic<bool> g_has_sink;
bool enabled_slow(Level level, std::string_view target);
void write_slow(Level level, std::string_view target, std::string_view message);
}  // namespace detail

inline bool enabled(Level level, std::string_view target) {
    if (!detail::g_has_sink.load(std::memory_order_relaxed)) return false;
    return detail::enabled_slow(level, target);
}

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    detail::write_slow(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Trace, target, format, std::forward<Args>(args)...);
}

struct Record {
    Level level;
    std::string target;
    std::string message;
};

// A sink that keeps every record at or above a level; tests install it to read
// what a library logged.
class CapturingSink final : public Sink {
public:
    explicit CapturingSink(Level max_level = Level::Trace) : max_level_(max_level) {}
    bool enabled(Level level, std::string_view) const override { return level <= max_level_; }
    void write(Level level, std::string_view target, std::string_view message) override;
    std::vector<Record> records() const;
    // True when some record's message equals `message` exactly.
    bool contains(std::string_view message) const;
    // Number of records whose message equals `message` exactly.
    std::size_t count(std::string_view message) const;
    void clear();

private:
    Level max_level_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// Installs a CapturingSink for the lifetime of the guard, then restores the old sink.
class ScopedCapture {
public:
    explicit ScopedCapture(Level max_level = Level::Trace);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CapturingSink& sink() { return *sink_; }
    const CapturingSink* operator->() const { return sink_.get(); }

private:
    std::shared_ptr<CapturingSink> sink_;
    std::shared_ptr<Sink> previous_;
};

// Writes every record to standard error as "LEVEL target: message".
class StderrSink final : public Sink {
public:
    explicit StderrSink(Level max_level) : max_level_(max_level) {}
    bool enabled(Level level, std::string_view) const override { return level <= max_level_; }
    void write(Level level, std::string_view target, std::string_view message) override;

private:
    Level max_level_;
};

}  // namespace folivane_support::log

// A mutex over a value that remembers a failure inside a locked region.
//
// An exception that leaves a locked region is a bug in the code that held the
// lock: the value may be half changed. The guard notices the unwinding when it
// is destroyed (more uncaught exceptions than when it was taken) and poisons
// the lock for the rest of the run; every later lock answers poisoned instead
// of handing out the value. Nothing clears the poison.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace folivane_lib {

inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

enum class LockFailure : unsigned char {
    Poisoned,  // an earlier holder failed inside
    Busy,      // held by someone else (try_lock and try_lock_for only)
};

template <class T>
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        // Releases early; the guard is empty afterwards.
        void release() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_release);
            owner_->mutex_.unlock();
            owner_ = nullptr;
        }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
        PoisonableMutex* owner_;
        int exceptions_;
    };

    PoisonableMutex() = default;
    explicit PoisonableMutex(T value) : value_(std::move(value)) {}
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Waits for the lock; a poisoned lock is released again at once.
    std::expected<Guard, LockFailure> lock() {
        mutex_.lock();
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockFailure::Poisoned);
        }
        return Guard(this);
    }

    // Never waits: a lock held elsewhere answers Busy.
    std::expected<Guard, LockFailure> try_lock() {
        if (!mutex_.try_lock()) return std::unexpected(LockFailure::Busy);
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockFailure::Poisoned);
        }
        return Guard(this);
    }

    // Waits at most `limit`: a lock still held elsewhere then answers Busy.
    template <class Rep, class Period>
    std::expected<Guard, LockFailure> try_lock_for(std::chrono::duration<Rep, Period> limit) {
        if (!mutex_.try_lock_for(limit)) return std::unexpected(LockFailure::Busy);
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockFailure::Poisoned);
        }
        return Guard(this);
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    // Timed, so the exit path can give up on a lock a stuck task holds.
    std::timed_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace folivane_lib

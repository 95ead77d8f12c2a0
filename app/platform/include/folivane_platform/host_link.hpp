// The host as worker threads reach it. A command's worker, a plugin or a
// test command may still be running when the event loop ends (an answer
// given up by the page, a late event), and the host is destroyed soon
// after: a worker that kept a plain pointer then writes into freed memory
// (an event's lock taken inside a gone host corrupts the heap, and the
// program dies at exit). Every such reference goes through a link that the
// program cuts once the host has stopped: a call in progress is waited for,
// a later one finds no host.
#pragma once

#include "folivane_platform/host.hpp"

#include <condition_variable>
#include <mutex>
#include <type_traits>

namespace folivane_platform {

class HostLink {
public:
    void attach(Host& host) {
        std::lock_guard lock(mutex_);
        host_ = &host;
    }

    // Lets no later call through and waits for the calls in progress. Called
    // once the host's loop has ended (a worker waiting for the main thread
    // is released by then), before the host is destroyed; never from inside
    // a call.
    void cut() {
        std::unique_lock lock(mutex_);
        host_ = nullptr;
        idle_.wait(lock, [&] { return calls_ == 0; });
    }

    // Whether the host is there now (a later call may still find none).
    bool attached() const {
        std::lock_guard lock(mutex_);
        return host_ != nullptr;
    }

    // `call(host)` while the host is there, else `none`. Calls run side by
    // side and may nest.
    template <class Call, class R = std::invoke_result_t<Call, Host&>>
    requires(!std::is_void_v<R>) R with(Call&& call, R none)
    const {
        Host* host = enter();
        if (!host) return none;
        Leave leave{*this};
        return call(*host);
    }

    // The same for a call that answers nothing: false when no host took it.
    template <class Call>
    requires std::is_void_v<std::invoke_result_t<Call, Host&>>
    bool run(Call&& call) const {
        Host* host = enter();
        if (!host) return false;
        Leave leave{*this};
        call(*host);
        return true;
    }

private:
    struct Leave {
        const HostLink& link;
        ~Leave() {
            std::lock_guard lock(link.mutex_);
            if (--link.calls_ == 0) link.idle_.notify_all();
        }
    };

    Host* enter() const {
        std::lock_guard lock(mutex_);
        if (host_) ++calls_;
        return host_;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable int calls_ = 0;
    Host* host_ = nullptr;
};

}  // namespace folivane_platform

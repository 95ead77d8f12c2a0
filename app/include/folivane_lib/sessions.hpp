// The tabs: the documents of the inactive tabs, parked with their paths,
// and the session ids by which the front end names every open document.
// Ids are handed out from 1 and never reused in a run.
//
// Every operation works on the book together with the document slot and the
// current-path slot; the caller holds the three locks (current path, session
// book, document slot, in that order).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace folivane_lib::sessions {

using SessionId = std::uint64_t;

template <class Doc>
struct Parked {
    Doc document;
    std::optional<std::string> path;
    SessionId id = 0;
};

template <class Doc>
struct Closed {
    Doc document;
    std::optional<std::string> path;
};

template <class Doc>
class SessionBook {
public:
    using DocSlot = std::optional<Doc>;
    using PathSlot = std::optional<std::string>;

    std::optional<SessionId> active_id() const { return active_; }
    const std::vector<Parked<Doc>>& parked() const { return parked_; }
    // The parked entries for work on their documents (copies, saves); the
    // list itself stays as it is.
    std::span<Parked<Doc>> parked_mut() { return parked_; }
    SessionId next_id() const { return next_; }

    // Moves the active document with its path to the end of the parked
    // list. A document in the slot without an active id is dropped.
    void park_active(DocSlot& doc, PathSlot& path) {
        std::optional<SessionId> id = std::exchange(active_, std::nullopt);
        DocSlot taken = std::exchange(doc, std::nullopt);
        if (taken && id) {
            parked_.push_back(Parked<Doc>{std::move(*taken), std::exchange(path, std::nullopt), *id});
        } else {
            path.reset();
        }
    }

    // Parks the active document and installs the new one; answers its id.
    SessionId open(DocSlot& doc, PathSlot& path, Doc document, std::optional<std::string> new_path) {
        park_active(doc, path);
        const SessionId id = next_++;
        doc.emplace(std::move(document));
        path = std::move(new_path);
        active_ = id;
        return id;
    }

    // True when the id is now active; false (nothing changed) when no open
    // document has it.
    bool activate(DocSlot& doc, PathSlot& path, SessionId id) {
        if (active_ == id) return true;
        auto it = find_parked(id);
        if (it == parked_.end()) return false;
        Parked<Doc> entry = std::move(*it);
        parked_.erase(it);
        park_active(doc, path);
        doc.emplace(std::move(entry.document));
        path = std::move(entry.path);
        active_ = id;
        return true;
    }

    // The closed document with its path, or none for an unknown id (or an
    // active id whose slot is empty).
    std::optional<Closed<Doc>> close(DocSlot& doc, PathSlot& path, SessionId id) {
        if (active_ == id) {
            if (!doc) return std::nullopt;
            Closed<Doc> closed{std::move(*doc), std::exchange(path, std::nullopt)};
            doc.reset();
            active_.reset();
            return closed;
        }
        auto it = find_parked(id);
        if (it == parked_.end()) return std::nullopt;
        Closed<Doc> closed{std::move(it->document), std::move(it->path)};
        parked_.erase(it);
        return closed;
    }

    // The document of the id, whether it is the active one (in the slot) or a
    // parked tab's; none when no open document has it.
    Doc* document_of(DocSlot& doc, SessionId id) {
        if (active_ == id) return doc ? &*doc : nullptr;
        auto it = find_parked(id);
        return it == parked_.end() ? nullptr : &it->document;
    }

private:
    auto find_parked(SessionId id) {
        auto it = parked_.begin();
        while (it != parked_.end() && it->id != id) ++it;
        return it;
    }

    std::optional<SessionId> active_;
    std::vector<Parked<Doc>> parked_;
    SessionId next_ = 1;
};

// "session-gone: no open document with session id {id}"
std::string session_gone_text(SessionId id);

}  // namespace folivane_lib::sessions

// The translation service the helper works through, by role: a factory that
// opens one session for a language pair, and the session that translates one
// string per call. The helper's own stand-in is Apertium (apertium.hpp);
// tests put fakes in its place.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace folivane_translate {

class TranslationSession {
public:
    virtual ~TranslationSession() = default;
    // One string in, its translation or the readable reason there is none.
    virtual std::expected<std::string, std::string> translate(std::string_view text) = 0;
};

class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    // Never fails: a pair the service cannot serve gives a session whose
    // every translate() fails, so a batch of blank texts still succeeds.
    virtual std::unique_ptr<TranslationSession> open(std::string_view source_language,
                                                     std::string_view target_language) = 0;
};

}  // namespace folivane_translate

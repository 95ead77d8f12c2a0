// The two records of the helper's protocol and their JSON forms. The key
// order of the written objects is part of the protocol (callers may compare
// lines), so everything goes through nlohmann's insertion-ordered json.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace folivane_translate {

using Json = nlohmann::ordered_json;

// JSON keys, matched exactly (case-sensitive).
inline constexpr const char* KEY_SOURCE_LANGUAGE = "sourceLanguage";
inline constexpr const char* KEY_TARGET_LANGUAGE = "targetLanguage";
inline constexpr const char* KEY_TEXTS = "texts";
inline constexpr const char* KEY_SUCCESS = "success";
inline constexpr const char* KEY_TRANSLATIONS = "translations";
inline constexpr const char* KEY_ERROR = "error";

// What a caller asks: every key required, none of them null; other keys are
// ignored. The identifiers are kept exactly as received.
struct TranslationRequest {
    std::string source_language;
    std::string target_language;
    std::vector<std::string> texts;

    bool operator==(const TranslationRequest&) const = default;
};

// The answer. The language keys are present on success only and "error" on
// failure only; an absent one is left out of the JSON, never written as null.
struct TranslationResponse {
    bool success = false;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    std::vector<std::string> translations;
    std::optional<std::string> error;

    bool operator==(const TranslationResponse&) const = default;
};

// Reading throws nlohmann's exceptions (a missing key, a null, a wrong type);
// their what() is the error text the helper reports.
void to_json(Json& json, const TranslationRequest& request);
void from_json(const Json& json, TranslationRequest& request);
void to_json(Json& json, const TranslationResponse& response);
// "success" and "translations" are required; the other three may be missing or null.
void from_json(const Json& json, TranslationResponse& response);

}  // namespace folivane_translate

#include "folivane_translate/protocol.hpp"

namespace folivane_translate {

namespace {

// An optional key of a response: missing and null both read as absent.
std::optional<std::string> optional_string(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

void to_json(Json& json, const TranslationRequest& request) {
    json = Json::object();
    json[KEY_SOURCE_LANGUAGE] = request.source_language;
    json[KEY_TARGET_LANGUAGE] = request.target_language;
    json[KEY_TEXTS] = request.texts;
}

void from_json(const Json& json, TranslationRequest& request) {
    // at() throws for a missing key (and for a value that is no object);
    // get<> throws for null and for any other type, array elements included.
    request.source_language = json.at(KEY_SOURCE_LANGUAGE).get<std::string>();
    request.target_language = json.at(KEY_TARGET_LANGUAGE).get<std::string>();
    request.texts = json.at(KEY_TEXTS).get<std::vector<std::string>>();
}

void to_json(Json& json, const TranslationResponse& response) {
    json = Json::object();
    json[KEY_SUCCESS] = response.success;
    if (response.source_language) json[KEY_SOURCE_LANGUAGE] = *response.source_language;
    if (response.target_language) json[KEY_TARGET_LANGUAGE] = *response.target_language;
    json[KEY_TRANSLATIONS] = response.translations;
    if (response.error) json[KEY_ERROR] = *response.error;
}

void from_json(const Json& json, TranslationResponse& response) {
    response.success = json.at(KEY_SUCCESS).get<bool>();
    response.source_language = optional_string(json, KEY_SOURCE_LANGUAGE);
    response.target_language = optional_string(json, KEY_TARGET_LANGUAGE);
    response.translations = json.at(KEY_TRANSLATIONS).get<std::vector<std::string>>();
    response.error = optional_string(json, KEY_ERROR);
}

}  // namespace folivane_translate

#include "folivane_translate/run.hpp"

#include <exception>

#include "utf8.hpp"

namespace folivane_translate {

namespace {

// The trimming set of the blank test: the Unicode space, line and paragraph
// separators (general category Z) with U+0009 to U+000D and U+0085. That is
// exactly Unicode White_Space; U+200B and U+FEFF belong to neither, so a text
// of only those is sent to the translator.
constexpr bool is_trimmed(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The JSON reader quotes the bytes it stopped at, which may be the very
// bytes that are not UTF-8; written as they are, they would turn a clear
// reader error into the encoding fallback. Each such byte becomes U+FFFD.
std::string writable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::string_view before = text;
        if (utf8::next(text)) {
            out.append(before.substr(0, before.size() - text.size()));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

TranslationResponse failure(std::string error) {
    return TranslationResponse{false, std::nullopt, std::nullopt, {}, std::move(error)};
}

std::string emit_fallback() noexcept {
    try {
        return std::string(FALLBACK_LINE);
    } catch (...) {
        // Out of memory for 65 bytes: nothing can be printed anyway.
        return {};
    }
}

}  // namespace

bool is_blank(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto c = utf8::next(text);
        if (!c || !is_trimmed(*c)) return false;
    }
    return true;
}

std::string emit(const TranslationResponse& response) noexcept {
    try {
        // Compact, slashes as they are (nlohmann never escapes "/"), non-ASCII
        // written as UTF-8, and the strict handler throws on any string that
        // is not valid UTF-8, which is the check of the bytes.
        std::string line = Json(response).dump(-1, ' ', false, Json::error_handler_t::strict);
        line += '\n';
        return line;
    } catch (...) {
        return emit_fallback();
    }
}

std::string run(std::string_view input, SessionFactory& factory) noexcept {
    try {
        if (input.size() > MAX_REQUEST_BYTES) return emit(failure(std::string(REQUEST_TOO_LARGE)));
        TranslationRequest request;
        try {
            request = Json::parse(input).get<TranslationRequest>();
        } catch (const Json::exception& e) {
            // The reader's own rendering of what is wrong.
            return emit(failure(writable(e.what())));
        }
        // One session for the whole batch, opened even when there is nothing
        // to translate; it stays until the response is made.
        auto session = factory.open(request.source_language, request.target_language);
        std::vector<std::string> translations;
        translations.reserve(request.texts.size());
        for (auto& text : request.texts) {
            if (is_blank(text)) {
                translations.push_back(std::move(text));
                continue;
            }
            auto translated = session->translate(text);
            if (!translated) {
                // Stop at the first failure; what was translated before is dropped.
                std::string error = std::move(translated.error());
                session.reset();
                return emit(failure(std::move(error)));
            }
            translations.push_back(std::move(*translated));
        }
        return emit(TranslationResponse{true, std::move(request.source_language), std::move(request.target_language),
                                        std::move(translations), std::nullopt});
    } catch (...) {
        // Out of memory, or a session that threw: still one line, still status 0.
        return emit_fallback();
    }
}

}  // namespace folivane_translate

// The translation service of the helper on Linux: Apertium, the offline
// rule-based translator that Debian packages per language pair. Each text is
// one run of `apertium -u -f txt DIRECTION`, a child process with a fixed
// environment, a time limit and an output cap. The caller's language strings
// are only looked up: what reaches the child is a direction name taken from
// the installed list, never the caller's text.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_translate/service.hpp"

namespace folivane_translate::apertium {

struct Settings {
    // The translator program and the folder of its installed directions
    // (one "<direction>.mode" file each, as `apertium -l` lists them).
    std::filesystem::path program = "/usr/bin/apertium";
    std::filesystem::path modes_folder = "/usr/share/apertium/modes";
    // A hung translator is killed (with its process group) after this long.
    std::chrono::seconds time_limit{30};
};

// The installed direction names, sorted; only names made of ASCII letters,
// digits, "-" and "_" that do not start with "-" (so none can read as an
// option). An unreadable folder gives none.
std::vector<std::string> installed_directions(const std::filesystem::path& modes_folder);

// The installed direction that translates from `source` to `target`
// (language identifiers such as "en", "en-US", "eng", "es_ES"), or none. A
// region of the target picks a variant direction when one is installed
// ("en-US" as target: "spa-eng_US"); the three-letter form is preferred,
// then the two-letter one ("fr-es").
std::optional<std::string> resolve_direction(std::string_view source, std::string_view target,
                                             std::span<const std::string> installed);

// The output cap of one text: 16 times its size plus 1 MiB.
std::size_t output_cap(std::size_t text_size);

// One run of the translator over one text, the whole text written to its
// standard input; its standard output is the translation.
std::expected<std::string, std::string> run_translator(const Settings& settings, const std::string& direction,
                                                       std::string_view text);

class Factory : public SessionFactory {
public:
    explicit Factory(Settings settings = {}) : settings_(std::move(settings)) {}
    std::unique_ptr<TranslationSession> open(std::string_view source_language,
                                             std::string_view target_language) override;

private:
    Settings settings_;
};

}  // namespace folivane_translate::apertium

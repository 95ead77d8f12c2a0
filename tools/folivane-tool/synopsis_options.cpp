#include "synopsis_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace folivane_tool {

namespace {

bool is_option_word(std::string_view word) {
    if (word.starts_with("--")) return word.size() > 2;
    return word.size() == 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
}

// The words of the synopsis, split at any white space (a synopsis runs over
// several lines), each with whether it starts a line: no option's values
// run on to the next line, where another form of the command may begin.
struct Word {
    std::string_view text;
    bool starts_line = false;
};

std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    std::size_t at = 0;
    bool new_line = true;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            if (text[at] == '\n') new_line = true;
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at) words.push_back({text.substr(at, end - at), new_line});
        new_line = false;
        at = end;
    }
    return words;
}

}  // namespace

std::vector<SynopsisOption> synopsis_options(std::string_view synopsis) {
    std::vector<SynopsisOption> options;
    // The options inside each open "[" or "(", innermost last: a group
    // closed by "]..." repeats all of them ("[--open FILE [--password P]]...").
    std::vector<std::vector<std::size_t>> groups(1);
    // The option whose values are being read, and the one the previous word
    // belongs to (a plain index and flag each: g++ 12 takes an optional
    // index here for one that may be read uninitialised).
    std::size_t owner = 0, last = 0;
    bool reading_values = false, after_option = false;
    std::size_t values_read = 0;
    const auto close_group = [&](bool repeated) {
        if (groups.size() < 2) return;
        std::vector<std::size_t> members = std::move(groups.back());
        groups.pop_back();
        for (const std::size_t m : members) {
            if (repeated) options[m].repeatable = true;
            groups.back().push_back(m);
        }
    };
    // Closing brackets, bars and "..." after a word's core.
    const auto take_tail = [&](std::string_view tail) {
        for (std::size_t i = 0; i < tail.size(); ++i) {
            if (tail[i] == ']' || tail[i] == ')') close_group(tail.substr(i + 1).starts_with("..."));
        }
        if (!tail.empty()) reading_values = false;
    };
    for (const auto& [text, starts_line] : words_of(synopsis)) {
        std::string_view word = text;
        if (starts_line) reading_values = after_option = false;
        if (word.starts_with("...")) {
            // "NAME=VALUE ..." or "[--area ...]": the option just read repeats.
            if (after_option) options[last].repeatable = true;
            take_tail(word.substr(3));
            after_option = false;
            continue;
        }
        while (!word.empty() && (word.front() == '[' || word.front() == '(')) {
            groups.emplace_back();
            reading_values = false;
            word.remove_prefix(1);
        }
        std::size_t core_end = word.size();
        while (core_end > 0 && std::string_view("])|.").find(word[core_end - 1]) != std::string_view::npos) --core_end;
        const std::string_view core = word.substr(0, core_end);
        // Brackets inside a value ("PAGE:x0,y0,x1,y1[@DEG]") pair up within it.
        const std::size_t inner_open = static_cast<std::size_t>(std::ranges::count(core, '['));
        std::string_view tail = word.substr(core_end);
        std::size_t skip_closers = inner_open;
        while (skip_closers > 0 && !tail.empty() && tail.front() == ']') {
            tail.remove_prefix(1);
            --skip_closers;
        }
        if (core.empty() || core == "|") {
            reading_values = false;
        } else if (is_option_word(core)) {
            auto found = std::ranges::find(options, core, &SynopsisOption::name);
            if (found == options.end()) {
                options.push_back({std::string(core), 0, false});
                found = options.end() - 1;
            }
            const auto index = static_cast<std::size_t>(found - options.begin());
            groups.back().push_back(index);
            owner = last = index;
            reading_values = after_option = true;
            values_read = 0;
        } else if (reading_values) {
            ++values_read;
            options[owner].values = std::max(options[owner].values, values_read);
            last = owner;
            after_option = true;
        } else {
            after_option = false;
        }
        take_tail(tail);
    }
    return options;
}

namespace {

const SynopsisOption* find_option(std::span<const SynopsisOption> options, std::string_view word) {
    const auto found = std::ranges::find(options, word, &SynopsisOption::name);
    return found == options.end() ? nullptr : &*found;
}

// Calls `visit(word, option)` for every word of the command line that is not
// the value of an option (`option`: the synopsis's entry for the word, or
// null), until it returns true. An option's first value is taken whatever
// it looks like (a password or a searched text may start with "-"); the
// words after it only while they are not an option of their own (a synopsis
// word like OUT may stand after it).
template <class Visit>
bool any_word(std::span<char* const> args, std::span<const SynopsisOption> options, Visit visit) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const SynopsisOption* option = find_option(options, args[i]);
        if (visit(std::string_view(args[i]), option)) return true;
        if (option == nullptr || option->values == 0) continue;
        if (i + 1 < args.size()) ++i;
        for (std::size_t v = 1; v < option->values && i + 1 < args.size() && !find_option(options, args[i + 1]); ++v)
            ++i;
    }
    return false;
}

bool is_help_word(std::string_view word) { return word == "--help" || word == "-h"; }

}  // namespace

bool asks_help(std::span<char* const> args, std::span<const SynopsisOption> options) {
    return any_word(args, options, [](std::string_view word, const SynopsisOption*) { return is_help_word(word); });
}

std::optional<std::string> option_refusal(std::span<char* const> args, std::span<const SynopsisOption> options) {
    std::optional<std::string> refusal;
    std::map<std::string_view, int> given;
    any_word(args, options, [&](std::string_view word, const SynopsisOption* option) {
        if (option == nullptr) {
            // Taken for a file or a value, an unknown option would be read
            // as one ("xfa-som FILE --bogus" looked for the path "--bogus").
            if (is_option_word(word) && !is_help_word(word)) refusal = fmt::format("unknown option '{}'", word);
        } else if (option->values > 0 && ++given[option->name] == 2 && !option->repeatable) {
            refusal = fmt::format("{} is given more than once; it takes one value: give it once", option->name);
        }
        return refusal.has_value();
    });
    return refusal;
}

}  // namespace folivane_tool

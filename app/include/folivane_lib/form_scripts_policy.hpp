// The administrator's form-script policy: read once per process from the
// system file "/etc/folivane/policy.json" (the string under "FormScripts")
// and kept for the whole run. Only a regular file owned by root and not
// writable by group or others counts: it is an administrator's setting, not
// something a user can plant.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib::form_scripts_policy {

enum class FormScriptsPolicy : std::uint8_t { Ask = 0, Always = 1, Never = 2 };

// "ask", "always" or "never".
std::string_view to_text(FormScriptsPolicy policy);

inline constexpr std::string_view POLICY_FILE = "/etc/folivane/policy.json";
inline constexpr std::string_view POLICY_KEY = "FormScripts";
inline constexpr std::string_view POLICY_NEVER_CODE = "FORM_SCRIPTS_POLICY_NEVER";

// "FORM_SCRIPTS_POLICY_NEVER: your organisation does not allow form scripts to run"
std::string never_text();

class PolicyReader {
public:
    virtual ~PolicyReader() = default;
    // The raw preference text, none when there is none.
    virtual std::optional<std::string> read_raw() const = 0;
};

// The system file. The file and the owner it must have are parameters so
// tests can use a scratch file of their own.
class OsPolicy final : public PolicyReader {
public:
    OsPolicy() = default;
    OsPolicy(std::filesystem::path file, uid_t owner) : file_(std::move(file)), owner_(owner) {}
    std::optional<std::string> read_raw() const override;

private:
    std::filesystem::path file_{std::string(POLICY_FILE)};
    uid_t owner_ = 0;
};

// Trims white space, then the double quotes at either end, lower-cases
// ASCII and matches "ask", "always", "never"; anything else is none.
std::optional<FormScriptsPolicy> parse_policy(std::string_view raw);
std::optional<FormScriptsPolicy> read_policy(const PolicyReader& reader);

// The process-wide policy, read with OsPolicy on first use; concurrent first
// callers wait for the one read.
std::optional<FormScriptsPolicy> current();
// Starts the first read on a background thread.
void warm_up();

namespace testing {
// Replaces the process-wide cell with an unread one that reads through
// `reader` (OsPolicy when null). Not for use while commands run.
void reset(std::shared_ptr<const PolicyReader> reader);
}  // namespace testing

}  // namespace folivane_lib::form_scripts_policy

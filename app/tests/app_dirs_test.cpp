/*
 * Checks the per-user folders against controlled environment variables and the shape of the
 * resource folder path. Guards change HOME and the XDG variables for a scope and put the earlier
 * values back, so the real environment does not decide the results.
 */
#include "folivane_lib/app_dirs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace app_dirs_test {

using namespace folivane_lib::app_dirs;

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // Keeps the name pointer without copying the text, so it must outlive the guard; the callers
    // pass string literals. A null value unsets the variable.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty when the variable was not set before, in which case the destructor unsets it again.
    std::optional<std::string> old_;
};

}  // namespace

TEST(AppDirs, XdgFoldersUnderTheBundleIdentifier) {
    EnvGuard home("HOME", "/home/tester");
    struct Case {
        const char* variable;
        std::optional<std::filesystem::path> (*dir)();
        const char* fallback;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", config_dir, "/home/tester/.config/com.folivane.app"},
        {"XDG_STATE_HOME", state_dir, "/home/tester/.local/state/com.folivane.app"},
        {"XDG_CACHE_HOME", cache_dir, "/home/tester/.cache/com.folivane.app"},
        {"XDG_DATA_HOME", data_dir, "/home/tester/.local/share/com.folivane.app"},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends this guard before the relative one starts, so each saves and
            // restores the right value.
            EnvGuard set(c.variable, "/xdg/base");
            EXPECT_EQ(c.dir(), std::filesystem::path("/xdg/base/com.folivane.app")) << c.variable;
        }
        // Relative values are ignored, as the base folder rules say.
        EnvGuard relative(c.variable, "relative/base");
        EXPECT_EQ(c.dir(), std::filesystem::path(c.fallback)) << c.variable;
    }
}

TEST(AppDirs, ResourceFolderEndsInFolivane) {
    EXPECT_EQ(resource_dir().filename(), "folivane");
    EXPECT_TRUE(resource_dir().is_absolute());
}

}  // namespace app_dirs_test

/*
 * Loads shared libraries at run time by name, binds their C functions to typed pointers, and
 * checks what is reported when a function or a whole library is absent. A failed open comes back
 * as the error of its result. Failed binds are kept in the library object instead and read through
 * status() after the last bind.
 */
#include "folivane_support/on_demand_library.hpp"

#include <gtest/gtest.h>

namespace {

using folivane_support::OnDemandLibrary;

TEST(OnDemandLibrary, BindsFunctionsOfAnOpenedLibrary) {
    // libm is loaded already; opening it again hands back the same library.
    auto lib = OnDemandLibrary::open("libm.so.6");
    ASSERT_TRUE(lib.has_value()) << lib.error();
    double (*hypot_fn)(double, double) = nullptr;
    lib->bind(hypot_fn, "hypot");
    ASSERT_TRUE(lib->status().has_value());
    ASSERT_NE(hypot_fn, nullptr);
    EXPECT_EQ(hypot_fn(3.0, 4.0), 5.0);
}

TEST(OnDemandLibrary, NamesTheFirstMissingFunction) {
    auto lib = OnDemandLibrary::open("libm.so.6");
    ASSERT_TRUE(lib.has_value()) << lib.error();
    double (*first)(double) = nullptr;
    double (*second)(double) = nullptr;
    double (*found)(double) = nullptr;
    lib->bind(first, "folivane_no_such_function");
    lib->bind(second, "folivane_nor_this_one");
    // A failed bind does not stop later ones: sqrt is still bound, and the status names the first
    // missing function.
    lib->bind(found, "sqrt");
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(found, nullptr);
    const auto status = lib->status();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "libm.so.6 has no function folivane_no_such_function");
}

TEST(OnDemandLibrary, ReportsALibraryThatCannotBeLoaded) {
    const auto lib = OnDemandLibrary::open("libfolivane-absent.so.9");
    ASSERT_FALSE(lib.has_value());
    EXPECT_EQ(lib.error().rfind("libfolivane-absent.so.9 could not be loaded: ", 0), 0u) << lib.error();
    EXPECT_NE(lib.error().find("libfolivane-absent.so.9: cannot open shared object file"), std::string::npos)
        << lib.error();
}

}  // namespace

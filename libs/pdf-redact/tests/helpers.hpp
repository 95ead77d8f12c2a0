// Shared by the redaction tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/document.hpp"

namespace redact_test {

// A failed parse is recorded by EXPECT, which does not stop the test, so the caller goes on with a
// default-constructed document.
inline folivane_objkit::document::Document load(const std::string& bytes) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value());
    return doc ? std::move(*doc) : folivane_objkit::document::Document();
}

}  // namespace redact_test

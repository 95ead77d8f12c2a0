// The document's file data, shared by every value read from it.
#pragma once

#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::data {

class Data {
public:
    explicit Data(SharedBytes file) : file_(std::move(file)) {}
    // The whole file; every byte offset of the cross-reference map counts from its start.
    const SharedBytes& file() const { return file_; }

private:
    SharedBytes file_;
};

}  // namespace pdf_syntax::data

// The null object.
#pragma once

namespace pdf_syntax::object::null {

struct Null {
    friend bool operator==(Null, Null) { return true; }
};

}  // namespace pdf_syntax::object::null

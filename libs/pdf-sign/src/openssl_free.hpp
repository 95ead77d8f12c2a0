// Owning handles of OpenSSL objects, each freed by its own function.
#pragma once

#include <memory>

namespace folivane_sign::ossl {

template <class T, void (*Free)(T*)>
struct FreeWith {
    void operator()(T* p) const noexcept { Free(p); }
};

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

}  // namespace folivane_sign::ossl

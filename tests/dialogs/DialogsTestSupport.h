// What the dialog tests share: ownership of the map objects they make.
#pragma once

#include <memory>

namespace tarvik::dialogs_test {

// A map object or collection the test owns: Free drops it at the end.
struct TFreeObject {
    template <typename T>
    void operator()(T* Object) const {
        Object->Free();
    }
};
template <typename T>
using TOwned = std::unique_ptr<T, TFreeObject>;

}  // namespace tarvik::dialogs_test

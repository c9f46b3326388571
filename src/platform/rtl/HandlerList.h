// Handlers that windows install to hear of an event of objects they do not own (an object
// about to be freed), each removed again by the handle Add gave.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tarvik {

template <typename... TArgs>
class THandlerList {
public:
    int32_t Add(std::function<void(TArgs...)> Handler) {
        FItems.emplace_back(++FNext, std::move(Handler));
        return FNext;
    }
    void Remove(int32_t Handle) {
        std::erase_if(FItems, [Handle](const auto& h) { return h.first == Handle; });
    }
    // Every handler, also when one fails or one removes itself while called: a window that
    // fails to let go must not keep the others from hearing it.
    void Call(TArgs... Args) const {
        const auto handlers = FItems;
        for (const auto& handler : handlers) {
            try {
                handler.second(Args...);
            } catch (...) {
            }
        }
    }

private:
    int32_t FNext = 0;
    std::vector<std::pair<int32_t, std::function<void(TArgs...)>>> FItems;
};

}  // namespace tarvik

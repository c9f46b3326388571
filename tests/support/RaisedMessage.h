// The text of the error a piece of work raises, so a test can compare it with the text the
// program must show.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <string>
#include <utility>

namespace tarvik {

// What RaisedMessage gives when the work raised nothing.
inline const std::string kNothingRaised = "(no error)";

// The Message of the E (an Exception by default) that Work raises, or kNothingRaised. Other
// errors pass through to the test, which then fails on them.
template <typename E = Exception, typename F>
std::string RaisedMessage(F&& Work) {
    try {
        std::forward<F>(Work)();
    } catch (const E& e) {
        return e.Message();
    }
    return kNothingRaised;
}

}  // namespace tarvik

// Internal consistency checks: a failed check raises EAssertionFailed naming the module, so a
// broken invariant surfaces as an error the application can report instead of memory damage.
#pragma once

#include "platform/rtl/SysUtils.h"

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EAssertionFailed, Exception)

// Text: "<message> (<module>)", message defaulting to "Assertion failure".
[[noreturn]] inline void AssertionFailed(const char* module, const char* message = nullptr) {
    std::string text = message && *message ? message : "Assertion failure";
    text += " (";
    text += module;
    text += ")";
    throw EAssertionFailed(std::move(text));
}

}  // namespace tarvik

#define TARVIK_ASSERT(cond, module, message)                    \
    do {                                                        \
        if (!(cond)) ::tarvik::AssertionFailed(module, message); \
    } while (0)

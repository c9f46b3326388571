// Counts the notifications of an event (change events, redraw requests) in the drawing tests.
#pragma once

#include "platform/rtl/System.h"

namespace tarvik::drawing_test {

struct TNotifyCounter {
    int Count = 0;
    void Notify(TObject*) { ++Count; }
};

}  // namespace tarvik::drawing_test

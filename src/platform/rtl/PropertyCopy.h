// Copying an object's settings through its published properties, where a class's copy is "every
// published property" (or all but a few).
#pragma once

#include "platform/rtl/TypInfo.h"

#include <initializer_list>
#include <string_view>

namespace tarvik {

// Copies every published property that Source also has into Dest, in Dest's order and through
// the setters (an object property hands its object to the setter, which copies from it); the
// properties named in Except and those Dest cannot write or Source cannot read are left alone.
void AssignPublishedProperties(TObject& Dest, TObject& Source, std::initializer_list<std::string_view> Except = {});

}  // namespace tarvik

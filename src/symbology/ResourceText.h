// The texts of the built-in shape and hatch libraries, compiled into the program from
// resources/shapes and resources/hatches by the build.
#pragma once

#include <string_view>

namespace tarvik {

// The built-in shapes and groups in the shape library form (ReadShapeLibrary).
std::string_view BuiltinShapesText();
// The built-in hatches as a pattern file with ";unit" comments (THatches::ReadPatterns).
std::string_view BuiltinHatchesText();

}  // namespace tarvik

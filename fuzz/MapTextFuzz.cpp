// The text form of project files (templates and files saved as text): the text turned into the
// component stream (ObjectTextToBinary) and read into a project as a `.map` file is
// (ProjectRead.h). The text reader's answer to bad text is EParserError; the project's are our
// own exceptions.
#include "ProjectRead.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> Stream;
    try {
        Stream = ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
        return 0;
    }
    fuzz::ReadIntoProject(std::move(Stream));
    return 0;
}

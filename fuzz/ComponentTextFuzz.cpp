// The text form of a component stream ("object Name: TClass ... end"). Text the parser accepts
// must give a binary stream that converts back to text: the two converters agree on every
// value they let through. The parser's answer to bad text is EParserError; a value too long
// for its binary slot is EWriteError.
#include "platform/rtl/ComponentStream.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    std::vector<uint8_t> binary;
    try {
        binary = ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EParserError&) {
        return 0;
    } catch (const EWriteError&) {
        return 0;
    }
    ObjectBinaryToText(binary);
    return 0;
}

// The binary component stream: read into the fixtures' root object, which has a property of
// every kind a stream holds (property errors declared handled, as the program's readers do,
// so that skipping by tag is explored too), and turned into its text form. The reader's
// answers to bad input are EReadError (EInvalidImage among them) and, for a class name nobody
// registered, EClassNotFound.
#include "platform/rtl/ComponentStream.h"

#include "platform/rtl/ComponentFixtureClasses.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::vector<uint8_t> bytes(data, data + size);
    try {
        TBytesStream stream(bytes);
        TFixRoot root;
        ReadComponent(stream, root, [](const std::string&) { return true; });
    } catch (const EReadError&) {
    }
    try {
        TBytesStream stream(bytes);
        ReadComponent(stream);
    } catch (const EReadError&) {
    } catch (const EClassNotFound&) {
    }
    try {
        ObjectBinaryToText(bytes);
    } catch (const EReadError&) {
    }
    return 0;
}

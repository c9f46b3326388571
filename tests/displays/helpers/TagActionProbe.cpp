// A library a tag action calls in the display tests: it keeps the entry's name and the two texts
// of every call so that the test can read them back through TagProbeCall.
#include <string>
#include <vector>

namespace {
std::vector<std::u16string> GTagCalls;  // three texts per call, the entry's name first

void KeepTagCall(const char16_t* Entry, const char16_t* DisplayPath, const char16_t* Key) {
    GTagCalls.emplace_back(Entry);
    GTagCalls.emplace_back(DisplayPath ? DisplayPath : u"<null>");
    GTagCalls.emplace_back(Key ? Key : u"<null>");
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void EntityTag(const char16_t* DisplayPath, const char16_t* Key) {
    KeepTagCall(u"EntityTag", DisplayPath, Key);
}

__attribute__((visibility("default"))) void Show(const char16_t* DisplayPath, const char16_t* Key) {
    KeepTagCall(u"Show", DisplayPath, Key);
}

__attribute__((visibility("default"))) int TagProbeCallCount() { return static_cast<int>(GTagCalls.size() / 3); }

// Text Part (0: entry, 1: display path, 2: key) of call Index.
__attribute__((visibility("default"))) const char16_t* TagProbeCall(int Index, int Part) {
    return GTagCalls.at(static_cast<size_t>(Index) * 3 + static_cast<size_t>(Part)).c_str();
}
}

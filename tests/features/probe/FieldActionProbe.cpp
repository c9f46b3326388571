// A library a field action calls in the feature tests: it keeps the three texts of every call
// so that the test can read them back through ProbeCall.
#include <string>
#include <vector>

namespace {
std::vector<std::u16string> GCalls;  // three texts per call, the entry's name first

void Keep(const char16_t* Entry, const char16_t* A, const char16_t* B, const char16_t* C) {
    GCalls.emplace_back(Entry);
    GCalls.emplace_back(A ? A : u"<null>");
    GCalls.emplace_back(B ? B : u"<null>");
    GCalls.emplace_back(C ? C : u"<null>");
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FieldClicked(const char16_t* DisplayPath, const char16_t* Value,
                                                         const char16_t* Value2) {
    Keep(u"FieldClicked", DisplayPath, Value, Value2);
}

__attribute__((visibility("default"))) void OtherEntry(const char16_t* DisplayPath, const char16_t* Value,
                                                       const char16_t* Value2) {
    Keep(u"OtherEntry", DisplayPath, Value, Value2);
}

// The number of calls kept.
__attribute__((visibility("default"))) int ProbeCallCount() { return static_cast<int>(GCalls.size() / 4); }

// Text Part (0: entry, 1..3: the arguments) of call Index.
__attribute__((visibility("default"))) const char16_t* ProbeCall(int Index, int Part) {
    return GCalls.at(static_cast<size_t>(Index) * 4 + static_cast<size_t>(Part)).c_str();
}
}

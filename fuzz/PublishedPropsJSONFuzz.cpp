// Published properties set from a JSON object text (the form of stored schedules): the text is
// read into an object with a property of every scalar kind, whose properties must then write
// back as text that reads again to the same text, and into a project, whose setters act on what
// they are given (its coordinate system then converts a few points). The reader's answers to
// bad text are EJSONError and EPropertyConvertError; a setter refuses a value with an
// exception of our own.
#include "ProjectRead.h"
#include "ScriptedUI.h"

#include "core/PublishedPropsJSON.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvik {

enum TFuzzKind : uint8_t { fkOnce, fkDaily, fkWeekly, fkMonthly };
enum TFuzzDay : uint8_t { fdMon, fdTue, fdWed, fdThu, fdFri, fdSat, fdSun };
TARVIK_REGISTER_ENUM(TFuzzKind, "fkOnce", "fkDaily", "fkWeekly", "fkMonthly");
TARVIK_REGISTER_ENUM(TFuzzDay, "fdMon", "fdTue", "fdWed", "fdThu", "fdFri", "fdSat", "fdSun");

class TFuzzSchedule : public TObject {
    TARVIK_CLASS(TFuzzSchedule)
public:
    bool FEnabled = false;
    TFuzzKind FKind = fkOnce;
    double FStart = 0;
    float FFactor = 0;
    long double FPrecise = 0;
    int32_t FInterval = 0;
    uint16_t FPort = 0;
    uint8_t FPriority = 0;
    int64_t FLastRun = 0;
    uint8_t FDays = 0;
    char FMark = 0;
    char16_t FSeparator = 0;
    std::string FComment;
    TStringList FRecipients;
    TStringList* GetRecipients() { return &FRecipients; }
};

TARVIK_REGISTER_CLASS(TFuzzSchedule, TObject) {
    c.Property("Enabled", &TFuzzSchedule::FEnabled);
    c.Property("Kind", &TFuzzSchedule::FKind);
    c.Property("Start", &TFuzzSchedule::FStart).DateTime();
    c.Property("Factor", &TFuzzSchedule::FFactor);
    c.Property("Precise", &TFuzzSchedule::FPrecise);
    c.Property("Interval", &TFuzzSchedule::FInterval);
    c.Property("Port", &TFuzzSchedule::FPort);
    c.Property("Priority", &TFuzzSchedule::FPriority);
    c.Property("LastRun", &TFuzzSchedule::FLastRun);
    c.Set<TFuzzDay>("Days", &TFuzzSchedule::FDays, &TFuzzSchedule::FDays);
    c.Property("Mark", &TFuzzSchedule::FMark);
    c.Property("Separator", &TFuzzSchedule::FSeparator);
    c.Property("Comment", &TFuzzSchedule::FComment);
    c.Property("Recipients", &TFuzzSchedule::GetRecipients);
}

}  // namespace tarvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size > 1 << 20) return 0;
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    TFuzzSchedule Schedule;
    bool Read = true;
    try {
        JSONToPublishedProps(Schedule, Text);
    } catch (const Exception&) {
        Read = false;
    }
    if (Read) {
        // What the writer writes, the reader reads back to the same values.
        const std::string Written = PublishedPropsToJSON(Schedule);
        TFuzzSchedule Again;
        JSONToPublishedProps(Again, Written);
        if (PublishedPropsToJSON(Again) != Written) std::abort();
    }
    fuzz::UseScriptedUI();
    TProject* Project = new TProject;
    try {
        JSONToPublishedProps(*Project, Text);
        fuzz::ConvertSomePoints(*Project);
    } catch (const Exception&) {
    }
    TProject::Release(Project);
    return 0;
}

/*
 * Runs stored scripts of the project database and keeps their schedules as JSON text. Reading goes
 * through ReadSchedule, which hands the text to an installed reader or to the small one here, and
 * that fills the script's fields; ScheduleJSON writes the text back, preferring the live event
 * over those fields. A scheduled run passes its gates, then executes and commits in one
 * transaction of its own, while ExecuteScript looks a script up by title, checks rights and
 * executes it without opening one. Both paths share the rule in MayRunAdminWork.
 */
#include "projectdb/ScheduledScripts.h"

#include "core/Busy.h"
#include "core/PublishedPropsJSON.h"
#include "core/USFormat.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "projectdb/PromptUser2Logic.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstring>
#include <variant>

namespace tarvik {

namespace schedule_detail {

// A small reader of one flat JSON object, enough for the schedule members; the program's
// JSON reader replaces it through SetScheduleReader.
struct TReader {
    // A view into the caller's string, which must outlive the reader. Pos never passes
    // Text.size(), as the substr calls in Scalar need.
    std::string_view Text;
    size_t Pos = 0;

    void SkipBlanks() {
        while (Pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[Pos]))) ++Pos;
    }
    bool Take(char c) {
        SkipBlanks();
        if (Pos < Text.size() && Text[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    // Without an opening quote only blanks are consumed, so the caller can then try Scalar at the
    // same place. After a failure inside the text, Pos and out are left part way.
    bool String(std::string& out) {
        SkipBlanks();
        if (Pos >= Text.size() || Text[Pos] != '"') return false;
        ++Pos;
        out.clear();
        while (Pos < Text.size() && Text[Pos] != '"') {
            char c = Text[Pos++];
            if (c == '\\' && Pos < Text.size()) {
                c = Text[Pos++];
                // Any other escaped character stands for itself, which covers the backslash-quote
                // that ScheduleText writes.
                if (c == 'n') c = '\n';
                else if (c == 't') c = '\t';
                else if (c == 'u') return false;  // not needed by the schedule members
            }
            out += c;
        }
        // False when the text ended before a closing quote.
        return Take('"');
    }
    // A number, true/false or null as a double / flag; false when none begins here.
    bool Scalar(std::variant<std::monostate, double, bool>& out) {
        SkipBlanks();
        // The words match as prefixes: "trueX" gives true and leaves the X, on which the caller's
        // next Take fails.
        for (const char* word : {"true", "false", "null"})
            if (Text.substr(Pos, std::char_traits<char>::length(word)) == word) {
                Pos += std::char_traits<char>::length(word);
                if (word[0] == 'n') out = std::monostate();
                else out = word[0] == 't';
                return true;
            }
        const size_t start = Pos;
        while (Pos < Text.size() && (std::isdigit(static_cast<unsigned char>(Text[Pos])) ||
                                     std::strchr("+-.eE", Text[Pos])))
            ++Pos;
        if (Pos == start) return false;
        // The scan only gathers characters that may occur in a number; stod decides. A lone "-" or
        // an overflowing "1e999" throws there and counts as no number.
        try {
            out = std::stod(std::string(Text.substr(start, Pos - start)));
        } catch (...) {
            return false;
        }
        return true;
    }
};

[[noreturn]] void WrongKind() { throw EInvalidCast("Invalid class typecast"); }

// All or nothing: members are gathered in a copy and reach the script only after the closing
// brace. Malformed text returns early and a wrong kind raises, both leaving the script as it was.
void StandInReader(TScheduledScript& script, const std::string& json) {
    TReader r{json};
    r.SkipBlanks();
    if (r.Pos >= json.size()) return;
    const char first = json[r.Pos];
    if (first == '[') WrongKind();
    if (first != '{') {
        // A lone JSON value is not an object; anything else is not JSON at all.
        std::string s;
        std::variant<std::monostate, double, bool> v;
        TReader probe{json};
        // The whole text must be one value to raise: "5" does, while "5 x" is taken as not JSON
        // and ignored.
        if ((probe.String(s) || probe.Scalar(v)) && (probe.SkipBlanks(), probe.Pos == json.size())) WrongKind();
        return;
    }
    r.Take('{');
    // Starts from the script's present values, so a member absent from the JSON keeps its value.
    struct {
        int32_t DaysOfWeek;
        TDateTime TimeOfDay;
        int32_t Interval;
        std::string EventName;
    } parsed{script.DaysOfWeek, script.TimeOfDay, script.Interval, script.EventName};
    // An empty object skips the loop. A comma must be followed by another member, since String
    // fails on a closing brace and nothing is set.
    bool ok = r.Take('}');
    while (!ok) {
        std::string name;
        if (!r.String(name) || !r.Take(':')) return;
        std::string text;
        std::variant<std::monostate, double, bool> value;
        const bool isText = r.String(text);
        if (!isText && !r.Scalar(value)) return;
        const double* number = std::get_if<double>(&value);
        if (name == "EventName") {
            if (!isText) WrongKind();
            parsed.EventName = text;
        } else if (name == "DaysOfWeek" && isText) {
            int32_t days = 0;
            if (!ParseDaysOfWeek(text, days)) WrongKind();
            parsed.DaysOfWeek = days;
            if (days != 0) parsed.Interval = 0;
        } else if (name == "DaysOfWeek" || name == "Interval" || name == "TimeOfDay") {
            if (isText || !number) WrongKind();
            if (name == "DaysOfWeek") {
                // Only the seven day bits are kept: 129 becomes 1, Monday.
                parsed.DaysOfWeek = static_cast<int32_t>(*number) & 127;
                if (parsed.DaysOfWeek != 0) parsed.Interval = 0;
            } else if (name == "Interval") {
                parsed.Interval = static_cast<int32_t>(*number);
                // Members act in the order they stand: days 17 followed by interval 30 ends as
                // interval 30 without days, the reverse order as days 17 without interval.
                if (parsed.Interval > 0) {
                    parsed.DaysOfWeek = 0;
                    parsed.TimeOfDay = 0;
                }
            } else {
                parsed.TimeOfDay = *number;
            }
        }
        if (r.Take('}')) break;
        if (!r.Take(',')) return;
    }
    script.DaysOfWeek = parsed.DaysOfWeek;
    script.TimeOfDay = parsed.TimeOfDay;
    script.Interval = parsed.Interval;
    script.EventName = parsed.EventName;
}

// The local static is built on first use, so a reader can be installed at any point of program
// start. While it is empty, ReadSchedule falls back to StandInReader.
TScheduleReader& Reader() {
    static TScheduleReader reader;
    return reader;
}

}  // namespace schedule_detail

TScheduledScript::TScheduledScript(TTarvikSQLite* owner) : Owner(owner) {}

// The event goes first: it may still be on the timer list and point at this script.
TScheduledScript::~TScheduledScript() { Event.reset(); }

// False means nothing was run and the call may be repeated. True includes a script that failed and
// was rolled back, so that one is not reported as still to do.
bool TScheduledScript::Run() {
    if (!Owner) return true;
    TTarvikSQLite& db = *Owner;
    // Not while a transaction or an input form is open there: the form's statement is still
    // running on the connection.
    if (db.InTransaction() || PromptFormOpen(&db)) return false;
    TBusyHandler& busy = BusyHandler();
    if (!db.MayRunAdminWork()) {
        // Not counted as run: the scheduler tries again, and the log says why nothing happened.
        busy.Warn(Format("Scheduled script %s was not run: it needs a super user to be logged in", ScriptName));
        return false;
    }
    busy.Start(Format("Executing script %s...", ScriptName), mtInfo, true);
    // Ends the busy task on each way out, including a failing Start and the rethrown exceptions
    // below. It is declared before Start for that reason.
    struct TEndTask {
        TBusyHandler& Busy;
        TTarvikSQLite& Db;
        ~TEndTask() {
            Db.BusyChat = false;
            Busy.Done(std::string(), mtInfo, false);
        }
    } endTask{busy, db};
    db.Start(true);
    db.BusyChat = true;
    auto rollback = [&db] {
        db.BusyChat = false;
        try {
            db.Rollback();
        } catch (const std::exception&) {
            // The failure that led here is the one to report.
        }
    };
    try {
        db.Execute(SQL);
    } catch (const EAbort&) {
        // An abort is undone like a failure but passed to the caller instead of logged; this
        // handler must stand before the general one, which would otherwise take it.
        rollback();
        throw;
    } catch (const std::exception& e) {
        // Half a script is never kept: its statements often depend on each other.
        rollback();
        busy.Error(Format("Scheduled script %s failed and was rolled back: %s", ScriptName, std::string(e.what())));
        return true;
    }
    busy.Chat("Committing...", mtTransient);
    db.BusyChat = false;
    try {
        db.Commit();
    } catch (...) {
        // A failed commit may leave the transaction open, so it is rolled back before the caller
        // gets the exception.
        rollback();
        throw;
    }
    return true;
}

std::string TScheduledScript::ScheduleJSON() const {
    if (Event) {
        // The event's published properties are the live schedule.
        TObject& event = *Event;
        // A property the event does not have reads as 0, which ScheduleText then leaves out.
        auto ord = [&event](const char* name) -> int32_t {
            const TPropInfo* prop = FindPropInfo(event, name);
            return prop ? static_cast<int32_t>(GetOrdProp(event, *prop)) : 0;
        };
        const TPropInfo* nameProp = FindPropInfo(event, "EventName");
        return ScheduleText(ord("DaysOfWeek"), ord("TimeOfDay"), ord("Interval"),
                            nameProp ? GetStrProp(event, *nameProp) : std::string());
    }
    // The cast cuts off any fraction of the time.
    return ScheduleText(DaysOfWeek, static_cast<int32_t>(TimeOfDay), Interval, EventName);
}

namespace schedule_detail {
constexpr const char* KDayNames[7] = {"dowMonday", "dowTuesday", "dowWednesday", "dowThursday",
                                      "dowFriday", "dowSaturday", "dowSunday"};
}  // namespace schedule_detail

// Bits above the seventh are ignored. For example, 5 has bits 0 and 2 set and gives
// "[dowMonday,dowWednesday]".
std::string DaysOfWeekText(int32_t DaysOfWeek) {
    std::string text = "[";
    for (int day = 0; day < 7; ++day)
        if (DaysOfWeek & (1 << day)) {
            if (text.size() > 1) text += ",";
            text += schedule_detail::KDayNames[day];
        }
    return text + "]";
}

// Names must match exactly, including case, and a repeated day changes nothing. DaysOfWeek is
// written only on success. "[dowMonday,dowFriday]" gives 1 | 16 = 17.
bool ParseDaysOfWeek(const std::string& Text, int32_t& DaysOfWeek) {
    std::string list = Trim(Text);
    if (!list.empty() && list.front() == '[') list.erase(0, 1);
    if (!list.empty() && list.back() == ']') list.pop_back();
    int32_t days = 0;
    size_t from = 0;
    // The "<=" gives an empty list one pass, which ends at the break with 0 days. It also accepts
    // one trailing comma, whereas an empty name before a comma fails.
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = Trim(list.substr(from, comma - from));
        from = comma + 1;
        if (name.empty()) {
            if (comma == list.size()) break;
            return false;
        }
        const auto* found = std::find_if(std::begin(schedule_detail::KDayNames), std::end(schedule_detail::KDayNames),
                                         [&name](const char* day) { return name == day; });
        if (found == std::end(schedule_detail::KDayNames)) return false;
        days |= 1 << (found - std::begin(schedule_detail::KDayNames));
    }
    DaysOfWeek = days;
    return true;
}

// Days 17, time 28800, interval 0 and event "Nightly" give
// {"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800,"EventName":"Nightly"}.
std::string ScheduleText(int32_t DaysOfWeek, int32_t TimeOfDay, int32_t Interval, const std::string& EventName) {
    auto quoted = [](const std::string& value) {
        std::string text = "\"";
        for (char c : value) {
            if (c == '"') text += '\\';
            text += c;
        }
        return text + "\"";
    };
    std::string text = "{";
    auto member = [&text](const char* name, const std::string& value) {
        if (text.size() > 1) text += ",";
        text += std::string("\"") + name + "\":" + value;
    };
    // The mask keeps a value with only higher bits, such as 128, from being written as "[]".
    if ((DaysOfWeek & 127) != 0) member("DaysOfWeek", quoted(DaysOfWeekText(DaysOfWeek)));
    if (TimeOfDay != 0) member("TimeOfDay", IntToStr(TimeOfDay));
    if (Interval != 0) member("Interval", IntToStr(Interval));
    if (!EventName.empty()) member("EventName", quoted(EventName));
    return text + "}";
}

void TScheduledScript::SaveSchedule() {
    if (!Owner) return;
    Owner->Execute("UPDATE sqlscripts SET Schedule=? WHERE ScriptId=?", {TTextParam(ScheduleJSON()), ScriptId});
}

// Replaces the reader for the whole process; an empty function brings the small reader back.
void SetScheduleReader(TScheduleReader reader) { schedule_detail::Reader() = std::move(reader); }

void ReadSchedule(TScheduledScript& script, const std::string& json) {
    if (const auto& reader = schedule_detail::Reader()) return reader(script, json);
    schedule_detail::StandInReader(script, json);
}

}  // namespace tarvik

namespace tarvik {

// ---- stored scripts and variables of the connection ----

bool TTarvikSQLite::MayRunAdminWork() {
    // Without a super user the work is allowed only while the user map has no rows, that is, in a
    // database without users. The map is loaded on first need.
    if (SuperUser) return true;
    if (!MapUsers) LoadMapUsers();
    return MapUsers->RowCount == 0;
}

void TTarvikSQLite::RequireAdminRights(const std::string& what) {
    if (!MayRunAdminWork()) throw Exception(Format("%s needs a super user", what));
}

void TTarvikSQLite::ExecuteScript(const std::string& AScriptName) {
    auto cursor = GetCursor("SELECT SQL, SuperUser, Public FROM sqlscripts WHERE Title=?", {AScriptName});
    std::vector<std::string> texts;
    bool superOnly = false, isPublic = false;
    // Reads every match so that a doubled title is refused rather than one script picked. A NULL
    // flag counts as 0, so a script with both flags NULL is not public and needs admin rights.
    while (cursor->Fetch()) {
        texts.push_back(cursor->GetText(0));
        superOnly = !cursor->IsNull(1) && cursor->GetInteger(1) != 0;
        isPublic = !cursor->IsNull(2) && cursor->GetInteger(2) != 0;
    }
    // Closes the select before the script runs, so that it is not still open on the connection
    // during the script's own statements.
    cursor.reset();
    if (texts.empty()) throw Exception(Format("Script %s not found", AScriptName));
    if (texts.size() > 1) throw Exception(Format("There are %d scripts named %s", int(texts.size()), AScriptName));
    CheckScriptRights(superOnly, isPublic, AScriptName);
    Execute(texts.front());
}

void TTarvikSQLite::CheckScriptRights(bool superOnly, bool isPublic, const std::string& scriptName) {
    if (SuperUser || MayRunAdminWork()) return;
    // The super-user flag outweighs the public one: a script with both is still refused here.
    if (superOnly || !isPublic) throw Exception(Format("Script %s needs a super user", scriptName));
}

void TTarvikSQLite::SetVar(const std::string& AName, const TConstArg& AValue) {
    // The name is bound as text so that one like "12" stays text; the value is passed on in the
    // form the caller gave it.
    Execute("REPLACE INTO m_variables (Name, Value) VALUES (?, ?)", {TTextParam(AName), AValue});
}

}  // namespace tarvik

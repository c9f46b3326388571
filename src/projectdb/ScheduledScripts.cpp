#include "projectdb/ScheduledScripts.h"

#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"

#include <cctype>
#include <cstring>
#include <variant>

namespace tarvik {

namespace schedule_detail {

// A small reader of one flat JSON object, enough for the schedule members; the program's
// JSON reader replaces it through SetScheduleReader.
struct TReader {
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
    bool String(std::string& out) {
        SkipBlanks();
        if (Pos >= Text.size() || Text[Pos] != '"') return false;
        ++Pos;
        out.clear();
        while (Pos < Text.size() && Text[Pos] != '"') {
            char c = Text[Pos++];
            if (c == '\\' && Pos < Text.size()) {
                c = Text[Pos++];
                if (c == 'n') c = '\n';
                else if (c == 't') c = '\t';
                else if (c == 'u') return false;  // not needed by the schedule members
            }
            out += c;
        }
        return Take('"');
    }
    // A number, true/false or null as a double / flag; false when none begins here.
    bool Scalar(std::variant<std::monostate, double, bool>& out) {
        SkipBlanks();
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
        try {
            out = std::stod(std::string(Text.substr(start, Pos - start)));
        } catch (...) {
            return false;
        }
        return true;
    }
};

[[noreturn]] void WrongKind() { throw EInvalidCast("Invalid class typecast"); }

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
        if ((probe.String(s) || probe.Scalar(v)) && (probe.SkipBlanks(), probe.Pos == json.size())) WrongKind();
        return;
    }
    r.Take('{');
    TScheduledScript parsed = script;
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
        } else if (name == "DaysOfWeek" || name == "Interval" || name == "TimeOfDay") {
            if (isText || !number) WrongKind();
            if (name == "DaysOfWeek") parsed.DaysOfWeek = static_cast<int32_t>(*number);
            else if (name == "Interval") parsed.Interval = static_cast<int32_t>(*number);
            else parsed.TimeOfDay = *number;
        }
        if (r.Take('}')) break;
        if (!r.Take(',')) return;
    }
    script = parsed;
}

TScheduleReader& Reader() {
    static TScheduleReader reader;
    return reader;
}

}  // namespace schedule_detail

void SetScheduleReader(TScheduleReader reader) { schedule_detail::Reader() = std::move(reader); }

void ReadSchedule(TScheduledScript& script, const std::string& json) {
    if (const auto& reader = schedule_detail::Reader()) return reader(script, json);
    schedule_detail::StandInReader(script, json);
}

}  // namespace tarvik

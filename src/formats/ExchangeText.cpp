/*
 * Splits a text exchange file into lines and turns their fields into numbers. The free functions
 * answer bad text with an empty optional; the TExchangeLines methods build on them and throw
 * EExchangeRead through Fail, naming file and line. The whole file is held in memory, and Fail
 * reports the line Next handed out last, so a line has to be checked before the next one is
 * fetched.
 */
#include "formats/ExchangeText.h"

#include "formats/CoordinateText.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarvik {

// The result is a view into the caller's text, which must outlive it. Blank text gives an empty
// view.
std::string_view ExchangeTrim(std::string_view Text) {
    size_t a = 0, b = Text.size();
    while (a < b && (Text[a] == ' ' || Text[a] == '\t')) ++a;
    while (b > a && (Text[b - 1] == ' ' || Text[b - 1] == '\t')) --b;
    return Text.substr(a, b - a);
}

std::optional<double> ExchangeNumber(std::string_view Text) {
    // (a number too large for a double, "nan" or "inf", is none a file means)
    const std::optional<double> v = CoordinateNumber(ExchangeTrim(Text));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<int64_t> ExchangeInteger(std::string_view Text) {
    Text = ExchangeTrim(Text);
    // std::from_chars takes a minus sign but no plus, so "+12" is cut to "12" first.
    if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
    if (Text.empty()) return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
    // The error code catches overflow, the end check trailing text such as "12a".
    if (ec != std::errc() || end != Text.data() + Text.size()) return std::nullopt;
    return v;
}

std::vector<std::string> ExchangeWords(std::string_view Text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < Text.size() && Text[i] != ' ' && Text[i] != '\t') ++i;
        if (i > start) words.emplace_back(Text.substr(start, i - start));
    }
    return words;
}

TExchangeLines::TExchangeLines(const std::string& FileName) : FFileName(FileName) {
    // Binary mode keeps the bytes as they are on every platform; Next removes the carriage
    // returns.
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw EExchangeRead("Cannot open file " + FileName);
    FData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A byte-order mark is no part of the first line (its first word, its first value).
    if (FData.rfind("\xEF\xBB\xBF", 0) == 0) FData.erase(0, 3);
}

bool TExchangeLines::Next(std::string& Line) {
    if (FPos >= FData.size()) return false;
    size_t end = FData.find('\n', FPos);
    if (end == std::string::npos) end = FData.size();
    size_t stop = end;
    // "A\r\n\r\nB" gives "A", an empty line and "B". A newline at the very end adds no further
    // line.
    if (stop > FPos && FData[stop - 1] == '\r') --stop;
    Line.assign(FData, FPos, stop - FPos);
    FPos = end < FData.size() ? end + 1 : end;
    ++FLineNo;
    return true;
}

void TExchangeLines::Rewind() {
    FPos = 0;
    FLineNo = 0;
}

std::string TExchangeLines::ShortName() const { return std::filesystem::path(FFileName).filename().string(); }

void TExchangeLines::Fail(const std::string& What) const {
    throw EExchangeRead(ShortName() + ", line " + std::to_string(FLineNo) + ": " + What);
}

std::string_view TExchangeLines::Column(std::string_view Line, size_t First, size_t Last) const {
    if (First < 1 || Last < First) Fail("bad column range");
    if (Line.size() < First) Fail("line too short (column " + std::to_string(First) + " missing)");
    // Columns count from 1 and Last is included. A line may end inside the field: columns 11 to 20
    // of a 14-character line give the four characters 11 to 14.
    return Line.substr(First - 1, std::min(Last, Line.size()) - (First - 1));
}

double TExchangeLines::Number(std::string_view Text, const char* What) const {
    const std::optional<double> v = ExchangeNumber(Text);
    // Fail always throws, so the dereference below is reached only with a value.
    if (!v) Fail(std::string("invalid ") + What + " \"" + std::string(ExchangeTrim(Text)) + "\"");
    return *v;
}

int64_t TExchangeLines::Integer(std::string_view Text, const char* What) const {
    const std::optional<int64_t> v = ExchangeInteger(Text);
    if (!v) Fail(std::string("invalid ") + What + " \"" + std::string(ExchangeTrim(Text)) + "\"");
    return *v;
}

int64_t TExchangeLines::Count(std::string_view Text, int64_t Max, const char* What) const {
    const int64_t v = Integer(Text, What);
    // Both 0 and Max itself are accepted.
    if (v < 0 || v > Max) Fail(std::string(What) + " out of range: " + std::to_string(v));
    return v;
}

}  // namespace tarvik

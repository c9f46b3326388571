// The line reader of the older text exchange formats (E00, feature and topology files, MIF/MID,
// SDL, NTF): the whole file held in memory, read line by line, with fixed columns and words cut
// out only after checking they are there.
//
// What must stay true:
// - numbers are read with "." as the decimal separator, as these formats write them, whatever
//   the user's locale says;
// - a column, word or number the line does not hold is never guessed: it raises
//   EExchangeRead naming the file (without folder) and the 1-based line number.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// A bad record of an exchange file; the message names the file and the line.
class EExchangeRead : public Exception {
public:
    using Exception::Exception;
};

// A decimal number written with "." (blanks around it allowed), read as CoordinateNumber
// reads it; nothing when the text is not one finite number.
std::optional<double> ExchangeNumber(std::string_view Text);
// A whole number (blanks around it allowed); nothing when it is not one.
std::optional<int64_t> ExchangeInteger(std::string_view Text);
// Text without blanks (spaces, tabs) at either end.
std::string_view ExchangeTrim(std::string_view Text);
// The whitespace-separated words of Text.
std::vector<std::string> ExchangeWords(std::string_view Text);

class TExchangeLines {
public:
    // Reads the file; raises when it cannot be opened.
    explicit TExchangeLines(const std::string& FileName);

    // The next line without its line end; false at the end of the file.
    bool Next(std::string& Line);
    // Back to the first line.
    void Rewind();
    // The 1-based number of the line last read (0 before the first).
    int64_t LineNo() const { return FLineNo; }
    // Bytes read so far and in all.
    size_t Position() const { return FPos; }
    size_t Size() const { return FData.size(); }
    bool AtEnd() const { return FPos >= FData.size(); }
    const std::string& FileName() const { return FFileName; }
    // The file's name without its folder.
    std::string ShortName() const;

    // Raises EExchangeRead: "<file>, line <n>: <What>".
    [[noreturn]] void Fail(const std::string& What) const;
    // Columns First..Last (1-based, inclusive) of Line; raises when the line ends before First.
    // Text shorter than Last gives what there is.
    std::string_view Column(std::string_view Line, size_t First, size_t Last) const;
    // The number in Text, else a failure naming What.
    double Number(std::string_view Text, const char* What = "number") const;
    int64_t Integer(std::string_view Text, const char* What = "whole number") const;
    // A count read from Text that must lie within 0..Max.
    int64_t Count(std::string_view Text, int64_t Max, const char* What = "count") const;

private:
    std::string FFileName;
    std::string FData;
    size_t FPos = 0;
    int64_t FLineNo = 0;
};

}  // namespace tarvik

// Delimited text files (CSV and similar) as a cursor. Reading infers each column's type from
// the values seen so far (unknown, integer, float, text; types only move up), so a file of
// numbers gives integer and float columns without a schema. Writing quotes a field only where
// a reader would otherwise split or trim it. The process-wide defaults below are what the CSV
// format dialog and the start-up settings set; the name functions turn them into the texts
// shown in that dialog and stored under the registry key Software\Tarvik GIS\CSV.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

extern TCSVEncoding DefaultCSVEncoding;
extern bool DefaultCSVWriteBOM;
extern char DefaultCSVCommaChar;
extern char DefaultCSVQuoteChar;
extern char DefaultCSVDecimalChar;
extern std::string DefaultCSVLineTerminator;

// Registry value names under the CSV subkey.
inline constexpr const char* CSVRegistryKey = "Software\\Tarvik GIS\\CSV";
inline constexpr const char* CSVRegEncoding = "Encoding";
inline constexpr const char* CSVRegWriteBOM = "WriteBOM";
inline constexpr const char* CSVRegCommaChar = "CommaChar";
inline constexpr const char* CSVRegQuoteChar = "QuoteChar";
inline constexpr const char* CSVRegDecimalChar = "DecimalChar";
inline constexpr const char* CSVRegLineTerminator = "LineTerminator";

TCSVEncoding CSVEncodingFromName(std::string_view name);
std::string CSVEncodingName(TCSVEncoding encoding);
char CSVSeparatorFromName(std::string_view name);
std::string CSVSeparatorName(char ch);
char CSVQuoteFromName(std::string_view name);
std::string CSVQuoteName(char ch);
char CSVDecimalFromName(std::string_view name);
std::string CSVDecimalName(char ch);
std::string CSVLineEndFromName(std::string_view name);
std::string CSVLineEndName(std::string_view text);

class TCSVCursor : public TDataCursor {
public:
    // Zero (or enDefault) for the encoding or a character means the module default;
    // columnNames may be nil (names then come from the first line). With fmCreate the caller
    // sets the parameters and calls New; any other mode reads the BOM and the header.
    TCSVCursor(const std::string& fileName, uint32_t fileMode, TCSVEncoding encoding = TCSVEncoding::enDefault,
               char commaChar = 0, char quoteChar = 0, char decimalChar = 0,
               const TStrings* columnNames = nullptr);
    // A cursor over the text itself (UTF-8 here, held as UTF-16 units): no BOM is skipped or
    // written; writing appends to the text, which Text() returns.
    static std::unique_ptr<TCSVCursor> CreateFromString(std::string_view data);
    ~TCSVCursor() override;
    std::string ClassName() const override { return "TCSVCursor"; }

    bool Fetch() override;
    void Reset() override;
    void New() override;
    void Append() override;

    // The field text encoded and, where needed, quoted with doubled quote characters.
    std::string CSVQuote(std::string_view text) const;
    // Reads up to maxRows rows (all when maxRows <= 0) to settle the column types, then
    // rewinds; returns the number of rows read.
    int ScanFile(int maxRows);
    // The text of a string cursor (what GetCSV returns), as UTF-8.
    std::string Text() const;
    // The line (1-based, the header line counted) at which the current row begins; 0 before the
    // first row. A line ends at LF, CR LF or a CR alone, as an editor counts them. Found by
    // reading the data again from its start: for a message, not for every row.
    int64_t RowLine();

    int32_t DataStart = 0;
    std::string FileName;
    char CommaChar = ',';
    char QuoteChar = '"';
    char DecimalChar = '.';
    std::string LineTerminator;
    int32_t CharLen = 1;
    TCSVEncoding Encoding = TCSVEncoding::enUTF8;
    bool HasBOM = false;
    TStringList ColumnNames;
    // Reading raises an error, naming the line where it opened, for a quoted value that is not
    // closed: one that runs to the end of the data, or one that takes in a line end and whose
    // closing quote is followed by more text (the opening quote of a later value). Without it
    // such a value takes in the lines after it, as the format's plain rule has it; an import
    // sets it, so that no row is lost without a word.
    bool RefuseUnclosedQuotes = false;

private:
    TCSVCursor() = default;
    void InitSettings(TCSVEncoding encoding, char commaChar, char quoteChar, char decimalChar);
    bool ReadField(std::string& text);
    // One character of CharLen bytes (UTF-16 little-endian); false at the end of the data.
    bool ReadChar(char16_t& ch) {
        const auto len = static_cast<size_t>(CharLen);
        if (FBufIdx + len > FBuf.size()) return ReadCharRefill(ch);
        const auto* p = reinterpret_cast<const uint8_t*>(FBuf.data() + FBufIdx);
        ch = len == 2 ? static_cast<char16_t>(p[0] | (p[1] << 8)) : static_cast<char16_t>(p[0]);
        FBufIdx += len;
        return true;
    }
    bool ReadCharRefill(char16_t& ch);
    void SeekTo(int64_t pos);
    int64_t Position() const { return FBufStart + FBufIdx; }
    // The line of the character at stream position pos (see RowLine).
    int64_t LineAt(int64_t pos);
    [[noreturn]] void RefuseUnclosedQuote(int64_t quotePos);
    void AppendEncoded(std::string& out, std::string_view utf8) const;
    void WriteLine(const std::string& line);

    std::unique_ptr<TStream> FileStream;
    int64_t FStreamSize = 0;
    char16_t Pushback = 0;
    TFormatSettings FMS;
    std::string CSVLine;
    // Reused by ReadField: the characters of the field, and their UTF-8 form before trimming.
    std::u16string FChars;
    std::string FRaw;
    // Read-ahead over FileStream: bytes [FBufStart, FBufStart + FBuf.size()) of the stream.
    std::string FBuf;
    int64_t FBufStart = 0;
    size_t FBufIdx = 0;
    bool FWriting = false;
    // The stream position of the current row's first character; -1 before the first row.
    int64_t FRowStart = -1;
    // The stream position of the first character that is no line end after the run of empty
    // lines Fetch last looked over; -1 when none was.
    int64_t FTextAfterLineEnds = -1;
};

}  // namespace tarvik

/*
 * Reads delimited text from a stream as rows of typed columns, and writes rows back out as
 * delimited text. Bytes pass from the stream through a buffer to ReadField, which cuts out one
 * value, and on to Fetch, which fills one row and widens the column types as values arrive; Reset
 * finds the columns beforehand. Writing needs the parameters assigned first, then New for the
 * header, then Append per row. The read position is the buffer offset together with Pushback, a
 * character already taken from the stream, so code that moves one must settle the other.
 */
#include "data/CSVCursor.h"

#include "core/BufFileStream.h"
#include "core/Busy.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

// InitSettings copies these into a cursor, so changing one later does not touch a cursor already
// set up.
TCSVEncoding DefaultCSVEncoding = TCSVEncoding::enUTF8;
bool DefaultCSVWriteBOM = true;
char DefaultCSVCommaChar = ',';
char DefaultCSVQuoteChar = '"';
char DefaultCSVDecimalChar = '.';
std::string DefaultCSVLineTerminator = "\r\n";

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
// Bytes asked of the stream per refill, not characters: in UTF-16 this is half as many code units.
constexpr int32_t ReadAhead = 65536;

bool IsLineEnd(char16_t ch) { return ch == CR || ch == LF; }

// Code points of UTF-8 text (continuation bytes not counted).
int32_t CharCount(std::string_view utf8) {
    // A lead byte or a plain ASCII byte counts, a byte of the form 10xxxxxx does not: "é" is two
    // bytes and counts as 1.
    int32_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// ---- names ----

TCSVEncoding CSVEncodingFromName(std::string_view name) {
    // The comparison is case-sensitive. An unknown name gives enDefault, which InitSettings turns
    // into DefaultCSVEncoding.
    if (name == "ANSI" || name == "ISO-8859-1") return TCSVEncoding::enANSI;
    if (name == "UTF-8") return TCSVEncoding::enUTF8;
    if (name == "UTF-16") return TCSVEncoding::enUTF16;
    return TCSVEncoding::enDefault;
}

std::string CSVEncodingName(TCSVEncoding encoding) {
    switch (encoding) {
        case TCSVEncoding::enANSI: return "ISO-8859-1";
        case TCSVEncoding::enUTF8: return "UTF-8";
        case TCSVEncoding::enUTF16: return "UTF-16";
        default: return "";
    }
}

// Only the first byte of the name is used, so a separator is a single byte; an empty name means a
// comma.
char CSVSeparatorFromName(std::string_view name) {
    if (SameText(name, "<Tab>")) return '\t';
    return name.empty() ? ',' : name[0];
}

std::string CSVSeparatorName(char ch) { return ch == '\t' ? "<Tab>" : std::string(1, ch); }

// Zero means no quoting: ReadField and CSVQuote both test for it before they treat a character as
// a quote.
char CSVQuoteFromName(std::string_view name) {
    if (SameText(name, "<None>")) return 0;
    return name.empty() ? '"' : name[0];
}

std::string CSVQuoteName(char ch) { return ch == 0 ? "<None>" : std::string(1, ch); }

char CSVDecimalFromName(std::string_view name) { return name.empty() ? '.' : name[0]; }

std::string CSVDecimalName(char ch) { return std::string(1, ch); }

// A text that is neither of the two names is taken as the terminator itself, which lets
// CSVLineEndName hand back an unusual terminator unchanged.
std::string CSVLineEndFromName(std::string_view name) {
    if (SameText(name, "CR+LF (Windows)")) return "\r\n";
    if (SameText(name, "LF (Unix)")) return "\n";
    return std::string(name);
}

std::string CSVLineEndName(std::string_view text) {
    if (text == "\r\n") return "CR+LF (Windows)";
    if (text == "\n") return "LF (Unix)";
    return std::string(text);
}

// ---- cursor ----

void TCSVCursor::InitSettings(TCSVEncoding encoding, char commaChar, char quoteChar,
                              char decimalChar) {
    // enDefault and zero characters mean "take the default".
    Encoding = encoding == TCSVEncoding::enDefault ? DefaultCSVEncoding : encoding;
    CommaChar = commaChar ? commaChar : DefaultCSVCommaChar;
    QuoteChar = quoteChar ? quoteChar : DefaultCSVQuoteChar;
    DecimalChar = decimalChar ? decimalChar : DefaultCSVDecimalChar;
    LineTerminator = DefaultCSVLineTerminator;
    // Bytes per character unit. It must follow Encoding, because position arithmetic throughout
    // the reader multiplies by it or subtracts it.
    CharLen = Encoding == TCSVEncoding::enUTF16 ? 2 : 1;
}

TCSVCursor::TCSVCursor(const std::string& fileName, uint32_t fileMode, TCSVEncoding encoding,
                       char commaChar, char quoteChar, char decimalChar,
                       const TStrings* columnNames)
    : FileName(fileName) {
    InitSettings(encoding, commaChar, quoteChar, decimalChar);
    if (columnNames) ColumnNames.Assign(*columnNames);
    FileStream = std::make_unique<TBufFileStream>(fileName, fileMode);
    // A created file has nothing to read, so the column search in Reset is skipped; New writes the
    // byte order mark and header later.
    if (fileMode == fmCreate) {
        FWriting = true;
        HasBOM = DefaultCSVWriteBOM;
        return;
    }
    // Taken once here; Fetch compares its position with this size to see the end of the data.
    FStreamSize = FileStream->GetSize();
    uint8_t bom[3] = {0, 0, 0};
    const int64_t n = FileStream->Read(bom, 3);
    // A byte order mark overrules the encoding the caller asked for. The three-byte mark is tested
    // only when three bytes were really read; a two-byte file can still hold the UTF-16 mark.
    if (n >= 2) {
        if (n == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
            HasBOM = true;
            Encoding = TCSVEncoding::enUTF8;
        } else if ((bom[0] == 0xFF && bom[1] == 0xFE) || (bom[0] == 0xFE && bom[1] == 0xFF)) {
            HasBOM = true;
            Encoding = TCSVEncoding::enUTF16;
        }
    }
    CharLen = Encoding == TCSVEncoding::enUTF16 ? 2 : 1;
    // Reset seeks to the start itself, so the bytes read for the mark are not lost when there is
    // none.
    Reset();
}

std::unique_ptr<TCSVCursor> TCSVCursor::CreateFromString(std::string_view data) {
    std::unique_ptr<TCSVCursor> c(new TCSVCursor());
    // Must come before AppendEncoded, which converts by the Encoding set here. The size and the
    // stream must in turn be in place before Reset reads the header from them.
    c->InitSettings(TCSVEncoding::enUTF16, 0, 0, 0);
    auto stream = std::make_unique<TMemoryStream>();
    std::string bytes;
    c->AppendEncoded(bytes, data);
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    c->FStreamSize = stream->GetSize();
    c->FileStream = std::move(stream);
    c->Reset();
    return c;
}

TCSVCursor::~TCSVCursor() = default;

// Works only on a memory stream and gives an empty string for a file. The content is taken as
// UTF-16, low byte first, as AppendEncoded writes it; an odd last byte is ignored.
std::string TCSVCursor::Text() const {
    auto* mem = dynamic_cast<TMemoryStream*>(FileStream.get());
    if (!mem) return {};
    const auto size = static_cast<size_t>(mem->GetSize()) / 2;
    std::u16string units(size, u'\0');
    const auto* p = static_cast<const uint8_t*>(mem->Memory());
    for (size_t i = 0; i < size; ++i)
        units[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return Utf16ToUtf8(units);
}

// Drops the buffer, so the next read comes from the stream at pos. Pushback is left alone: callers
// clear or restore it themselves, or a character from the old place would be read first at the new
// one.
void TCSVCursor::SeekTo(int64_t pos) {
    FileStream->Seek(pos, TSeekOrigin::soBeginning);
    FBufStart = pos;
    FBuf.clear();
    FBufIdx = 0;
}

// Moves the unread rest of the buffer to its front and reads more behind it. The rest matters in
// UTF-16, where one byte of a pair may be left over and needs its second byte from the next block.
// False means that not even one whole character remains.
bool TCSVCursor::ReadCharRefill(char16_t& ch) {
    const auto len = static_cast<size_t>(CharLen);
    FBuf.erase(0, FBufIdx);
    FBufStart += static_cast<int64_t>(FBufIdx);
    FBufIdx = 0;
    const size_t kept = FBuf.size();
    FBuf.resize(kept + ReadAhead);
    const int64_t n = FileStream->Read(FBuf.data() + kept, ReadAhead);
    FBuf.resize(kept + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (len > FBuf.size()) return false;
    return ReadChar(ch);
}

// Returns true when a separator ended the value, so that more values follow in the line, and false
// at a line end or the end of the data. The loop decides about prev while looking at ch, the
// character after it; a prev of 0 means nothing is pending. Traced on "b""c", with its quotes: the
// first quote opens, b is added, the doubled quote adds one quote, c is added, and the quote
// before the comma closes, giving b"c and true.
bool TCSVCursor::ReadField(std::string& text) {
    text.clear();
    std::u16string& chars = FChars;
    chars.clear();
    char16_t prev = 0;
    if (Pushback != 0) {
        prev = Pushback;
        Pushback = 0;
    } else if (!ReadChar(prev)) {
        return false;
    }
    // The step through unsigned char keeps a separator above 127 from being sign-extended to
    // 0xFFxx, which would never match a character read.
    const auto sep = static_cast<char16_t>(static_cast<unsigned char>(CommaChar));
    const auto quote = static_cast<char16_t>(static_cast<unsigned char>(QuoteChar));
    // A separator straight away is an empty value with another one after it.
    if (prev == sep) return true;

    bool result = false;
    bool inQuote = false;
    // Where the quote of a quoted value stands, and whether the value took in a line end.
    int64_t quotePos = -1;
    bool quotedLineEnd = false;
    for (;;) {
        char16_t ch = 0;
        if (!ReadChar(ch)) {
            // The data ended inside quotes. A last character that is itself a quote closes the
            // value and is no error.
            if (inQuote && RefuseUnclosedQuotes && !(quote != 0 && prev == quote)) RefuseUnclosedQuote(quotePos);
            if (prev != 0 && !IsLineEnd(prev) && prev != sep && !(quote != 0 && prev == quote))
                chars += prev;
            break;
        }
        if (inQuote) {
            if (quote != 0 && prev == quote) {
                if (ch == quote) {
                    chars += quote;
                    // Clears the second quote of a pair; left in prev, it would be taken for a
                    // closing quote in the next round.
                    ch = 0;
                } else if (ch == sep) {
                    result = true;
                    break;
                } else {
                    // A value that went on over a line end and is closed by the quote before
                    // more text has lost its own closing quote: this one opens a later value.
                    if (RefuseUnclosedQuotes && quotedLineEnd && !IsLineEnd(ch)) RefuseUnclosedQuote(quotePos);
                    inQuote = false;
                }
            } else if (prev != 0) {
                if (IsLineEnd(prev)) quotedLineEnd = true;
                chars += prev;
            }
        } else if (quote != 0 && prev == quote && chars.empty()) {
            inQuote = true;
            // The quote was read before the character just read.
            quotePos = Position() - 2 * CharLen;
        } else if (IsLineEnd(prev)) {
            // CR LF and LF CR are one line end; a repeated CR or LF ends a further (empty)
            // line, so files with either line end keep their empty lines alike.
            if (!IsLineEnd(ch) || ch == prev) Pushback = ch;
            break;
        } else if (ch == sep) {
            if (prev != 0) chars += prev;
            result = true;
            break;
        } else if (prev != 0) {
            chars += prev;
        }
        prev = ch;
    }

    std::string& raw = FRaw;
    raw.clear();
    // In the one-byte encodings each unit holds one byte, so narrowing restores the original
    // bytes. Splitting UTF-8 bytewise at an ASCII separator is sound, as bytes of multi-byte
    // characters are all above 127.
    if (Encoding == TCSVEncoding::enUTF16) {
        raw = Utf16ToUtf8(chars);
    } else {
        raw.resize(chars.size());
        for (size_t i = 0; i < chars.size(); ++i) raw[i] = static_cast<char>(chars[i]);
        if (Encoding == TCSVEncoding::enANSI) raw = AnsiToUtf8(raw);
    }
    // Trimming comes after unquoting, so blanks at the ends of a quoted value are removed as well.
    text = Trim(raw);
    return result;
}

// Rebuilds the columns from the data and leaves the stream at the first data row. Without
// ColumnNames the first line supplies the names; with them the first line is already data and is
// read only to count its values.
void TCSVCursor::Reset() {
    TDataCursor::Reset();
    CharLen = Encoding == TCSVEncoding::enUTF16 ? 2 : 1;
    CurRow = -1;
    FRowStart = -1;
    FTextAfterLineEnds = -1;
    // Skips the byte order mark: two bytes in UTF-16, three in UTF-8.
    const int64_t start = HasBOM ? (Encoding == TCSVEncoding::enUTF16 ? 2 : 3) : 0;
    SeekTo(start);
    Pushback = 0;
    SetColumnCount(0);
    std::string text;
    if (ColumnNames.Count() == 0) {
        bool more = true;
        while (more) {
            more = ReadField(text);
            if (!more && text.empty() && ColumnCount() == 0 && Position() >= FStreamSize &&
                Pushback == 0)
                break;  // no data at all: no columns
            std::string name;
            // Control characters and dots are dropped from names: "a.b" becomes "ab".
            for (char c : text)
                if (static_cast<unsigned char>(c) >= 32 && c != '.') name += c;
            name = Trim(name);
            TDataColumn* col = Columns().New();
            // The column is already added, so the count is its 1-based number: a nameless second
            // column becomes "Column2".
            col->Name = name.empty() ? "Column" + std::to_string(ColumnCount()) : name;
        }
        TempValues.resize(static_cast<size_t>(std::max(ColumnCount(), ParamCount())));
        // The next line is the first data line: a character read ahead belongs to it.
        DataStart = static_cast<int32_t>(Position() - (Pushback != 0 ? CharLen : 0));
        SeekTo(DataStart);
        Pushback = 0;
    } else {
        bool more = true;
        for (int i = 0; i < ColumnNames.Count(); ++i) {
            Columns().New()->Name = Trim(ColumnNames[i]);
            if (more) more = ReadField(text);
        }
        // Values beyond the given names get columns of their own: with two names and four values
        // in the first line, "Col3" and "Col4" are added.
        while (more) {
            more = ReadField(text);
            TDataColumn* col = Columns().New();
            col->Name = "Col" + std::to_string(ColumnCount());
        }
        TempValues.resize(static_cast<size_t>(std::max(ColumnCount(), ParamCount())));
        DataStart = static_cast<int32_t>(start);
        SeekTo(DataStart);
        Pushback = 0;
    }
}

// Reads one row into the column values. Values beyond the last column are read, to reach the line
// end, but dropped. An empty line between rows counts as a row; empty lines at the end of the data
// do not.
bool TCSVCursor::Fetch() {
    // A character still in Pushback is unread data even when the stream is used up.
    if (Pushback == 0 && Position() >= FStreamSize) {
        Done = true;
        return false;
    }
    TDataCursor::Fetch();
    // A character handed back was read before the row's start.
    FRowStart = Position() - (Pushback != 0 ? CharLen : 0);
    std::string text;
    int i = 0;
    for (;;) {
        const bool more = ReadField(text);
        if (i == 0 && !more && text.empty()) {
            // An empty line; when only line ends follow it, the data has ended. The look
            // ahead over a run of empty lines is made once, at its first line: the later ones
            // lie before the text it found.
            const int64_t pos = Position();
            const char16_t pb = Pushback;
            // Text directly ahead, or text already found further on, proves that this empty line
            // is not part of the tail.
            if ((pb != 0 && !IsLineEnd(pb)) || pos <= FTextAfterLineEnds) break;
            char16_t ch = pb;
            bool onlyLineEnds = true;
            while (onlyLineEnds && ReadChar(ch)) onlyLineEnds = IsLineEnd(ch);
            if (onlyLineEnds) {
                Pushback = 0;
                Done = true;
                return false;
            }
            // The text character was just read, so it starts one character back. The position and
            // Pushback are then restored, so the following empty lines are still fetched one by
            // one.
            FTextAfterLineEnds = Position() - CharLen;
            SeekTo(pos);
            Pushback = pb;
            break;
        }
        if (i < ColumnCount()) {
            TDataColumn& col = *Columns()[i];
            TFieldValue& v = col.Value;
            int64_t iv = 0;
            double fv = 0;
            // 0 is null, 1 an integer, 2 a float, 3 text. The word NULL in any case is null, even
            // if it stood in quotes, as ReadField does not pass on the quoting.
            uint8_t kind = 3;
            if (text.empty() || SameText(text, "NULL"))
                kind = 0;
            else if (col.ColumnType != TColumnType::ctText)
                kind = ParseNumberText(text, iv, fv, DecimalChar);
            // An integer has no -0: written so, it is the float, whose sign a degrees value
            // west of Greenwich or south of the equator needs.
            if (kind == 1 && iv == 0 && text[0] == '-') {
                kind = 2;
                fv = -0.0;
            }
            if (kind == 0) {
                SetFieldNull(v);
            } else if (kind == 1) {
                // Types only widen, from unknown to integer to float to text. The values 1, 2.5,
                // x, 3 make the column integer, then float, then text, and the 3 is stored as text
                // because a text column skips number parsing.
                SetFieldInt64(v, iv);
                if (col.ColumnType == TColumnType::ctUnknown) col.ColumnType = TColumnType::ctInteger;
            } else if (kind == 2) {
                SetFieldDouble(v, fv);
                if (col.ColumnType == TColumnType::ctUnknown || col.ColumnType == TColumnType::ctInteger)
                    col.ColumnType = TColumnType::ctFloat;
            } else {
                SetFieldText(v, text);
                col.ColumnType = TColumnType::ctText;
                // Counts characters, not bytes, and only from the value that made the column text;
                // numbers before it are not measured.
                col.MaxLength = std::max(col.MaxLength, CharCount(text));
            }
        }
        ++i;
        if (!more) break;
    }
    ++CurRow;
    // The maximum keeps a known higher count when rows are read again from the start.
    RowCount = std::max(RowCount, CurRow + 1);
    return true;
}

// The 1-based line on which the fetched row starts, or 0 before a fetch. Line ends inside quoted
// values count too, so it can run ahead of the row number.
int64_t TCSVCursor::RowLine() { return FRowStart < 0 ? 0 : LineAt(FRowStart); }

// Counts line ends from the start of the stream up to pos, so its cost grows with pos; the reading
// place is put back afterwards. A CR is counted only once the next character is known: in CR LF
// the LF counts for both, while a CR before anything else counts by itself.
int64_t TCSVCursor::LineAt(int64_t pos) {
    const int64_t resume = Position();
    const char16_t pushback = Pushback;
    SeekTo(0);
    int64_t line = 1;
    bool afterCR = false;
    char16_t ch = 0;
    while (Position() < pos && ReadChar(ch)) {
        if (ch == LF) {
            ++line;
            afterCR = false;
        } else {
            if (afterCR) ++line;
            afterCR = ch == CR;
        }
    }
    // A CR directly before pos has no next character within the range, so it is counted here.
    if (afterCR) ++line;
    SeekTo(resume);
    Pushback = pushback;
    return line;
}

// Names the line of the opening quote rather than where reading stopped, since an unclosed value
// can swallow many lines.
void TCSVCursor::RefuseUnclosedQuote(int64_t quotePos) {
    throw Exception(Format("Cannot read %s: line %d: the quoted value opened there is not closed", FileName,
                           LineAt(quotePos)));
}

// Fetches up to maxRows rows (all when it is 0 or less) to settle ColumnType and MaxLength, then
// returns to the first data row. The types stay, the counters do not. The result is the number of
// rows scanned, which falls short when the user aborts.
int TCSVCursor::ScanFile(int maxRows) {
    // Counting starts from the first data row also when rows were fetched before the scan.
    SeekTo(DataStart);
    Pushback = 0;
    RowCount = 0;
    CurRow = -1;
    TBusyHandler& busy = BusyHandler();
    busy.Start("Scanning %s...", {FileName}, mtInfo, true);
    // Ends the busy display also when Fetch throws, for instance over an unclosed quote.
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    while (!busy.Aborted && !(maxRows > 0 && RowCount >= maxRows) && Fetch()) {
        if (RowCount % 100000 == 0) busy.Chat("Scanned %d rows", {RowCount}, mtTransient);
    }
    stopBusy.Run();
    const auto count = static_cast<int>(RowCount);
    // FTextAfterLineEnds may stay as it is: the text at that offset still lies ahead of earlier
    // lines. Done must be cleared, as a scan to the end has set it.
    SeekTo(DataStart);
    Pushback = 0;
    RowCount = 0;
    CurRow = -1;
    FRowStart = -1;
    Done = false;
    return count;
}

// Quotes only when a blank, line end, separator or quote occurs; the opening quote is then
// inserted in front of what was copied so far. The text a "b" becomes "a ""b""". Without a quote
// character the text goes out unchanged.
std::string TCSVCursor::CSVQuote(std::string_view text) const {
    if (QuoteChar == 0) return std::string(text);
    bool quoted = false;
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Multi-byte characters (all above 127) never ask for quotes.
        if (!quoted && (c == '\r' || c == '\n' || c == ' ' || c == CommaChar || c == QuoteChar)) {
            quoted = true;
            out.insert(out.begin(), QuoteChar);
        }
        out += c;
        if (c == QuoteChar) out += c;
    }
    if (quoted) out += QuoteChar;
    return out;
}

void TCSVCursor::AppendEncoded(std::string& out, std::string_view utf8) const {
    switch (Encoding) {
        case TCSVEncoding::enANSI: out += Utf8ToAnsi(utf8); break;
        case TCSVEncoding::enUTF16:
            for (char16_t u : Utf8ToUtf16(utf8)) {
                // Low byte first, matching the FF FE mark that New writes and the order in which
                // Text reads.
                out += static_cast<char>(u & 0xFF);
                out += static_cast<char>(u >> 8);
            }
            break;
        default: out += utf8; break;
    }
}

void TCSVCursor::WriteLine(const std::string& line) {
    // Writing changes the stream, so a remembered offset of text after empty lines may no longer
    // hold.
    FTextAfterLineEnds = -1;
    std::string bytes;
    AppendEncoded(bytes, line);
    if (!bytes.empty()) FileStream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Starts the output afresh at offset 0 and must run before Append, which formats floats with the
// FMS set here. The header takes the parameter names, so these must be assigned by then; with
// neither parameters nor a mark nothing is written.
void TCSVCursor::New() {
    // Encoding may have been changed since construction, as GetCSV sets it.
    CharLen = Encoding == TCSVEncoding::enUTF16 ? 2 : 1;
    FMS = FormatSettings();
    FMS.DecimalSeparator = DecimalChar;
    // Zero turns digit grouping off, so no extra separator gets into a number.
    FMS.ThousandSeparator = 0;
    RowCount = 0;
    FileStream->Seek(0, TSeekOrigin::soBeginning);
    std::string bom;
    if (HasBOM && Encoding == TCSVEncoding::enUTF8) bom = "\xEF\xBB\xBF";
    if (HasBOM && Encoding == TCSVEncoding::enUTF16) bom = "\xFF\xFE";
    CSVLine.clear();
    for (int i = 0; i < ParamCount(); ++i) {
        if (i > 0) CSVLine += CommaChar;
        CSVLine += CSVQuote(Params()[i]->Name);
    }
    if (bom.empty() && CSVLine.empty()) return;
    if (!CSVLine.empty()) CSVLine += LineTerminator;
    if (!bom.empty()) FileStream->Write(bom.data(), static_cast<int64_t>(bom.size()));
    WriteLine(CSVLine);
}

void TCSVCursor::Append() {
    CSVLine.clear();
    for (int i = 0; i < ParamCount(); ++i) {
        if (i > 0) CSVLine += CommaChar;
        const TDataColumn& p = *Params()[i];
        const TFieldValue& v = p.Value;
        if (p.ColumnType == TColumnType::ctFloat) {
            // A null or unset float leaves the field empty, which Fetch reads back as null.
            if (v.StorageType != stUnknown && v.StorageType != stNull)
                CSVLine += FloatToStr(FieldValueToFloat(v), FMS);
        } else {
            CSVLine += CSVQuote(FieldValueToText(v, p.ColumnType));
        }
    }
    CSVLine += LineTerminator;
    WriteLine(CSVLine);
    // The row just written has the old count as its 0-based index.
    CurRow = RowCount;
    ++RowCount;
}

// ---- the CSV export of every cursor ----

void TDataCursor::WriteCSVRows(TCSVCursor& csv) {
    // Starts after the cursor's current row and does not rewind, so rows fetched earlier are not
    // exported, and the cursor stands at its end afterwards.
    while (Fetch()) {
        csv.SetRow(*this, false, 0);
        csv.Append();
    }
}

void TDataCursor::ExportCSV(const std::string& fileName, TCSVEncoding encoding) {
    TCSVCursor csv(fileName, fmCreate, encoding);
    // The parameters must be there before New, which writes their names as the header.
    csv.AssignParams(*this);
    csv.New();
    WriteCSVRows(csv);
}

std::string TDataCursor::GetCSV() {
    auto csv = TCSVCursor::CreateFromString("");
    // Text decodes UTF-16 only, so the memory stream has to be written in that encoding.
    csv->Encoding = TCSVEncoding::enUTF16;
    csv->AssignParams(*this);
    csv->New();
    WriteCSVRows(*csv);
    return csv->Text();
}

}  // namespace tarvik

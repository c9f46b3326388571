// The text form of component streams:
//
//     object TProject
//       Name = 'Roads'
//       Scale = 2.5
//       Created = 45000.5d
//       Options = [poA, poB]
//       Notes.Strings = (
//         'first line'
//         'second'#13#10'line')
//       Views = <
//         item
//           Name = 'Main'
//         end>
//       BoundsRect = {
//         0000000000000000}
//     end
//
// Text characters outside printable ASCII are written as #n (n a UTF-16 code unit), so the
// text is plain ASCII. Float suffixes: s single, c currency, d date-time; a float without suffix
// is an extended float.
#include "platform/rtl/ComponentStream.h"

#include "platform/rtl/Unicode.h"

#include <cctype>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace component_text_detail {

// Ends each line on every platform. The parser skips CR as a blank and counts lines by LF alone,
// so text with bare LF line ends is read too.
constexpr const char* kEol = "\r\n";

// Shortest text that reads back as the same value, with a decimal point or exponent so that
// it is not taken for an integer. to_chars, unlike printf, ignores the locale.
std::string ShortestText(const char* first, const char* last) {
    std::string s(first, last);
    // "100" becomes "100.0", which the parser takes as a float; left bare it would come back as an
    // integer value. "2.5" and "1e+20" already carry a mark and stay as they are. The test assumes
    // a finite number, so callers deal with NaN and infinities first.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// Gives the text of a float without its suffix, which the caller appends. In the unsuffixed form
// the parser takes NAN and INF as symbols, while -INF starts with a minus and goes through Number.
std::string FloatText(long double v) {
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    // Without a given format to_chars picks the shorter of fixed and scientific notation, so a
    // huge or tiny value does not unfold into a long row of zeros and 64 characters are enough.
    char buf[64];
    auto d = static_cast<double>(v);
    // A double (what every property holds) prints with at most 17 digits; only values with
    // more precision than a double take the extended form.
    auto r = static_cast<long double>(d) == v ? std::to_chars(buf, buf + sizeof buf, d)
                                               : std::to_chars(buf, buf + sizeof buf, v);
    return ShortestText(buf, r.ptr);
}

// Formatting as float keeps the text short: the single nearest to 0.1 prints as "0.1", whereas
// widened to double it would print as 0.10000000149011612.
std::string SingleText(float v) {
    if (!std::isfinite(v))
        return FloatText(v);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return ShortestText(buf, r.ptr);
}

// 'text' with quotes doubled, other characters as #n; long texts are cut into pieces joined
// with "+" at the end of the line.
std::string QuotedText(const std::string& utf8, const std::string& indent) {
    std::u16string u = Utf8ToUtf16(utf8);
    // The loop below writes nothing for an empty text, which would leave the property without a
    // value, so the pair of quotes is written here.
    if (u.empty())
        return "''";
    std::string out;
    bool inQuote = false;
    for (size_t i = 0; i < u.size(); ++i) {
        // Pieces are cut by UTF-16 code units, not by output characters: a text of 130 units gives
        // pieces of 64, 64 and 2. An open quote is closed before the "+", and the next printable
        // character opens a new one because inQuote is cleared. The "+" is required, since the
        // parser takes two texts separated only by blanks as two values.
        if (i > 0 && i % 64 == 0) {
            if (inQuote)
                out += '\'';
            inQuote = false;
            out += " +";
            out += kEol;
            out += indent;
        }
        char16_t c = u[i];
        // Quotes are opened and closed only where the kind of character changes, so a, CR, LF, b
        // comes out as 'a'#13#10'b' with no gap between the pieces. A character above 0xFFFF is
        // two units and gives two #n codes.
        if (c >= 32 && c < 127) {
            if (!inQuote)
                out += '\'';
            inQuote = true;
            out += static_cast<char>(c);
            if (c == '\'')
                out += '\'';
        } else {
            if (inQuote)
                out += '\'';
            inQuote = false;
            out += '#';
            out += std::to_string(static_cast<unsigned>(c));
        }
    }
    if (inQuote)
        out += '\'';
    return out;
}

// Walks the binary stream once from front to back and appends the text to FOut as it goes. Object,
// Properties and Value call each other along the nesting of the stream; each consumes exactly its
// own part, terminator included, so the next call starts at the right byte. The indent passed down
// is that of the line holding the construct.
class TBinaryToText {
public:
    // The text is about three times the binary's size; one allocation spares the copies.
    TBinaryToText(TStream& input) : FReader(input) { FOut.reserve(static_cast<size_t>(std::max<int64_t>(input.GetSize(), 0)) * 3); }

    // To be called once: it consumes the stream from its current position and moves the finished
    // text out of the converter.
    std::string Run() {
        FReader.ReadSignature();
        Object("");
        return std::move(FOut);
    }

private:
    // Handles one component and, through recursion, its children. The stream holds the class name
    // before the component name and the text has them the other way round, so both are read before
    // either is written.
    void Object(const std::string& indent) {
        uint8_t flags;
        int64_t childPos;
        FReader.ReadPrefix(flags, childPos);
        std::string className = FReader.ReadStr();
        std::string name = FReader.ReadStr();
        FOut += indent;
        // The text has room for one keyword, so when both bits are set "inherited" wins. The child
        // position is independent of the keyword and follows the class name in brackets.
        FOut += (flags & ffInherited) ? "inherited " : (flags & ffInline) ? "inline " : "object ";
        if (!name.empty())
            FOut += name + ": ";
        FOut += className;
        if (flags & ffChildPos)
            FOut += " [" + std::to_string(childPos) + "]";
        FOut += kEol;
        // Properties consumes the vaNull that ends the property list. What follows is the child
        // list, which has a vaNull of its own.
        Properties(indent + "  ");
        Nest();
        while (!FReader.EndOfList())
            Object(indent + "  ");
        // EndOfList only looks at the terminator; this read takes it out of the stream. The loops
        // over properties, lists and collections follow the same pattern.
        FReader.ReadValue();
        Unnest();
        FOut += indent + "end" + kEol;
    }

    // Writes one "Name = value" line per property and consumes the closing vaNull. It serves
    // components and collection items alike, as both store their properties the same way.
    void Properties(const std::string& indent) {
        Nest();
        while (!FReader.EndOfList()) {
            FOut += indent;
            FOut += FReader.ReadStr();
            FOut += " = ";
            Value(indent);
            FOut += kEol;
        }
        FReader.ReadValue();
        Unnest();
    }

    // Chooses the text form by the tag ahead without consuming it, because the typed Read routines
    // expect to read the tag themselves. Only the containers and vaNull take the tag off here. No
    // line end is written after the value; that is left to the caller.
    void Value(const std::string& indent) {
        TValueType t = FReader.NextValue();
        switch (t) {
            // Reached only for the value of a property: inside a list a vaNull is the terminator
            // and stops the loop before Value is called.
            case TValueType::vaNull:
                FReader.ReadValue();
                FOut += "Null";
                break;
            case TValueType::vaList: {
                FReader.ReadValue();
                Nest();
                FOut += "(";
                // Each element goes on its own line, and ")" follows the last one directly. An
                // empty list becomes "()".
                std::string inner = indent + "  ";
                while (!FReader.EndOfList()) {
                    FOut += kEol;
                    FOut += inner;
                    Value(inner);
                }
                FReader.ReadValue();
                Unnest();
                FOut += ")";
                break;
            }
            case TValueType::vaInt8:
            case TValueType::vaInt16:
            case TValueType::vaInt32:
            case TValueType::vaInt64:
                FOut += std::to_string(FReader.ReadInteger());
                break;
            // Both tags share the form without suffix, so the text does not record which it was;
            // the parser writes such a number as vaExtended.
            case TValueType::vaExtended:
            case TValueType::vaDouble:
                FOut += FloatText(FReader.ReadFloat());
                break;
            case TValueType::vaSingle:
                FOut += SingleText(static_cast<float>(FReader.ReadFloat())) + "s";
                break;
            case TValueType::vaCurrency:
                // Narrowing to double keeps the text short. An amount such as 1.2345, held with
                // long double precision, would fail the equality test in FloatText and print with
                // extra digits.
                FOut += FloatText(static_cast<double>(FReader.ReadFloat())) + "c";
                break;
            case TValueType::vaDate:
                FOut += FloatText(FReader.ReadFloat()) + "d";
                break;
            case TValueType::vaString:
            case TValueType::vaLString:
            case TValueType::vaWString:
            case TValueType::vaUTF8String:
                FOut += QuotedText(FReader.ReadString(), indent + "  ");
                break;
            case TValueType::vaIdent:
            case TValueType::vaFalse:
            case TValueType::vaTrue:
            case TValueType::vaNil:
                FOut += FReader.ReadIdent();
                break;
            case TValueType::vaBinary: {
                std::vector<uint8_t> data = FReader.ReadBinary();
                static const char hex[] = "0123456789ABCDEF";
                FOut += "{";
                for (size_t i = 0; i < data.size(); ++i) {
                    // Starts a new line before each group of 32 bytes, that is 64 digits. Empty
                    // data never enters the loop and gives "{}".
                    if (i % 32 == 0)
                        FOut += kEol + indent + "  ";
                    // High digit first: the byte 0xA7 is written as "A7", the order in which the
                    // parser puts the two digits together.
                    FOut += hex[data[i] >> 4];
                    FOut += hex[data[i] & 15];
                }
                FOut += "}";
                break;
            }
            case TValueType::vaSet: {
                std::vector<std::string> names = FReader.ReadSetNames();
                FOut += "[";
                for (size_t i = 0; i < names.size(); ++i)
                    FOut += (i ? ", " : "") + names[i];
                FOut += "]";
                break;
            }
            case TValueType::vaCollection: {
                FReader.ReadValue();
                Nest();
                FOut += "<";
                while (!FReader.EndOfList()) {
                    FOut += kEol + indent + "  item";
                    // An item may carry an integer before its vaList. It is shown as "item [3]",
                    // and the parser writes it back in the same place.
                    TValueType n = FReader.NextValue();
                    if (n == TValueType::vaInt8 || n == TValueType::vaInt16 || n == TValueType::vaInt32)
                        FOut += " [" + std::to_string(FReader.ReadInteger()) + "]";
                    FReader.CheckValue(TValueType::vaList);
                    FOut += kEol;
                    Properties(indent + "    ");
                    // No line end here: the next item starts with its own, and after the last one
                    // the ">" follows "end" directly.
                    FOut += indent + "  end";
                }
                FReader.ReadValue();
                Unnest();
                FOut += ">";
                break;
            }
        }
    }

    // Bounds the recursion on corrupt input as the reader does.
    void Nest() {
        // Level 200 is still accepted and 201 raises. A collection uses two levels, one in Value
        // and one in Properties. The count is not restored on an exception, which ends the
        // conversion anyway.
        if (++FDepth > 200)
            throw EInvalidImage("Invalid stream format: values nested deeper than 200 levels");
    }
    void Unnest() { --FDepth; }

    TReader FReader;
    std::string FOut;
    int FDepth = 0;
};

// tkChar is any single character that starts none of the other tokens. The tokenizer does not
// reject unknown characters; the parser does when it meets one where it expects something else.
enum class TToken { tkEof, tkSymbol, tkInteger, tkFloat, tkString, tkChar };

// Counts digits from the first nonzero one and stops at the exponent: "0.00120" has 3, "1.50e10"
// has 3 and "100" has 3. Zero itself counts as 0. ParseFloat uses the count to choose the
// precision.
int SignificantDigits(std::string_view number) {
    int count = 0;
    bool leading = true;
    for (char c : number) {
        if (c == 'e' || c == 'E')
            break;
        if (!std::isdigit(static_cast<unsigned char>(c)))
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++count;
    }
    return count;
}

// A recursive descent parser with one token of lookahead that writes the binary form while it
// reads, without building a tree. FToken and FTokenText describe the current token and FPos stands
// just after it. Each parsing method starts on the first token of its construct and leaves the
// current token on the one after it, a rule to keep when adding a construct.
class TTextToBinary {
public:
    TTextToBinary(std::string_view text, TStream& output) : FText(text), FWriter(output) {
        // Steps over a UTF-8 byte order mark, which would otherwise be the first token and fail
        // the test for "object".
        if (FText.size() >= 3 && FText.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
        // Loads the first token, which Object tests before it advances. Bad text at the very start
        // can therefore raise from the constructor.
        Next();
    }

    void Run() {
        FWriter.WriteSignature();
        Object();
        // Only blanks may follow the root's "end"; a second component at the top level is an
        // error.
        if (FToken != TToken::tkEof)
            Error("the end of the text");
    }

private:
    // Reports the current token as the one found, so it must be called before Next moves past the
    // offending token.
    [[noreturn]] void Error(const std::string& expected) {
        std::string found = FToken == TToken::tkEof ? "the end of the text" : "\"" + FTokenText + "\"";
        throw EParserError(Format("Line %d: expected %s, found %s", FLine, expected, found));
    }

    bool IsSymbol(const char* s) const { return FToken == TToken::tkSymbol && SameText(FTokenText, s); }
    // A tkChar token is exactly one character long, so index 0 exists.
    bool IsChar(char c) const { return FToken == TToken::tkChar && FTokenText[0] == c; }
    void Expect(char c) {
        if (!IsChar(c))
            Error(std::string("\"") + c + "\"");
        Next();
    }
    std::string ExpectSymbol(const char* what) {
        if (FToken != TToken::tkSymbol)
            Error(what);
        std::string s = FTokenText;
        Next();
        return s;
    }

    void Next() {
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\n')
                ++FLine;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            ++FPos;
        }
        FTokenText.clear();
        if (FPos >= FText.size()) {
            FToken = TToken::tkEof;
            return;
        }
        char c = FText[FPos];
        // The character functions are undefined for negative values, and a plain char above 127
        // may be negative, hence the cast here and in the other tests.
        auto isIdent = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (FPos < FText.size() && isIdent(FText[FPos]))
                FTokenText += FText[FPos++];
            FToken = TToken::tkSymbol;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
                   (c == '-' && FPos + 1 < FText.size() &&
                    (std::isdigit(static_cast<unsigned char>(FText[FPos + 1])) || FText[FPos + 1] == 'I'))) {
            Number();
        } else if (c == '\'' || c == '#') {
            StringToken();
        } else {
            FToken = TToken::tkChar;
            FTokenText = std::string(1, c);
            ++FPos;
        }
    }

    // Only marks out the extent and kind of the number; the conversion comes later in ParseInteger
    // or ParseFloat. It may accept a run such as "1.2.3", which ParseFloat then refuses.
    void Number() {
        size_t start = FPos;
        if (FText[FPos] == '-')
            ++FPos;
        // Cleared before the early returns below, so that a hexadecimal number or -INF does not
        // inherit the suffix of an earlier float.
        FSuffix = 0;
        if (FPos < FText.size() && FText[FPos] == '$') {
            ++FPos;
            size_t digits = FPos;
            while (FPos < FText.size() && std::isxdigit(static_cast<unsigned char>(FText[FPos])))
                ++FPos;
            if (digits == FPos)
                Error("hexadecimal digits");
            FToken = TToken::tkInteger;
            FTokenText = std::string(FText.substr(start, FPos - start));
            return;
        }
        if (FText.substr(FPos, 3) == "INF") {
            FPos += 3;
            FToken = TToken::tkFloat;
            FTokenText = std::string(FText.substr(start, FPos - start));
            return;
        }
        FToken = TToken::tkInteger;
        while (FPos < FText.size()) {
            char ch = FText[FPos];
            if (std::isdigit(static_cast<unsigned char>(ch))) {
                ++FPos;
            } else if (ch == '.' || ch == 'e' || ch == 'E') {
                FToken = TToken::tkFloat;
                ++FPos;
                // A sign belongs to the number only directly after the exponent letter, as in
                // "1.5e-7"; anywhere else it ends the token.
                if ((ch == 'e' || ch == 'E') && FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-'))
                    ++FPos;
            } else {
                break;
            }
        }
        FTokenText = std::string(FText.substr(start, FPos - start));
        // strchr also finds the terminating zero of its list, so a NUL character in the text would
        // pass as a suffix without the last test. A suffix makes the token a float even without a
        // decimal point: "5c" is the currency amount 5.
        if (FPos < FText.size() && std::strchr("sScCdD", FText[FPos]) && FText[FPos] != '\0') {
            FSuffix = static_cast<char>(std::tolower(static_cast<unsigned char>(FText[FPos])));
            FToken = TToken::tkFloat;
            ++FPos;
        }
    }

    // Quoted pieces and #n codes next to each other form one text, kept as UTF-16 code units.
    void StringToken() {
        FUnits.clear();
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted piece must end on its own line. Line breaks inside a text are
                    // written as #13#10 between pieces.
                    if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                        throw EParserError(Format("Line %d: unterminated text", FLine));
                    if (FText[FPos] == '\'') {
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            FUnits += u'\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    // Text between quotes is taken as UTF-8.
                    size_t end = FPos;
                    // Takes the whole run up to the next quote or line end and converts it at
                    // once, so a multi-byte UTF-8 sequence is never cut in two.
                    while (end < FText.size() && FText[end] != '\'' && FText[end] != '\r' && FText[end] != '\n')
                        ++end;
                    FUnits += Utf8ToUtf16(FText.substr(FPos, end - FPos));
                    FPos = end;
                }
            } else if (c == '#') {
                ++FPos;
                size_t start = FPos;
                uint32_t code = 0;
                // The limit of six digits keeps code below 1,000,000, so it cannot overflow before
                // the range test.
                while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])) && FPos - start < 6)
                    code = code * 10 + static_cast<uint32_t>(FText[FPos++] - '0');
                if (start == FPos || code > 0xFFFF)
                    throw EParserError(Format("Line %d: invalid character code", FLine));
                FUnits += static_cast<char16_t>(code);
            } else {
                // A blank ends the token too. This is what separates the elements of a string
                // list, and why one text spread over several lines needs "+".
                break;
            }
        }
        FToken = TToken::tkString;
        FTokenText = "'...'";
    }

    void Object() {
        uint8_t flags = 0;
        if (IsSymbol("inherited"))
            flags = ffInherited;
        else if (IsSymbol("inline"))
            flags = ffInline;
        else if (!IsSymbol("object"))
            Error("\"object\"");
        Next();
        std::string name;
        // The first symbol is the class name unless a colon shows that it was the component name:
        // "object TProject" has no name, "object Main: TView" has both.
        std::string className = ExpectSymbol("a class name");
        int64_t childPos = 0;
        if (IsChar(':')) {
            Next();
            name = className;
            className = ExpectSymbol("a class name");
        }
        if (IsChar('[')) {
            Next();
            childPos = IntegerValue();
            Expect(']');
            flags |= ffChildPos;
        }
        if (flags) {
            // The flags share one byte with the marker 0xF0: "inherited" with a position gives
            // 0xF5. The byte is left out when no flag is set, and the position must follow it at
            // once, as ReadPrefix takes both together.
            FWriter.WriteValue(static_cast<TValueType>(0xF0 | flags));
            if (flags & ffChildPos)
                FWriter.WriteInteger(childPos);
        }
        FWriter.WriteStr(className);
        FWriter.WriteStr(name);
        Nest();
        // Properties come before children, and the first child keyword ends them. At the end of
        // the text Property raises, so a missing "end" cannot loop forever.
        while (!IsSymbol("end") && !IsSymbol("object") && !IsSymbol("inherited") && !IsSymbol("inline"))
            Property();
        FWriter.WriteListEnd();
        while (!IsSymbol("end"))
            Object();
        Next();
        FWriter.WriteListEnd();
        Unnest();
    }

    void Property() {
        std::string name = ExpectSymbol("a property name");
        // The tokenizer splits "Projection.Name" at the dot. The parts are joined again because
        // the stream stores the path as one short string.
        while (IsChar('.')) {
            Next();
            name += "." + ExpectSymbol("a property name after \".\"");
        }
        Expect('=');
        FWriter.WriteStr(name);
        Value();
    }

    // Up to 17 significant digits name a double (the writer prints doubles so): its extended
    // form is the double's, not the extended nearest to the decimal text.
    long double ParseFloat(const std::string& text) {
        std::string_view t(text);
        const char* first = t.data();
        const char* last = first + t.size();
        long double v = 0;
        std::from_chars_result r;
        if (SignificantDigits(t) <= 17) {
            double d = 0;
            r = std::from_chars(first, last, d);
            v = d;
        } else {
            r = std::from_chars(first, last, v);
        }
        // from_chars stops at the first character it cannot use, so the text is a number only if
        // it was consumed to the end.
        if (r.ec != std::errc() || r.ptr != last)
            Error("a number");
        return v;
    }

    int64_t IntegerValue() {
        if (FToken != TToken::tkInteger)
            Error("an integer");
        int64_t v = ParseInteger(FTokenText);
        Next();
        return v;
    }

    int64_t ParseInteger(const std::string& s) {
        bool negative = !s.empty() && s[0] == '-';
        std::string_view digits(s);
        if (negative)
            digits.remove_prefix(1);
        uint64_t v = 0;
        int base = 10;
        if (!digits.empty() && digits[0] == '$') {
            base = 16;
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            // Tests before multiplying, in a form that cannot wrap itself. For base 16 and digit F
            // the limit is 2^60 - 1: sixteen F digits pass and a seventeenth raises.
            if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
                throw EParserError(Format("Line %d: integer out of range: %s", FLine, s));
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
        // Decimal numbers must fit a signed 64-bit integer, where the negative side reaches one
        // further, to 2^63. Hexadecimal ones may use all 64 bits as a pattern, so
        // $FFFFFFFFFFFFFFFF gives -1.
        if (base == 10 && v > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX}))
            throw EParserError(Format("Line %d: integer out of range: %s", FLine, s));
        // The subtraction is done unsigned because the magnitude 2^63 has no positive signed
        // counterpart to negate.
        return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    }

    // The first token decides the tag to be written. Each branch leaves the token after the value
    // as the current one, since lists call this again without any separator.
    void Value() {
        switch (FToken) {
            case TToken::tkInteger:
                FWriter.WriteInteger(IntegerValue());
                return;
            case TToken::tkFloat: {
                long double v;
                if (FTokenText == "INF" || FTokenText == "-INF")
                    v = FTokenText[0] == '-' ? -HUGE_VALL : HUGE_VALL;
                else {
                    v = ParseFloat(FTokenText);
                }
                // The suffix is used before Next, because a number that follows would overwrite
                // both FSuffix and FTokenText.
                switch (FSuffix) {
                    case 's': FWriter.WriteSingle(static_cast<float>(v)); break;
                    case 'c': FWriter.WriteCurrency(static_cast<double>(v)); break;
                    case 'd': FWriter.WriteDate(static_cast<double>(v)); break;
                    default: FWriter.WriteFloat(v); break;
                }
                Next();
                return;
            }
            case TToken::tkString: {
                // Copied because Next overwrites FUnits when another text follows. All pieces are
                // joined as UTF-16 before the conversion to UTF-8, so a surrogate pair split by
                // "+" becomes one character again.
                std::u16string units = FUnits;
                Next();
                while (IsChar('+')) {
                    Next();
                    if (FToken != TToken::tkString)
                        Error("a text after \"+\"");
                    units += FUnits;
                    Next();
                }
                FWriter.WriteString(Utf16ToUtf8(units));
                return;
            }
            case TToken::tkSymbol:
                if (IsSymbol("NAN")) {
                    FWriter.WriteFloat(std::nanl(""));
                } else if (IsSymbol("INF")) {
                    FWriter.WriteFloat(HUGE_VALL);
                } else {
                    std::string ident = FTokenText;
                    // Dotted identifiers name constants or components in other units.
                    Next();
                    while (IsChar('.')) {
                        Next();
                        ident += "." + ExpectSymbol("an identifier after \".\"");
                    }
                    // Goes through WriteIdent so that True, False, nil and Null get their own tags
                    // instead of vaIdent.
                    FWriter.WriteIdent(ident);
                    return;
                }
                Next();
                return;
            case TToken::tkChar:
                break;
            case TToken::tkEof:
                Error("a value");
        }
        char c = FTokenText[0];
        if (c == '[') {
            Next();
            FWriter.WriteValue(TValueType::vaSet);
            // "[]" writes no names. Otherwise a name must follow every comma, so "[poA,]" is an
            // error.
            if (!IsChar(']'))
                for (;;) {
                    FWriter.WriteStr(ExpectSymbol("a set element"));
                    if (IsChar(']'))
                        break;
                    Expect(',');
                }
            Next();
            // A set ends with an empty short string, not with vaNull as the lists do.
            FWriter.WriteStr("");
        } else if (c == '(') {
            Next();
            Nest();
            FWriter.WriteListBegin();
            while (!IsChar(')'))
                Value();
            Next();
            FWriter.WriteListEnd();
            Unnest();
        } else if (c == '<') {
            Next();
            Nest();
            FWriter.WriteValue(TValueType::vaCollection);
            while (!IsChar('>')) {
                if (!IsSymbol("item"))
                    Error("\"item\" or \">\"");
                Next();
                if (IsChar('[')) {
                    Next();
                    FWriter.WriteInteger(IntegerValue());
                    Expect(']');
                }
                FWriter.WriteListBegin();
                while (!IsSymbol("end"))
                    Property();
                Next();
                // Closes the item's property list. The WriteListEnd after the loop closes the
                // collection, so the last item is followed by two vaNull tags.
                FWriter.WriteListEnd();
            }
            Next();
            FWriter.WriteListEnd();
            Unnest();
        } else if (c == '{') {
            // Binary data is read character by character from FPos, which stands right after "{"
            // as no further token has been fetched. The tokenizer would split the digits into
            // numbers and symbols.
            std::vector<uint8_t> data;
            // Holds the first digit of a pair, or -1 when none is pending. For "A7" it becomes 10,
            // then 10 * 16 + 7 gives the byte 167. Blanks may stand even between the two digits.
            int high = -1;
            for (;;) {
                if (FPos >= FText.size())
                    throw EParserError(Format("Line %d: expected \"}\" after binary data", FLine));
                char h = FText[FPos++];
                if (h == '}')
                    break;
                if (h == '\n')
                    ++FLine;
                if (h == ' ' || h == '\t' || h == '\r' || h == '\n')
                    continue;
                if (!std::isxdigit(static_cast<unsigned char>(h)))
                    throw EParserError(Format("Line %d: invalid binary data", FLine));
                int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10;
                if (high < 0) {
                    high = d;
                } else {
                    data.push_back(static_cast<uint8_t>(high * 16 + d));
                    high = -1;
                }
            }
            if (high >= 0)
                throw EParserError(Format("Line %d: odd number of hexadecimal digits in binary data", FLine));
            FWriter.WriteBinary(data.data(), static_cast<int64_t>(data.size()));
            Next();
        } else {
            Error("a value");
        }
    }

    void Nest() {
        if (++FDepth > 200)
            throw EParserError(Format("Line %d: values nested deeper than 200 levels", FLine));
    }
    void Unnest() { --FDepth; }

    // A view, not a copy: the caller's text must outlive the converter.
    std::string_view FText;
    size_t FPos = 0;
    int FLine = 1;
    TToken FToken = TToken::tkEof;
    std::string FTokenText;
    std::u16string FUnits;
    char FSuffix = 0;
    int FDepth = 0;
    TWriter FWriter;
};

}  // namespace component_text_detail

// The text is built completely before anything is written, so a stream that fails to convert
// leaves output untouched.
void ObjectBinaryToText(TStream& input, TStream& output) {
    std::string text = component_text_detail::TBinaryToText(input).Run();
    output.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// Reads from the input's current position to its end. The binary form goes to output while the
// text is parsed, so after an EParserError output may already hold the beginning of the stream.
void ObjectTextToBinary(TStream& input, TStream& output) {
    int64_t size = input.GetSize() - input.GetPosition();
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (size > 0)
        input.ReadBuffer(text.data(), size);
    component_text_detail::TTextToBinary(text, output).Run();
}

std::string ObjectBinaryToText(const std::vector<uint8_t>& binary) {
    TBytesStream in(binary);
    return component_text_detail::TBinaryToText(in).Run();
}

std::vector<uint8_t> ObjectTextToBinary(std::string_view text) {
    TBytesStream out;
    component_text_detail::TTextToBinary(text, out).Run();
    auto bytes = out.ToBytes();
    return bytes;
}

}  // namespace tarvik

// The OpenStreetMap XML scanner: a buffer of the input, read a megabyte at a time; a tag that
// runs past the end of the buffer is read again from its "<" once more bytes are in (the
// buffer grows only for a tag longer than itself).
#include "formats/OsmXml.h"

#include "formats/SAX_XML.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

namespace tarvik {

namespace {

bool OsmXmlSpace(char C) { return C == ' ' || C == '\n' || C == '\t' || C == '\r'; }

// The clamped At keeps the subtraction from wrapping when At lies past the end, and the length is
// tested first so that compare never throws or meets a shortened piece: "<!-" does not start with
// "<!--", as 3 bytes are fewer than 4.
bool OsmXmlStartsWith(std::string_view S, size_t At, std::string_view Prefix) {
    return S.size() - std::min(At, S.size()) >= Prefix.size() && S.compare(At, Prefix.size(), Prefix) == 0;
}

// A character the general reader accepts from a numeric reference.
bool OsmXmlChar(uint32_t C) {
    // Of the control characters only tab, line feed and carriage return may be referenced, so
    // "&#0;" names no character and AppendValue drops it.
    if (C < 0x20) return C == 0x9 || C == 0xA || C == 0xD;
    if (C >= 0xD800 && C <= 0xDFFF) return false;
    return C <= 0x10FFFF && C != 0xFFFE && C != 0xFFFF;
}

// The character of the reference Ref (between "&" and ";"); false when it names none.
bool OsmXmlReference(std::string_view Ref, uint32_t& Code) {
    if (Ref.size() > 1 && Ref[0] == '#') {
        const bool hex = Ref[1] == 'x';
        const char* b = Ref.data() + (hex ? 2 : 1);
        const char* e = Ref.data() + Ref.size();
        // The whole reference must be digits: "#x41" gives 65, while "#x" (no digits), "#12a"
        // (r.ptr stops early) and a number too large for 32 bits (r.ec is set) are all refused.
        const auto r = std::from_chars(b, e, Code, hex ? 16 : 10);
        return b != e && r.ec == std::errc() && r.ptr == e && OsmXmlChar(Code);
    }
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : named)
        if (Ref == name) {
            Code = uint32_t(c);
            return true;
        }
    return false;
}

}  // namespace

// The lower bound matters to Refill, which doubles the size: from zero it would stay at zero, and
// a read of zero bytes would pass for the end of the input.
TOsmXmlScanner::TOsmXmlScanner(size_t BufferSize) : FBuffer(std::max<size_t>(BufferSize, 16)) {}

bool TOsmXmlScanner::Suits(std::string_view Head) {
    size_t i = 0;
    if (OsmXmlStartsWith(Head, 0, "\xEF\xBB\xBF")) i = 3;
    // UTF-16 and UCS-4, with or without a byte-order mark
    if (Head.size() < i + 2 || Head[i] == '\0' || Head[i + 1] == '\0' || Head[i] == '\xFE' || Head[i] == '\xFF')
        return false;
    // Each turn passes over one comment or processing instruction in front of the first element.
    // One that is not finished within Head refuses the document, because what follows it cannot be
    // judged.
    for (;;) {
        while (i < Head.size() && OsmXmlSpace(Head[i])) ++i;
        if (i >= Head.size() || Head[i] != '<') return false;
        if (OsmXmlStartsWith(Head, i, "<!--")) {
            const size_t end = Head.find("-->", i + 4);
            if (end == std::string_view::npos) return false;
            i = end + 3;
        } else if (OsmXmlStartsWith(Head, i, "<?")) {
            const size_t end = Head.find("?>", i + 2);
            if (end == std::string_view::npos) return false;
            // the declaration (also where it does not belong) names no other encoding
            if (OsmXmlStartsWith(Head, i, "<?xml") && OsmXmlSpace(Head[i + 5])) {
                const std::string_view decl = Head.substr(i, end - i);
                const size_t enc = decl.find("encoding");
                // A declaration that names no encoding passes, since XML then means UTF-8.
                if (enc != std::string_view::npos) {
                    const size_t q = decl.find_first_of("\"'", enc);
                    if (q == std::string_view::npos) return false;
                    const size_t qe = decl.find(decl[q], q + 1);
                    if (qe == std::string_view::npos) return false;
                    std::string name(decl.substr(q + 1, qe - q - 1));
                    for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
                    // ASCII is accepted beside UTF-8 because its bytes mean the same in both.
                    if (name != "utf-8" && name != "utf8" && name != "us-ascii" && name != "ascii") return false;
                }
            }
            i = end + 2;
        } else if (OsmXmlStartsWith(Head, i, "<!")) {
            return false;  // a document type may declare entities
        } else {
            return true;
        }
    }
}

// Counts the buffer from its start at each call, so the cost grows with FPos. With 10 line ends
// before the buffer and 2 in front of FPos the answer is 13.
int64_t TOsmXmlScanner::Line() const {
    return FLinesBefore + std::count(FBuffer.data(), FBuffer.data() + FPos, '\n') + 1;
}

// Moves the unread bytes and may reallocate the buffer, so pointers and views into it are void
// afterwards. That is why ReadTag returns trMore in the middle of a tag instead of calling this
// itself.
bool TOsmXmlScanner::Refill() {
    if (FEndOfInput) return false;
    if (FPos > 0) {
        // Must come before the memmove, which overwrites the passed bytes and their line ends.
        FLinesBefore += std::count(FBuffer.data(), FBuffer.data() + FPos, '\n');
        std::memmove(FBuffer.data(), FBuffer.data() + FPos, FEnd - FPos);
        FEnd -= FPos;
        FPos = 0;
    }
    // Still full after the shift means that the unread bytes alone fill the buffer, that is, one
    // tag is longer than it. Six doublings take the default 1 MB to the 64 MB limit.
    if (FEnd == FBuffer.size()) {
        if (FBuffer.size() >= MaxTagSize) throw Exception("An element of the XML file is longer than 64 MB");
        FBuffer.resize(std::min(FBuffer.size() * 2, MaxTagSize));
    }
    const int64_t n = FInput->Read(FBuffer.data() + FEnd, int64_t(FBuffer.size() - FEnd));
    if (n <= 0) {
        FEndOfInput = true;
        return false;
    }
    FEnd += size_t(n);
    return true;
}

bool TOsmXmlScanner::SkipPast(std::string_view Pattern) {
    for (;;) {
        // Built anew each turn, as Refill may have moved the bytes.
        const std::string_view rest(FBuffer.data() + FPos, FEnd - FPos);
        const size_t at = rest.find(Pattern);
        if (at != std::string_view::npos) {
            FPos += at + Pattern.size();
            return true;
        }
        // what could still begin the pattern stays
        FPos = std::max(FPos, FEnd - std::min(FEnd, Pattern.size() - 1));
        // For "-->" two bytes stay, so a buffer that ends in "--" still finds the pattern once the
        // ">" is read. Keeping so little also means that a long comment does not make the buffer
        // grow.
        if (!Refill()) {
            FPos = FEnd;
            return false;
        }
    }
}

// Copies the runs of ordinary bytes whole and stops only at the four bytes that change: "&", line
// feed, tab and carriage return.
void TOsmXmlScanner::AppendValue(std::string& Out, const char* Begin, const char* End) {
    const char* p = Begin;
    while (p < End) {
        const char* run = p;
        while (p < End && *p != '&' && *p != '\n' && *p != '\t' && *p != '\r') ++p;
        Out.append(run, size_t(p - run));
        if (p == End) break;
        if (*p == '&') {
            // The search is limited to 16 bytes so that a value full of bare "&" is not run
            // through to its end for each of them. The highest character, "&#x10FFFF;", takes 10.
            const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(End - p, 16))));
            uint32_t code = 0;
            if (semi && OsmXmlReference(std::string_view(p + 1, size_t(semi - p - 1)), code)) {
                AppendCodePointAsUtf8(Out, code);
                p = semi + 1;
            } else {
                // as the general reader recovers: a reference that names no character is
                // dropped, as far as it reads as one (its digits or its name, and the ";")
                const char* q = p + 1;
                // So "a&foo;b" becomes "ab" and "AT&T" becomes "AT", while of "a & b" only the "&"
                // goes. q is at least one past p, so the loop moves on in each case.
                if (q < End && *q == '#') {
                    ++q;
                    const bool hex = q < End && *q == 'x';
                    if (hex) ++q;
                    while (q < End && (std::isdigit(static_cast<unsigned char>(*q)) ||
                                       (hex && std::isxdigit(static_cast<unsigned char>(*q)))))
                        ++q;
                } else {
                    while (q < End && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '.' || *q == '-' ||
                                       *q == '_' || *q == ':' || static_cast<unsigned char>(*q) >= 0x80))
                        ++q;
                }
                if (q < End && *q == ';') ++q;
                p = q;
            }
        } else {
            // a line break (CR LF as one), a tab: a space
            if (*p == '\r' && p + 1 < End && p[1] == '\n') ++p;
            Out += ' ';
            ++p;
        }
    }
}

// Reads with the local pointer p and leaves FPos on the "<" until the whole tag is in. After
// trMore the caller can therefore refill and call again, and the tag is read from its start
// without an event having been sent twice.
TOsmXmlScanner::TTagResult TOsmXmlScanner::ReadTag() {
    using enum TTagResult;
    const char* const buf = FBuffer.data();
    const char* const end = buf + FEnd;
    const char* p = buf + FPos + 1;
    if (p == end) return FEndOfInput ? trNotATag : trMore;
    if (*p == '!' || *p == '?') {
        const std::string_view rest(p, size_t(end - p));
        // Eight bytes are what "![CDATA[" needs to be told apart. At the end of the input a
        // shorter rest is judged as it is.
        if (rest.size() < 8 && !FEndOfInput) return trMore;
        if (OsmXmlStartsWith(rest, 0, "!--")) {
            // The opening mark is passed before the search, so its own dashes cannot serve as part
            // of the closing one. SkipPast may refill the buffer, so p and rest must not be used
            // after it.
            FPos += 4;
            SkipPast("-->");
        } else if (OsmXmlStartsWith(rest, 0, "![CDATA[")) {
            FPos += 9;
            SkipPast("]]>");
        } else if (*p == '?') {
            FPos += 2;
            SkipPast("?>");
        } else {
            FPos += 2;
            SkipPast(">");
        }
        return trDone;
    }
    if (*p == '/') {
        const char* name = ++p;
        while (p < end && !OsmXmlSpace(*p) && *p != '>') ++p;
        const char* nameEnd = p;
        while (p < end && *p != '>') ++p;
        if (p == end) return FEndOfInput ? trNotATag : trMore;
        // FPos moves past the tag before the event, which makes Line() give the line the tag ends
        // on.
        FPos = size_t(p + 1 - buf);
        std::string_view local(name, size_t(nameEnd - name));
        if (const size_t colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
        if (!local.empty() && OnEndElement) OnEndElement(local);
        return trDone;
    }
    const unsigned char first = static_cast<unsigned char>(*p);
    // A "<" followed by a blank, a digit or the like begins no tag. Bytes from 0x80 up are taken
    // as parts of UTF-8 letters without being decoded.
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first == ':' ||
          first >= 0x80))
        return trNotATag;
    const char* name = p;
    while (p < end && !OsmXmlSpace(*p) && *p != '>' && *p != '/') ++p;
    if (p == end) return FEndOfInput ? trNotATag : trMore;
    std::string_view local(name, size_t(p - name));
    if (const size_t colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
    // A tag that is read again after trMore starts here afresh, so attributes gathered in the
    // first attempt do not count twice.
    FAtts.FCount = 0;
    bool empty = false;
    for (;;) {
        while (p < end && OsmXmlSpace(*p)) ++p;
        if (p == end) return FEndOfInput ? trNotATag : trMore;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            // A "/" as the last byte may or may not be followed by ">", which only more input can
            // tell.
            if (p + 1 == end) return FEndOfInput ? trNotATag : trMore;
            if (p[1] == '>') {
                p += 2;
                empty = true;
                break;
            }
            // A "/" elsewhere in the tag is passed over like a blank.
            ++p;
            continue;
        }
        const char* attName = p;
        while (p < end && !OsmXmlSpace(*p) && *p != '=' && *p != '>' && *p != '/') ++p;
        const char* attNameEnd = p;
        while (p < end && OsmXmlSpace(*p)) ++p;
        if (p == end) return FEndOfInput ? trNotATag : trMore;
        // a name without a value is passed over
        if (*p != '=') continue;
        ++p;
        while (p < end && OsmXmlSpace(*p)) ++p;
        if (p == end) return FEndOfInput ? trNotATag : trMore;
        const char quote = *p;
        if (quote != '"' && quote != '\'') {
            // an unquoted value is passed over
            while (p < end && !OsmXmlSpace(*p) && *p != '>') ++p;
            continue;
        }
        const char* value = ++p;
        // p is null when the quote is not in the buffer yet. FPos still points to the tag's "<",
        // so the message below adds the line ends between there and the value to Line().
        p = static_cast<const char*>(std::memchr(p, quote, size_t(end - p)));
        // A value holds no "<": one that reaches the next tag lacks its closing quote, and
        // reading on would take the following tags for a value.
        if (std::memchr(value, '<', size_t((p ? p : end) - value)))
            throw ESAXError(Format("the value of the attribute \"%s\" at line %d lacks its closing quote",
                                   std::string(attName, size_t(attNameEnd - attName)),
                                   Line() + std::count(buf + FPos, value, '\n')));
        // Comes after the "<" test, so a missing quote is reported at the next tag in the buffer
        // instead of the buffer growing in search of it.
        if (!p) return FEndOfInput ? trNotATag : trMore;
        // namespace declarations are no attributes
        const std::string_view attNameView(attName, size_t(attNameEnd - attName));
        if (attNameView == "xmlns" || attNameView.starts_with("xmlns:")) {
            ++p;
            continue;
        }
        if (FAtts.FCount == TSAXXMLReader::MaxTagAttributes)
            throw ESAXError(Format("a tag at line %d has more than %d attributes", Line(), TSAXXMLReader::MaxTagAttributes));
        if (size_t(FAtts.FCount) == FAtts.FItems.size()) FAtts.FItems.emplace_back();
        TOsmAttributes::TItem& item = FAtts.FItems[size_t(FAtts.FCount++)];
        item.Name = attNameView;
        // Looks for the first byte that AppendValue would change; without one the value stays a
        // view and nothing is copied. The set of bytes must stay the same as in AppendValue, or a
        // value would pass undecoded.
        const char* plain = value;
        while (plain < p && *plain != '&' && *plain != '\n' && *plain != '\t' && *plain != '\r') ++plain;
        item.Raw = std::string_view(value, size_t(p - value));
        item.IsDecoded = plain != p;
        if (item.IsDecoded) {
            item.Decoded.clear();
            AppendValue(item.Decoded, value, p);
        }
        ++p;
    }
    FPos = size_t(p - buf);
    if (OnStartElement) OnStartElement(local, FAtts);
    // "<nd/>" sends both events. FStop is looked at only in Scan, so an Abort in the start event
    // still lets the matching end event through.
    if (empty && OnEndElement) OnEndElement(local);
    return trDone;
}

// Resets the position and the flags but keeps the buffer at the size it has grown to, so one
// scanner can read several inputs in turn.
void TOsmXmlScanner::Scan(TStream& Input) {
    FInput = &Input;
    FPos = FEnd = 0;
    FLinesBefore = 0;
    FEndOfInput = false;
    FStop = false;
    while (!FStop) {
        const char* lt = static_cast<const char*>(std::memchr(FBuffer.data() + FPos, '<', FEnd - FPos));
        // No "<" in what is left, so all of it is text and can be dropped before refilling.
        if (!lt) {
            FPos = FEnd;
            if (!Refill()) break;
            continue;
        }
        FPos = size_t(lt - FBuffer.data());
        switch (ReadTag()) {
            case TTagResult::trDone: break;
            // Steps over the "<" alone, and the search goes on with the byte behind it.
            case TTagResult::trNotATag: ++FPos; break;
            case TTagResult::trMore:
                // With FEndOfInput set, ReadTag answers trNotATag where it said trMore before, so
                // a tag cut off by the end of the input cannot keep this loop turning.
                if (!Refill()) FEndOfInput = true;
                break;
        }
    }
    FInput = nullptr;
}

}  // namespace tarvik

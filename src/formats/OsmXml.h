// A tight reader of the XML that OpenStreetMap extracts are written in: start and end tags with
// their attributes, nothing else reported. A large extract is millions of one-line elements;
// the general reader (libxml2's push parser behind the SAX interface) spends most of an import
// on them, this one reads them straight from a buffer.
//
// What must stay true:
// - it is used only for input whose head says plain UTF-8 XML without a document type (Suits);
//   everything else goes through the general reader;
// - the events are those the general reader gives for such input: element names without
//   their prefix, attribute names as written, values with the predefined and numeric character
//   references expanded, literal line breaks and tabs in values read as spaces;
// - text, comments, CDATA sections and processing instructions are passed over however long;
// - a tag longer than MaxTagSize raises instead of growing the buffer without end, and one with
//   more attributes than the general reader takes (TSAXXMLReader::MaxTagAttributes) raises the
//   general reader's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TStream;

// The attributes of one start tag, valid during its event: names and values are views of the
// scanner's buffer, or of a value's own decoded copy when it holds references, tabs or line
// breaks. A decoded value is viewed only when asked for: a record holds its copy in a string
// that moves (short texts inside it) when the records grow for a later attribute of the tag.
class TOsmAttributes {
public:
    int Count() const { return FCount; }
    std::string_view Name(int Index) const { return FItems[size_t(Index)].Name; }
    std::string_view Value(int Index) const { return FItems[size_t(Index)].Value(); }
    // The value of the first attribute of that name; nothing when none.
    std::optional<std::string_view> FindValue(std::string_view Name) const {
        for (size_t i = 0; i < size_t(FCount); ++i)
            if (FItems[i].Name == Name) return FItems[i].Value();
        return std::nullopt;
    }

private:
    friend class TOsmXmlScanner;
    struct TItem {
        std::string_view Name, Raw;
        std::string Decoded;
        bool IsDecoded = false;
        std::string_view Value() const { return IsDecoded ? std::string_view(Decoded) : Raw; }
    };
    // The records keep their buffers from tag to tag.
    std::vector<TItem> FItems;
    int FCount = 0;
};

class TOsmXmlScanner {
public:
    using TStartEvent = std::function<void(std::string_view Name, const TOsmAttributes& Atts)>;
    using TEndEvent = std::function<void(std::string_view Name)>;

    static constexpr size_t MaxTagSize = size_t(64) << 20;

    explicit TOsmXmlScanner(size_t BufferSize = size_t(1) << 20);

    // Whether a document starting with Head is one this reader reads as the general reader
    // would: no UTF-16 or other declared encoding, no document type, the first element begun
    // within Head.
    static bool Suits(std::string_view Head);

    // Reads Input from its position to its end, or until Abort.
    void Scan(TStream& Input);
    // Stops after the current event.
    void Abort() { FStop = true; }
    // The line (from 1) the scanner has come to: in an event, the line its tag ends on.
    int64_t Line() const;

    TStartEvent OnStartElement;
    TEndEvent OnEndElement;

private:
    // More bytes after the unread ones (kept at the front); false at the end of the input.
    bool Refill();
    // Passes over everything up to and including Pattern; false when the input ends first.
    bool SkipPast(std::string_view Pattern);
    // One tag from FPos (its '<'): read, cut short by the end of the buffer, or no tag at all.
    enum class TTagResult { trDone, trMore, trNotATag };
    TTagResult ReadTag();
    void AppendValue(std::string& Out, const char* Begin, const char* End);

    TStream* FInput = nullptr;
    std::vector<char> FBuffer;
    size_t FPos = 0, FEnd = 0;
    bool FEndOfInput = false;
    bool FStop = false;
    // Line ends in the input before the buffer's first byte.
    int64_t FLinesBefore = 0;
    TOsmAttributes FAtts;
};

}  // namespace tarvik

// The one concrete XML reader: a lenient, streaming reader over libxml2's SAX parser, which
// pulls its input from the stream as it needs it, so a caller's progress follows the stream
// position. It recovers from malformed input (a mismatched end tag, a stray "&") with an error
// event where a strict parser would stop.
//
// What must stay true:
// - nothing outside the input is ever read: no network, no DTD or external entity loading;
// - only the five predefined and numeric character references are expanded; any other entity
//   reference becomes OnSkippedEntity, so a document of nested entity declarations ends
//   quickly with nothing expanded;
// - a problem in the input reaches OnError or OnWarning and the read goes on; only a failing
//   stream raises, and a document whose comment, CDATA section or tag runs on for more than
//   MaxTokenBytes (what the parser holds of one such piece is what the read costs in memory),
//   or one of whose tags holds more than MaxTagAttributes attributes, or whose problems have
//   made the parser quote more than MaxProblemBytes of it;
// - attributes arrive as the document writes them: defaults its document type declares for
//   them are not added;
// - every character of a text arrives: a run of blanks is ignorable whitespace only where no
//   text of the same element touches it (between tags), else it arrives as characters;
// - the work of a read grows with the length of the document, however long one piece is.
#pragma once

#include "formats/SAX.h"

#include <cstdint>
#include <memory>

namespace tarvik {

class TSAXXMLReader : public TSAXReader {
public:
    TSAXXMLReader();
    // Ends the document (OnEndDocument) when a parse had started.
    ~TSAXXMLReader() override;
    TSAXXMLReader(const TSAXXMLReader&) = delete;
    TSAXXMLReader& operator=(const TSAXXMLReader&) = delete;

    using TSAXReader::Parse;
    // Reads the input's stream to its end or until Abort. Each complete document read ends
    // the parser's document; a later Parse starts a new one.
    void Parse(TSAXInputSource& Input) override;
    // Stops at once, from inside an event: no further event of this input arrives.
    void Abort() override;

    bool Started() const { return FStarted; }
    bool EndOfStream() const { return FEndOfStream; }
    // Bytes of the current input handed to the parser so far.
    int64_t BytesRead() const { return FBytesRead; }

    // The stream is read in blocks of this size.
    static constexpr int BlockSize = 64 * 1024;
    // The longest comment, CDATA section or tag read: the parser holds such a piece whole.
    static constexpr int64_t MaxTokenBytes = int64_t(64) << 20;
    // The most attributes of one tag: the parser compares each attribute of a tag with every
    // one before it, so what a tag costs grows with the square of their number (a hundred
    // times what the largest tags of KML, GPX or OpenStreetMap files hold).
    static constexpr int MaxTagAttributes = 1000;
    // The most the parser's reports of the problems of one document may quote of it: a report
    // of a "--" inside a comment quotes the comment so far, once for each.
    static constexpr int64_t MaxProblemBytes = MaxTokenBytes;

    struct TParserState;

private:
    bool FStarted = false;
    bool FEndOfStream = false;
    int64_t FBytesRead = 0;
    std::unique_ptr<TParserState> FState;
};

}  // namespace tarvik

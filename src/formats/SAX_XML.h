// The one concrete XML reader: a lenient, streaming reader over libxml2's push parser. It reads
// its input in blocks of 1024 bytes, so a caller's progress follows the stream position, and
// recovers from malformed input (a mismatched end tag, a stray "&") with an error event where
// a strict parser would stop.
//
// What must stay true:
// - nothing outside the input is ever read: no network, no DTD or external entity loading;
// - only the five predefined and numeric character references are expanded; any other entity
//   reference becomes OnSkippedEntity, so a document of nested entity declarations ends
//   quickly with nothing expanded;
// - a problem in the input reaches OnError or OnWarning and the read goes on; only a failing
//   stream raises.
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

    static constexpr int BlockSize = 1024;

    struct TParserState;

private:
    bool FStarted = false;
    bool FEndOfStream = false;
    int64_t FBytesRead = 0;
    std::unique_ptr<TParserState> FState;
};

}  // namespace tarvik

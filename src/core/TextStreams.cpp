/*
 * The reader holds one block of the file and moves FBufPos through it; its scans hand a stop
 * function to Gather, which refills the block whenever a run reaches its end. An empty block is
 * the mark for the end of the file, so the reading methods refill before they return and Eof turns
 * true right after the last byte is taken. Words and fixed-width fields turn each byte into a
 * character, while lines and tokens come back as raw bytes. The writer gathers text in a block of
 * its own and hands it on when the block is full or at Flush, but a memory writer passes it
 * straight through.
 */
#include "core/TextStreams.h"

#include "platform/rtl/Collections.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

namespace textstreams_detail {

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first CR or LF in [begin, end), or end: the LF search runs at memchr speed over the
// block and the CR search only over the line it bounds.
inline const char* FindLineEnd(const char* begin, const char* end) {
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin)));
    const char* limit = lf ? lf : end;
    // In "ab\rcd\n" the LF is at 5, so only the bytes before it are searched and the CR at 2 wins.
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', size_t(limit - begin)));
    return cr ? cr : limit;
}

// A search for the first byte that stop() accepts.
template <typename Stop>
auto Until(Stop stop) {
    return [stop](const char* begin, const char* end) { return std::find_if(begin, end, stop); };
}

// One character per byte: the byte's code as a code point, written as UTF-8.
std::string BytesAsCharacters(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Codes from 0x80 to 0xFF need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A table by byte value makes each test one lookup, however many characters are given. A
// multi-byte UTF-8 character counts as its separate bytes.
struct TByteSet {
    bool In[256] = {};
    explicit TByteSet(std::string_view chars) {
        for (unsigned char c : chars) In[c] = true;
    }
    // A plain char may be signed, and a negative value would index before the table.
    bool operator()(char c) const { return In[static_cast<unsigned char>(c)]; }
};

}  // namespace textstreams_detail

// --- reader ---------------------------------------------------------------------------------

TTextReadStream::TTextReadStream(const std::string& fileName)
    : TFileStream(fileName, fmOpenRead | fmShareDenyWrite), FFileName(fileName) {
    // The first block is read at once so that Eof is already right for an empty file.
    FillBuffer();
}

void TTextReadStream::FillBuffer() {
    // Asked before the read, which moves the file position on to the end of the block.
    FBlockStart = THandleStream::Seek(0, TSeekOrigin::soCurrent);
    FBufSize = int32_t(ReadFully(FBuffer, BufferSize));
    FBufPos = 0;
}

// The file's own position is at the end of the block, so it is worked out instead: a block from
// 8000 with 25 bytes taken gives 8025.
int64_t TTextReadStream::Position() const { return FBlockStart + FBufPos; }

void TTextReadStream::SetPosition(int64_t value) {
    THandleStream::Seek(value < 0 ? 0 : value, TSeekOrigin::soBeginning);
    // The block is read again even when the target lies inside it; a target past the end leaves it
    // empty, which means Eof.
    FillBuffer();
}

void TTextReadStream::Reset() {
    SetPosition(0);
    FLineNumber = 1;
}

template <typename Find>
void TTextReadStream::Gather(std::string* out, Find find) {
    while (FBufSize > 0) {
        const char* begin = FBuffer + FBufPos;
        const char* end = FBuffer + FBufSize;
        const char* hit = find(begin, end);
        if (out) out->append(begin, size_t(hit - begin));
        FBufPos = int32_t(hit - FBuffer);
        // The byte that stopped the scan stays unread. A hit equal to end means only that this
        // block has no stop, so the run goes on in the next one.
        if (hit != end) return;
        FillBuffer();
    }
}

std::string TTextReadStream::ReadString(int count) {
    std::string bytes;
    // The count is in bytes and goes on across blocks. With 5 asked and "ab" before a line end,
    // the result is "ab" and the line end stays unread.
    while (count > 0 && Ensure()) {
        const char* begin = FBuffer + FBufPos;
        const char* end = begin + std::min(count, FBufSize - FBufPos);
        const char* hit = std::find_if(begin, end, textstreams_detail::IsLineEnd);
        bytes.append(begin, size_t(hit - begin));
        count -= int(hit - begin);
        FBufPos = int32_t(hit - FBuffer);
        if (hit != end) break;
    }
    // Refills after a field that ends exactly with the block, so that Eof is right for the caller.
    Ensure();
    return textstreams_detail::BytesAsCharacters(bytes);
}

void TTextReadStream::SkipSpaces() {
    while (Ensure() && FBuffer[FBufPos] == ' ') ++FBufPos;
}

void TTextReadStream::SkipChars(std::string_view chars) {
    const textstreams_detail::TByteSet set(chars);
    while (Ensure() && set(FBuffer[FBufPos])) ++FBufPos;
}

std::string TTextReadStream::ReadWord() {
    // Only blanks are skipped, so at a line end the word is empty and the position stays there
    // until NextLine.
    SkipSpaces();
    std::string bytes;
    Gather(&bytes, textstreams_detail::Until([](char c) { return textstreams_detail::IsLineEnd(c) || c == ' '; }));
    return textstreams_detail::BytesAsCharacters(bytes);
}

std::string TTextReadStream::ReadLine() {
    std::string line;
    Gather(&line, textstreams_detail::FindLineEnd);
    return line;
}

void TTextReadStream::NextLine() {
    Gather(nullptr, textstreams_detail::FindLineEnd);
    // A last line without a line end stops here and is not counted.
    if (!Ensure()) return;
    const char first = FBuffer[FBufPos++];
    // Only the opposite character completes a pair, so "\r\n" is one line end but "\n\n" is two.
    // The Ensure below lets a pair straddle two blocks.
    const char second = first == '\r' ? '\n' : '\r';
    if (Ensure() && FBuffer[FBufPos] == second) ++FBufPos;
    Ensure();
    ++FLineNumber;
}

void TTextReadStream::RepeatLine() {
    if (Eof()) return;
    for (int32_t i = FBufPos; i >= 0; --i) {
        if (i < FBufSize && textstreams_detail::IsLineEnd(FBuffer[i])) {
            FBufPos = i + 1;
            Ensure();
            return;
        }
    }
    // Earlier blocks, read backwards from the start of the one in hand.
    const int64_t blockStart = FBlockStart;
    std::vector<char> block(BufferSize);
    int64_t to = blockStart;
    int64_t lineStart = 0;
    while (to > 0) {
        const int64_t from = std::max<int64_t>(0, to - BufferSize);
        THandleStream::Seek(from, TSeekOrigin::soBeginning);
        const int64_t want = to - from;
        int64_t got = 0;
        // A read may give fewer bytes than asked for, so it is repeated until the block is full or
        // the data ends.
        while (got < want) {
            const int64_t r = THandleStream::Read(block.data() + got, want - got);
            if (r <= 0) break;
            got += r;
        }
        int64_t i = got - 1;
        while (i >= 0 && !textstreams_detail::IsLineEnd(block[size_t(i)])) --i;
        if (i >= 0) {
            // A file offset; when no line end is found down to offset 0 it stays 0, the start of
            // the first line.
            lineStart = from + i + 1;
            break;
        }
        to = from;
    }
    // The backward reads moved the file position, so the block has to be filled afresh from the
    // line start.
    SetPosition(lineStart);
}

std::string TTextReadStream::ReadToken(std::string_view delimiters, bool toEOL, char& encountered) {
    // Leading delimiters are skipped as a run, so with "," the text ",,a,b" gives "a" and not an
    // empty token. With toEOL a line end stops the token but is not skipped unless it is a
    // delimiter too.
    const textstreams_detail::TByteSet set(delimiters);
    while (Ensure() && set(FBuffer[FBufPos])) ++FBufPos;
    std::string token;
    Gather(&token, textstreams_detail::Until(
                       [&](char c) { return set(c) || (toEOL && textstreams_detail::IsLineEnd(c)); }));
    if (FBufPos < FBufSize) encountered = FBuffer[FBufPos];
    return token;
}

// --- writer ---------------------------------------------------------------------------------

TTextWriteStream::TTextWriteStream() : FStream(std::make_unique<TMemoryStream>()), FIsMem(true) {}

TTextWriteStream::TTextWriteStream(const std::string& fileName)
    : FStream(std::make_unique<TFileStream>(fileName, fmCreate)), FIsMem(false) {}

TTextWriteStream::~TTextWriteStream() {
    try {
        Flush();
    } catch (...) {
        // Destructors do not throw; callers that must know call Flush first.
    }
}

void TTextWriteStream::Flush() {
    if (FIsMem || FBufPos == 0) return;
    const int32_t n = FBufPos;
    // Emptied before the write, so that after a failure the destructor does not write the same
    // bytes again.
    FBufPos = 0;
    if (FStream->Write(FBuffer, n) != n) throw EWriteError(SWriteError);
}

void TTextWriteStream::WriteString(std::string_view s) {
    if (FIsMem) {
        if (FStream->Write(s.data(), int64_t(s.size())) != int64_t(s.size())) throw EWriteError(SWriteError);
        return;
    }
    while (!s.empty()) {
        // A block that is exactly full waits for more text or for Flush. 10000 bytes into an empty
        // buffer write 8000 and keep 2000.
        if (FBufPos == BufferSize) Flush();
        const size_t n = std::min(s.size(), size_t(BufferSize - FBufPos));
        std::memcpy(FBuffer + FBufPos, s.data(), n);
        FBufPos += int32_t(n);
        s.remove_prefix(n);
    }
}

void TTextWriteStream::WriteLine(std::string_view s) {
    // Joined first so that an override of WriteString gets the text and its line end in one call.
    std::string line;
    line.reserve(s.size() + 2);
    line.append(s);
    line.append("\r\n");
    WriteString(line);
}

void TTextWriteStream::NewLine() { WriteString("\r\n"); }

int64_t TTextWriteStream::Write(const void* buffer, int64_t count) {
    WriteString(std::string_view(static_cast<const char*>(buffer), size_t(count)));
    // For a file writer the count means bytes taken into the buffer; a write error can still come
    // from a later Flush.
    return count;
}

TMemoryStream& TTextWriteStream::MemStream() {
    if (!FIsMem) throw EInvalidCast("Invalid class typecast");
    return static_cast<TMemoryStream&>(*FStream);
}

}  // namespace tarvik

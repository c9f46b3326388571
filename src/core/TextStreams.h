// Buffered text files: a reader by lines, words, tokens and fixed-width fields that knows its
// line number and can step back to the start of the current line, and a writer of UTF-8 text
// (no signature) with CR LF line ends, to a file or to memory.
//
// Reading works in place on an 8000-byte block: scans never copy byte by byte, only the
// final run of bytes becomes a string. Line ends are CR, LF, CR LF and LF CR.
#pragma once

#include "platform/rtl/Classes.h"

#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

class TTextReadStream : public TFileStream {
public:
    static constexpr int BufferSize = 8000;

    // Opens for reading, letting others read but not write; raises the file stream's open
    // error for a missing or locked file.
    explicit TTextReadStream(const std::string& fileName);
    std::string ClassName() const override { return "TTextReadStream"; }

    bool Eof() const { return FBufSize == 0; }
    // Offset of the next byte to read (no system call: readers ask once per record).
    int64_t Position() const;
    // Moves to offset; the line number stays.
    void SetPosition(int64_t value);
    void Reset();
    int32_t LineNumber() const { return FLineNumber; }
    const std::string& FileName() const { return FFileName; }

    // Up to count bytes before a line end, each byte one character of the same code.
    std::string ReadString(int count);
    void SkipSpaces();
    void SkipChars(std::string_view chars);
    // SkipSpaces, then the bytes up to a line end or blank, each byte one character.
    std::string ReadWord();
    // The bytes up to the line end (UTF-8); the line end stays unread.
    std::string ReadLine();
    // Skips the rest of the line and one line end; counts the line when one was consumed.
    void NextLine();
    // Back to the first byte of the current line.
    void RepeatLine();
    // SkipChars(delimiters), then the bytes up to the next delimiter (or line end with
    // toEOL), which stays unread and is returned in encountered; unchanged at the end.
    std::string ReadToken(std::string_view delimiters, bool toEOL, char& encountered);

private:
    // Reads the block at the stream's position; BufPos := 0.
    void FillBuffer();
    // Refills when the block is used up; false at the end of the data.
    bool Ensure() {
        if (FBufPos < FBufSize) return true;
        if (FBufSize == 0) return false;
        FillBuffer();
        return FBufSize > 0;
    }
    // Moves BufPos on to where find(begin, end) stops, across buffer fills, or to the end of
    // the file; the bytes passed are appended to out when one is given.
    template <typename Find>
    void Gather(std::string* out, Find find);

    char FBuffer[BufferSize];
    // The file offset of FBuffer[0].
    int64_t FBlockStart = 0;
    int32_t FBufSize = 0;
    int32_t FBufPos = 0;
    int32_t FLineNumber = 1;
    std::string FFileName;
};

class TTextWriteStream : public TStream {
public:
    static constexpr int BufferSize = 8000;

    // Writes into a memory stream the object owns.
    TTextWriteStream();
    // Creates the file (emptying an existing one).
    explicit TTextWriteStream(const std::string& fileName);
    // Writes what is left (errors are lost here; call Flush to see them) and closes the file.
    ~TTextWriteStream() override;
    std::string ClassName() const override { return "TTextWriteStream"; }

    // UTF-8 text as it is, no signature. Raises EWriteError "Stream write error".
    virtual void WriteString(std::string_view s);
    void WriteLine(std::string_view s);
    void NewLine();
    // Writes the buffered bytes to the file now; raises EWriteError on a short write.
    void Flush();
    // The memory stream of a memory writer; EInvalidCast for a file writer.
    TMemoryStream& MemStream();

    // The raw stream operations have no meaning of their own here.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
    std::unique_ptr<TStream> FStream;
    char FBuffer[BufferSize];
    int32_t FBufPos = 0;
    bool FIsMem = false;
};

}  // namespace tarvik

// A file stream with one 64 KiB buffer, for files read from start to end or written from
// start to end (project files, dBase and sequential cursors, exporters, file copies). A
// stream is either a reader, which may jump anywhere, or a writer, which writes whole 64 KiB
// blocks aligned in the file and can only go back to the beginning.
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBufFileStream : public TFileStream {
public:
    static constexpr int32_t BufSize = 65536;

    // mode: fmOpenRead (reader), fmCreate or fmOpenWrite (writer, appending), with sharing
    // flags; read-and-write is refused by an assertion.
    TBufFileStream(const std::string& fileName, uint32_t mode);
    TBufFileStream(const std::string& fileName, uint32_t mode, uint32_t rights);
    // A writer writes what its buffer holds (errors are lost here; call Flush first to see
    // them).
    ~TBufFileStream() override;
    std::string ClassName() const override { return "TBufFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Read(std::vector<uint8_t>& buffer, int32_t offset, int32_t count);
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Write(const std::vector<uint8_t>& buffer, int32_t offset, int32_t count);
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void Skip(int32_t count);

    // Reader: the next block; OnBufferFill is called first.
    void FillBuffer();
    // Writer: writes the buffer out and starts the next block.
    void FlushBuffer();
    // Writer: puts the bytes written so far on disk at their place in the file. The buffer
    // and the file position stay, so later flushes rewrite the same block rather than
    // appending it a second time.
    void Flush();

    using TStream::CopyFrom;
    // Buffer to buffer; all of source's size when length is negative. Stops at source's end.
    int64_t CopyFrom(TBufFileStream& source, int64_t length);
    // count bytes of source's memory from its position (all from the start when count is -1);
    // source's position does not move. EReadError when source holds fewer bytes.
    int64_t CopyFrom(TBytesStream& source, int64_t count);

    bool Eof() const { return FEOF; }
    // Reader: the bytes left in the buffer at the current position, and where they start.
    int32_t BytesAvail() const { return FBytesAvail; }
    const uint8_t* BufferPos() const { return FPtr; }
    bool IsWriter() const { return FFileMode != 0; }
    TNotifyEvent OnBufferFill;

private:
    void WriteOut(int64_t at, int32_t count);
    int64_t Logical() const;

    int64_t FSize = 0;
    std::unique_ptr<uint8_t[]> FBuf;
    uint8_t* FPtr = nullptr;
    int64_t FBufPos = 0;
    uint32_t FFileMode = 0;
    int32_t FBytesRead = 0;
    int32_t FBytesAvail = 0;
    bool FEOF = false;
    bool FIsOpen = false;
};

}  // namespace tarvik

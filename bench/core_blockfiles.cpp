// Random 4 KiB reads and writes through a buffered block file next to plain pread/pwrite on the
// same 64 MiB file, in the same run, with cache blocks of 4 KiB and of the default 128 KiB. The
// block cache holds the whole file once warm (as it does for the files it serves); writes end
// with a flush to disk, pwrite with fsync.
#include "core/BlockFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvik;

// A whole multiple of kPiece and of the 1 MiB chunk that FileName writes, so filling ends exactly
// at this size and each piece lies fully inside the file.
constexpr int64_t kFileSize = 64 << 20;
constexpr int64_t kPiece = 4096;
// Equal to the number of pieces, 64 MiB / 4 KiB = 16384, so one iteration moves 64 MiB. Offsets
// may repeat, so it need not touch every piece.
constexpr int kOps = 16384;

const std::string& FileName() {
    static const std::string name = [] {
        std::string path = "/tmp/tarvik-bench-blockfile-XXXXXX";
        // Replaces the X characters inside path itself, so path holds the real name from here on.
        const int fd = ::mkstemp(path.data());
        std::vector<char> chunk(1 << 20);
        std::mt19937 rng(1);
        for (int64_t at = 0; at < kFileSize; at += int64_t(chunk.size())) {
            for (char& c : chunk) c = char(rng());
            if (::pwrite(fd, chunk.data(), chunk.size(), at) != ssize_t(chunk.size())) std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(FileName().c_str()); });
        return path;
    }();
    return name;
}

std::vector<int64_t> Offsets() {
    std::mt19937_64 rng(7);
    std::vector<int64_t> at(kOps);
    // Draws a piece number and scales it to bytes: a draw of 16389 gives piece 5, offset 20480.
    // The fixed seed gives every benchmark the same sequence, and the highest offset is kFileSize
    // - kPiece, so writes never lengthen the file.
    for (auto& a : at) a = int64_t(rng() % uint64_t(kFileSize / kPiece)) * kPiece;
    return at;
}

void Report(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kOps * kPiece); }

void BM_RandomRead_BufferedFile(benchmark::State& state) {
    blockfiles::TBufferedFile file(FileName(), blockfiles::fmRead, int32_t(state.range(0)));
    const std::vector<int64_t> at = Offsets();
    std::vector<char> buf(kPiece);
    // Reads the file once in order before timing starts, so the loop below measures a filled cache
    // and not the first loading.
    for (int64_t pos = 0; pos < kFileSize; pos += kPiece) file.ReadBlock(buf.data(), pos, kPiece);  // warm
    for (auto _ : state)
        for (int64_t a : at) file.ReadBlock(buf.data(), a, kPiece);
    Report(state);
}

void BM_RandomRead_Pread(benchmark::State& state) {
    const int fd = ::open(FileName().c_str(), O_RDONLY);
    const std::vector<int64_t> at = Offsets();
    std::vector<char> buf(kPiece);
    for (auto _ : state)
        for (int64_t a : at)
            if (::pread(fd, buf.data(), kPiece, a) != kPiece) state.SkipWithError("short read");
    ::close(fd);
    Report(state);
}

void BM_RandomWrite_BufferedFile(benchmark::State& state) {
    blockfiles::TBufferedFile file(FileName(), blockfiles::fmExclusive, int32_t(state.range(0)));
    const std::vector<int64_t> at = Offsets();
    std::vector<char> buf(kPiece, 'w');
    for (auto _ : state) {
        for (int64_t a : at) file.WriteBlock(buf.data(), a, kPiece);
        // Inside the timed loop, once per 16384 writes, matching the single fsync per round in
        // BM_RandomWrite_Pwrite. Moving either one out would leave the two measuring different
        // work.
        file.Flush();
    }
    Report(state);
}

void BM_RandomWrite_Pwrite(benchmark::State& state) {
    const int fd = ::open(FileName().c_str(), O_RDWR);
    const std::vector<int64_t> at = Offsets();
    std::vector<char> buf(kPiece, 'p');
    for (auto _ : state) {
        for (int64_t a : at)
            if (::pwrite(fd, buf.data(), kPiece, a) != kPiece) state.SkipWithError("short write");
        ::fsync(fd);
    }
    ::close(fd);
    Report(state);
}

// The arguments are the cache block sizes: 4096 holds one piece, 131072 holds 32. Wall time is
// used because waiting for the disk does not show in CPU time.
BENCHMARK(BM_RandomRead_BufferedFile)->Arg(4096)->Arg(131072)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomRead_Pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomWrite_BufferedFile)->Arg(4096)->Arg(131072)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomWrite_Pwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

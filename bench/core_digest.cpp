// SHA-1 and Base64 throughput on one 256 MB file, each next to the coreutils tool run on the
// same file in the same program (sha1sum, base64 -w0, base64 -d). Ours reads the file in
// chunks as the tools do, so both sides include the reads.
#include "core/Base64.h"
#include "core/SHA1.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 256 << 20 is 268,435,456, which still fits the int it is computed in. DataFile() fills the data
// eight bytes at a time and needs this to be a multiple of 8, and the reported rates are all
// worked out from it.
constexpr int64_t kFileSize = 256 << 20;

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// 256 MB of random bytes and its Base64 text, made once and removed at exit.
const std::string& DataFile() {
    // The first call makes both files and later calls only return the name, so any benchmark can
    // run alone. Callers ask for the name before their timed loop, or the making would be timed.
    static const std::string name = [] {
        const std::string path = "/tmp/tarvik-bench-digest.bin";
        std::string data(size_t(kFileSize), '\0');
        // The fixed seed gives the same bytes on every run.
        std::mt19937_64 rng(256);
        for (size_t i = 0; i < data.size(); i += 8) {
            const uint64_t r = rng();
            std::memcpy(&data[i], &r, 8);
        }
        WriteFile(path, data);
        WriteFile(path + ".b64", tarvik::Base64Encode(data.data(), data.size()));
        // atexit takes a plain function pointer, so the lambda can capture nothing and has to
        // spell the paths out again. They must stay the same as path above.
        std::atexit([] {
            ::unlink("/tmp/tarvik-bench-digest.bin");
            ::unlink("/tmp/tarvik-bench-digest.bin.b64");
        });
        return path;
    }();
    return name;
}

// Calls consume(chunk, length) over the file in chunks of chunkSize bytes.
template <typename F>
void ReadChunks(const std::string& path, size_t chunkSize, F&& consume) {
    std::vector<char> buf(chunkSize);
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (;;) {
        size_t got = 0;
        // read may return less than was asked for, so this loop fills the buffer before handing it
        // on. Only the last chunk can be short, and the Base64 runs rely on that to keep their
        // groups whole.
        while (got < chunkSize) {
            const ssize_t n = ::read(fd, buf.data() + got, chunkSize - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        // When the size is an exact multiple of the chunk, the end shows up as an empty pass: with
        // 1 MiB chunks, 256 full ones and then this exit, so consume is never called with length
        // 0.
        if (got == 0) break;
        consume(buf.data(), got);
        if (got < chunkSize) break;
    }
    ::close(fd);
}

// The time includes starting the shell and the tool. The work is done in a child process, whose
// CPU time is not this process's own.
void Shell(benchmark::State& state, const std::string& command, int64_t bytes) {
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_SHA1(benchmark::State& state) {
    const std::string& file = DataFile();
    for (auto _ : state) {
        tarvik::TSHA1Context ctx;
        tarvik::SHA1Init(ctx);
        ReadChunks(file, 1 << 20, [&](const char* p, size_t n) { tarvik::SHA1Update(ctx, p, n); });
        tarvik::TSHA1Digest d;
        tarvik::SHA1Final(ctx, d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_Sha1sum(benchmark::State& state) { Shell(state, "sha1sum " + DataFile() + " > /dev/null", kFileSize); }

void BM_Base64Encode(benchmark::State& state) {
    const std::string& file = DataFile();
    // One buffer serves all chunks, each overwriting the last. 3 MiB is 1,048,576 whole three-byte
    // groups, so padding can occur only at the end of the file.
    std::string out(tarvik::Base64EncodedLength(3 << 20), '\0');
    for (auto _ : state) {
        ReadChunks(file, 3 << 20, [&](const char* p, size_t n) {
            benchmark::DoNotOptimize(tarvik::Base64Encode(p, n, out.data()));
        });
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CoreutilsBase64Encode(benchmark::State& state) {
    Shell(state, "base64 -w0 " + DataFile() + " > /dev/null", kFileSize);
}

// Rates are of the decoded bytes, on both sides.
void BM_Base64Decode(benchmark::State& state) {
    const std::string text = DataFile() + ".b64";
    std::vector<tarvik::Byte> out;
    for (auto _ : state) {
        // 4 MiB of text is 1,048,576 whole four-character groups, which decode to 3 MiB, so no
        // group is split between two calls.
        ReadChunks(text, 4 << 20, [&](const char* p, size_t n) {
            tarvik::TryBase64Decode(std::string_view(p, n), out);
            benchmark::DoNotOptimize(out.data());
        });
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CoreutilsBase64Decode(benchmark::State& state) {
    Shell(state, "base64 -d " + DataFile() + ".b64 > /dev/null", kFileSize);
}

// Wall-clock time is used throughout, since it also covers the tools' child processes and time
// spent waiting for reads.
BENCHMARK(BM_SHA1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CoreutilsBase64Encode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

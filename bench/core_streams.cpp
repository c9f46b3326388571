// Text-stream lines per second and buffered-file-stream throughput on a 100 MB file, each next
// to a peer tool run on the same file in the same program (wc -l, cat, dd).
#include "core/BufFileStream.h"
#include "core/TextStreams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Every byte rate in the program divides this nominal size by the time, though the real files run
// slightly over it: the text file by up to one line, the written files by part of a block.
constexpr int64_t kFileSize = 100 * 1000 * 1000;

// A 100 MB text of lines 20 to 120 bytes long with mixed CR LF and LF ends, made once.
const std::string& TextFile() {
    // The lambda runs on the first call only, so the file is written once per process. Each
    // benchmark calls TextFile() ahead of its timed loop, which keeps that work out of the
    // measurements.
    static const std::string name = [] {
        std::string path = "/tmp/tarvik-bench-text.txt";
        std::ofstream out(path, std::ios::binary);
        std::string line;
        int64_t written = 0;
        uint32_t seed = 12345;
        while (written < kFileSize) {
            seed = seed * 1103515245 + 12345;
            // The remainder is 0 to 99, so a line has 20 to 119 characters before its ending. The
            // fixed seed gives the same file on every run.
            const int len = 20 + int((seed >> 16) % 100);
            line.assign(size_t(len), 'a' + char(seed % 26));
            // Both the multiplier and the increment are odd, so the lowest bit of seed flips at
            // each step and the two endings strictly alternate, starting with LF.
            line += (seed & 1) ? "\r\n" : "\n";
            out << line;
            written += int64_t(line.size());
        }
        // The stream is still open here; its destructor flushes and closes the file as the lambda
        // returns, before any caller gets the name.
        return path;
    }();
    return name;
}

void Shell(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        // The time of a pass includes starting the shell and the tool, not just the tool's
        // reading.
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_TextReadStreamLines(benchmark::State& state) {
    const std::string& file = TextFile();
    int64_t lines = 0;
    for (auto _ : state) {
        // A new stream for each pass starts again at the beginning of the file, so opening it is
        // part of the measured time.
        tarvik::TTextReadStream r(file);
        int64_t n = 0;
        while (!r.Eof()) {
            benchmark::DoNotOptimize(r.ReadLine());
            r.NextLine();
            ++n;
        }
        lines += n;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    // lines sums all the passes, and kIsRate divides that sum by the elapsed time.
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

void BM_WcLines(benchmark::State& state) { Shell(state, "wc -l < " + TextFile() + " > /dev/null"); }

void BM_BufFileStreamRead(benchmark::State& state) {
    const std::string& file = TextFile();
    std::string buf(size_t(state.range(0)), '\0');
    for (auto _ : state) {
        tarvik::TBufFileStream r(file, tarvik::fmOpenRead);
        // The loop ends at the first read that returns zero or less. The buffer size comes from
        // the registered Arg values, 4096 and 65536.
        while (r.Read(buf.data(), int64_t(buf.size())) > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CatRead(benchmark::State& state) { Shell(state, "cat " + TextFile() + " > /dev/null"); }

void BM_BufFileStreamWrite(benchmark::State& state) {
    const std::string out = "/tmp/tarvik-bench-write.bin";
    std::string buf(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        {
            // The inner block destroys the stream before the clock is paused, so the work of its
            // destructor counts as writing time.
            tarvik::TBufFileStream w(out, tarvik::fmCreate);
            // Only whole buffers are written: with 4096 bytes that is 24415 writes, or 100,003,840
            // bytes.
            for (int64_t done = 0; done < kFileSize; done += int64_t(buf.size()))
                w.Write(buf.data(), int64_t(buf.size()));
        }
        state.PauseTiming();
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// 1526 blocks of 64 KiB: the 100 MB the stream writes.
void BM_DdWrite(benchmark::State& state) {
    const std::string out = "/tmp/tarvik-bench-dd.bin";
    // 1525 blocks would give 99,942,400 bytes, short of the target; 1526 give 100,007,936.
    const std::string command = "dd if=/dev/zero of=" + out + " bs=65536 count=1526 status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
        // Deleting the file is not timed, and it makes the next pass create the file anew.
        state.PauseTiming();
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Real time is needed for the peers, whose work is done in child processes and would not show in
// this process's CPU time.
BENCHMARK(BM_TextReadStreamLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BufFileStreamRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CatRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BufFileStreamWrite)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

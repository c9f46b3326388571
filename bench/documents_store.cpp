// Storing photographs in the project database: 50 photographs of 24 megapixels (6000 x 4000)
// stored with AddPhotograph (decoded at a quarter, re-encoded at quality 85, a thumbnail at an
// eighth of that at quality 60, digest, sidecar inserts), beside the same picture work done by
// libjpeg-turbo's own tools on the same files: `djpeg -scale 1/4 | cjpeg -quality 85`, then
// `djpeg -scale 1/8 | cjpeg -quality 60` on the result. Photographs per second and peak memory
// (ours: the process; the peer: its largest child). Run each benchmark in its own process
// (--benchmark_filter) for its peak.
#include "PeakMemory.h"
#include "documents/PhotoStore.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

constexpr int kPhotos = 50;

// The photographs: one 6000 x 4000 picture with a pattern of detail, copied with a different
// byte after its end so that each has a digest of its own.
const std::vector<std::string>& Photos() {
    static std::vector<std::string> files;
    if (!files.empty()) return files;
    const std::string folder = "/tmp/tarvik-bench-photo-store-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kPhotos; ++i) files.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(Photos()[0]).parent_path()); });
    // Made in a child process of its own, so that the full-size picture counts toward no
    // measured peak (the child is reaped before any peer runs and its rusage is left out).
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return files;
    }
    tarvik::TJPEGPixels p;
    p.Width = 6000;
    p.Height = 4000;
    p.Channels = 3;
    p.Data.resize(size_t(p.Width) * size_t(p.Height) * 3);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            uint8_t* px = p.Data.data() + (size_t(y) * size_t(p.Width) + size_t(x)) * 3;
            px[0] = uint8_t(x * 7 + y);
            px[1] = uint8_t((x ^ y) * 3);
            px[2] = uint8_t(y * 5 - x);
        }
    const std::vector<uint8_t> jpeg = tarvik::EncodeJPEGAt(p, 90, tarvik::jpBestQuality);
    for (int i = 0; i < kPhotos; ++i) {
        std::ofstream out(files[size_t(i)], std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        out.put(char(i));
    }
    _exit(0);
}

void BM_StorePhotographs(benchmark::State& state) {
    const auto& files = Photos();
    const std::string db = std::filesystem::path(files[0]).parent_path().string() + "/photos.db";
    tarvik::SetDbSleepHandler([](int) {});
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* ext : {"", "-jpg", "-thm", "-doc"}) std::filesystem::remove(db + ext);
        std::filesystem::remove(std::filesystem::path(db).replace_extension(".db-jpg"));
        auto conn = std::make_unique<tarvik::TTarvikSQLite>(nullptr);
        conn->ConnectionString = db;
        conn->Connect();
        state.ResumeTiming();
        for (const std::string& f : files) benchmark::DoNotOptimize(tarvik::AddPhotograph(*conn, f, 1, 0, 0));
        state.PauseTiming();
        conn.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
    tarvik::bench::CountPeakMemory(state);
}
BENCHMARK(BM_StorePhotographs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Runs a shell pipeline and waits; the largest resident size (kB) of its processes.
long RunPipeline(const std::string& command) {
    std::string sh = "/bin/sh", c = "-c", cmd = command;
    char* argv[] = {sh.data(), c.data(), cmd.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_DjpegCjpegPeer(benchmark::State& state) {
    const auto& files = Photos();
    const std::string folder = std::filesystem::path(files[0]).parent_path().string();
    long peak = 0;
    for (auto _ : state) {
        for (const std::string& f : files) {
            const std::string stored = folder + "/stored.jpg", thumb = folder + "/thumb.jpg";
            peak = std::max(peak, RunPipeline("djpeg -scale 1/4 '" + f + "' | cjpeg -quality 85 > '" + stored +
                                              "' && djpeg -scale 1/8 '" + stored + "' | cjpeg -quality 60 > '" +
                                              thumb + "'"));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
    state.counters["peak_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_DjpegCjpegPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The tile reads of a large tiled JPEG pyramid, as the map drawing makes them, beside the plain
// reads in the same run:
//   <case>/mapped  the drawing's road (TMappedPyramid): the header and the tile table through the
//                  stream over the memory-mapped file, each tile's bytes from the mapping;
//   <case>/stream  the same through a plain file stream (TFileStream: seek, then read each tile
//                  into a buffer), as the pyramid viewer reads them;
//   <case>/pread   the peer a C++ engineer would write: open, pread of the header, the table and
//                  each tile into one reused buffer.
// Cases: "all" reads every tile of the level once (one opening); "windows" makes 64 draws of a
// 1024 x 768 window at spread places, each opening the file and reading the 11 x 8 tiles under
// it, as each draw of the map does. Every variant sums the tile's bytes, so that each byte is
// really read. The pyramid (one level of 160 x 160 tiles of 100 x 100 pixels, 16,000 x 16,000
// pixels, about 150 MB) is made once per run, untimed, from 64 JPEG tiles of a noisy picture
// coded at quality 80; it is read from the page cache (a warm file, as a map redrawn is).
// Tile/decode is one tile decoded at full size, what a draw does with each tile it reads.
// TARVIK_BENCH_PYRAMID scales the tiles across and down (a fraction, e.g. 0.25).
#include "drawing/PictureDrawing.h"
#include "platform/rtl/Classes.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGPyramid.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int32_t TileSize = 100;

TJPEGEncoding Quality80() {
    TJPEGEncoding e;
    e.Quality = 80;
    return e;
}

int32_t Divs() { return std::max(16, int32_t(160 * tarvik_bench::EnvScale("TARVIK_BENCH_PYRAMID"))); }

const std::string& Pyramid() {
    static const std::string path = [] {
        const std::filesystem::path file =
            tarvik_bench::DataFolder("TARVIK_BENCH_PYRAMID_DIR", "tarvik-bench-pyramid") / "large.ijp";
        std::mt19937 random(7);
        std::vector<std::vector<uint8_t>> tiles;
        std::vector<uint8_t> rows(size_t(TileSize) * TileSize * 3);
        for (int t = 0; t < 64; ++t) {
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(96 + (i / 3 % TileSize) + random() % 48);
            tiles.push_back(EncodeJPEGRows(rows.data(), TileSize, TileSize, TileSize * 3, TJPEGRowFormat::BGR, Quality80()));
        }
        const int32_t divs = Divs();
        const int64_t n = int64_t(divs) * divs;
        std::vector<int64_t> offsets;
        int64_t at = 38 + 8 * (n + 1);
        for (int64_t k = 0; k < n; ++k) {
            offsets.push_back(at);
            at += int64_t(tiles[size_t(k % 64)].size());
        }
        offsets.push_back(at);
        TIJPHeader h;
        h.IdLength = 5;
        std::memcpy(h.Id, "IJP21", 5);
        h.Width = h.Height = divs * TileSize;
        h.HorzDivs = h.VertDivs = divs;
        h.HorzSize = h.VertSize = TileSize;
        h.NextImage = int32_t(at & 0xffffffff);
        const int32_t high = int32_t(at >> 32);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        out.write(reinterpret_cast<const char*>(&high), 4);
        out.write(reinterpret_cast<const char*>(offsets.data()), std::streamsize(8 * offsets.size()));
        for (int64_t k = 0; k < n; ++k)
            out.write(reinterpret_cast<const char*>(tiles[size_t(k % 64)].data()),
                      std::streamsize(tiles[size_t(k % 64)].size()));
        return file.string();
    }();
    return path;
}

// The tiles each case reads: every tile, or 64 windows of 11 x 8 tiles at spread places.
struct TDraw {
    int32_t Column = 0, Row = 0, Across = 0, Down = 0;
};
std::vector<TDraw> Draws(bool All) {
    const int32_t divs = Divs();
    if (All) return {TDraw{0, 0, divs, divs}};
    std::vector<TDraw> draws;
    std::mt19937 random(11);
    for (int i = 0; i < 64; ++i)
        draws.push_back(TDraw{int32_t(random() % uint32_t(divs - 11)), int32_t(random() % uint32_t(divs - 8)), 11, 8});
    return draws;
}

uint64_t Sum(const uint8_t* Bytes, size_t Size) {
    uint64_t s = 0;
    for (size_t i = 0; i < Size; ++i) s += Bytes[i];
    return s;
}

void Mapped(benchmark::State& state, bool All) {
    const std::vector<TDraw> draws = Draws(All);
    int64_t bytes = 0;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const TDraw& d : draws) {
            TMappedPyramid pyramid(Pyramid());
            TIJPLevelHeader level;
            if (!pyramid.ReadLevelHeader(0, level)) state.SkipWithError("no pyramid");
            const std::vector<int64_t> offsets = pyramid.TileTable(level);
            for (int32_t r = d.Row; r < d.Row + d.Down; ++r)
                for (int32_t c = d.Column; c < d.Column + d.Across; ++c) {
                    const size_t k = size_t(r) * size_t(level.HorzDivs) + size_t(c);
                    sum += Sum(pyramid.Tile(offsets[k], offsets[k + 1]), size_t(offsets[k + 1] - offsets[k]));
                    bytes += offsets[k + 1] - offsets[k];
                }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(bytes);
}

void Stream(benchmark::State& state, bool All) {
    const std::vector<TDraw> draws = Draws(All);
    int64_t bytes = 0;
    std::vector<uint8_t> tile;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const TDraw& d : draws) {
            TFileStream stream(Pyramid(), fmOpenRead | fmShareDenyNone);
            uint8_t head[38];
            stream.ReadBuffer(head, sizeof head);
            TIJPHeader h;
            std::memcpy(&h, head, sizeof h);
            std::vector<int64_t> offsets(size_t(h.HorzDivs) * size_t(h.VertDivs) + 1);
            stream.ReadBuffer(offsets.data(), int64_t(8 * offsets.size()));
            for (int32_t r = d.Row; r < d.Row + d.Down; ++r)
                for (int32_t c = d.Column; c < d.Column + d.Across; ++c) {
                    const size_t k = size_t(r) * size_t(h.HorzDivs) + size_t(c);
                    tile.resize(size_t(offsets[k + 1] - offsets[k]));
                    stream.SetPosition(offsets[k]);
                    stream.ReadBuffer(tile.data(), int64_t(tile.size()));
                    sum += Sum(tile.data(), tile.size());
                    bytes += int64_t(tile.size());
                }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(bytes);
}

void Pread(benchmark::State& state, bool All) {
    const std::vector<TDraw> draws = Draws(All);
    int64_t bytes = 0;
    std::vector<uint8_t> tile;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const TDraw& d : draws) {
            const int fd = ::open(Pyramid().c_str(), O_RDONLY | O_CLOEXEC);
            TIJPHeader h;
            if (fd < 0 || ::pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h)) state.SkipWithError("cannot read");
            std::vector<int64_t> offsets(size_t(h.HorzDivs) * size_t(h.VertDivs) + 1);
            const ssize_t table = ssize_t(8 * offsets.size());
            if (::pread(fd, offsets.data(), size_t(table), 38) != table) state.SkipWithError("cannot read");
            for (int32_t r = d.Row; r < d.Row + d.Down; ++r)
                for (int32_t c = d.Column; c < d.Column + d.Across; ++c) {
                    const size_t k = size_t(r) * size_t(h.HorzDivs) + size_t(c);
                    tile.resize(size_t(offsets[k + 1] - offsets[k]));
                    if (::pread(fd, tile.data(), tile.size(), offsets[k]) != ssize_t(tile.size()))
                        state.SkipWithError("cannot read");
                    sum += Sum(tile.data(), tile.size());
                    bytes += int64_t(tile.size());
                }
            ::close(fd);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(bytes);
}

// What a draw does with each tile it reads, for scale: one tile decoded at full size.
void BM_Tile_decode(benchmark::State& state) {
    TFileStream stream(Pyramid(), fmOpenRead | fmShareDenyNone);
    const TIJPLevel level = ReadIJPLevels(stream).front();
    std::vector<uint8_t> tile(size_t(level.Offsets[1] - level.Offsets[0]));
    stream.SetPosition(level.Offsets[0]);
    stream.ReadBuffer(tile.data(), int64_t(tile.size()));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeJPEG(tile));
}

void BM_All_mapped(benchmark::State& s) { Mapped(s, true); }
void BM_All_stream(benchmark::State& s) { Stream(s, true); }
void BM_All_pread(benchmark::State& s) { Pread(s, true); }
void BM_Windows_mapped(benchmark::State& s) { Mapped(s, false); }
void BM_Windows_stream(benchmark::State& s) { Stream(s, false); }
void BM_Windows_pread(benchmark::State& s) { Pread(s, false); }

// Interleaved, so that each pair meets the same load on the machine.
BENCHMARK(BM_All_mapped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All_stream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All_pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Windows_mapped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Windows_stream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Windows_pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tile_decode)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();

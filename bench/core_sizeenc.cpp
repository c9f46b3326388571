// VEnc and 3Enc encode and decode rates over a million mixed-size values.
#include "core/SizeEncAccess.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Values of every length class: small counts, coordinates deltas, ids.
std::vector<int64_t> Values() {
    std::vector<int64_t> v(1 << 20);
    uint64_t seed = 88172645463325252ull;
    for (auto& x : v) {
        // A xorshift generator: its state must start nonzero, since zero would only ever give
        // zero. The fixed start gives every benchmark the same values.
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // A width from 1 to 48 bits, so small and large magnitudes are equally represented by
        // width.
        const int bits = int(seed % 48) + 1;
        // The shift keeps the top bits of the seed and lies between 16 and 63, so it is valid for
        // 64 bits. A width of 3 shifts by 61 and leaves 0 to 7; the lowest bit picks the sign.
        x = int64_t(seed >> (64 - bits)) * ((seed & 1) ? -1 : 1);
    }
    return v;
}

void BM_VEncSignedEncode(benchmark::State& state) {
    const auto values = Values();
    tarvik::TSizeEncAccess a;
    // Nine bytes per value are set aside before timing: 9,437,184 in all, well within int32_t.
    a.SetSize(int32_t(values.size() * 9));
    for (auto _ : state) {
        // Going back to the start makes each iteration overwrite the same buffer instead of
        // appending to it.
        a.SetPos(0);
        for (int64_t x : values) a.WriteVEncSigned(x);
        benchmark::DoNotOptimize(a.Memory());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void BM_VEncSignedDecode(benchmark::State& state) {
    const auto values = Values();
    tarvik::TSizeEncAccess a;
    for (int64_t x : values) a.WriteVEncSigned(x);
    for (auto _ : state) {
        // Writing left the position at the end, so each pass must rewind, then read exactly as
        // many values as were written.
        a.SetPos(0);
        int64_t sum = 0, v;
        for (size_t i = 0; i < values.size(); ++i) {
            a.ReadVEncSigned(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void BM_3EncSignedEncode(benchmark::State& state) {
    const auto values = Values();
    tarvik::TSizeEncAccess a;
    a.SetSize(int32_t(values.size() * 9));
    for (auto _ : state) {
        a.SetPos(0);
        for (int64_t x : values) a.Write3EncSigned(x);
        benchmark::DoNotOptimize(a.Memory());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void BM_3EncSignedDecode(benchmark::State& state) {
    const auto values = Values();
    tarvik::TSizeEncAccess a;
    // Encoded once, outside the timing, with the writer that matches Read3EncSigned.
    for (int64_t x : values) a.Write3EncSigned(x);
    for (auto _ : state) {
        a.SetPos(0);
        int64_t sum = 0, v;
        for (size_t i = 0; i < values.size(); ++i) {
            a.Read3EncSigned(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void BM_VEncUnsigned32RoundTrip(benchmark::State& state) {
    const auto values = Values();
    tarvik::TSizeEncAccess a;
    a.SetSize(int32_t(values.size() * 5));
    for (auto _ : state) {
        a.SetPos(0);
        // The cast keeps the low 32 bits, so negative values become large ones: -1 is written as
        // 4,294,967,295.
        for (int64_t x : values) a.WriteVEncUnsigned(uint32_t(x));
        a.SetPos(0);
        // Unsigned, so the sum may wrap harmlessly.
        uint32_t sum = 0, v;
        for (size_t i = 0; i < values.size(); ++i) {
            a.ReadVEncUnsigned(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    // One item here is a write and a read together.
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

// No iteration count is fixed, so the library picks one for each run.
BENCHMARK(BM_VEncSignedEncode);
BENCHMARK(BM_VEncSignedDecode);
BENCHMARK(BM_3EncSignedEncode);
BENCHMARK(BM_3EncSignedDecode);
BENCHMARK(BM_VEncUnsigned32RoundTrip);

}  // namespace

BENCHMARK_MAIN();

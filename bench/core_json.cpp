// JSON parse and write speed on one generated 100 MB document, beside nlohmann-json and
// RapidJSON (DOM parse, compact write) in the same run; also a parse followed by reading every
// value, since our nodes are built when first asked for, and the same through views of the
// parsed document (core/JSONView.h), which build no nodes. The peers are built in when their
// Debian packages are present (scripts/install-deps --bench). Each parse also reports the
// kernel's share of its time ("kernel_ms", "faults": see TKernelShare).
#include "core/JSONObject.h"
#include "core/JSONView.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <string>

#ifdef TARVIK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif
#ifdef TARVIK_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

using namespace tarvik;

namespace {

// Feature collections as map exports write them: properties of every kind, texts with
// escapes and non-Latin letters, coordinate arrays.
const std::string& Document() {
    static const std::string doc = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> coord(-180, 180);
        std::uniform_int_distribution<int> small(0, 1000000);
        std::string s = "{\"type\":\"FeatureCollection\",\"features\":[";
        const char* names[] = {"Oslo", "Z\\u00fcrich", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                               "line\\nbreak \\\"quoted\\\"", "\xE6\x9D\xB1\xE4\xBA\xAC", "plain name of a place"};
        for (int f = 0; s.size() < 100u * 1000 * 1000; ++f) {
            if (f) s += ',';
            s += "{\"type\":\"Feature\",\"id\":" + std::to_string(f) + ",\"properties\":{\"name\":\"";
            s += names[f % 6];
            s += "\",\"population\":" + std::to_string(small(rng)) + ",\"area\":" + std::to_string(coord(rng)) +
                 ",\"capital\":" + (f % 7 ? "false" : "true") + ",\"note\":null,\"tags\":[\"a\",\"b\",\"c\"]},";
            s += "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
            const int n = 4 + f % 12;
            for (int i = 0; i < n; ++i) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%s[%.6f,%.6f]", i ? "," : "", coord(rng), coord(rng) / 2);
                s += buf;
            }
            s += "]}}";
        }
        return s + "]}";
    }();
    return doc;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}

// The kernel's share of a parse, per iteration: its system time ("kernel_ms") and the pages it
// faulted in ("faults"). A parsed document's memory is new to the process, and the kernel
// clears every page of it on first touch.
class TKernelShare {
public:
    explicit TKernelShare(benchmark::State& State) : FState(State) { getrusage(RUSAGE_SELF, &FStart); }
    ~TKernelShare() {
        rusage end{};
        getrusage(RUSAGE_SELF, &end);
        const double n = FState.iterations() > 0 ? double(FState.iterations()) : 1.0;
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        FState.counters["kernel_ms"] = (ms(end.ru_stime) - ms(FStart.ru_stime)) / n;
        FState.counters["faults"] = double(end.ru_minflt - FStart.ru_minflt) / n;
    }

private:
    benchmark::State& FState;
    rusage FStart{};
};

void BM_ParseTarvik(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        TJSONObject o = TJSONObject::Create(doc, false);
        benchmark::DoNotOptimize(o.Members.data());
    }
    SetBytes(state);
}

void BM_WriteTarvik(benchmark::State& state) {
    const TJSONObject o = TJSONObject::Create(Document(), false);
    for (auto _ : state) {
        TJSON json(0);
        o.WriteTo(json);
        benchmark::DoNotOptimize(json.Size());
    }
    SetBytes(state);
}

// Every value read once, numbers summed: a caller that looks at the whole document.
double WalkTarvik(const TJSONObject& n) {
    if (n.JSONType == TJSONObject::jtNumber) return n.JSONValue.StorageType == stDouble ? n.JSONValue.FloatVal : 1;
    double sum = 0;
    if (n.JSONType == TJSONObject::jtObject || n.JSONType == TJSONObject::jtArray)
        for (const TJSONObject& m : n.Members) sum += WalkTarvik(m);
    return sum;
}

void BM_ParseWalkTarvik(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        TJSONObject o = TJSONObject::Create(doc, false);
        benchmark::DoNotOptimize(WalkTarvik(o));
    }
    SetBytes(state);
}

// The same walk through views.
double WalkTarvikView(const TJSONView& v) {
    switch (v.JSONType()) {
        case TJSONObject::jtNumber:
            return v.StorageType() == stDouble ? v.Number() : 1;
        case TJSONObject::jtObject:
        case TJSONObject::jtArray: {
            double sum = 0;
            for (const TJSONView m : v.Members()) sum += WalkTarvikView(m);
            return sum;
        }
        default:
            return 0;
    }
}

void BM_ParseViewTarvik(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        const TJSONDocument d(doc);
        benchmark::DoNotOptimize(WalkTarvikView(d.Root()));
    }
    SetBytes(state);
}

// A document whose every node was asked for, as after editing or building one member by member.
void BM_WriteBuiltTarvik(benchmark::State& state) {
    const TJSONObject o = TJSONObject::Create(Document(), false);
    benchmark::DoNotOptimize(WalkTarvik(o));
    for (auto _ : state) {
        TJSON json(0);
        o.WriteTo(json);
        benchmark::DoNotOptimize(json.Size());
    }
    SetBytes(state);
}

#ifdef TARVIK_HAVE_NLOHMANN_JSON
void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(j.size());
    }
    SetBytes(state);
}

void BM_WriteNlohmann(benchmark::State& state) {
    const nlohmann::json j = nlohmann::json::parse(Document());
    for (auto _ : state) {
        std::string text = j.dump();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(state);
}
double WalkNlohmann(const nlohmann::json& n) {
    if (n.is_number_float()) return n.get<double>();
    if (n.is_number()) return 1;
    double sum = 0;
    if (n.is_structured())
        for (const auto& m : n) sum += WalkNlohmann(m);
    return sum;
}

void BM_ParseWalkNlohmann(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(WalkNlohmann(j));
    }
    SetBytes(state);
}
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseWalkNlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

#ifdef TARVIK_HAVE_RAPIDJSON
void BM_ParseRapidJSON(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        benchmark::DoNotOptimize(d.HasParseError());
    }
    SetBytes(state);
}

void BM_WriteRapidJSON(benchmark::State& state) {
    rapidjson::Document d;
    d.Parse(Document().data(), Document().size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    SetBytes(state);
}
double WalkRapidJSON(const rapidjson::Value& n) {
    if (n.IsDouble()) return n.GetDouble();
    if (n.IsNumber()) return 1;
    double sum = 0;
    if (n.IsObject())
        for (const auto& m : n.GetObject()) sum += WalkRapidJSON(m.value);
    else if (n.IsArray())
        for (const auto& m : n.GetArray()) sum += WalkRapidJSON(m);
    return sum;
}

void BM_ParseWalkRapidJSON(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        benchmark::DoNotOptimize(WalkRapidJSON(d));
    }
    SetBytes(state);
}
// Doubles correctly rounded, as ours are: without the flag RapidJSON may be off by a unit in
// the last place.
void BM_ParseWalkRapidJSONFullPrecision(benchmark::State& state) {
    const std::string& doc = Document();
    const TKernelShare kernel(state);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(doc.data(), doc.size());
        benchmark::DoNotOptimize(WalkRapidJSON(d));
    }
    SetBytes(state);
}
BENCHMARK(BM_ParseRapidJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteRapidJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseWalkRapidJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseWalkRapidJSONFullPrecision)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

BENCHMARK(BM_ParseTarvik)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteTarvik)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseWalkTarvik)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseViewTarvik)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteBuiltTarvik)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

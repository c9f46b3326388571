/*
 * Saves and loads the coordinate lists in the stream, old and grid forms, using small block
 * helpers that the list kinds share. Each kind builds on its base: points come first, then angles,
 * then texts, and the later arrays carry no count of their own because the point count just loaded
 * gives it. Line lists differ, as their part counts come before the points and are matched against
 * them afterwards. Loading must therefore follow the saving order exactly. The derived kinds run
 * their steps inside LoadWhole, and text lists enter it again through the symbol list's loader.
 */
#include "geometry/CoordListStreams.h"

#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"

#include <cstring>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace tarvik {

namespace coordliststreams_detail {

// Does not return, and the callers rely on that: code after a check may take the value as good.
// Value is 64-bit because CheckCountsSum can pass a sum beyond the int32 range.
void Invalid(const char* What, int64_t Value) {
    throw EReadError(Format("Invalid %s %d in coordinate-list stream", What, Value));
}

int64_t Remaining(TStream& Stream) { return Stream.GetSize() - Stream.GetPosition(); }

}  // namespace coordliststreams_detail

using namespace coordliststreams_detail;

int32_t ReadFormCount(TStream& Stream, int64_t BytesPerItem) {
    const int32_t N = Stream.ReadValue<int32_t>();
    if (N < 0) Invalid("count", N);
    // The product is formed in 64 bits, since 300000000 points of 16 bytes are 4800000000 bytes,
    // too many for int32. A count of 5 with 16 bytes each needs 80 bytes left and raises at 79. A
    // BytesPerItem of 0 or less turns this check off.
    if (BytesPerItem > 0 && int64_t(N) * BytesPerItem > Remaining(Stream)) Invalid("count", N);
    return N;
}

void WriteFormCount(TStream& Stream, int32_t Count) { Stream.WriteValue<int32_t>(Count); }

void WritePointsForm(TStream& Stream, const TDPoint* Points, int32_t Count) {
    WriteFormCount(Stream, Count);
    // An empty list writes just its count, so Points may be null when Count is 0.
    if (Count > 0) Stream.WriteBuffer(Points, int64_t(Count) * int64_t(sizeof(TDPoint)));
}

// The caller has already read the count and made room for that many points; nothing is checked
// here.
void ReadPointsBlock(TStream& Stream, TDPoint* Points, int32_t Count) {
    if (Count > 0) Stream.ReadBuffer(Points, int64_t(Count) * int64_t(sizeof(TDPoint)));
}

void WriteCountsForm(TStream& Stream, const int32_t* Counts, int32_t Count) {
    WriteFormCount(Stream, Count);
    if (Count > 0) Stream.WriteBuffer(Counts, int64_t(Count) * 4);
}

void ReadCountsBlock(TStream& Stream, int32_t* Counts, int32_t Count) {
    if (Count <= 0) return;
    Stream.ReadBuffer(Counts, int64_t(Count) * 4);
    // Negative counts have to go before anything is summed: 5 and -3 would add up to a
    // harmless-looking 2 while the first part claims five points.
    for (int32_t i = 0; i < Count; ++i)
        if (Counts[i] < 0) Invalid("part count", Counts[i]);
}

// Sums in 64 bits, because two counts of 2000000000 already overflow int32. Passing the test
// against Total is what makes the cast back to int32 fit. A sum below Total is accepted, and the
// caller decides what the surplus means.
int32_t CheckCountsSum(const int32_t* Counts, int32_t Count, int32_t Total) {
    int64_t Sum = 0;
    for (int32_t i = 0; i < Count; ++i) Sum += Counts[i];
    if (Sum > Total) Invalid("sum of part counts", Sum);
    return int32_t(Sum);
}

// Gives ReadFormCount the stream size of a point and must use the same limit as
// ReadOldPointsBlock: 1.17 gives 8, 1.18 gives 16. If the two disagreed, the count would be
// checked against the wrong size.
int64_t OldPointSize(double Version) { return Version > 1.179 ? 16 : 8; }

// Points needs room for Count full Double pairs, even where the stream holds 8 bytes a point.
void ReadOldPointsBlock(TStream& Stream, TDPoint* Points, int32_t Count, double Version) {
    if (Count <= 0) return;
    if (Version > 1.179) {
        ReadPointsBlock(Stream, Points, Count);
        return;
    }
    // Int32 pairs fill the lower half of the block; widen from the last pair down.
    Stream.ReadBuffer(Points, int64_t(Count) * 8);
    const int32_t* Raw = reinterpret_cast<const int32_t*>(Points);
    for (int32_t i = Count - 1; i >= 0; --i) {
        // Both values are copied out before the write, because point 0 overwrites its own pair.
        // Going down, point i covers pairs 2i and 2i + 1, which are already used for i above 0.
        // With three points, point 1 fills bytes 16 to 31, where pair 2 was.
        const int32_t X = Raw[2 * i], Y = Raw[2 * i + 1];
        // The stored integers are hundredths: 12345 becomes 123.45.
        Points[i] = TDPoint{X / 100.0, Y / 100.0};
    }
}

void WriteGridForm(TStream& Stream, const TDPoint* Points, int32_t Count, const TDRect& G) {
    WriteFormCount(Stream, Count);
    std::vector<float> Block(size_t(Count) * 2);
    for (int32_t i = 0; i < Count; ++i) {
        const TDPoint& P = Points[i];
        // With a cell from 100 to 200, 150.25 is written as 50.25, 200 as 1e10 and 99 as 0, so
        // points outside the cell land on its edge. The near edge is tested first and wins in a
        // cell of no width. Offsets are Singles, so a reload may differ slightly from the
        // original.
        Block[2 * size_t(i)] = P.X < G.Left + 1e-12 ? 0.0f : P.X > G.Right - 1e-12 ? 1e10f : float(P.X - G.Left);
        Block[2 * size_t(i) + 1] = P.Y < G.Top + 1e-12 ? 0.0f : P.Y > G.Bottom - 1e-12 ? 1e10f : float(P.Y - G.Top);
    }
    if (Count > 0) Stream.WriteBuffer(Block.data(), int64_t(Count) * 8);
}

void ReadGridBlock(TStream& Stream, TDPoint* Points, int32_t Count, const TDRect& G) {
    if (Count <= 0) return;
    // The Single pairs go to the upper half of the storage and are widened from the first
    // point up: point i's Doubles end no later than where pair i + 1 begins.
    char* Base = reinterpret_cast<char*>(Points);
    char* Pairs = Base + size_t(Count) * 8;
    Stream.ReadBuffer(Pairs, int64_t(Count) * 8);
    for (int32_t i = 0; i < Count; ++i) {
        float D[2];
        // Copied out first because the last point overlaps its own pair: with three points, pair 2
        // lies in bytes 40 to 47 and point 2 is written to bytes 32 to 47.
        std::memcpy(D, Pairs + size_t(i) * 8, 8);
        // The far-edge mark takes the side straight from G, so neighbouring cells that share an
        // edge get the identical coordinate with no rounding gap. G must be the rectangle used
        // when saving.
        const TDPoint P{D[0] < 1e10f ? G.Left + D[0] : G.Right, D[1] < 1e10f ? G.Top + D[1] : G.Bottom};
        std::memcpy(Base + size_t(i) * 16, &P, 16);
    }
}

void WriteFormText(TStream& Stream, const std::string& Utf8) {
    const std::string A = Utf8ToAnsi(Utf8);
    // The count is of the converted bytes, not the UTF-8 ones: "é" takes two bytes in UTF-8 and is
    // written with length 1.
    WriteFormCount(Stream, int32_t(A.size()));
    if (!A.empty()) Stream.WriteBuffer(A.data(), int64_t(A.size()));
}

std::string ReadFormText(TStream& Stream, int32_t MaxBytes) {
    const int32_t B = ReadFormCount(Stream, 1);
    // Comes after the check against the rest of the stream. MaxBytes limits the stored bytes, so
    // the returned UTF-8 string may be longer.
    if (B > MaxBytes) Invalid("text length", B);
    std::string A(size_t(B), '\0');
    if (B > 0) Stream.ReadBuffer(A.data(), B);
    return AnsiToUtf8(A);
}

// --- the list kinds ----------------------------------------------------------------------

void TCoordList::SaveToStream(TStream& Stream) { WritePointsForm(Stream, FPointsMemory, FPointCount); }

void TCoordList::LoadFromStream(TStream& Stream) {
    const int32_t N = ReadFormCount(Stream, sizeof(TDPoint));
    Grow(N);
    ReadPointsBlock(Stream, FPointsMemory, N);
    if (N > 0) std::memset(FFlagsMemory, 0, size_t(N));
    // Set after the block has been read, so a failed read does not leave a new count over missing
    // points. The flags are cleared because the form carries none.
    FPointCount = N;
    FLoadCount = N;
    FRecalcBounds = FRecalcExtremes = true;
}

void TCoordList::LoadFromOldStream(TStream& Stream, double Version) {
    const int32_t N = ReadFormCount(Stream, OldPointSize(Version));
    Grow(N);
    ReadOldPointsBlock(Stream, FPointsMemory, N, Version);
    if (N > 0) std::memset(FFlagsMemory, 0, size_t(N));
    FPointCount = N;
    FRecalcExtremes = true;
    // Bounds are computed at once here, whereas the other two loaders mark them for later. The new
    // count has to be in place first.
    CalcBoundsRect();
}

void TCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    WriteGridForm(Stream, FPointsMemory, FPointCount, GridRect);
}

void TCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    // Each point takes 8 bytes in the stream but 16 in memory, so the check uses 8 while Grow is
    // given the number of points.
    const int32_t N = ReadFormCount(Stream, 8);
    Grow(N);
    ReadGridBlock(Stream, FPointsMemory, N, GridRect);
    if (N > 0) std::memset(FFlagsMemory, 0, size_t(N));
    FPointCount = N;
    FLoadCount = N;
    FRecalcBounds = FRecalcExtremes = true;
}

namespace coordliststreams_detail {
// Reads P part counts; the points that follow must cover them.
std::vector<int32_t> ReadParts(TStream& Stream) {
    std::vector<int32_t> Parts(size_t(ReadFormCount(Stream, 4)));
    ReadCountsBlock(Stream, Parts.data(), int32_t(Parts.size()));
    return Parts;
}
}  // namespace coordliststreams_detail

void TLinesCoordList::SaveToStream(TStream& Stream) {
    WriteCountsForm(Stream, FParts.data(), int32_t(FParts.size()));
    TCoordList::SaveToStream(Stream);
}

// Points beyond the parts' sum stay as the open part, so the list's invariant holds whatever
// the stream says.
void TLinesCoordList::TakeLoadedParts(std::vector<int32_t> Parts) {
    // Needs the points loaded already, since FPointCount is the limit. With parts 3 and 4 and 9
    // points, the sum is 7 and 2 points stay in the open part. It raises before FParts is touched.
    const int32_t Sum = CheckCountsSum(Parts.data(), int32_t(Parts.size()), FPointCount);
    FParts = std::move(Parts);
    FPartPointCount = FPointCount - Sum;
    FLastIsTemp = false;
    FPartSuspended = false;
}

void TLinesCoordList::LoadFromStream(TStream& Stream) {
    LoadWhole([&] {
        std::vector<int32_t> Parts = ReadParts(Stream);
        TCoordList::LoadFromStream(Stream);
        TakeLoadedParts(std::move(Parts));
    });
}

void TLinesCoordList::LoadFromOldStream(TStream& Stream, double Version) {
    LoadWhole([&] {
        std::vector<int32_t> Parts = ReadParts(Stream);
        TCoordList::LoadFromOldStream(Stream, Version);
        TakeLoadedParts(std::move(Parts));
    });
}

void TLinesCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    WriteCountsForm(Stream, FParts.data(), int32_t(FParts.size()));
    TCoordList::SaveToGrid(Stream, GridRect);
}

void TLinesCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    LoadWhole([&] {
        std::vector<int32_t> Parts = ReadParts(Stream);
        TCoordList::LoadFromGrid(Stream, GridRect);
        TakeLoadedParts(std::move(Parts));
    });
}

namespace coordliststreams_detail {
// Writes no count; the reader takes one angle per point. The array must match the point count, or
// the texts that follow would be read from the wrong place.
void WriteAngles(TStream& Stream, const std::vector<float>& Angles) {
    if (!Angles.empty()) Stream.WriteBuffer(Angles.data(), int64_t(Angles.size()) * 4);
}
void ReadAngles(TStream& Stream, std::vector<float>& Angles, int32_t N) {
    // Filled separately and moved in at the end, so a failed read leaves the list's angles as they
    // were. ReadTexts works the same way.
    std::vector<float> A(static_cast<size_t>(N));
    if (N > 0) Stream.ReadBuffer(A.data(), int64_t(N) * 4);
    Angles = std::move(A);
}
void WriteTexts(TStream& Stream, const std::vector<std::string>& Texts) {
    for (const std::string& T : Texts) WriteFormText(Stream, T);
}
void ReadTexts(TStream& Stream, std::vector<std::string>& Texts, int32_t N) {
    std::vector<std::string> T;
    T.reserve(size_t(N));
    for (int32_t i = 0; i < N; ++i) T.push_back(ReadFormText(Stream));
    Texts = std::move(T);
}
}  // namespace coordliststreams_detail

void TSymbolCoordList::SaveToStream(TStream& Stream) {
    TCoordList::SaveToStream(Stream);
    WriteAngles(Stream, FAngles);
}

void TSymbolCoordList::LoadFromStream(TStream& Stream) {
    LoadWhole([&] {
        TCoordList::LoadFromStream(Stream);
        ReadAngles(Stream, FAngles, FPointCount);
    });
}

void TSymbolCoordList::LoadFromOldStream(TStream& Stream, double Version) {
    LoadWhole([&] {
        TCoordList::LoadFromOldStream(Stream, Version);
        // Old angles are Int16 tenths, so 905 becomes 90.5. This holds for every old version, also
        // those above 1.179 whose points are already Doubles.
        std::vector<int16_t> Tenths(static_cast<size_t>(FPointCount));
        if (FPointCount > 0) Stream.ReadBuffer(Tenths.data(), int64_t(FPointCount) * 2);
        FAngles.resize(size_t(FPointCount));
        for (int32_t i = 0; i < FPointCount; ++i) FAngles[size_t(i)] = float(Tenths[size_t(i)] / 10.0);
    });
}

void TSymbolCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    TCoordList::SaveToGrid(Stream, GridRect);
    WriteAngles(Stream, FAngles);
}

void TSymbolCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    LoadWhole([&] {
        TCoordList::LoadFromGrid(Stream, GridRect);
        ReadAngles(Stream, FAngles, FPointCount);
    });
}

void TTextCoordList::SaveToStream(TStream& Stream) {
    TSymbolCoordList::SaveToStream(Stream);
    WriteTexts(Stream, FTexts);
}

void TTextCoordList::LoadFromStream(TStream& Stream) {
    LoadWhole([&] {
        TSymbolCoordList::LoadFromStream(Stream);
        // FPointCount was set by the symbol loader just before and tells how many texts follow.
        // The texts have the same layout in all three forms.
        ReadTexts(Stream, FTexts, FPointCount);
    });
}

void TTextCoordList::LoadFromOldStream(TStream& Stream, double Version) {
    LoadWhole([&] {
        TSymbolCoordList::LoadFromOldStream(Stream, Version);
        ReadTexts(Stream, FTexts, FPointCount);
    });
}

void TTextCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    TSymbolCoordList::SaveToGrid(Stream, GridRect);
    WriteTexts(Stream, FTexts);
}

void TTextCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    LoadWhole([&] {
        TSymbolCoordList::LoadFromGrid(Stream, GridRect);
        ReadTexts(Stream, FTexts, FPointCount);
    });
}

}  // namespace tarvik

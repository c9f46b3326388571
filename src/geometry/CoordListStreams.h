// The binary forms in which coordinate lists travel through streams: the stream form, the old
// stream form (read only, stores of the earliest map versions) and the grid form (coordinates as
// Single offsets inside a grid cell, 1e10 standing for the far edge). Little-endian, unpadded,
// no tag of their own: the owner knows which kind to read. These are the building blocks the
// list kinds put together (counts, point blocks, angles, texts) in their Save/Load operations.
//
// Readers never trust counts: a negative count, or one whose items the rest of the stream
// cannot hold, raises EReadError before anything is allocated for it, so a damaged stream gives
// a clear error instead of a huge allocation or a read past the data.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/CompGeom.h"

namespace tarvik {

class TStream;

// Reads an Int32 count of items that take at least BytesPerItem bytes each in the stream.
int32_t ReadFormCount(TStream& Stream, int64_t BytesPerItem);
void WriteFormCount(TStream& Stream, int32_t Count);

// Int32 N, then N (X, Y) Double pairs as one block.
void WritePointsForm(TStream& Stream, const TDPoint* Points, int32_t Count);
void ReadPointsBlock(TStream& Stream, TDPoint* Points, int32_t Count);
// Int32 P, then P Int32 part counts.
void WriteCountsForm(TStream& Stream, const int32_t* Counts, int32_t Count);
// The counts must be non-negative.
void ReadCountsBlock(TStream& Stream, int32_t* Counts, int32_t Count);
// The sum of the counts; raises EReadError when it passes Total.
int32_t CheckCountsSum(const int32_t* Counts, int32_t Count, int32_t Total);

// Old form: Doubles when Version > 1.179, else Int32 hundredths of a map unit.
void ReadOldPointsBlock(TStream& Stream, TDPoint* Points, int32_t Count, double Version);
int64_t OldPointSize(double Version);

// Grid form relative to G: Int32 N, then N (DX, DY) Single pairs.
void WriteGridForm(TStream& Stream, const TDPoint* Points, int32_t Count, const TDRect& G);
// Reads N Single pairs into Points (room for N Double pairs) and widens them in place.
void ReadGridBlock(TStream& Stream, TDPoint* Points, int32_t Count, const TDRect& G);

// A text: Int32 byte count and the bytes in Windows-1252, no terminator. Characters the code
// page cannot hold are written as "?". MaxBytes bounds what a reader accepts.
void WriteFormText(TStream& Stream, const std::string& Utf8);
std::string ReadFormText(TStream& Stream, int32_t MaxBytes = INT32_MAX);

}  // namespace tarvik

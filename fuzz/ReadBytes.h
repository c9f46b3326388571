// What a target reads of the results a reader hands out (texts, views, byte buffers, arrays of
// numbers, pixels), byte by byte, as the program reads them after the reader. A view of memory
// the reader freed, moved or never owned shows under the sanitizers only when the bytes behind
// it are read, not when its size or address is taken. Every read folds into one sum that is
// stored where the compiler must keep it, so that no read is dropped as unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvik::fuzz {

inline volatile uint64_t ReadSum = 0;

inline void ReadBytes(const void* Data, size_t Size) {
    const auto* P = static_cast<const unsigned char*>(Data);
    uint64_t Sum = 0;
    for (size_t I = 0; I < Size; ++I) Sum = Sum * 131 + P[I];
    ReadSum = ReadSum + Sum;
}

inline void ReadBytes(std::string_view Text) { ReadBytes(Text.data(), Text.size()); }

// A number or a small record of numbers (a point, a rectangle).
template <class T>
    requires std::is_trivially_copyable_v<T>
void ReadBytes(const T& Value) {
    ReadBytes(&Value, sizeof Value);
}

template <class T>
    requires std::is_trivially_copyable_v<T>
void ReadBytes(const std::vector<T>& Values) {
    ReadBytes(Values.data(), Values.size() * sizeof(T));
}

// Every point of a coordinate list with its flag, as drawing it reads them: anything with
// PointCount(), Points() and Flags().
template <class L>
void ReadPoints(const L& List) {
    if (List.PointCount() <= 0) return;
    const size_t Count = size_t(List.PointCount());
    ReadBytes(List.Points(), Count * sizeof *List.Points());
    ReadBytes(List.Flags(), Count * sizeof *List.Flags());
}

// Every pixel of a picture: anything with Width(), Height() and Pixel(X, Y).
template <class P>
void ReadPixels(const P& Picture) {
    uint64_t Sum = 0;
    for (int32_t Y = 0; Y < Picture.Height(); ++Y)
        for (int32_t X = 0; X < Picture.Width(); ++X) Sum = Sum * 131 + Picture.Pixel(X, Y);
    ReadSum = ReadSum + Sum;
}

}  // namespace tarvik::fuzz

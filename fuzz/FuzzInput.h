// Splitting one fuzz input into the several texts a routine takes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvik::fuzz {

// The input as text, cut at each NUL byte into at least Count pieces (missing ones empty).
inline std::vector<std::string_view> TextPieces(const uint8_t* Data, size_t Size, size_t Count) {
    std::vector<std::string_view> Pieces;
    std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
    while (Pieces.size() + 1 < Count) {
        const size_t Nul = Rest.find('\0');
        if (Nul == std::string_view::npos) break;
        Pieces.push_back(Rest.substr(0, Nul));
        Rest.remove_prefix(Nul + 1);
    }
    Pieces.push_back(Rest);
    Pieces.resize(Count);
    return Pieces;
}

// The input cut into Count binary pieces: each piece but the last is preceded by its length
// (32-bit little-endian, cut down to what is left), the last takes the rest. Missing pieces
// are empty.
inline std::vector<std::string_view> BinaryPieces(const uint8_t* Data, size_t Size, size_t Count) {
    std::vector<std::string_view> Pieces;
    std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
    while (Pieces.size() + 1 < Count && Rest.size() >= 4) {
        const uint32_t Length = uint32_t(uint8_t(Rest[0])) | uint32_t(uint8_t(Rest[1])) << 8 |
                                uint32_t(uint8_t(Rest[2])) << 16 | uint32_t(uint8_t(Rest[3])) << 24;
        Rest.remove_prefix(4);
        const size_t Taken = Length < Rest.size() ? Length : Rest.size();
        Pieces.push_back(Rest.substr(0, Taken));
        Rest.remove_prefix(Taken);
    }
    Pieces.push_back(Rest);
    Pieces.resize(Count);
    return Pieces;
}

}  // namespace tarvik::fuzz

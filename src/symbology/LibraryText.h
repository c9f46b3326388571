// What the shape and hatch libraries share: reading their text files line by line, the one
// global collection of built-in items each keeps, and the bitmap their design pictures start
// from.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// The bytes of a file; nothing when it is no readable regular file.
std::optional<std::string> ReadLibraryFile(const std::string& FileName);
// The line that starts at Pos (without its line end and a carriage return before it); Pos
// moves to the next line.
std::string_view NextLibraryLine(std::string_view Text, size_t& Pos);

// Asks for an existing file to import (open dialog with Title, default extension and filter);
// false when cancelled.
bool AskImportFile(const std::string& Title, const std::string& DefaultExt, const std::string& Filter,
                   std::string& FileName);

// The one global collection of class T (made without a project on first use, freed at exit).
template <typename T>
T& GlobalCollection() {
    struct THolder {
        T* Collection = T::CreateMain(nullptr);
        ~THolder() { Collection->Free(); }
    };
    static THolder Holder;
    return *Holder.Collection;
}

// The colour of the design image lists' transparent pixels: red 254, green 255, blue 255.
inline constexpr TColor DesignPictureKey = RGB(254, 255, 255);
// A Size x Size picture filled with the key colour, with a black solid 1-pixel pen.
std::unique_ptr<TBitmap> NewDesignPicture(int32_t Size);

}  // namespace tarvik

// The windows a table field's action opens: the picture viewer, the viewer of tiled pictures,
// the media window and the window around an embedded object. They are GUI windows above the
// engine, which the program installs at start-up; unset, pictures and media files go to the
// desktop's opener and embedded objects cannot be shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

struct TFieldViewerHooks {
    // Shows the picture file in a window that is not modal, titled Caption.
    std::function<void(const std::string& Path, const std::string& Caption)> ShowPicture;
    // Shows the tiled picture (".ijp") in its viewer, titled Caption.
    std::function<void(const std::string& Path, const std::string& Caption)> ShowTiledPicture;
    // Plays the media file; the window shows once playing starts.
    std::function<void(const std::string& Path)> PlayMedia;
    // The embedded object (empty for none) in its window, titled Caption; true when the window
    // closed with OK, Object then holding what is to be stored.
    std::function<bool(std::vector<uint8_t>& Object, const std::string& Caption)> EditObject;
};

void SetFieldViewerHooks(TFieldViewerHooks Hooks);
const TFieldViewerHooks& FieldViewerHooks();

}  // namespace tarvik

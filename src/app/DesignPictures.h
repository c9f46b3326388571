// The pictures of the design image lists as the window shows them: the built-in pictures drawn
// by key, and the pictures projects add (the styles' samples and the like), which live here once
// the picture store is installed. The design window and the map window's side pages both use
// these, so a style looks the same wherever it is listed.
#pragma once

#include <QIcon>

#include <cstdint>

namespace tarvik {

// Loads the built-in pictures if there are none yet and makes this the store of added pictures.
// Cheap to call again; the store stays for the rest of the run, because styles keep the indexes
// it hands out.
void InstallDesignPictures();

// The picture at Image of the small list (Size 16 or less) or the large list; a null icon for
// an index outside the list.
QIcon DesignPictureIcon(int32_t Image, int Size);

}  // namespace tarvik

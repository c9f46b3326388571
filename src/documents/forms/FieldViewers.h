// The windows of the table fields' actions (features/FieldViewerHooks.h): picture files in the
// picture viewer, read by the program's picture readers; tiled pictures in their viewer; media
// files in the media window; embedded objects in the object window.
#pragma once

namespace tarvik {

void InstallFieldViewers();

}  // namespace tarvik

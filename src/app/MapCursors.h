// The map-tool cursors: 44 pictures of the program's own resources, loaded by name once for the
// whole program and shown by the map's paint box for each click mode.
#pragma once

#include <string>

class QCursor;
class QIcon;

namespace tarvik {

// Loads every cursor (again only after a failed load); the map panel calls it before its first
// use, the program at start.
void LoadMapCursors();
// The cursor of a map-tool id (101 to 142, 150, 151); the cross for 0 (the indicate mode) and
// the arrow for an id without a picture.
QCursor MapCursor(int Id);
// The resource name of an id ("" when none); names match without regard to case.
std::string MapCursorName(int Id);
int MapCursorId(const std::string& Name);
bool MapCursorLoaded(int Id);
// A tool button's picture: a cursor's by its resource name, or one of the buttons' own
// ("ZoomAll", "ZoomPrevious", "ZoomTags", "ClearTags", "Redraw", "Drag", "Rotate").
QIcon ToolIcon(const std::string& Name);

}  // namespace tarvik

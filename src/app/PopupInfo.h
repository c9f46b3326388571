// The floating information window: one for the whole program, following the selection of the
// map panel it was last shown for.
#pragma once

class QListWidget;
class QWidget;

namespace tarvik {

class TMapPanel;

// Shows the window for Map and lists what Map has selected; closes it when nothing is.
void ShowPopupInfo(TMapPanel& Map);
// Lets go of the map and closes the window.
void ClosePopupInfo();
// The window while it is shown, else null; and the map it follows.
QWidget* PopupInfoWindow();
TMapPanel* PopupInfoMap();
QListWidget* PopupInfoList();

}  // namespace tarvik

// The floating information window: one for the whole program, hosting an information panel in
// landscape layout bound to the map panel it was last shown for.
#pragma once

class QWidget;

namespace tarvik {

class TInfoFrame;
class TMapPanel;

// Shows (or refreshes) the window for Map, placed 8 pixels right of and below the cursor inside
// the work area when it opens; closes it when Map has no selection.
void ShowPopupInfo(TMapPanel& Map);
// Lets go of the map and closes the window.
void ClosePopupInfo();
// The window while it is shown, else null; the map it follows and the panel it hosts.
QWidget* PopupInfoWindow();
TMapPanel* PopupInfoMap();
TInfoFrame* PopupInfoFrame();
// The width of the window's tree as the user last left it (0: none yet); kept for the run.
int PopupInfoTreeWidth();

}  // namespace tarvik

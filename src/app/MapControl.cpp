/*
 * Turns start-up command entries and another program's key request into calls on a map control.
 * Both functions do nothing for a null map.
 */
#include "app/MapControl.h"

#include "app/CommandLine.h"

namespace tarvik {

void StartupZoom(const TCommandList& Commands, IMapControl* Map, char DecimalSeparator) {
    if (!Map) return;
    const std::string view = Commands.Value("view");
    // The view is set first because the display is looked up in the active view.
    if (!view.empty()) Map->SetActiveViewName(view);
    TObject* display = Map->DisplayByName(Commands.Value("display"));
    if (!display) return;
    const std::string key = Commands.Value("key");
    if (key.empty()) return;
    const double scale = ParseStartupScale(Commands.Value("scale"), DecimalSeparator);
    if (scale > 0)
        Map->ZoomEntityKeyScale(display, key, true, false, scale);
    else
        Map->ZoomEntityKey(display, key, true, false);
}

void ZoomToKey(IMapControl* Map, int32_t Key) {
    if (!Map || !Map->Project()) return;
    TObject* display = Map->DisplayInViews("Structures");
    if (!Map->ZoomEntityKeyScale(display, std::to_string(Key), true, true, 5000)) Map->ClearTags();
}

}  // namespace tarvik

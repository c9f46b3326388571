// The arithmetic of the map panel's navigation furniture, kept apart from the widgets so that it
// can be checked without a window: the ladder of standard scales and the wheel steps on it, the
// zoom bar's ticks, the scroll bars' thumbs and the burst of scroll events behind one pan, the
// placement of the bars around the map, the key bindings and the coordinate-system text.
#pragma once

#include "app/ClickModes.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TDrawTarget;
class TProject;

// ---- standard scales ----

struct TStandardScale {
    double Scale;
    const char* LevelName;  // empty for most entries
};
inline constexpr int StandardScaleCount = 50;
// Ascending, 1:1 to 1:1,000,000,000.
extern const TStandardScale StandardScales[StandardScaleCount];

// The entry nearest Scale; on equal distances the smaller entry.
int NearestStandardScale(double Scale);
// The entry a wheel turn leads to: WheelDelta above 0 zooms in (a smaller denominator), by Step
// entries, held inside the ladder.
int WheelScaleIndex(double Scale, int WheelDelta, int Step);
// Two entries per notch when the map was updated no more than 200 ms before, else one.
int WheelStep(uint32_t Now, uint32_t LastUpdate);

// ---- zoom bar: the largest denominator at the top ----

class TZoomBarGeometry {
public:
    explicit TZoomBarGeometry(int Height) : FHeight(Height) {}
    int Step() const { return (FHeight - 16) / 49; }
    // The tick of ladder entry Index.
    int TickY(int Index) const { return 8 + (49 - Index) * Step(); }
    // The ladder entry of a bar pixel row; -1 outside the ladder.
    int IndexAt(int Y) const;

private:
    int FHeight;
};

// ---- scroll bars (both run from 0 to 10000) ----

inline constexpr int ScrollBarRange = 10000;

enum class TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

struct TScrollBarState {
    int PageSize = 0;
    int Position = 0;
    friend bool operator==(const TScrollBarState&, const TScrollBarState&) = default;
};

// The thumbs for the visible rectangle V within the enlarged full extent M (V clipped to M; map Y
// grows upward, so the vertical bar's 0 is the top of M). False, bars untouched, for a degenerate
// M.
bool ScrollBarsFor(const TDRect& M, const TDRect& V, TScrollBarState& Vertical, TScrollBarState& Horizontal);

// The scroll events of a burst: the code repeated in a row counts up, so a key or button held
// down pans further per pan. A burst ends when its pan is taken: the next event, even with the
// same code, starts a new count (a single click after a burst pans once, not twice).
class TScrollBurst {
public:
    // Records an event of the vertical (true) or horizontal bar; the end-of-scroll code is not
    // recorded (false).
    bool Record(bool Vertical, TScrollCode Code, int Position);
    bool Pending() const { return FCount > 0; }
    TScrollCode LastScrollCode() const { return FCode; }
    bool LastScrollVertical() const { return FVertical; }
    int LastScrollPos() const { return FPosition; }
    int LastScrollCount() const { return FCount; }
    // Applies the burst's pan to Target (PageSize: the thumb size of the bar that scrolled) and
    // ends the burst. Thumb tracking alone pans nothing.
    void Apply(TDrawTarget& Target, int PageSize);

private:
    TScrollCode FCode = TScrollCode::scEndScroll;
    bool FVertical = false;
    int FPosition = 0;
    int FCount = 0;
};

// ---- placement around the map ----

struct TMapPanelLayout {
    TRect PaintBox, VScrollBar, HScrollBar, SpeedPanel, ZoomBar;
};
// The back panel's children for a back panel of Width x Height (taken as at least 100 x 100).
TMapPanelLayout LayoutMapPanel(int Width, int Height, int VBarWidth, int HBarHeight, int ZoomBarWidth);

// ---- keys ----

enum class TMapKey { mkOther, mkEnter, mkEscape, mkEnd, mkLeft, mkRight, mkUp, mkDown, mkPadPlus, mkPadMinus };

enum class TMapKeyAction {
    kaNone,
    kaTagScreenline,        // tag along the screen line, then clear it
    kaTagScreenlineInside,  // the same with the "inside" flag
    kaUntagScreenline,
    kaClearSelectPoly,
    kaStopDrawing,
    kaStopAndClearSelectPoly,
    kaZoomAll,
    kaPanLeft,   // PanHorizontal(-0.1)
    kaPanRight,  // PanHorizontal(0.1)
    kaPanUp,     // PanVertical(0.1)
    kaPanDown,   // PanVertical(-0.1)
    kaZoomIn,    // scale halved
    kaZoomOut    // scale doubled
};

// What a key does in the modified click mode.
TMapKeyAction MapKeyAction(TMapKey Key, TClickMode Mode);
// What a typed character does: "+" and "=" zoom in, "-" zooms out.
TMapKeyAction MapKeyPressAction(char Key);
// Applies a key's action to the standard target (the zooms through its scale).
void ApplyMapKeyAction(TDrawTarget& Target, TMapKeyAction Action);

// ---- coordinate system ----

// The name of the coordinate system the status bar shows for the project's display format; "*"
// marks coordinates shown in a system other than the project's own.
std::string CoordinateSysText(TProject* Project);

}  // namespace tarvik

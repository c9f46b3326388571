// Printing a map view on the current printer: the page switches to the printer, the view's
// frame set (or else the map, its floating objects included, inside the margin rectangle) is
// drawn on one sheet, and the page is back on the screen afterwards, also after a failure.
#pragma once

namespace tarvik {

class TPage;
class TDrawTarget;
class TMapView;
class TPrintFrame;
class TCanvas;

// The page margins a frame set asks for: its root's offsets (Update may raise them to the
// printer's unprintable strips).
void TakeFramesetMargins(TPage& Page, const TPrintFrame& Root);
// One sheet of View through Target on the current printer (Printer()).
void PrintMapView(TPage& Page, TDrawTarget& Target, TMapView* View);
// Lays out Root on the whole sheet of a page in printer mode: its offsets become the page's
// margins (as Update raised them to the printable area), then DrawFrame with PageRect.
void DrawFramesetOnSheet(TPage& Page, TPrintFrame& Root, TDrawTarget* PrimaryMap, TCanvas& Canvas);

}  // namespace tarvik

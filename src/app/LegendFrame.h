// The map window's "Legend" page: the legend of the active view drawn for the screen into a
// picture as wide as the page allows (less room for the vertical scroll bar), scrolled when it
// is taller than the page. Nothing is kept between drawings.
#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

namespace tarvik {

class TDrawTarget;

class TLegendFrame : public QWidget {
public:
    explicit TLegendFrame(QWidget* Parent = nullptr);
    ~TLegendFrame() override;

    TDrawTarget* Map() const { return FMap; }
    void SetMap(TDrawTarget* Value);
    // Draws the legend again while the page shows.
    void Update();
    void RenderLegend();

    QScrollArea* ScrollBox1() const { return FScrollBox; }
    QLabel* LegendImage() const { return FLegendImage; }
    // Room left beside the legend for the vertical scroll bar.
    static constexpr int ScrollBarRoom = 13;

private:
    TDrawTarget* FMap = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QLabel* FLegendImage = nullptr;
    bool FDestroying = false;
};

}  // namespace tarvik

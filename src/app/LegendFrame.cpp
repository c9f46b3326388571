/*
 * Draws the legend of the map's active view into a bitmap and shows it in a label inside a scroll
 * area. Setting a map or calling Update leads to RenderLegend, but only while the parent and
 * grandparent widgets are visible. Each drawing measures first, then sizes the bitmap, paints it
 * and gives the label the same size.
 */
#include "app/LegendFrame.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

TLegendFrame::TLegendFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("LegendFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName("ScrollBox1");
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label must keep the size RenderLegend gives it. If the area resized it to fit, a tall
    // legend would not scroll.
    FScrollBox->setWidgetResizable(false);
    FScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FScrollBox->verticalScrollBar()->setFixedWidth(12);
    QPalette white = FScrollBox->palette();
    white.setColor(QPalette::Window, Qt::white);
    FScrollBox->setPalette(white);
    FScrollBox->setAutoFillBackground(true);
    FScrollBox->viewport()->setPalette(white);
    FScrollBox->viewport()->setAutoFillBackground(true);
    FLegendImage = new QLabel;
    FLegendImage->setObjectName("LegendImage");
    FLegendImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLegendImage->resize(0, 0);
    FScrollBox->setWidget(FLegendImage);
    layout->addWidget(FScrollBox);
}

TLegendFrame::~TLegendFrame() { FDestroying = true; }

void TLegendFrame::SetMap(TDrawTarget* Value) {
    // The frame does not own the map. A null map empties the picture, though only once Update
    // finds the page showing.
    FMap = Value;
    Update();
}

void TLegendFrame::Update() {
    if (FDestroying) return;
    const QWidget* parent = parentWidget();
    if (!parent || !parent->isVisible()) return;
    if (const QWidget* grand = parent->parentWidget(); grand && !grand->isVisible()) return;
    RenderLegend();
}

void TLegendFrame::RenderLegend() {
    if (!FMap || !FMap->ActiveView()) {
        FLegendImage->clear();
        FLegendImage->resize(0, 0);
        return;
    }
    auto* legend = Construct<TLegend>(FMap->Project());
    TScopeGuard freeLegend([legend] { legend->Free(); });
    // The legend is made for the screen, also while the map page is in print preview.
    TPage* page = FMap->Page();
    const bool previewing = page && page->Previewing();
    if (page) {
        page->SetPreviewing(false);
        page->Update();
    }
    // The guard puts the preview state back on each way out, including the early return for an
    // empty legend and an exception. It is declared after freeLegend and therefore runs before the
    // legend is freed.
    TScopeGuard restore([page, previewing] {
        if (!page) return;
        page->SetPreviewing(previewing);
        page->Update();
    });
    setVisible(true);
    legend->SetTypeface("Arial");
    legend->SetFontSize(10);
    legend->SetLegendTitle("none");
    // This single pixel only supplies a canvas for measuring text; the real size is set once it is
    // known.
    std::unique_ptr<TBitmap> bitmap = NewBitmap(1, 1, pf24bit);
    // A frame 300 wide leaves 287 for the legend, so an entry needing 350 is cut to 287. A frame
    // narrower than the reserve gives 0, which ends in an empty picture.
    const int maxWidth = std::max(0, width() - ScrollBarRoom);
    int32_t w = 0, h = 0;
    legend->CalcSize(FMap, bitmap->Canvas(), FMap->ActiveView(), maxWidth, height(), w, h);
    // A legend entry wider than the room is cut rather than pushing the page sideways.
    w = std::min(w, maxWidth);
    if (w <= 0 || h <= 0) {
        FLegendImage->clear();
        FLegendImage->resize(0, 0);
        return;
    }
    bitmap->SetSize(w, h);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush.Color = clWhite;
    canvas->Brush.Style = bsSolid;
    canvas->FillRect(TRect{0, 0, w, h});
    legend->DrawContent(nullptr, FMap, canvas, TRect{0, 0, w, h});
    FLegendImage->setPixmap(QPixmap::fromImage(BitmapToImage(*bitmap)));
    FLegendImage->resize(w, h);
}

}  // namespace tarvik

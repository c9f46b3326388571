// The panorama viewer: a panoramic photograph wrapped inside a sphere, looked around by
// dragging and zoomed with the wheel. The next viewer opens where the last one closed, looking
// the same way.
#pragma once

#include "documents/PanoramaCamera.h"
#include "platform/rtl/Delegate.h"

#include <QImage>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

class QMenu;
class QAction;

namespace tarvik {

class TTarvikSQLite;

// The map whose selected feature a captured view is linked to.
class TPanoramaMap {
public:
    virtual ~TPanoramaMap() = default;
    virtual int SelectionCount() = 0;
    // The selected entity's project database and feature id; false without an entity.
    virtual bool SelectedFeature(TTarvikSQLite*& Connection, int64_t& FeatureId) = 0;
};

using TPanoScrollEvent = TMethod<void(QWidget* Sender, bool Forward)>;

class TPanoViewForm : public QOpenGLWidget {
public:
    explicit TPanoViewForm(QWidget* Owner = nullptr);
    ~TPanoViewForm() override;

    // The panorama to show (the viewer shares the image; the caller may drop its own).
    QImage Pano;
    TPanoScrollEvent OnScroll;
    TPanoramaMap* Map = nullptr;
    bool TrackMouse = false;
    int32_t Brightness = 0, Contrast = 0;

    // Asks for the drawing surface the sphere needs (double-buffered RGBA, 24 colour bits, a
    // 16-bit depth buffer, the fixed-function pipeline); the context is made when the window
    // first shows.
    void InitGL();
    void InitPano();
    void Draw() { update(); }
    // Points the viewer at Pano again (the map's "Track mouse" and the stepping of openers).
    void Reload(double AX, double AY, double AZ);
    void Rotate(double AX, double AY, double AZ);
    void Clear();
    // The current view, 24 bits a pixel.
    QImage GetSnapshot();
    void AdjustColours(int32_t ABrightness, int32_t AContrast);
    void DoAdjustBnC();
    void MaximumBrightnessContrast();
    void CapturePhotograph();

    TPanoramaCamera& Camera() { return FCamera; }
    // Drops the copy of the last panorama, so that InitPano builds from Pano again.
    void FreePanoBmp() { FPanoBmp = QImage(); }
    bool HasTexture() const { return FTextureWidth > 0; }
    QMenu* PopupMenu() const { return FPopup; }
    QAction* CaptureItem() const { return FCaptureItem; }
    // A texture limit below the OpenGL implementation's own, 0 for none (for checks on
    // implementations whose own limit is large).
    static int32_t TextureLimit;

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    TPanoramaCamera FCamera;
    QImage FPanoBmp;  // the viewer's own copy, bottom row first, 32 bits a pixel
    QImage FBitmap, FOrigBitmap;  // the brightness preview
    uint32_t FTexture = 0;
    int32_t FTextureWidth = 0;
    bool FListBuilt = false, FGLReady = false;
    QMenu* FPopup;
    QAction* FCaptureItem;
    QAction* FTrackItem;

    void Render();
    void PreviewColours(int32_t ABrightness, int32_t AContrast);
};

// The open panorama viewer (cleared when it closes).
extern TPanoViewForm* PanoViewForm;

}  // namespace tarvik

/*
 * Shows a panorama picture from the inside of a textured sphere, with the camera at its centre.
 * InitPano turns Pano into a texture and compiles the sphere; Render draws it with the angles and
 * field of view of FCamera, which the mouse and wheel handlers change. FPanoBmp caches the
 * converted picture without colour changes, so brightness and contrast are applied afresh at each
 * upload. While the colour dialog is open, paintGL shows the flat snapshot FBitmap in place of the
 * scene. Position and rotation pass from one window to the next through PanoramaMemory.
 */
#include "documents/forms/PanoView.h"

#include "documents/PhotoStore.h"
#include "documents/PictureGeometry.h"
#include "documents/StoreSupport.h"
#include "documents/forms/BrightnessContrast.h"
#include "platform/gui/MenuCommands.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <GL/gl.h>
#include <GL/glu.h>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace tarvik {

// Points to the window created last. A window clears it on closing only if it still points to
// itself, so an older window does not wipe out a newer one.
TPanoViewForm* PanoViewForm = nullptr;
// A positive value makes InitPano refuse pictures wider or higher than this, even if OpenGL would
// take them; 0 sets no extra limit.
int32_t TPanoViewForm::TextureLimit = 0;

namespace {

constexpr GLuint kSphereList = 1;

QSurfaceFormat PanoramaSurfaceFormat() {
    // Display lists and GLU's sphere need the fixed-function pipeline.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

}  // namespace

TPanoViewForm::TPanoViewForm(QWidget* Owner) : QOpenGLWidget(Owner, Qt::Window) {
    // Closing destroys the object, so it must be created with new and not be used after it was
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Panorama view");
    // QOpenGLWidget takes its format when the context is created, so it has to be set before the
    // window is first shown.
    InitGL();
    setFocusPolicy(Qt::StrongFocus);
    FPopup = new QMenu(this);
    FCaptureItem = AddCommand(FPopup, "Capture photograph", this, [this] { CapturePhotograph(); });
    FTrackItem = FPopup->addAction("Track mouse");
    FTrackItem->setCheckable(true);
    OnCommand(FTrackItem, this, [this](bool on) { TrackMouse = on; });
    AddCommand(FPopup, "Adjust brightness/contrast", this, [this] { DoAdjustBnC(); });
    AddCommand(FPopup, "Maximum brightness/contrast", this, [this] { MaximumBrightnessContrast(); });
    PanoViewForm = this;
}

TPanoViewForm::~TPanoViewForm() {
    // The texture and the display list can be freed only with this window's context current. A
    // window that was never shown has none of them.
    if (FGLReady && context()) {
        makeCurrent();
        if (FTexture) glDeleteTextures(1, &FTexture);
        if (FListBuilt) glDeleteLists(kSphereList, 1);
        doneCurrent();
    }
    if (PanoViewForm == this) PanoViewForm = nullptr;
}

void TPanoViewForm::InitGL() { setFormat(PanoramaSurfaceFormat()); }

void TPanoViewForm::showEvent(QShowEvent* Event) {
    TPanoramaMemory& memory = PanoramaMemory();
    if (!memory.Placed) {
        QScreen* screen = QGuiApplication::screenAt(pos() + QPoint(50, 0));
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect wa = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        // QRect's right and bottom are the last pixels inside, while TRect's are one past them,
        // hence the + 1: 0 to 1919 becomes 0 to 1920. closeEvent converts in the same way.
        memory.Bounds = FirstPanoramaBounds(TRect{wa.left(), wa.top(), wa.right() + 1, wa.bottom() + 1});
        memory.Placed = true;
    }
    setGeometry(memory.Bounds.Left, memory.Bounds.Top, memory.Bounds.Width(), memory.Bounds.Height());
    // A new window looks where the last one did, but its zoom starts afresh.
    FCamera.Rot = memory.Rotation;
    FCamera.BubbleZoom = 0;
    QOpenGLWidget::showEvent(Event);
}

void TPanoViewForm::closeEvent(QCloseEvent* Event) {
    TPanoramaMemory& memory = PanoramaMemory();
    const QRect g = geometry();
    memory.Bounds = TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    memory.Rotation = FCamera.Rot;
    memory.Placed = true;
    // Deletion after a close is deferred, so the pointer is cleared now and not left on a closed
    // window until the destructor runs.
    if (PanoViewForm == this) PanoViewForm = nullptr;
    QOpenGLWidget::closeEvent(Event);
}

void TPanoViewForm::initializeGL() {
    // InitPano returns at once until this flag is set. A picture assigned before the window had a
    // context is therefore loaded from here.
    FGLReady = true;
    try {
        InitPano();
    } catch (const std::exception&) {
        // The window stays, without a picture; whoever showed it learns of the limit from
        // InitPano when it asks again.
    }
}

// Must be run again after Pano, Brightness or Contrast changes. It makes the context current
// itself, so it can be called outside paintGL. A picture that does not fit raises an exception.
void TPanoViewForm::InitPano() {
    if (!FGLReady) return;
    makeCurrent();
    if (!FTexture) glGenTextures(1, &FTexture);
    glBindTexture(GL_TEXTURE_2D, FTexture);
    if (Pano.isNull()) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 0, 0, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // Width 0 tells Render that there is nothing to draw, which leaves the window black.
        FTextureWidth = 0;
        return;
    }
    THourglass hourglass;
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The size check and the conversion run once per picture. Whoever replaces Pano has to drop
    // this cache first, as Reload and Clear do, or the old picture would be uploaded again.
    if (FPanoBmp.isNull()) {
        // The proxy target asks OpenGL whether a texture of this size would fit, without storing
        // it; a refused size reads back as 0.
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB8, Pano.width(), Pano.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // Exceeding TextureLimit is made to look like a refusal by OpenGL. With a limit of 4096, a
        // picture of 8192 by 4096 gets 0 by 0 here and fails the test below.
        if (TextureLimit > 0 && (Pano.width() > TextureLimit || Pano.height() > TextureLimit)) w = h = 0;
        if (w != Pano.width() || h != Pano.height()) throw Exception("OpenGL texture too big");
        // Rows bottom first, as the texture's t runs upwards.
        FPanoBmp = Pano.convertToFormat(QImage::Format_RGB32).mirrored(false, true);
    }
    QImage upload = FPanoBmp;
    if (Brightness != 0 || Contrast != 0) {
        // The changes go into a copy, so FPanoBmp keeps the original colours and repeated
        // adjustments do not add up.
        upload = FPanoBmp.copy();
        for (int y = 0; y < upload.height(); ++y)
            AdjustColourBytes(FPanoBmp.constScanLine(y), upload.scanLine(y), size_t(upload.width()) * 4, Brightness,
                              Contrast, true);
    }
    // QImage pads its rows to 4 bytes, and the upload must assume the same.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, upload.width(), upload.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 upload.constBits());
    FTextureWidth = upload.width();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The list binds no texture itself, so it survives a change of picture and is built once.
    if (!FListBuilt) {
        glNewList(kSphereList, GL_COMPILE);
        glMatrixMode(GL_MODELVIEW);
        // The flip is multiplied onto the current matrix whenever the list is called. Render has
        // to reset the matrix before each call, or the flip would turn over from frame to frame.
        glScalef(1, 1, -1);
        GLUquadric* quadric = gluNewQuadric();
        gluQuadricDrawStyle(quadric, GLU_FILL);
        gluQuadricNormals(quadric, GLU_SMOOTH);
        gluQuadricOrientation(quadric, GLU_INSIDE);
        gluQuadricTexture(quadric, GL_TRUE);
        // The radius equals the far plane that Render passes to gluPerspective. A larger sphere
        // would be clipped unless that plane moves too.
        gluSphere(quadric, 50, 128, 128);
        gluDeleteQuadric(quadric);
        glEndList();
        FListBuilt = true;
    }
}

// Expects the context to be current, as it is inside paintGL. The window is cleared before the
// checks, so without a picture it is plain black.
void TPanoViewForm::Render() {
    // The viewport counts device pixels: a window 800 wide on a screen with ratio 2 needs 1600.
    glViewport(0, 0, GLsizei(width() * devicePixelRatio()), GLsizei(height() * devicePixelRatio()));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (Pano.isNull() || !FListBuilt || FTextureWidth == 0) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(FCamera.FieldOfView(), height() > 0 ? double(width()) / height() : 1.0, 1, 50);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, FTexture);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT, GL_FILL);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL applies the last of these calls to the sphere first, so it turns about Z, then Y,
    // then X. Another order gives another view for the same angles.
    glRotated(FCamera.Rot.X, 1, 0, 0);
    glRotated(FCamera.Rot.Y, 0, 1, 0);
    glRotated(FCamera.Rot.Z, 0, 0, 1);
    glCallList(kSphereList);
}

void TPanoViewForm::paintGL() {
    if (!FBitmap.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, 0, FBitmap);
        return;
    }
    Render();
}

// For use after Pano was replaced. Once the window has its context, the exception about a too big
// texture reaches the caller; before that InitPano does nothing.
void TPanoViewForm::Reload(double AX, double AY, double AZ) {
    FreePanoBmp();
    FCamera.Rot = TPanoRotation{AX, AY, AZ};
    InitPano();
    Draw();
}

void TPanoViewForm::Rotate(double AX, double AY, double AZ) {
    FCamera.Rot = TPanoRotation{AX, AY, AZ};
    Draw();
}

void TPanoViewForm::Clear() {
    Pano = QImage();
    FreePanoBmp();
    InitPano();
    Draw();
}

QImage TPanoViewForm::GetSnapshot() {
    const QImage saved = FBitmap;
    // grabFramebuffer paints through paintGL, which would draw a pending preview. Setting FBitmap
    // aside makes it render the scene itself.
    FBitmap = QImage();
    // PreviewColours and CapturePhotograph count on the three bytes per pixel of this format.
    QImage shot = grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    FBitmap = saved;
    return shot;
}

void TPanoViewForm::mousePressEvent(QMouseEvent* Event) {
    // The right button belongs to the context menu and must not start a drag.
    if (Event->button() == Qt::RightButton) return;
    FCamera.MouseDown(int32_t(Event->position().x()), int32_t(Event->position().y()));
}

void TPanoViewForm::mouseMoveEvent(QMouseEvent* Event) {
    if (FCamera.MouseMove(int32_t(Event->position().x()), int32_t(Event->position().y()), height())) Draw();
}

void TPanoViewForm::mouseReleaseEvent(QMouseEvent*) { FCamera.MouseUp(); }

void TPanoViewForm::wheelEvent(QWheelEvent* Event) {
    // Sideways scrolling has no vertical part and would otherwise be taken for a turn backwards.
    if (Event->angleDelta().y() == 0) return;
    if (FCamera.Wheel(Event->angleDelta().y() > 0)) Draw();
}

void TPanoViewForm::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // The flag is the direction: false for Left and Up, true for Right and Down. Without a
            // handler the keys are swallowed.
            if (OnScroll) OnScroll(this, false);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (OnScroll) OnScroll(this, true);
            return;
        case Qt::Key_C: DoAdjustBnC(); return;
        default: QOpenGLWidget::keyPressEvent(Event);
    }
}

void TPanoViewForm::contextMenuEvent(QContextMenuEvent* Event) {
    FCaptureItem->setEnabled(Map && Map->SelectionCount() == 1);
    FTrackItem->setChecked(TrackMouse);
    FPopup->popup(Event->globalPos());
}

// The values replace the earlier ones: 40 followed by 80 gives 80, not 120.
void TPanoViewForm::AdjustColours(int32_t ABrightness, int32_t AContrast) {
    Brightness = ABrightness;
    Contrast = AContrast;
    InitPano();
    Draw();
}

void TPanoViewForm::PreviewColours(int32_t ABrightness, int32_t AContrast) {
    // The first preview of a dialog takes the snapshot, and the later ones reuse it. If colours
    // are already adjusted, the texture is first uploaded without them, since the preview values
    // are totals and not additions. The two fields get their values back, but the texture stays
    // unadjusted until DoAdjustBnC ends.
    if (FOrigBitmap.isNull()) {
        if (Brightness != 0 || Contrast != 0) {
            const int32_t b = Brightness, c = Contrast;
            Brightness = Contrast = 0;
            InitPano();
            Brightness = b;
            Contrast = c;
        }
        FOrigBitmap = GetSnapshot();
        FBitmap = FOrigBitmap.copy();
    }
    // Each preview starts from FOrigBitmap, so moving the slider back and forth loses no detail.
    // The length counts pixel bytes, 3 each, without the padding of the row.
    for (int y = 0; y < FBitmap.height(); ++y)
        AdjustColourBytes(FOrigBitmap.constScanLine(y), FBitmap.scanLine(y), size_t(FBitmap.width()) * 3, ABrightness,
                          AContrast);
    update();
}

void TPanoViewForm::DoAdjustBnC() {
    TBrightnessContrastForm dialog(this);
    // The sliders work in steps of 4: a brightness of 100 shows as 25 and returns as 100, while
    // 102 also shows as 25 and comes back as 100. The values are set before the signals are
    // connected, so opening the dialog starts no preview.
    dialog.BrightnessBar->setValue(Brightness / 4);
    dialog.ContrastBar->setValue(Contrast / 4);
    dialog.UpdateEdits();
    auto preview = [this, &dialog] {
        dialog.UpdateEdits();
        PreviewColours(dialog.BrightnessBar->value() * 4, dialog.ContrastBar->value() * 4);
    };
    connect(dialog.BrightnessBar, &QSlider::valueChanged, this, preview);
    connect(dialog.ContrastBar, &QSlider::valueChanged, this, preview);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Without FBitmap, paintGL returns to the live scene; without FOrigBitmap, the next dialog
    // takes a new snapshot.
    FBitmap = FOrigBitmap = QImage();
    if (ok) AdjustColours(dialog.BrightnessBar->value() * 4, dialog.ContrastBar->value() * 4);
    else InitPano();
    update();
}

void TPanoViewForm::MaximumBrightnessContrast() { AdjustColours(256, 256); }

void TPanoViewForm::CapturePhotograph() {
    // The photograph is stored for one feature, so nothing happens unless exactly one is selected.
    // The menu disables the command in that case, but this method can also be called directly.
    if (!Map || Map->SelectionCount() != 1) return;
    TTarvikSQLite* connection = nullptr;
    int64_t featureId = 0;
    if (!Map->SelectedFeature(connection, featureId) || !connection) return;
    const QImage shot = GetSnapshot();
    auto bitmap = NewBitmap(shot.width(), shot.height(), pf24bit);
    for (int y = 0; y < shot.height(); ++y) {
        const uint8_t* src = shot.constScanLine(y);
        uint8_t* dst = bitmap->ScanLine(y);
        for (int x = 0; x < shot.width(); ++x) {
            // QImage has red first and the 24-bit bitmap blue first, so the outer bytes change
            // places: 10, 20, 30 becomes 30, 20, 10.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    StoreCapturedPhotograph(*connection, *bitmap, featureId, 0);
}

}  // namespace tarvik

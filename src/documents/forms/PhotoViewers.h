// Opening a photograph in the viewer that suits it: the picture viewer, or the panorama viewer
// for pictures wider than 1.99 times their height. Every opener of stored photographs goes
// through here.
#pragma once

#include "documents/forms/PanoView.h"
#include "documents/forms/PicView.h"

#include <QImage>

#include <cstdint>

class QWidget;

namespace tarvik {

class TTarvikSQLite;

// A new picture viewer for the image, shown without being modal.
TPictureForm* OpenPictureViewer(const QImage& Image, QWidget* Owner, TScrollEvent OnScroll = {});
// A new panorama viewer for the image, shown without being modal.
TPanoViewForm* OpenPanoramaViewer(const QImage& Image, QWidget* Owner, TPanoScrollEvent OnScroll = {});

enum TPhotoViewResult { pvNoPhotograph, pvNothingShown, pvPicture, pvPanorama };
// Reads and decodes the stored photograph and opens the fitting viewer. pvNoPhotograph when
// the id has no photograph (it may be a document's), pvNothingShown for a picture of no height.
TPhotoViewResult ViewStoredPhotograph(TTarvikSQLite& Connection, int64_t PhotoId, QWidget* Owner,
                                      TScrollEvent OnPhotoScroll = {}, TPanoScrollEvent OnPanoScroll = {});

// Lets the sketch list and the entry screen open these viewers: the sketch window, the picture
// and the panorama viewer (the program installs them at start).
void InstallPhotographViewerHooks();

}  // namespace tarvik

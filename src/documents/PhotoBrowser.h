// The photograph browser of a map window without its window: the filter tree of the selection,
// the rows of the grid, where each thumbnail, heading and date label goes, and the commands on
// photographs (view, step, rotate, delete, add, link dropped files).
//
// What must stay true:
// - a photograph linked to several selected features is one cell, under the heading of its
//   first link;
// - a feature or component heading only ever starts a row;
// - stepping from a viewer starts at the photograph the viewer shows, and the viewer is told
//   the id of the photograph it now shows, so that its attribute panel edits that row;
// - thumbnails are decoded only for painted cells and kept with their entry.
#pragma once

#include "documents/BrowserTrees.h"
#include "documents/ThumbnailGrid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace browser {

// One cell of the grid: the ids of its photograph's first link and the heading and date texts.
struct TThumbLayout {
    int64_t PhotoId = 0;
    std::string FeatureId, ComponentId, ActionId;
    int32_t FeatureClassId = 0, ComponentClassId = 0, ActionClassId = 0;
    std::string FCName, CCName;
    std::string Timestamp;  // the date label, empty for none
    TRect ThumbRect{0, 0, 0, 0};
    // The decoded thumbnail, made on first paint; the window's picture type.
    std::shared_ptr<void> CachedThumb;
    // The thumbnail made by a rotation, shown in place of the one read.
    std::string NewThumbnail;
};

// Measures a text in the grid's font (bold for the feature heading): width and height.
using TTextMeasure = std::function<void(const std::string& Text, bool Bold, int32_t& Width, int32_t& Height)>;
// The size of an entry's thumbnail; false when it has none.
using TThumbSize = std::function<bool(size_t Entry, int32_t& Width, int32_t& Height)>;

struct TThumbCellPlan {
    size_t Entry = 0;
    TRect Cell{0, 0, 0, 0};
    bool HasPicture = false;
    TRect Picture{0, 0, 0, 0};
    std::string FeatureHeading, ComponentHeading;
    int32_t FeatureX = 0, FeatureY = 0;
    TRect ComponentRect{0, 0, 0, 0};
};

struct TThumbPagePlan {
    TThumbnailGridLayout Layout;
    std::vector<TThumbCellPlan> Cells;
    bool AtBottom = false;
};

// Where the cells from scroll position ScrollPosition (the first row is 1) go in a paint box of
// Width x Height, with their headings and pictures.
TThumbPagePlan PlanThumbnailPage(const std::vector<TThumbLayout>& Entries, bool HasResult, int32_t Width,
                                 int32_t Height, int32_t ScrollPosition, const TTextMeasure& Measure,
                                 const TThumbSize& ThumbSize);

// The luminance of a colour, rounded.
int32_t PixelLuminance(uint8_t R, uint8_t G, uint8_t B);
// How a date label is drawn over the sampled luminances of its background: on a busy background
// (more than 8 dark and more than 8 light samples) black on opaque white, else transparent with
// black text over a light background (average above 170) and white text otherwise.
struct TDateLabelStyle {
    bool OpaqueWhite = false;
    bool WhiteText = false;
};
TDateLabelStyle DateLabelStyle(const std::vector<int32_t>& Luminances);

// The dropped names that are JPEG files (by their extension in any case), sorted; names longer
// than the drop format allows are left out.
std::vector<std::string> DroppedPhotoFiles(const std::vector<std::string>& Names);

enum TPhotoViewerKind { pvkNone, pvkAttributes, pvkPanorama };
// Which viewer opens a decoded photograph of that size.
TPhotoViewerKind PhotoViewerFor(int32_t Width, int32_t Height);

// What the browser asks of the user and of the windows; replaceable by checks.
struct IPhotoBrowserServices {
    virtual ~IPhotoBrowserServices() = default;
    // A question with Yes and Cancel; true for Yes.
    virtual bool Confirm(const std::string& Text) = 0;
    // Picks JPEG files to add; empty when cancelled.
    virtual std::vector<std::string> PickPhotographs() = 0;
};

class TPhotoBrowser : public TSelectionBrowser {
public:
    TPhotoBrowser();
    ~TPhotoBrowser() override;

    IPhotoBrowserServices* Services = nullptr;
    std::vector<TThumbLayout> ThumbLayout;
    int32_t ThumbCol = -1;
    int64_t ClickedThumb = 0;
    bool AtBottom = false;
    int32_t ScrollPosition = 1;

    std::string ItemsStatement() override;

    // The thumbnail bytes of an entry (JPEG), empty for none.
    std::string ThumbnailBytes(size_t Entry);
    // The released click at (X, Y): the entry whose picture holds it, else 0.
    int64_t ClickAt(int32_t X, int32_t Y);
    // Which pop-up commands are shown: the photo commands only with a clicked photograph.
    bool PhotoCommandsShown() const { return ClickedThumb > 0; }

    // The stored photograph of ClickedThumb, and makes its row the current one so that stepping
    // starts there; false when none is stored.
    bool ReadClickedPhoto(std::string& Photo);
    // Steps the current row (from the photograph viewed) and reads its photograph; false at the
    // ends or when nothing is stored. PhotoId receives the photograph now shown.
    bool StepPhoto(bool Forward, int64_t& PhotoId, std::string& Photo);

    // Turns the clicked photograph a quarter turn (1 clockwise, -1 counter-clockwise) in one
    // logged transaction and takes the new thumbnail into the grid; false when none is stored.
    bool RotateClicked(int Turn);
    // Deletes the clicked photograph, or only its links to the current features; then Update.
    void DeleteClicked();
    // Deletes or unlinks every photograph of the current node; then Update.
    void DeleteAll();
    // Adds picked photographs to the current component or feature node; then Update.
    void AddPhotos();
    // Links dropped files to the current features; then Update.
    void DropFiles(const std::vector<std::string>& Names);

    TTarvikSQLite* Connection() const { return ResultConnection; }

protected:
    bool HasStore(TTarvikSQLite& Connection) const override;
    void LoadResultSet() override;
};

}  // namespace browser
}  // namespace tarvik

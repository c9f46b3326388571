// The photographs of the data-entry screen without its window: how many a record has, its
// first thumbnail, the grid of thumbnails on the photograph page drawn one cell per step (a
// new request starts the drawing over instead of pumping messages inside it), and which viewer
// opens a photograph.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TTarvikSQLite;

// How the entry screen shows photographs: the first thumbnail under the fields, the grid of the
// photograph page, one photograph under its fields, or one filling the page.
enum TPhotoMode { pmScroll, pmThumbs, pmSingle, pmFull };

// The photographs linked to a record: a stored component (ComponentId above 0) or the feature
// itself (ComponentId 0); a record not yet stored (-1) has none.
int64_t EntryPhotoCount(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId);

struct TEntryThumbnail {
    int64_t PhotoId = 0;  // 0 for none
    std::vector<uint8_t> Jpeg;
};
// The first thumbnail of the record (components first, then by photograph on the feature).
TEntryThumbnail EntryFirstThumbnail(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId);

// The viewer a photograph of that size opens in: none without height, the picture viewer up to
// a width of 1.99 heights, the panorama viewer beyond.
enum class TEntryPhotoViewer { None, Picture, Panorama };
TEntryPhotoViewer EntryPhotoViewerFor(int32_t Width, int32_t Height);

// The next (Forward) or previous photograph of a record relative to CurPhotoId: of a stored
// component by photograph, of the feature by component and link; PhotoId 0 at either end.
struct TEntryAdjacentPhoto {
    int64_t PhotoId = 0;
    std::string FileName;
};
TEntryAdjacentPhoto EntryAdjacentPhoto(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId,
                                       int64_t CurPhotoId, bool Forward);

// Moving from the photograph in the picture viewer to the next (Forward) or previous one of
// the same record: its JPEG bytes and caption; false at either end (the viewer stays as it is).
using TEntryPhotoBrowse = std::function<bool(bool Forward, std::vector<uint8_t>& Jpeg, std::string& Caption)>;

// Opening a photograph: the JPEG bytes and, for the picture viewer, its caption "Image: <file>".
// Installed by the program; without them the screen says that no viewer is available.
// SetPictureBrowse, when installed, receives the browsing of the picture just shown.
struct TEntryPhotoViewerHooks {
    std::function<void(std::vector<uint8_t> Jpeg, const std::string& Caption)> ShowPicture;
    std::function<void(std::vector<uint8_t> Jpeg)> ShowPanorama;
    std::function<void(TEntryPhotoBrowse Browse)> SetPictureBrowse;
};
void SetEntryPhotoViewerHooks(TEntryPhotoViewerHooks Hooks);
// Reads the photograph and its file name and opens the viewer its size asks for; false when it
// is not found or cannot be shown. With a feature (and the record's ComponentId, 0 for the
// feature itself) the picture viewer can browse the record's other photographs.
bool OpenEntryPhoto(TTarvikSQLite& Connection, int64_t PhotoId, int64_t FeatureId = 0, int64_t ComponentId = -1);
// The stored photograph's bytes; empty when there is none.
std::vector<uint8_t> EntryPhotoBytes(TTarvikSQLite& Connection, int64_t PhotoId);
// The thumbnail of a photograph; empty when there is none.
std::vector<uint8_t> EntryThumbnailBytes(TTarvikSQLite& Connection, int64_t PhotoId);

// Where the thumbnail of a page stands: at the bottom of the page panel, as wide as the panel
// and three quarters of that high. In pmScroll the fields make room for it (Grow), so it stands
// under them and shows only with a picture; in pmSingle the fields make no room and it shows
// the current record's picture over the bottom of the panel, 0 high without a picture on a
// photograph page that has items of its own.
struct TEntryThumbPlace {
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Grow = 0;  // what the fields' bottom grows by
    bool Visible = false;
};
TEntryThumbPlace EntryThumbPlace(TPhotoMode Mode, int32_t PanelWidth, int32_t FieldsBottom, bool HasPicture,
                                 bool PageHasItems);

// The grid of the photograph page: two columns of 4:3 cells with 1-pixel lines between them.
class TEntryThumbGrid {
public:
    int32_t PhotoCols = 2;
    int32_t PhotoWidth = 0;
    int32_t PhotoHeight = 0;
    int32_t PhotoRows = 0;
    int32_t Count = 0;

    // For a panel PanelWidth wide and Count photographs.
    void Layout(int32_t PanelWidth, int32_t PhotoCount);
    // The picture's height (its width is the image's less one).
    int32_t BitmapHeight() const { return (PhotoHeight + 1) * PhotoRows + 1; }
    struct TCell {
        int32_t Left, Top, Width, Height;
    };
    TCell CellRect(int32_t Index) const;
    // The photograph under a click, -1 for none.
    int32_t CellAt(int32_t X, int32_t Y) const;
};

// Draws the grid a cell per step. Request starts a drawing, or starts a running one over from
// the first cell; Step draws the next cell and says whether more remain.
class TEntryThumbDrawing {
public:
    using TDrawCell = std::function<void(int32_t Index)>;
    void Request(int32_t Cells);
    bool Step(const TDrawCell& DrawCell);
    bool Running() const { return FRunning; }
    int32_t NextCell() const { return FNext; }

private:
    bool FRunning = false;
    int32_t FNext = 0;
    int32_t FCells = 0;
};

}  // namespace tarvik

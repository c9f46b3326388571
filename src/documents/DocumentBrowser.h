// The document browser of a map window, and the picker of stored documents, without windows:
// the filter tree (shared with the photograph browser), the search over title, author and
// description, the column layout of the cards and which cards are selected.
//
// What must stay true:
// - the search text reaches SQL only as a bound LIKE pattern with "\" as escape character, so
//   any typed text is searched for literally and never changes the statement;
// - selection flags belong to documents: a reload keeps the flag of each document still shown,
//   wherever its card moves;
// - a document linked to several selected features is one card.
#pragma once

#include "documents/BrowserTrees.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarvik::browser {

// One card: the ids of the document's link, the card text (lines separated by CR LF) and the
// heading names.
struct TDocLayout {
    int64_t DocumentId = 0;
    std::string FeatureId, ComponentId, ActionId;
    int32_t FeatureClassId = 0, ComponentClassId = 0, ActionClassId = 0;
    std::string DocInfo;
    std::string FCName, CCName;
    TRect ThumbRect{0, 0, 0, 0};
    bool Selected = false;
};

// A LIKE pattern that finds Text literally anywhere: "%", "_" and "\" escaped with "\".
std::string LikeContainsPattern(const std::string& Text);

// The height of an entry's card below its headings for a card Width wide, and the height of its
// headings (0 when none are drawn); measured by the window.
using TCardHeight = std::function<int32_t(size_t Entry, int32_t Width)>;

struct TCardPlan {
    size_t Entry = 0;
    int32_t Column = 0;
    TRect Card{0, 0, 0, 0};
    bool FeatureHeading = false;
    int32_t HeadingTop = 0;
};

struct TCardPagePlan {
    int32_t CardWidth = 0;
    int32_t Columns = 1;
    std::vector<TCardPlan> Cards;
    int32_t FullyVisible = 0;
    bool AtBottom = false;
};

// Where the cards from TopIndex on go in a paint box Width x Height. HeadingHeight gives the
// height of the headings an entry starts with (0 for none).
TCardPagePlan PlanDocumentCards(const std::vector<TDocLayout>& Entries, int32_t Width, int32_t Height,
                                int32_t TopIndex, const TCardHeight& CardHeight, const TCardHeight& HeadingHeight);

// The text of a card: its lines (separated by CR LF) word-wrapped between TextLeft and
// TextRight, except the last one (normally the date), which stands right-aligned 4 pixels inside
// CardRight, on the row of the line before it when it fits there with 20 pixels to spare.
struct TCardTextPiece {
    std::string Text;
    int32_t Left = 0;
    int32_t Row = 0;
};
struct TCardTextPlan {
    std::vector<TCardTextPiece> Pieces;
    int32_t Rows = 0;
};
TCardTextPlan PlanCardText(const std::string& DocInfo, int32_t TextLeft, int32_t TextRight, int32_t CardRight,
                           const std::function<int32_t(const std::string& Text)>& TextWidth);
// Where the text block of a small card begins (below the card's top) and how high the card is:
// the block ends 2 pixels above the icon's bottom, or, when it is too tall for that, begins 2
// pixels below the top and makes the card longer than its 64 pixels when it needs to.
struct TSmallCardText {
    int32_t Top = 0;
    int32_t CardHeight = 0;
};
TSmallCardText PlaceSmallCardText(int32_t IconHeight, int32_t BlockHeight);

// What the browser asks of the user and the windows; replaceable by checks.
struct IDocumentBrowserServices {
    virtual ~IDocumentBrowserServices() = default;
    virtual bool Confirm(const std::string& Text) = 0;
    // The link/embed dialog for a connection: false when cancelled.
    struct TLinkResult {
        int StoreOpt = 0;
        std::vector<std::string> Files;
        std::vector<int64_t> DbSelection;
    };
    virtual bool LinkEmbedDocuments(TTarvikSQLite& Connection, TLinkResult& Result) = 0;
    // Opens the metadata window on a row of the browser's result set.
    virtual void ShowMetadata(int64_t Row) = 0;
};

class TDocumentBrowser : public TSelectionBrowser {
public:
    TDocumentBrowser();
    ~TDocumentBrowser() override;

    IDocumentBrowserServices* Services = nullptr;
    // Used without a map (the picker of stored documents).
    TTarvikSQLite* Connection = nullptr;
    bool IsSearchAll = false;
    std::string SearchStr;
    int32_t TopIndex = 0;
    int32_t FullyVisible = 0;
    bool AtBottom = false;
    int64_t ClickedDoc = 0;
    std::vector<TDocLayout> ThumbLayout;

    std::string ItemsStatement() override;
    std::vector<std::string> ItemsParams() override;
    // LoadDocuments.
    void LoadDocuments() { LoadItems(); }

    // ---- search box: a change restarts the 250 ms wait; Tick acts when it has passed ----
    void SearchChanged(const std::string& Text);
    void Tick();
    bool SearchPending() const { return FSearchPending; }

    // ---- mouse ----
    // A press at (X, Y) on the cards drawn whole; Right: the right button; Ctrl held.
    void MouseDown(int32_t X, int32_t Y, bool Right, bool Ctrl);
    // The row of the clicked document in the result set, -1 for none.
    int64_t ClickedRow() const;

    // ---- scrolling ----
    enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scTop, scTrack };
    void Scroll(TScrollCode Code, int32_t TrackPosition = 0);

    // ---- commands ----
    // "Add...": the dialog's documents imported or linked to the current component or feature
    // node; true when any was added, which then is selected and shown.
    bool AddDocuments();
    // "Delete": the clicked document, or its links to the current features; then Update.
    void DeleteClicked();
    // Dropped files of any kind, stored and linked to the current features; then Update.
    void DropFiles(const std::vector<std::string>& Names);

protected:
    void AddSelectionRow(TConnectionNode& Node, int64_t ItemId, const std::string& FeatureId,
                         const std::string& ComponentId, int32_t FeatureClassId, int32_t ComponentClassId) override;
    TTarvikSQLite* OwnConnection() const override { return Connection; }
    bool HasStore(TTarvikSQLite& Connection) const override;
    void LoadResultSet() override;

private:
    void SelectAdded(const std::vector<int64_t>& Ids);

    bool FSearchPending = false;
    std::string FSearchText;
    uint32_t FSearchChangedAt = 0;
};

}  // namespace tarvik::browser

// The "Input" page of a map window: the data-entry items of the one feature selected on the
// map, laid out as labelled values, edited one at a time and saved with "Save"; component and
// collection items open the pages of their records, and the navigation line climbs back. The
// rules live in TEntryScreen, TEntryPage and EntryFields.h; this form measures, places and
// forwards, and shows each refused action's reason.
#pragma once

#include "info/EntryPhotos.h"
#include "info/EntryScreen.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;

namespace tarvik {

class TDrawTarget;

class TInputScreenForm : public QWidget {
public:
    explicit TInputScreenForm(QWidget* Parent = nullptr);
    ~TInputScreenForm() override;

    void SetMap(TDrawTarget* Map) { FMap = Map; }
    // Follows the map's selection; the shown levels are saved and left first, and the screen
    // keeps its feature when that fails.
    void Update();
    // Before the window closes: every level is saved and left; false (the window stays open,
    // the reason shown) when a required value is missing or a save fails.
    bool CloseQuery();
    TEntryScreen& Screen() { return FScreen; }
    // The page shown; an empty page without a feature.
    TEntryPage& Page() { return FScreen.Empty() ? FNoPage : FScreen.Current(); }
    int64_t FeatureId() const { return FScreen.FeatureId(); }

    // "Save": saves the page (a collection page goes on to its next record); an error keeps
    // the page and every typed value.
    bool SavePage();
    // "Cancel": puts the stored values back, or leaves a child page unsaved.
    void CancelPage();
    // Gives the field's value to the editor (-1: none).
    void SetFocusedField(int Index);
    void LayoutPage();
    // Opens the child page of a component or collection item.
    void OpenChild(int Index);
    // The record commands of a collection page: "[Add]", "[Delete]", "[Previous]", "[Next]".
    void RecordCommand(const std::string& Command);
    // Climbs back to the page of that navigation label.
    void ClimbTo(int Level);

    // ---- photographs ----
    TPhotoMode PhotoMode() const { return FPhotoMode; }
    // pmThumbs (and pmSingle, pmFull) open the photograph page of the shown record.
    void SetPhotoMode(TPhotoMode Value);
    // The camera: stores a new record; with two or more photographs (or outside pmScroll) it
    // opens the grid of the photograph page. On the photograph page it saves the page.
    void CameraClick();
    // A photograph was added to the shown record.
    void PhotoAdded();
    // A click on the thumbnail (or the grid) at X, Y of the picture.
    void ThumbsClicked(int X, int Y);
    QLabel* CameraImage() const { return FCameraImage; }
    QLabel* ThumbsImage() const { return FThumbsImage; }
    const TEntryThumbGrid& Grid() const { return FGrid; }
    int64_t FirstThumbId() const { return FFirstThumbId; }
    // Draws the next cell of the grid; false when none is left.
    bool DrawNextThumb();

    // The one delayed action (relayouts, a list's drop-down): a new one replaces a pending one.
    void DelayProc(int Delay, std::function<void()> Proc);
    void CancelDelayedProc();
    bool DelayedProcPending() const;

    QLabel* FeatureLabel() const { return FFeatureLabel; }
    QLabel* PhotoCountLabel() const { return FPhotoCountLabel; }
    QPushButton* NextBtn() const { return FNextBtn; }
    QPushButton* BackBtn() const { return FBackBtn; }
    QWidget* ClientPanel() const { return FClientPanel; }
    QLineEdit* Editor() const { return FEditor; }
    QComboBox* ListEditor() const { return FListEditor; }
    // The navigation labels, the feature page's first.
    const std::vector<QLabel*>& NavLabels() const { return FNavLabels; }
    // The "Active profile" menu of the feature label, filled as it opens.
    QMenu* ProfilePopup() const { return FProfilePopup; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FieldValueChanged(int Index, const std::string& Value, const std::string& Display);
    void ListValueChosen(int Index, int Choice);
    void UpdateButtons();
    void UpdateNavigation();
    void ClearControls();
    void ShowFeature(bool Reload);
    void FillProfilePopup();
    // Runs an action of the screen, shows a refusal or failure, then lays the page out again.
    bool RunScreenAction(const std::function<void()>& Action);
    std::string DisplayText(const TEntryField& Field) const;
    // The thumbnail under the fields; the height it takes.
    int ShowThumbnail(int FieldsBottom);
    void StartGrid();

    TDrawTarget* FMap = nullptr;
    TEntryScreen FScreen;
    TEntryPage FNoPage;
    int FFocusedField = -1;
    QWidget* FTopPanel = nullptr;
    QWidget* FNavPanel = nullptr;
    QLabel* FFeatureLabel = nullptr;
    QLabel* FPhotoCountLabel = nullptr;
    QMenu* FProfilePopup = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QWidget* FClientPanel = nullptr;
    QPushButton* FBackBtn = nullptr;
    QPushButton* FNextBtn = nullptr;
    QLineEdit* FEditor = nullptr;
    QComboBox* FListEditor = nullptr;
    QTimer* FIdleTimer = nullptr;
    QLabel* FCameraImage = nullptr;
    QLabel* FThumbsImage = nullptr;
    QTimer* FGridTimer = nullptr;
    TPhotoMode FPhotoMode = pmScroll;
    TEntryThumbGrid FGrid;
    TEntryThumbDrawing FDrawing;
    int64_t FFirstThumbId = 0;
    std::function<void()> FDelayedProc;
    std::vector<QLabel*> FValueLabels;  // per field, nil where it has none
    std::vector<QCheckBox*> FCheckBoxes;
    std::vector<QLabel*> FNavLabels;
    bool FValuesLoading = false;
};

}  // namespace tarvik

// Finding features by their key or their label within a view or one display: the dialog that
// takes the text and the scope, and the list of results from which the checked features are
// tagged, selected and zoomed to. The label twins differ in how an entity is matched and in
// searching only once they are shown.
#pragma once

#include "dialogs/LocateSearch.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class IEventTimer;
class TDisplay;
class TDisplayEntityIterator;
class TDisplays;
class TDrawTarget;
class TEntity;
class TMapView;
class TMapViews;

class TSearchResultsForm : public QDialog {
public:
    explicit TSearchResultsForm(QWidget* Parent = nullptr, bool LabelSearch = false);
    ~TSearchResultsForm() override;

    void SetDrawTarget(TDrawTarget* Value) { FDrawTarget = Value; }
    // Set before the scope.
    virtual void SetSearchText(const std::string& Value);
    // The scope; the key form searches at once, the label form once shown.
    void SetDisplay(TDisplay* Value);
    void SetView(TMapView* Value);

    // The next page from the pending entity.
    void FillPage();
    // Puts the checked features on the map; false (form left open) when none is checked.
    bool MapClick();
    // Button2: while the label form fills a page it reads "Stop" and ends the search (as
    // Escape does); otherwise it maps.
    void Button2Click();
    bool Searching() const { return FSearching; }
    void HeaderClick(int Column);
    TSearchResultsPages& Pages() { return FPages; }
    // The list shows the pages' rows and check marks; reading takes the marks back.
    void ShowRows();
    void ReadChecks();

    QTreeWidget* ListView1 = nullptr;
    QLabel* Label1 = nullptr;  // "Next 100 >>"
    QCheckBox* ClearTagsCheck = nullptr;
    QCheckBox* TagCheck = nullptr;
    QCheckBox* ZoomScaleCheck = nullptr;
    QLineEdit* ScaleEdit = nullptr;
    QPushButton* Button2 = nullptr;  // "Map"
    QPushButton* Button3 = nullptr;  // "Close"

protected:
    void showEvent(QShowEvent* Event) override;
    // Whether the entity is listed; Row is filled for it.
    virtual bool Listed(TEntity* Entity, TFoundFeature& Row);
    void StartIterator(std::unique_ptr<TDisplayEntityIterator> Iterator);
    bool FLabelSearch;
    std::string FText;
    TKeySearchText FKey{std::string()};
    std::unique_ptr<TDisplayEntityIterator> It;
    TEntity* NewEntity = nullptr;
    bool FStarted = false;
    int32_t FPos = 0;
    bool FSearching = false;
    TDrawTarget* FDrawTarget = nullptr;
    TSearchResultsPages FPages;
};

class TLabelSearchResultsForm : public TSearchResultsForm {
public:
    explicit TLabelSearchResultsForm(QWidget* Parent = nullptr);
    ~TLabelSearchResultsForm() override;
    void SetSearchText(const std::string& Value) override;
    void TimerTimer();
    IEventTimer* Timer() const { return FTimer.get(); }

protected:
    void showEvent(QShowEvent* Event) override;
    // Escape stops a search in the progress display; it does not close this list.
    void keyPressEvent(QKeyEvent* Event) override;
    bool Listed(TEntity* Entity, TFoundFeature& Row) override;

private:
    std::unique_ptr<TWildcardMask> FMask;
    std::unique_ptr<IEventTimer> FTimer;
};

class TLocateKeyForm : public QDialog {
public:
    explicit TLocateKeyForm(QWidget* Parent = nullptr, bool LabelSearch = false);

    void SetViews(TMapViews* Value);
    void SetView(TMapView* Value);
    void SetDisplay(TDisplay* Value);
    TMapView* View() const;
    TDisplay* Display() const;
    void SetDrawTarget(TDrawTarget* Value) { FDrawTarget = Value; }
    // Builds the scope tree from the views (or the one view's displays).
    void BuildTree();
    void TreeExpanding(QTreeWidgetItem* Item);
    // "Locate": false when there is no scope (the user is told) or the results were closed.
    bool LocateClick();
    // Made by "Locate"; tests answer it in place of the user.
    std::function<int(TSearchResultsForm&)> ShowResults;

    QComboBox* ComboBox1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QTreeWidgetItem* AddView(QTreeWidgetItem* Parent, TMapView* View);
    QTreeWidgetItem* AddDisplay(QTreeWidgetItem* Parent, TDisplay* Display);
    void AddDisplays(QTreeWidgetItem* Parent, TDisplays* Displays);
    bool FLabelSearch;
    TMapViews* FViews = nullptr;
    TMapView* FView = nullptr;
    TDisplay* FDisplay = nullptr;
    TDrawTarget* FDrawTarget = nullptr;
};

class TLocateLabelForm : public TLocateKeyForm {
public:
    explicit TLocateLabelForm(QWidget* Parent = nullptr) : TLocateKeyForm(Parent, true) {}
};

}  // namespace tarvik

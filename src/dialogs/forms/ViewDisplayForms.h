// The windows of the display and view dialogs and of the shared choosers, over their models,
// and the hooks that make them the dialogs of every display, view and chooser.
#pragma once

#include "dialogs/DisplayDialog.h"
#include "dialogs/PickerModels.h"
#include "dialogs/ViewDialog.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TDrawTarget;
class TProject;

class TDisplayPropertiesForm : public QDialog {
public:
    explicit TDisplayPropertiesForm(QWidget* Parent = nullptr);
    void SetDisplay(TDisplay* Display);
    void SetMap(TDrawTarget* Map);
    TDisplayDialogModel Model;
    TDrawTarget* Map = nullptr;

    QTabWidget* Pages;
    QLineEdit *NameEdit, *FeatureEdit, *StyleEdit;
    QPushButton *FeatureButton, *StyleButton, *DensityButton, *OKButton, *CancelButton;
    QCheckBox *Selectable, *Editable, *Printing, *Browsing, *MaxScaleBox, *MinScaleBox, *DensityBox;
    QLineEdit *MaxScaleEdit, *MinScaleEdit, *DensityEdit, *OpacityEdit;
    QComboBox* DensityUnit;
    std::array<QCheckBox*, 4> TypeBoxes;
    QCheckBox *DrawTags, *DrawAfterLabels, *ShowPolys;
    QWidget* OpacityPanel;
    QComboBox* LabelList;
    QRadioButton *AutoPlacement, *FixedPlacement;
    QSpinBox* Priority;
    QCheckBox *SymbolWithLabel, *AllowOverlap, *Duplicates, *Oriented, *LabelInvisible;
    QListWidget* TagList;
    QCheckBox *TagShowNames, *Taggable, *InLegend, *Members, *ColumnBreak, *CaptureBox, *DataBox, *IsGroup;
    QLineEdit *LegendEdit, *CaptureEdit, *DataEdit;

    // Controls from the model, and back.
    void Load();
    void Store();
    // OK: the model checks and writes; an error is shown and the dialog stays open.
    void Accept();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool FLoading = false;
};

class TViewPropertiesForm : public QDialog {
public:
    explicit TViewPropertiesForm(QWidget* Parent = nullptr);
    void SetView(TMapView* View);
    TViewDialogModel Model;

    QTabWidget* Pages;
    QLineEdit *NameEdit, *RefreshEdit, *FeatureEdit, *KeyEdit, *IntervalEdit, *TickEdit, *StyleEdit;
    QPushButton *ColourButton, *FramesButton, *FeatureButton, *BrowseButton, *ClearButton, *StyleButton, *OKButton,
        *CancelButton;
    QCheckBox *DrawParent, *Smart, *Refreshing, *ZoomBox, *LimitBox, *Transparent, *Ticks, *FixedInterval, *GridText,
        *UseStyle;
    QComboBox *RefreshUnit, *SavedList, *IntervalUnit, *TickUnit;
    QRadioButton *ToFeature, *ToSaved, *NoGrid, *XYGrid, *LLGrid;
    QLabel* Picture;

    void Load();
    void Store();
    // Loads a picture file as the tab picture: stretched to at most 32 x 32 pixels.
    bool LoadPicture(const QString& FileName);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowPicture();
    bool FLoading = false;
};

// A chooser over a tree of picker nodes: Select (default) and Cancel, double click selects.
class TTreePickerForm : public QDialog {
public:
    TTreePickerForm(const QString& Caption, QWidget* Parent = nullptr);
    QTreeWidget* Tree;
    QPushButton *SelectButton, *CancelButton, *NewButton;
    // Fills the tree from Root (its children at the top level) and selects the node of Current.
    void Fill(const TPickerNode& Root, bool RootAsItem, const TObject* Current);
    TPickerNode* SelectedNode() const;
    std::vector<TPickerNode*> SelectedNodes() const;
    // Shown with the top-left corner at the mouse cursor instead of centred on it.
    bool CornerAtCursor = false;
    // Children of nodes off the path to the current entry are made when first expanded; until
    // then a placeholder ("No features", or "No queries" under a query) stands for them.
    bool Lazy = false;
    // Opens the current node's name for editing; the tree is read-only again afterwards.
    void EditCurrent();
    // Commits and closes a name being edited; false when none was.
    bool EndEditing();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool EditEndedByPress = false;
};

// The forms of every display, view and chooser. RedrawMaps, when given, draws the maps of a
// project again after a display dialog's OK changed one of its displays.
void InstallViewAndDisplayDialogs(void (*RedrawMaps)(TProject* Project) = nullptr);

}  // namespace tarvik

// "Print frame properties", "Print frames" and "Select a frameset": the windows over the plain
// logic of layout/PrintFrameDialogs.h.
#pragma once

#include "layout/PrintFrameDialogs.h"

#include <QDialog>
#include <QTreeWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidgetItem;

namespace tarvik {

class TColourSwatch;
class TFrameCodeCombo;

class TPrintFramePropertiesForm : public QDialog {
public:
    explicit TPrintFramePropertiesForm(TPrintFrame* Frame, TDrawTarget* DrawTarget, QWidget* Parent = nullptr);

    TPrintFramePropertiesModel Logic;
    QTabWidget* Pages;
    QLineEdit* NameEdit;
    QComboBox* AlignmentCombo;
    QPushButton* ContentBtn;
    QToolButton* ContentDropDownBtn;
    QComboBox* UnitsCombo;
    QLineEdit* WidthEdit;
    QLineEdit* HeightEdit;
    TColourSwatch* LineColourBtn;
    TColourSwatch* FillColourBtn;
    TFrameCodeCombo* AllBorderCombo;
    std::array<TFrameCodeCombo*, 4> BorderCombos{};
    QLineEdit* ThinEdit;
    QLineEdit* ThickEdit;
    QLineEdit* RadiusEdit;
    QLineEdit* SpacingEdit;
    std::array<QLineEdit*, 4> InnerEdits{};
    std::array<QLineEdit*, 4> OuterEdits{};
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void OKBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Refresh();
    void Store();
};

// The tree of the frames dialog: drops go through the logic's acceptance rule.
class TPrintFramesTree : public QTreeWidget {
public:
    explicit TPrintFramesTree(TPrintFramesModel& Logic, QWidget* Parent = nullptr);
    std::function<void()> OnDropped;
    // Whether a drop at Pos lands on the item's label or icon (inside) or beside it.
    TPrintFrame* FrameAt(const QPoint& Pos, bool& Inside) const;

protected:
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    TPrintFrame* Dragged() const;
    TPrintFramesModel& FLogic;
};

class TPrintFramesForm : public QDialog {
public:
    explicit TPrintFramesForm(QWidget* Parent = nullptr);

    TPrintFramesModel Logic;
    void SetPageFrame(TPrintFrame* Frame);
    void SetSelectedFrame(TPrintFrame* Frame);

    TPrintFramesTree* Tree;
    QPushButton* AddBtn;
    QPushButton* DeleteBtn;
    QPushButton* PropertiesBtn;
    QPushButton* ContentBtn;
    QPushButton* CloseBtn;

    void Rebuild();
    void AddFrame(TPrintFramesModel::TAddPlace Place);
    void Properties();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TPrintFrame* FrameOf(QTreeWidgetItem* Item) const;
    void SelectionChanged();
    TPrintFrame* FNaming = nullptr;
};

class TSelectFramesetForm : public QDialog {
public:
    explicit TSelectFramesetForm(QWidget* Parent = nullptr);

    TSelectFramesetModel Logic;
    void SetView(TMapView* View);

    QTreeWidget* Tree;
    QPushButton* SelectBtn;
    QPushButton* CancelBtn;
    QPushButton* NewBtn;
    QPushButton* EditBtn;

    void Fill();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void SelectionChanged();
    int FNaming = -1;
};

// Opens the windows through the engine's hooks: the frame's and the view's dialogs.
void InstallPrintFrameDialogs();

}  // namespace tarvik

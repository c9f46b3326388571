// The bars that choose the map's click mode: the navigation column of a map window
// (TNavBarFrame), the tag/select bar that drops out beside its Tag and Info buttons
// (TIndicateBarForm) and the capture bar beside its capture button (TEditBarForm).
#pragma once

#include "app/ClickModes.h"
#include "platform/rtl/System.h"

#include <QMainWindow>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QToolBar;

namespace tarvik {

class IEventTimer;
class TMapPanel;

// A tool button that reports its press and release with the mouse button.
class TBarButton : public QToolButton {
public:
    explicit TBarButton(QWidget* Parent = nullptr) : QToolButton(Parent) {}
    std::function<void(Qt::MouseButton)> OnMouseDown, OnMouseUp;
    // The click mode the button stands for at the moment.
    TClickMode Mode = TClickMode::cmTag;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

// A small tool window of tool bars that can be dragged out and docked again.
class TToolBarForm : public QMainWindow {
public:
    TToolBarForm(QWidget* Owner, const char* Caption);
    // Visible and not docked into another window.
    bool Floating() const { return isVisible() && isWindow(); }
    TMapPanel* Map() const { return FMap; }
    void SetMap(TMapPanel* Value) { FMap = Value; }

protected:
    QToolBar* AddToolBar(const char* Name, int ButtonSize);
    // A button that sets Mode on the map (and closes the bar when it floats).
    QToolButton* AddModeButton(QToolBar* Bar, const char* Name, const char* Hint, const char* Picture, TClickMode Mode,
                               bool Check);
    void ModeButtonClick(TClickMode Mode);

    TMapPanel* FMap = nullptr;
    std::vector<std::pair<QToolButton*, TClickMode>> FCheckButtons;
    int FBarCount = 0;
};

class TIndicateBarForm : public TToolBarForm {
public:
    explicit TIndicateBarForm(QWidget* Owner = nullptr);
    // Shows a click mode on the buttons: the button of that mode down, else none.
    void SetClickMode(TClickMode CM);
    QToolButton* Button(const std::string& Name) const;
    QToolBar* ToolBar(int Row) const { return FToolBars[static_cast<size_t>(Row)]; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::vector<QToolBar*> FToolBars;
};

class TEditBarForm : public TToolBarForm {
public:
    explicit TEditBarForm(QWidget* Owner = nullptr);
    void SetClickMode(TClickMode CM);
    QToolButton* Button(const std::string& Name) const;
    // The undo button reads "Undo <action>" for the map's newest edit, disabled without one.
    void UpdateUndo();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QToolButton* FUndoBtn = nullptr;
};

class TNavBarFrame : public QWidget {
public:
    explicit TNavBarFrame(QWidget* Parent = nullptr);
    ~TNavBarFrame() override;

    TMapPanel* Map() const { return FMap; }
    void SetMap(TMapPanel* Value);
    // Shows a click mode on the buttons and sets it on the map (nothing when it is the mode
    // shown already).
    void SetClickMode(TClickMode CM);
    TClickMode ClickMode() const { return FClickMode; }
    // The capture button is for users who may edit geometry.
    void UserChange();
    void CloseFloatingBars();
    void Timer1Timer(TObject* Sender);

    TBarButton* Button(const std::string& Name) const;
    QToolBar* ToolBar1() const { return FToolBar1; }
    IEventTimer& Timer1() const { return *FTimer1; }
    TIndicateBarForm* IndicateBar = nullptr;
    TEditBarForm* EditBar = nullptr;

private:
    TBarButton* AddButton(const char* Name, const char* Hint, const char* Picture, bool Check);
    void HoldButtonDown(int Which, Qt::MouseButton Button);
    void HoldButtonUp(int Which, Qt::MouseButton Button);
    void ToolModeDown(TClickMode Mode);
    void ShowBarBeside(TToolBarForm* Bar, QWidget* Button);
    void SetDown(TBarButton* Down);

    TMapPanel* FMap = nullptr;
    TClickMode FClickMode = TClickMode::cmTag;
    QToolBar* FToolBar1 = nullptr;
    std::unique_ptr<IEventTimer> FTimer1;
    int FTimerTag = 0;
    TBarButton *FTagBtn = nullptr, *FInfoBtn = nullptr, *FMeasureBtn = nullptr, *FEditBtn = nullptr,
               *FZoomInBtn = nullptr, *FPanBtn = nullptr;
};

}  // namespace tarvik

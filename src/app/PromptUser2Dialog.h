// The window of the PromptUser2 input form: TPromptUser2Dlg holds one TFieldPanel per field
// of the definition and a row of response buttons. The form's logic (fields, values, checks,
// dependencies, variables) is TPromptUser2Logic of the project database; the panels draw a
// field as a label, its text over an underline and a message line, and put a real edit box
// over the text only while the field has the focus. Dates drop a calendar and lookups a pick
// list in a TDropdownForm.
#pragma once

#include "projectdb/PromptUser2Logic.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace tarvik {

class TDropdownForm;
class TPromptUser2Dlg;

// The calendar a date field drops; OnNotify hears of every date the user selects before the
// calendar's own handling.
class TPopupMonthCalendar : public QCalendarWidget {
public:
    explicit TPopupMonthCalendar(QWidget* parent);
    std::function<void(const QDate& selected)> OnNotify;
};

class TFieldPanel : public QWidget {
public:
    TFieldPanel(TPromptUser2Dlg* dialog, TPromptField* field, QWidget* parent);
    ~TFieldPanel() override;

    TPromptField& Field() const { return *FField; }
    // Lays the panel out and sets its height; draws it unless calcOnly. (-1, -1): no mouse.
    void DoPaint(int mouseX, int mouseY, bool calcOnly);
    // The in-place edit box while the field is active (a QLineEdit or QPlainTextEdit).
    QWidget* EditBox() const { return FEdit; }
    TDropdownForm* PopupForm() const { return FPopupForm; }
    QListWidget* ListBox() const { return FListBox; }
    TPopupMonthCalendar* Calendar() const { return FCalendar; }
    QRect TextRect() const { return FTextRect; }
    QRect ButtonRect() const { return FButtonRect; }

    void DropDownList();
    void DropDownCalendar(bool alignLeft);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsActive() const;
    void MakeEditBox();
    void ReleaseEditBox();
    QString EditText() const;
    void SetEditText(const QString& text, bool fromList);
    void EditChange();
    bool EditKey(QKeyEvent* key);
    void EditExit();
    void AfterPick();
    void ListPicked(int row);
    void ListChecked();
    void CalendarSelected(const QDate& date);
    void DropDownClosed(TObject* sender);
    // Focus is in the panel, its edit box or its drop-down.
    bool FocusInside() const;
    QRect DropRect() const;

    TPromptUser2Dlg* FDialog;
    TPromptField* FField;
    QWidget* FEdit = nullptr;
    TPopupMonthCalendar* FCalendar = nullptr;
    TDropdownForm* FPopupForm = nullptr;
    QListWidget* FListBox = nullptr;
    QListWidget* FCheckListBox = nullptr;
    QRect FLabelRect, FTextRect, FButtonRect;
    bool FChildFocused = false;
    // Clock reading (ms) of the last drop-down.
    int64_t FDropDownTime = 0;
    bool FAppEditChange = false, FListEditChange = false;
    QPoint FMouse{-1, -1};
};

class TPromptUser2Dlg : public QDialog {
public:
    explicit TPromptUser2Dlg(TPromptUser2Logic& logic, QWidget* parent = nullptr);
    ~TPromptUser2Dlg() override;

    TPromptUser2Logic& Logic;
    QWidget* Panel2;
    QScrollArea* ScrollBox;
    QWidget* ButtonPanel;
    QTimer* AbortTimer;
    std::vector<QPushButton*> ButtonList;

    void BuildForm();
    void LayoutFields();
    void ResponseClick(int index);
    // The user changed the value of a panel's field.
    void FieldChanged(TFieldPanel* panel);
    TFieldPanel* PanelOf(const TPromptField* field) const;
    // What the dialog closed with.
    TPromptUser2Logic::TCloseResult CloseResult() const { return FCloseResult; }

    static constexpr int DesignedWidth = 420, DesignedHeight = 520;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void BuildPanels(std::vector<std::unique_ptr<TPromptField>>& fields, QWidget* parent);
    // Stacks the shown panels from top; the bottom of the last.
    int LayoutPanels(std::vector<std::unique_ptr<TPromptField>>& fields, int left, int top, int width);

    std::vector<TFieldPanel*> FPanels;
    QWidget* FContainer = nullptr;
    bool FBuilt = false;
    TPromptUser2Logic::TCloseResult FCloseResult = TPromptUser2Logic::crCancel;
};

// Installs the window as the form of the SQL function PromptUser2.
void InstallPromptUser2Dialog();

}  // namespace tarvik

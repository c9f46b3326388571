// The multi-value edit controls: thin widgets over the value model of info/MultiValues.h. A
// caller clears a control, adds the value of every record, lets the user edit and writes back
// the controls whose Modified flag is set. The buttons beside an edit sit on the edit's parent
// and follow it; they never take the focus from the edit.
#pragma once

#include "info/MultiValues.h"
#include "platform/rtl/Variants.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace tarvik {

// The three button glyphs (7 by 7, 7 by 8 and 7 by 7 pixels), drawn once.
enum class TGlyph { gDown, gUpDown, gMore };
QPixmap MultiFieldGlyph(TGlyph glyph);

// A button beside an edit: no caption, no tab stop, never activates or takes the focus.
class TGlyphButton : public QToolButton {
public:
    TGlyphButton(QWidget* parent, TGlyph glyph);
};
class TDownBtn : public TGlyphButton {
public:
    explicit TDownBtn(QWidget* parent) : TGlyphButton(parent, TGlyph::gDown) {}
};
class TEditBtn : public TGlyphButton {
public:
    explicit TEditBtn(QWidget* parent) : TGlyphButton(parent, TGlyph::gMore) {}
};
class TUpDownBtn : public TGlyphButton {
public:
    explicit TUpDownBtn(QWidget* parent) : TGlyphButton(parent, TGlyph::gUpDown) {}
    std::function<void()> OnUpClick, OnDownClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int FY = 0;  // client y of the last press: the lower half steps down
};

class TMultiEdit : public QLineEdit {
public:
    explicit TMultiEdit(QWidget* parent = nullptr);
    ~TMultiEdit() override;

    std::string DataField;
    std::string BasePath;  // dropped and pasted files are made relative to it

    virtual void Clear();
    virtual void AddValue(const std::string& value);
    virtual void AddValue(const Variant& value);
    virtual void SetText(const std::string& value);
    virtual std::string Text() const;

    bool MultipleValues() const { return FModel.MultipleValues(); }
    // Grey text while true.
    void SetMultipleValues(bool value);
    int32_t ValueCount() const { return FModel.ValueCount(); }
    bool Modified() const { return FModel.Modified(); }
    void SetModified(bool value);
    bool AllowZero() const { return FModel.AllowZero(); }
    void SetAllowZero(bool value);
    const std::string& DefaultValue() const { return FModel.DefaultValue(); }
    void SetDefaultValue(const std::string& value);
    bool ShowChangeColor() const { return FModel.ShowChangeColor; }
    void SetShowChangeColor(bool value);
    bool Calendar() const { return FCalendarOn; }
    void SetCalendar(bool value);
    TEditBtn* CalendarButton() const { return FCalendarOn ? FEditBtn : nullptr; }
    QCalendarWidget* MonthCalendar() const { return FMonthCalendar; }
    // The calendar button's click.
    void CalendarClick();
    // The text as a date and time in the user's short date format; raises with the format.
    TDateTime GetDateTime() const;

    std::function<void()> OnChange;

protected:
    // The text set without it counting as the user's change.
    void SetTextSilently(const std::string& value);
    // The user changed the text.
    virtual void UserChanged();
    void ShowModel();
    void PlaceButtons();
    virtual void PlaceOwnButtons() {}
    void SetOwnButtonsVisible(bool visible);
    virtual void SetExtraButtonsVisible(bool) {}

    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

    TMultiValues FModel;
    bool FChanging = false;

private:
    bool DropFiles(const QMimeData* data);
    void CalendarClicked(const QDate& date);
    // Buttons and the calendar sit on the parent, which may free them first.
    QPointer<TEditBtn> FEditBtn;
    bool FCalendarOn = false;
    QPointer<QCalendarWidget> FMonthCalendar;
    int FPrevMonth = 0;
};

class TMultiMemo : public QPlainTextEdit {
public:
    explicit TMultiMemo(QWidget* parent = nullptr);

    std::string DataField;
    std::string BasePath;

    void Clear();
    void AddValue(const std::string& value);
    void SetText(const std::string& value);
    std::string Text() const;
    bool MultipleValues() const { return FModel.MultipleValues(); }
    int32_t ValueCount() const { return FModel.ValueCount(); }
    bool Modified() const { return FModel.Modified(); }
    void SetModified(bool value);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void SetTextSilently(const std::string& value);
    void ShowModel();
    TMultiValues FModel;
    bool FChanging = false;
};

class TMultiCheckBox : public QCheckBox {
public:
    explicit TMultiCheckBox(QWidget* parent = nullptr);

    std::string DataField;

    void Clear();
    void AddValue(const Variant& value);
    bool Checked() const { return FModel.Checked(); }
    void SetChecked(bool value);
    bool MultipleValues() const { return FModel.MultipleValues(); }
    bool Modified() const { return FModel.Modified(); }
    void SetModified(bool value);
    bool DefaultValue() const { return FModel.DefaultValue(); }
    void SetDefaultValue(bool value);

    std::function<void()> OnClick;

protected:
    void nextCheckState() override;

private:
    void ShowModel();
    TMultiCheckValues FModel;
};

class TMultiSpinEdit : public TMultiEdit {
public:
    explicit TMultiSpinEdit(QWidget* parent = nullptr);
    ~TMultiSpinEdit() override { delete FUpDownBtn; }

    TSpinSteps Steps;  // MinValue, MaxValue, AllowZero (its own, false) and the step names

    void AddValue(const std::string& value) override;
    void AddValue(const Variant& value) override;
    void SetText(const std::string& value) override;
    Variant GetValue() const { return Steps.GetValue(Text()); }
    TUpDownBtn* UpDownButton() const { return FUpDownBtn; }
    void Up();
    void Down();

protected:
    void UserChanged() override;
    void PlaceOwnButtons() override;
    void SetExtraButtonsVisible(bool visible) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<TUpDownBtn> FUpDownBtn;
};

class TMultiCombo;

// The drop-down list: a popup that takes no activation; keys typed while it is open go on to
// the combo's edit.
class TPopupDataList : public QListWidget {
public:
    explicit TPopupDataList(TMultiCombo* combo);
    int32_t RowCount() const { return FRowCount; }
    void SetRowCount(int32_t rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TMultiCombo* FCombo;
    int32_t FRowCount = 1;
};

class TMultiCombo : public TMultiEdit {
public:
    explicit TMultiCombo(QWidget* parent = nullptr);
    ~TMultiCombo() override;

    int32_t DropDownRows = 12;
    int32_t DropDownWidth = 0;
    bool AutoDropDown = false;

    void AddValue(const std::string& value) override;
    void AddValue(const Variant& value) override;
    void SetText(const std::string& value) override;

    void SetItems(const std::vector<std::string>& items);
    const std::vector<std::string>& Items() const { return FChoices.Items; }
    std::vector<Variant>& Values() { return FChoices.Values; }
    bool AllowNew() const { return FChoices.AllowNew; }
    void SetAllowNew(bool value) { FChoices.AllowNew = value; }
    int32_t ItemIndex() const;
    void SetItemIndex(int32_t index);
    Variant Value() const;
    void SetValue(const Variant& value);
    TPopupDataList* DataList() const { return FDataList; }
    bool ListVisible() const { return FListVisible; }
    bool ButtonVisible() const { return FDownBtn != nullptr; }
    void SetButtonVisible(bool value);
    bool EditButton() const { return FMoreBtn != nullptr; }
    void SetEditButton(bool value);
    TDownBtn* DownButton() const { return FDownBtn; }
    TEditBtn* MoreButton() const { return FMoreBtn; }
    int TotalWidth() const;
    void SetTotalWidth(int value);

    void DropDown();
    void CloseUp(bool accept);

    std::function<void()> OnDropDown, OnSelect, OnEditBtnClick;

    // Keys arriving at the open list.
    void ListKey(QKeyEvent* event);

protected:
    void PlaceOwnButtons() override;
    void SetExtraButtonsVisible(bool visible) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void HandleKey(QKeyEvent* event);
    void SizeList();
    TComboChoices FChoices;
    TPopupDataList* FDataList = nullptr;
    QPointer<TDownBtn> FDownBtn;
    QPointer<TEditBtn> FMoreBtn;
    bool FListVisible = false;
};

}  // namespace tarvik

// Small dialogs that windows all over the program share: a dialog base with a centred OK/Cancel
// bar, yes/no/no-to-all, one line of text, the script prompt, a pick list, the questions about
// duplicate features and objects, the user and database log-ons, the record-conflicts shell;
// the ampersand protection of menu captions; and the routing of the mouse wheel to the control
// under the pointer.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/Types.h"

#include <QDialog>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tarvik {

class TLookupValues;
class TMapDatabase;
struct TRecordConflicts;

// ---- menu captions ----

// Every "&" doubled, so that a menu shows the text as it is.
std::string EscapeAmpersands(const std::string& Text);
// Every "&&" made one "&"; a single "&" stays: gives back exactly what EscapeAmpersands was given.
std::string UnescapeAmpersands(const std::string& Text);

// ---- answers ----

enum TPromptType {
    ptContinue,
    ptText,
    ptDate,
    ptLookup,
    ptLookupAdd,
    ptListFromSQL,
    ptMultiLookup,
    ptMultiSelectSQL
};
enum TUserAnswer { aAsk, aYes, aNo, aReplace, aRename, aIgnore };

// The answer of a multiple-choice prompt for an SQL IN list: the non-empty parts joined by ",",
// a 64-bit integer as it is, anything else as a quoted SQL string.
std::string PromptListAnswer(const std::vector<std::string>& Parts);

// Client size of a pick list: entries x entry height + the button panel + 4, at least 200 and
// at most half the monitor high; 220 wide, or the widest entry + 30, at most the monitor's
// width less 30.
TPoint PickListClientSize(int Entries, int EntryHeight, int PanelHeight, int WidestEntry, const TRect& Monitor);

// ---- dialogs ----

// A dialog with an OK/Cancel bar centred at its bottom; opens at the mouse cursor.
class TDialogBoxForm : public QDialog {
public:
    explicit TDialogBoxForm(QWidget* Parent = nullptr);
    QWidget* ButtonPanel;
    QWidget* OKCancelPanel;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    // Where descendants put their controls, above the bar.
    QWidget* ClientPanel;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void CentreButtons();
};

class TAskUserDlg : public QDialog {
public:
    explicit TAskUserDlg(bool ShowNoToAll);
    QPlainTextEdit* MessageBox;
    QPushButton* OKBtn;
    QPushButton* NoBtn;
    QPushButton* NoToAllBtn;
    TUserAnswer UserAnswer = aAsk;
};
// 1 after Yes, 3 after No to All, 2 for No and any other way of closing.
int AskUserYesNoAll(const std::string& Caption, const std::string& Message, bool ShowNoToAll);

class TInputForm : public QDialog {
public:
    TInputForm();
    QLabel* Label1;
    QLineEdit* Edit1;
    QWidget* Panel1;

protected:
    void showEvent(QShowEvent* Event) override;
};
// True on OK with Value set to the text; Value unchanged otherwise.
bool InputFormQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

// The prompt of the SQL function PromptUser.
class TPromptUserDlg : public QDialog {
public:
    TPromptUserDlg();
    ~TPromptUserDlg() override;

    TPromptType PromptType() const { return FPromptType; }
    void SetPromptType(TPromptType Value);
    std::string Message() const;
    void SetMessage(const std::string& Value);
    // The answer in the form the prompt type gives (see PromptListAnswer for the lists).
    std::string Value() const;
    void SetValue(const std::string& Value);
    // Fills the list from Lookup and sizes the dialog; runs when shown.
    void FillLists();

    std::unique_ptr<TLookupValues> Lookup;
    TUserAnswer UserAnswer = aAsk;
    QPlainTextEdit* MessageBox;
    QLineEdit* Edit1;
    QComboBox* ComboBox1;
    QListWidget* CheckListBox1;
    QDateEdit* DateTimePicker1;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // The code of a list entry when the lookup has codes, else its display text.
    std::string EntryAnswer(const std::string& Display) const;
    TPromptType FPromptType = ptText;
    std::string FPendingValue;
    bool FFilled = false;
};

class TPickListForm : public QDialog {
public:
    TPickListForm();
    QListWidget* ListBox;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void UpdateOk();
};

// "The feature "Key" already exists in feature class "Feature":" with what to do.
class TDupEntQueryForm2 : public QDialog {
public:
    TDupEntQueryForm2();
    std::string Key;
    std::string Feature;
    TDupAction Action = TDupAction::dupCancel;
    QLabel* Label1;
    QRadioButton* ReplaceRadio;
    QRadioButton* AppendRadio;
    QRadioButton* ChangeRadio;
    QRadioButton* SkipRadio;
    // The last action chosen, offered first the next time.
    static TDupAction& Remembered();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Store();
};

// The "Duplicate features" question of a bulk copy of entities (see AskDuplicateFeature).
TDupAction AskDuplicateFeatureForm(const std::string& Key, const std::string& Feature, TDupAction& Answer);

class TDupObjectQueryForm : public QDialog {
public:
    explicit TDupObjectQueryForm(const std::string& Name);
    TDupAction Action = TDupAction::dupCancel;
    bool All = false;
    QRadioButton* ReplaceRadio;
    QRadioButton* ChangeRadio;
    QRadioButton* SkipRadio;
    static TDupAction& Remembered();

private:
    void Store();
};
// Answer other than TDupAction::dupAsk: returned as it is. Else asks; after "&All" the choice is also
// stored in Answer so that the following duplicates are not asked about.
TDupAction AskDuplicateObject(const std::string& Name, TDupAction& Answer);

class TPasswordForm : public QDialog {
public:
    TPasswordForm();
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    std::string User() const;
    std::string Password() const;
};
// Makes TPasswordForm the project's log-on dialog.
void InstallUserLogonDialog();
// Makes TPickListForm the pick list of the open-projects list (recent projects) and of the
// dialogs' field pickers, which may allow several entries.
void InstallPickListDialog();
// The prompt of the SQL function PromptUser in the project database.
void InstallPromptUserDialog();
// Makes TDbLoginForm the log-on of the outside databases that ask for a password.
void InstallDbLoginDialog();

class TDbLoginForm : public QDialog {
public:
    TDbLoginForm();
    QComboBox* ServerEdit;
    QLineEdit* UserEdit;
    QLineEdit* PasswordEdit;
    QCheckBox* MaskCheck;
    // Adds a connection to pick (the entry carries its database).
    void AddServer(const std::string& Text, TMapDatabase* Database);
    TMapDatabase* Database() const { return GetSelDb(); }
    TMapDatabase* GetSelDb() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ServerChanged();
    void FocusFirstEmpty();
};

// The differing values of two keys' rows being merged: "Index fields:" shows the key column
// with the two keys and the new key, "Select values:" one row per differing column with a
// button for each key's value. OK keeps the choices; Cancel changes nothing.
class TRecordConflictsForm : public QDialog {
public:
    TRecordConflictsForm();
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    // Per differing column, in order: the button of the first key's value and the second's.
    std::vector<std::pair<QRadioButton*, QRadioButton*>> ValueButtons;
    // The caller's choice of each column is checked.
    void SetConflicts(const TRecordConflicts& Conflicts);
    void GetChoices(TRecordConflicts& Conflicts) const;
};
// The window over the active one; true, with the choices, after OK.
bool AskRecordConflictsForm(TRecordConflicts& Conflicts);

// Sends wheel turns to the control that holds the mouse capture, else to the one under the
// pointer, never to the control with the keyboard focus because it has it.
class TWheelInterceptor : public QObject {
public:
    // The one interceptor, installed on the application on first use.
    static TWheelInterceptor& Instance();
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool FRouting = false;
};

}  // namespace tarvik

// Find and replace in the SQL editors: plain or regular-expression search over the editor's
// document, forward or backward, from the cursor or over the entire scope, in the whole text or
// in the selection, replacing one occurrence or all of them, asking before each replacement
// when told to. The dialog "Find (and replace)" keeps its histories and options between uses.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextCursor;
class QTextDocument;

namespace tarvik {

enum TSynSearchOption : unsigned {
    ssoMatchCase = 1u << 0,
    ssoWholeWord = 1u << 1,
    ssoBackwards = 1u << 2,
    ssoEntireScope = 1u << 3,
    ssoSelectedOnly = 1u << 4,
    ssoReplace = 1u << 5,
    ssoReplaceAll = 1u << 6,
    ssoPrompt = 1u << 7,
};
using TSynSearchOptions = unsigned;

enum class TReplaceAnswer { raYes, raNo, raCancel, raYesToAll };
// Asked before each replacement with the found text selected in the editor.
using TReplacePrompt = std::function<TReplaceAnswer()>;

// Searches Document from Cursor (its selection is the scope with ssoSelectedOnly) and replaces
// as Options say. The last occurrence found is left selected in Cursor. The number of
// occurrences found (without ssoReplace) or replaced. In a regular-expression replacement "\1"
// or "$1" stand for a group, "\n" and "\t" for a line break and a tab.
int SearchReplaceText(QTextDocument& Document, QTextCursor& Cursor, const QString& Search, const QString& Replace,
                      TSynSearchOptions Options, bool RegularExpression, const TReplacePrompt& Prompt = {});

// Puts Text at the top of History (moving it there when it is already in the list).
void PushSearchHistory(QStringList& History, const QString& Text);

// The word at the cursor of Editor, empty when the cursor touches none.
QString EditorWordAtCursor(const QPlainTextEdit& Editor);

class TSearchReplaceForm : public QDialog {
public:
    explicit TSearchReplaceForm(QWidget* Parent = nullptr);

    TSynSearchOptions Options = 0;
    QPlainTextEdit* Editor = nullptr;

    QComboBox* SearchCombo;
    QCheckBox* ReplaceCheck;
    QComboBox* ReplaceCombo;
    QCheckBox *CaseCheck, *WholeWordCheck, *RegexCheck, *PromptCheck;
    QRadioButton *ForwardRadio, *BackwardRadio, *FromCursorRadio, *EntireScopeRadio, *GlobalRadio, *SelectionRadio;
    QPushButton *OKBtn, *ReplaceAllBtn, *CancelBtn;

    // Readies the dialog for Editor: the selection (scope "Selection") or the word at the cursor
    // (scope "Global") becomes the search text; "Replace:" ticked as asked.
    void Prepare(QPlainTextEdit* AEditor, bool Replace);
    // Readies and shows the dialog modally; it runs its search when closed with OK or "Replace &All".
    void ShowFor(QPlainTextEdit* AEditor, bool Replace);
    // Reads the options from the controls and searches ("Replace &All" when All).
    void Search(bool All);
    // Searches again with the options of the last search, from the cursor.
    void FindNext();
    // Keeps the combos' texts in their histories.
    void RememberTexts();
    void UpdateReplaceControls();

private:
    void RunSearch();
    QStringList FSearchHistory, FReplaceHistory;
    QString FSearchText, FReplaceText;
    bool FRegex = false;
};

}  // namespace tarvik

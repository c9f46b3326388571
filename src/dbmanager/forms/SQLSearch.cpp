/*
 * Finds text in a document, selects or replaces it, and drives this from a modal dialog. Prepare
 * seeds the search text from the editor, Search turns the controls into an option mask and two
 * stored texts, and RunSearch passes these to SearchReplaceText with a copy of the editor's
 * cursor, which it sets back afterwards. FindNext reuses the stored mask and texts instead of the
 * controls, so it depends on an earlier Search. SearchReplaceText works on a plain-text snapshot:
 * it collects the matches, drops those on the wrong side of the cursor, and then selects one or
 * edits the document.
 */
#include "dbmanager/forms/SQLSearch.h"

#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tarvik {

namespace {

// Start and Length count characters of the text snapshot. Groups keeps its own hold on the matched
// text, so captures can still be read after the document has been edited.
struct TSearchMatch {
    int Start = 0;
    int Length = 0;
    QRegularExpressionMatch Groups;
};

// The underscore counts as part of a word, so a whole-word search for "id" passes over "row_id".
bool SearchIsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Every occurrence within [From, To) of Text, in text order.
std::vector<TSearchMatch> SearchMatches(const QString& Text, int From, int To, const QRegularExpression& Pattern,
                                        bool WholeWord) {
    std::vector<TSearchMatch> found;
    // Cutting at To keeps a match from running past the scope. The part before From is kept and
    // skipped by offset instead, so match positions are positions in Text without correction.
    const QString subject = Text.left(To);
    int at = From;
    // The offset may equal the length, and an empty match there moves it beyond the end, which
    // stops the loop. With "x*" on "axb" the empty matches at 0, 2 and 3 are skipped and only the
    // "x" at 1 is kept.
    while (at <= subject.size()) {
        QRegularExpressionMatch m = Pattern.match(subject, at);
        if (!m.hasMatch()) break;
        const int start = static_cast<int>(m.capturedStart()), length = static_cast<int>(m.capturedLength());
        // An empty match has nothing to select or replace. Stepping on by one character is what
        // keeps the loop from finding it again forever.
        if (length == 0) {
            at = start + 1;
            continue;
        }
        // The neighbours are read from the full Text, not the cut subject, so a word that goes on
        // beyond the scope is not taken for whole. For "cat" in "cat_1 cat" the match at 0 fails
        // on the underscore and the one at 6 passes.
        const bool whole = (start == 0 || !SearchIsWordChar(Text[start - 1])) &&
                           (start + length >= Text.size() || !SearchIsWordChar(Text[start + length]));
        if (!WholeWord || whole) found.push_back({start, length, m});
        // Matches never overlap: "aa" is found once in "aaa", at 0.
        at = start + length;
    }
    return found;
}

// The replacement text of a regular-expression match: groups and the escapes \n and \t.
QString SearchExpandReplacement(const QString& Replace, const QRegularExpressionMatch& Match) {
    // For a match of "(\w+)=(\w+)" on "a=b", the replacement "$2:\1" gives "b:a".
    QString out;
    for (int i = 0; i < Replace.size(); ++i) {
        const QChar c = Replace[i];
        if ((c == u'\\' || c == u'$') && i + 1 < Replace.size()) {
            const QChar next = Replace[i + 1];
            // One digit is read, so "$12" means group 1 followed by a literal "2". A group that
            // took no part in the match adds nothing.
            if (next.isDigit()) {
                out += Match.captured(next.digitValue());
                ++i;
                continue;
            }
            // A backslash before any other character yields that character, so "\$1" comes out as
            // the plain text "$1". A "$" without a digit after it, and a backslash at the very
            // end, are copied as they are.
            if (c == u'\\') {
                ++i;
                if (next == u'n')
                    out += u'\n';
                else if (next == u't')
                    out += u'\t';
                else
                    out += next;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

int SearchReplaceText(QTextDocument& Document, QTextCursor& Cursor, const QString& Search, const QString& Replace,
                      TSynSearchOptions Options, bool RegularExpression, const TReplacePrompt& Prompt) {
    if (Search.isEmpty()) return 0;
    // Plain text is escaped and goes through the same matcher, so "a.b" then matches a real dot
    // only.
    QRegularExpression pattern(RegularExpression ? Search : QRegularExpression::escape(Search),
                               (Options & ssoMatchCase) ? QRegularExpression::NoPatternOption
                                                        : QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) throw Exception("Invalid regular expression: " + StdStr(pattern.errorString()));
    // Line breaks take one character here and one position in the document, so offsets into text
    // serve directly as cursor positions.
    const QString text = Document.toPlainText();
    const bool backwards = Options & ssoBackwards;
    int from = 0, to = static_cast<int>(text.size());
    // Without a selection ssoSelectedOnly has no effect: the scope stays the whole text and the
    // cursor still sets the origin.
    if ((Options & ssoSelectedOnly) && Cursor.hasSelection()) {
        from = Cursor.selectionStart();
        to = Cursor.selectionEnd();
    }
    std::vector<TSearchMatch> matches = SearchMatches(text, from, to, pattern, Options & ssoWholeWord);
    // From the cursor, a search starts beyond the current selection, so that a found text is
    // not found again.
    if (!(Options & ssoEntireScope) && !((Options & ssoSelectedOnly) && Cursor.hasSelection())) {
        // With the middle "ab" of "ab ab ab" selected (3 to 5), a forward search keeps the match
        // at 6 and a backward one the match at 0.
        const int caretFrom = backwards ? Cursor.selectionStart() : Cursor.selectionEnd();
        std::erase_if(matches, [&](const TSearchMatch& m) {
            return backwards ? m.Start + m.Length > caretFrom : m.Start < caretFrom;
        });
    }
    // From here on the front of the list is the match to be taken first in either direction.
    if (backwards) std::reverse(matches.begin(), matches.end());
    const bool replace = Options & ssoReplace;
    bool all = Options & ssoReplaceAll;
    // An empty Prompt, the default argument, switches the questions off even when ssoPrompt is
    // set.
    bool ask = (Options & ssoPrompt) && Prompt;
    if (!replace) {
        if (matches.empty()) return 0;
        const TSearchMatch& m = matches.front();
        // The anchor goes to the near end and the caret to the far one, seen in the search
        // direction, so a backward search leaves the caret at the start of the match.
        Cursor.setPosition(backwards ? m.Start + m.Length : m.Start);
        Cursor.setPosition(backwards ? m.Start : m.Start + m.Length, QTextCursor::KeepAnchor);
        return 1;
    }
    // The answers are gathered first and the text changed afterwards from its end, so that the
    // positions found stay valid.
    std::vector<const TSearchMatch*> chosen;
    for (const TSearchMatch& m : matches) {
        if (ask) {
            Cursor.setPosition(m.Start);
            Cursor.setPosition(m.Start + m.Length, QTextCursor::KeepAnchor);
            const TReplaceAnswer answer = Prompt();
            // Cancel ends the questions but does not take back earlier answers: occurrences
            // already chosen are still replaced below.
            if (answer == TReplaceAnswer::raCancel) break;
            if (answer == TReplaceAnswer::raNo) {
                // When a single replacement was asked for, No ends the call with the refused
                // occurrence left selected, and the next search from the cursor starts beyond it.
                if (!all) break;
                continue;
            }
            if (answer == TReplaceAnswer::raYesToAll) {
                ask = false;
                all = true;
            }
        }
        chosen.push_back(&m);
        if (!all) break;
    }
    // Returning before the edit block leaves the document and its undo history untouched.
    if (chosen.empty()) return 0;
    // Sorted by falling position whatever the search direction was, so front() is the last
    // replacement in the text and back() the first.
    std::sort(chosen.begin(), chosen.end(), [](const TSearchMatch* a, const TSearchMatch* b) { return a->Start > b->Start; });
    QTextCursor edit(&Document);
    // One edit block makes all the replacements a single undo step.
    edit.beginEditBlock();
    int shift = 0;
    for (const TSearchMatch* m : chosen) {
        const QString with = RegularExpression ? SearchExpandReplacement(Replace, m->Groups) : Replace;
        edit.setPosition(m->Start);
        edit.setPosition(m->Start + m->Length, QTextCursor::KeepAnchor);
        edit.insertText(with);
        // The sum of all length changes moves the end of the last replacement. Replacing "a" by
        // "bbb" in "a a a" gives a shift of 6, and the caret lands at 4 + 1 + 6 = 11, the end of
        // the new text.
        shift += static_cast<int>(with.size()) - m->Length;
    }
    edit.endEditBlock();
    // The caret ends beyond the last replacement in the search's direction.
    const int caret = backwards ? chosen.back()->Start : chosen.front()->Start + chosen.front()->Length + shift;
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less: 3 for "abc".
    Cursor.setPosition(std::clamp(caret, 0, static_cast<int>(Document.characterCount()) - 1));
    return static_cast<int>(chosen.size());
}

void PushSearchHistory(QStringList& History, const QString& Text) {
    if (Text.isEmpty()) return;
    // The comparison is case-sensitive, so "Foo" and "foo" remain two entries.
    History.removeAll(Text);
    History.prepend(Text);
}

QString EditorWordAtCursor(const QPlainTextEdit& Editor) {
    const QString text = Editor.toPlainText();
    const int pos = Editor.textCursor().position();
    // Growing in both directions from the caret also catches a word that ends right at it: in "foo
    // bar" position 3 gives "foo".
    int start = pos, end = pos;
    while (start > 0 && SearchIsWordChar(text[start - 1])) --start;
    while (end < text.size() && SearchIsWordChar(text[end])) ++end;
    return text.mid(start, end - start);
}

TSearchReplaceForm::TSearchReplaceForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Find (and replace)");
    auto* layout = new QVBoxLayout(this);
    auto* texts = new QGridLayout;
    texts->addWidget(new QLabel("Find:"), 0, 0);
    SearchCombo = new QComboBox;
    SearchCombo->setEditable(true);
    // The combo must not add typed texts by itself, because RememberTexts fills its list from the
    // history.
    SearchCombo->setInsertPolicy(QComboBox::NoInsert);
    SearchCombo->lineEdit()->setPlaceholderText("Enter text to find ...");
    texts->addWidget(SearchCombo, 0, 1);
    ReplaceCheck = new QCheckBox("Replace:");
    texts->addWidget(ReplaceCheck, 1, 0);
    ReplaceCombo = new QComboBox;
    ReplaceCombo->setEditable(true);
    ReplaceCombo->setInsertPolicy(QComboBox::NoInsert);
    ReplaceCombo->lineEdit()->setPlaceholderText("Enter replacement pattern ...");
    texts->addWidget(ReplaceCombo, 1, 1);
    texts->setColumnStretch(1, 1);
    layout->addLayout(texts);

    auto* options = new QGroupBox("Options");
    auto* optionsLayout = new QGridLayout(options);
    CaseCheck = new QCheckBox("Case sensitive");
    WholeWordCheck = new QCheckBox("Whole words");
    RegexCheck = new QCheckBox("Regular expression");
    PromptCheck = new QCheckBox("Prompt on replace");
    optionsLayout->addWidget(CaseCheck, 0, 0);
    optionsLayout->addWidget(WholeWordCheck, 0, 1);
    optionsLayout->addWidget(RegexCheck, 1, 0);
    optionsLayout->addWidget(PromptCheck, 1, 1);
    layout->addWidget(options);

    // Radio buttons with the same parent exclude each other, so every pair gets a box of its own
    // and the three choices stay independent. The first button of a pair is the preset one.
    auto group = [](const char* Title, QRadioButton*& First, const char* FirstText, QRadioButton*& Second,
                    const char* SecondText) {
        auto* box = new QGroupBox(Title);
        auto* l = new QVBoxLayout(box);
        First = new QRadioButton(FirstText);
        Second = new QRadioButton(SecondText);
        First->setChecked(true);
        l->addWidget(First);
        l->addWidget(Second);
        return box;
    };
    auto* radios = new QHBoxLayout;
    radios->addWidget(group("Direction", ForwardRadio, "&Forward", BackwardRadio, "&Backward"));
    radios->addWidget(group("Origin", FromCursorRadio, "From cursor", EntireScopeRadio, "Entire scope"));
    radios->addWidget(group("Scope", GlobalRadio, "Global", SelectionRadio, "Selection"));
    layout->addLayout(radios);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton("Find");
    OKBtn->setDefault(true);
    ReplaceAllBtn = new QPushButton("Replace &All");
    CancelBtn = new QPushButton("Cancel");
    buttons->addWidget(OKBtn);
    buttons->addWidget(ReplaceAllBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(ReplaceCheck, &QCheckBox::toggled, this, [this](bool On) {
        UpdateReplaceControls();
        if (On) ReplaceCombo->setFocus();
    });
    connect(SearchCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { RememberTexts(); });
    connect(ReplaceCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { RememberTexts(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // The result code 2 tells ShowFor to replace all, apart from Accepted for a single step and
    // Rejected for none.
    connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    UpdateReplaceControls();
}

void TSearchReplaceForm::UpdateReplaceControls() {
    const bool on = ReplaceCheck->isChecked();
    ReplaceCombo->setEnabled(on);
    PromptCheck->setEnabled(on);
    ReplaceAllBtn->setEnabled(on);
    OKBtn->setText(on ? "Replace" : "Find");
}

void TSearchReplaceForm::RememberTexts() {
    auto keep = [](QComboBox* Combo, QStringList& History) {
        const QString text = Combo->currentText();
        if (text.isEmpty()) return;
        PushSearchHistory(History, text);
        // Clearing an editable combo also empties its edit field, which is why the text was read
        // first. The blocker hides the refilling from listeners, and index 0 brings the same text
        // back.
        const QSignalBlocker block(Combo);
        Combo->clear();
        Combo->addItems(History);
        Combo->setCurrentIndex(0);
    };
    keep(SearchCombo, FSearchHistory);
    keep(ReplaceCombo, FReplaceHistory);
}

void TSearchReplaceForm::Prepare(QPlainTextEdit* AEditor, bool Replace) {
    Editor = AEditor;
    ReplaceCheck->setChecked(Replace);
    PromptCheck->setChecked(true);
    if (Editor) {
        const QTextCursor cursor = Editor->textCursor();
        QString text;
        if (cursor.hasSelection()) {
            text = cursor.selectedText();
            SelectionRadio->setChecked(true);
        } else {
            text = EditorWordAtCursor(*Editor);
            GlobalRadio->setChecked(true);
        }
        // When the cursor touches no word the previous search text stays in place.
        if (!text.isEmpty()) SearchCombo->setEditText(text);
    }
    UpdateReplaceControls();
    // Ticking "Replace:" above may have moved the focus to the replacement field, so the focus is
    // set last.
    SearchCombo->setFocus();
}

void TSearchReplaceForm::ShowFor(QPlainTextEdit* AEditor, bool Replace) {
    Prepare(AEditor, Replace);
    // At the mouse, kept within the work area of its screen.
    adjustSize();
    QPoint at = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // The upper bound never falls below the left edge, as std::clamp requires, so a dialog
        // wider than the area sits at its left. With an area from 0 to 1919 and a width of 400, a
        // mouse at 1800 gives 1519.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    const int result = exec();
    if (result == QDialog::Accepted || result == 2) Search(result == 2);
}

void TSearchReplaceForm::Search(bool All) {
    RememberTexts();
    Options = 0;
    if (ReplaceCheck->isChecked()) Options |= ssoReplace;
    if (CaseCheck->isChecked()) Options |= ssoMatchCase;
    if (WholeWordCheck->isChecked()) Options |= ssoWholeWord;
    // The box keeps its tick while disabled, so the tick alone would not show that prompting
    // applies.
    if (PromptCheck->isChecked() && PromptCheck->isEnabled()) Options |= ssoPrompt;
    if (BackwardRadio->isChecked()) Options |= ssoBackwards;
    if (EntireScopeRadio->isChecked()) Options |= ssoEntireScope;
    if (SelectionRadio->isChecked()) Options |= ssoSelectedOnly;
    // Copies are stored so that FindNext repeats this search even if the fields are edited later.
    FSearchText = SearchCombo->currentText();
    FReplaceText = ReplaceCombo->currentText();
    if (All) {
        Options |= ssoReplaceAll;
        // Replacing line breaks into the text goes from its end, so that new lines are not searched.
        if (FReplaceText.contains("\\n")) Options |= ssoBackwards;
    }
    FRegex = RegexCheck->isChecked();
    RunSearch();
}

void TSearchReplaceForm::FindNext() {
    // With the entire scope as origin the same first occurrence would come up every time. The
    // other bits stay, so after a replacing search this replaces again.
    Options &= ~ssoEntireScope;
    RunSearch();
}

void TSearchReplaceForm::RunSearch() {
    if (!Editor) return;
    const QString search = FSearchText;
    QTextCursor cursor = Editor->textCursor();
    const int caret = cursor.position();
    const TReplacePrompt prompt = [&search]() {
        const TModalResult r = UIServices().MessageDlg(FormatV("Replace this occurrence of \"%s\"?", {StdStr(search)}),
                                                       mtConfirmation, mbYes | mbNo | mbCancel | mbYesToAll);
        if (r == mrYes) return TReplaceAnswer::raYes;
        if (r == mrYesToAll) return TReplaceAnswer::raYesToAll;
        if (r == mrNo) return TReplaceAnswer::raNo;
        return TReplaceAnswer::raCancel;
    };
    int count = 0;
    try {
        // The prompt shows each occurrence selected in the editor.
        const TReplacePrompt shown = [&]() {
            // SearchReplaceText moves this very cursor object, held by reference, so handing it to
            // the editor shows the occurrence being asked about.
            Editor->setTextCursor(cursor);
            return prompt();
        };
        count = SearchReplaceText(*Editor->document(), cursor, FSearchText, FReplaceText, Options, FRegex, shown);
    } catch (const std::exception& e) {
        UIServices().ShowException(e.what());
        return;
    }
    Editor->setTextCursor(cursor);
    // The count is reported even when it is 0.
    if (Options & ssoReplaceAll) {
        UIServices().MessageDlg(FormatV("Replaced %d occurrences of \"%s\".", {count, StdStr(search)}), mtInformation,
                                mbOK);
    } else if (cursor.position() == caret) {
        UIServices().MessageDlg(FormatV("\"%s\" not found.", {StdStr(search)}), mtInformation, mbOK);
    }
}

}  // namespace tarvik

/*
 * Builds a column of editors from a panel's fields and writes each edit straight back into the
 * panel by field index. Rebuild replaces the whole content whenever it is called, and OnChanged
 * follows every write to the panel. The link at the bottom runs an installed hook and reports a
 * new column through OnColumnAdded, leaving it to the listener to rebuild.
 */
#include "documents/forms/AttributeEditors.h"

#include "data/SQLConnection.h"
#include "platform/rtl/InstalledHooks.h"

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// A function-local static is constructed on first use, so the hook can be installed before this
// file's other statics would be ready.
TAddAttributeHook& AttributeAddHook() {
    static TAddAttributeHook hook;
    return hook;
}

QString AttributeQStr(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

}  // namespace

void SetAddAttributeHook(TAddAttributeHook Hook) {
    NoteInstalled(__func__);
    AttributeAddHook() = std::move(Hook);
}

TAttributeEditors::TAttributeEditors(QWidget* Parent) : QScrollArea(Parent) {
    setObjectName("InfoScrollBox");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

// The editors keep a pointer to Panel and the index of their field, so Panel must outlive them and
// its fields must keep their order until the next call. FEditors gets one entry per field, in the
// same order, which lets Editor take a field index.
void TAttributeEditors::Rebuild(TAttributePanel& Panel, TSQLConnection* Connection, const std::string& Table) {
    FPanel = &Panel;
    FEditors.clear();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    QFont bold = font();
    bold.setBold(true);
    for (size_t i = 0; i < Panel.Fields.size(); ++i) {
        const TAttributeField& f = Panel.Fields[i];
        if (f.SeparatorBefore) {
            auto* line = new QFrame(content);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            column->addWidget(line);
        }
        column->addWidget(new QLabel(AttributeQStr(f.Label), content));
        QWidget* editor = nullptr;
        if (f.Editor == aeCombo) {
            auto* combo = new QComboBox(content);
            combo->setEditable(f.AllowAdd && !f.ReadOnly);
            for (const std::string& item : f.Items) combo->addItem(AttributeQStr(item));
            // A value missing from the items gives index -1 and no selection; an editable combo
            // then shows it through setEditText.
            combo->setCurrentIndex(combo->findText(AttributeQStr(f.Text)));
            if (combo->isEditable()) combo->setEditText(AttributeQStr(f.Text));
            combo->setEnabled(!f.ReadOnly);
            // Connected after the initial value is set, so filling the combo doesn't count as an
            // edit. Empty text stores null here, while the memo and line editors store an empty
            // string.
            connect(combo, &QComboBox::currentTextChanged, this, [this, i](const QString& text) {
                if (text.isEmpty())
                    FPanel->SetNull(i);
                else
                    FPanel->SetText(i, text.toStdString());
                if (OnChanged) OnChanged();
            });
            editor = combo;
        } else if (f.Editor == aeMemo) {
            auto* memo = new QPlainTextEdit(AttributeQStr(f.Text), content);
            memo->setFrameShape(QFrame::NoFrame);
            memo->setReadOnly(f.ReadOnly);
            memo->setLineWrapMode(f.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            // Room for MemoLines lines plus 12 pixels: 3 lines of a 16-pixel font give 60.
            memo->setFixedHeight(memo->fontMetrics().height() * f.MemoLines + 12);
            connect(memo, &QPlainTextEdit::textChanged, this, [this, i, memo] {
                FPanel->SetText(i, memo->toPlainText().toStdString());
                if (OnChanged) OnChanged();
            });
            editor = memo;
        } else {
            auto* edit = new QLineEdit(AttributeQStr(f.Text), content);
            edit->setFrame(false);
            edit->setReadOnly(f.ReadOnly);
            // textEdited fires for the user's typing but not for setText, so a change made in code
            // is not reported.
            connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                FPanel->SetText(i, text.toStdString());
                if (OnChanged) OnChanged();
            });
            editor = edit;
        }
        editor->setFont(bold);
        column->addWidget(editor);
        FEditors.push_back(editor);
    }
    FAddLink = new QLabel(content);
    FAddLink->setObjectName("AddAttributeLink");
    // The hook is looked up while building, so one installed later enables the link only at the
    // next Rebuild.
    if (AttributeAddHook() && Connection) {
        FAddLink->setText("<a href=\"add\" style=\"color: blue;\">Add attribute</a>");
        FAddLink->setCursor(Qt::PointingHandCursor);
        // Connection is held as a plain pointer and must stay alive as long as the link can be
        // clicked.
        connect(FAddLink, &QLabel::linkActivated, this, [this, Connection, Table](const QString&) {
            const QPoint at = FAddLink->mapToGlobal(FAddLink->rect().bottomLeft());
            if (AttributeAddHook()(this, *Connection, Table, at) && OnColumnAdded) OnColumnAdded();
        });
    } else {
        FAddLink->setText("Add attribute");
        FAddLink->setEnabled(false);
        FAddLink->setToolTip("The add-column dialog is not available.");
    }
    column->addWidget(FAddLink);
    column->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the previous one, and with it
    // the old editors.
    setWidget(content);
}

}  // namespace tarvik

/*
 * Shows one labelled edit per parameter in a scroll area and writes the entered values back to the
 * parameters on OK. The setters choose which parameters to list and end in Build, which makes the
 * widgets; Arrange then places them and runs again on each show and resize, since the layout
 * depends on the width available. FParams, Labels and Edits run in parallel: the same index means
 * the same parameter in all three, and Accept relies on it. The parameters are held as plain
 * pointers, so they must outlive the form.
 */
#include "dbmanager/forms/PromptParametersForm.h"

#include "dialogs/forms/DialogButtons.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "platform/gui/QtServices.h"
#include "project/Project.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// "Regenerate affected queries" as the user left it last.
bool& RememberedRegen() {
    // One value for all instances of the form, kept while the program runs; it starts as ticked.
    static bool regen = true;
    return regen;
}

}  // namespace

TPromptParametersForm::TPromptParametersForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Parameter values");
    auto* layout = new QVBoxLayout(this);
    Heading = new QLabel("Please enter the following values required to execute a database query:");
    Heading->setWordWrap(true);
    layout->addWidget(Heading);
    Box = new QScrollArea;
    Box->setWidget(new QWidget);
    // The content widget is sized by Arrange, so the scroll area must not resize it.
    Box->setWidgetResizable(false);
    layout->addWidget(Box, 1);
    RegenCheck = new QCheckBox("Regenerate affected queries");
    layout->addWidget(RegenCheck);
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    resize(460, 260);
}

// UpdateParameters runs before the list is fetched. A null table leaves the form with no rows.
void TPromptParametersForm::SetMapTable(TMapTable* Table) {
    FMapTable = Table;
    RegenCheck->setVisible(false);
    std::vector<TMapTableParam*> params;
    if (Table) {
        Table->UpdateParameters();
        params = Table->ProjParams();
    }
    SetParams(params);
}

void TPromptParametersForm::SetParams(const std::vector<TMapTableParam*>& Params) {
    FParams = Params;
    Build();
}

// Objects in the project's list that are not TMapTableParam are skipped. Unlike SetMapTable, this
// leaves the regenerate box visible.
void TPromptParametersForm::SetProject(TProject* Project) {
    FProject = Project;
    Heading->setText("All user parameters in current project:");
    std::vector<TMapTableParam*> params;
    if (Project)
        for (TObject* p : Project->AllParams())
            if (auto* param = dynamic_cast<TMapTableParam*>(p)) params.push_back(param);
    SetParams(params);
}

bool TPromptParametersForm::RegenQueries() const { return RegenCheck->isChecked(); }

void TPromptParametersForm::Build() {
    QWidget* content = Box->widget();
    qDeleteAll(content->children());
    Edits.clear();
    Labels.clear();
    for (TMapTableParam* p : FParams) {
        // The name stands in for a missing prompt, and the table's name goes in front: prompt
        // "Year" in table "Wells" reads "[Wells] Year:".
        std::string text = p->UserPrompt().empty() ? p->GetName() : p->UserPrompt();
        if (TMapTable* table = p->MapTable()) text = "[" + table->GetName() + "] " + text;
        auto* label = new QLabel(QStr(text + ":"), content);
        Labels.push_back(label);
        QWidget* edit;
        if (p->ParamType() == TParamType::ptDate) {
            auto* date = new QDateEdit(content);
            date->setCalendarPopup(true);
            date->setDisplayFormat("yyyy-MM-dd");
            // A default that is not in this format gives an invalid date, which QDateEdit ignores;
            // the edit then keeps its initial date, and Accept takes that as the value.
            date->setDate(QDate::fromString(QStr(p->DefaultValue()), "yyyy-MM-dd"));
            edit = date;
        } else {
            auto* line = new QLineEdit(QStr(p->DefaultValue()), content);
            line->setFrame(false);
            edit = line;
        }
        Edits.push_back(edit);
    }
    Arrange();
}

// Edits stand beside the labels, or under them when the widest label needs more than half the
// viewport. At width 400 a widest label of 150 stays beside: edits start at 4 + 150 + 20 = 174 and
// are 400 - 174 - 20 = 206 wide. A widest label of 250 puts them below, 376 wide from 4; each row
// then adds 20 to shift, so the second label is at 4 + 20 + 20 = 44 and its edit at 64.
void TPromptParametersForm::Arrange() {
    QWidget* content = Box->widget();
    const int boxWidth = Box->viewport()->width();
    int widest = 0;
    for (QLabel* label : Labels) widest = std::max(widest, label->sizeHint().width());
    const bool below = widest > boxWidth / 2;
    const int height = fontMetrics().height() + 2;
    int shift = 0;
    for (size_t i = 0; i < Labels.size(); ++i) {
        const int top = 4 + 20 * static_cast<int>(i) + shift;
        Labels[i]->move(4, top);
        Labels[i]->adjustSize();
        const int left = below ? 4 : 4 + widest + 20;
        const int editTop = below ? top + 20 : top;
        int width = std::max(40, boxWidth - left - 20);
        if (dynamic_cast<QDateEdit*>(Edits[i])) width = fontMetrics().horizontalAdvance("0000-00-00") + 16 + 24;
        Edits[i]->setGeometry(left, editTop, width, std::max(height, Edits[i]->sizeHint().height()));
        if (below) shift += 20;
    }
    content->resize(boxWidth, 8 + 20 * static_cast<int>(Labels.size()) + shift + height);
}

// Build makes only date edits and line edits, which is what allows the static cast. Dates come
// back in the format Build parses, and an index past the end gives an empty string.
std::string TPromptParametersForm::EditText(size_t Index) const {
    if (Index >= Edits.size()) return std::string();
    if (auto* date = dynamic_cast<QDateEdit*>(Edits[Index])) return StdStr(date->date().toString("yyyy-MM-dd"));
    return StdStr(static_cast<QLineEdit*>(Edits[Index])->text());
}

void TPromptParametersForm::showEvent(QShowEvent* Event) {
    RegenCheck->setChecked(RememberedRegen());
    QDialog::showEvent(Event);
    Arrange();
    // Kept on the screen, its bottom 32 pixels above the screen's bottom.
    if (QScreen* s = screen()) {
        const QRect area = s->geometry();
        QRect r = frameGeometry();
        // The inner max keeps the upper bound from falling below 0 when the window is larger than
        // the screen, as std::clamp requires low <= high.
        int left = std::clamp(r.left(), 0, std::max(0, area.right() - r.width()));
        int top = std::clamp(r.top(), 0, std::max(0, area.bottom() - 32 - r.height()));
        move(left, top);
    }
}

void TPromptParametersForm::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    Arrange();
}

// Obtained is set for unchanged values too, while FChangedParams lists only those whose text
// differs from CurrentValue.
void TPromptParametersForm::Accept() {
    FChangedParams.clear();
    for (size_t i = 0; i < FParams.size(); ++i) {
        TMapTableParam* p = FParams[i];
        p->Obtained = true;
        const std::string text = EditText(i);
        if (text != p->CurrentValue) {
            p->CurrentValue = text;
            FChangedParams.push_back(p);
        }
        if (p->RememberValue()) p->SetDefaultValue(p->CurrentValue);
    }
    // Stored only on OK, so Cancel keeps the earlier choice. Where the box is hidden, showEvent
    // has loaded the remembered state into it and this writes the same state back.
    RememberedRegen() = RegenCheck->isChecked();
    accept();
}

// Values is matched to Params by position and never resized: the caller sizes it beforehand, and
// entries without an edit come back empty. After Cancel it is untouched.
bool PromptParameterValues(const std::vector<TMapTableParam*>& Params, std::vector<std::string>& Values) {
    TPromptParametersForm form(QApplication::activeWindow());
    form.RegenCheck->setVisible(false);
    form.SetParams(Params);
    for (size_t i = 0; i < Values.size() && i < form.Edits.size(); ++i)
        if (auto* line = dynamic_cast<QLineEdit*>(form.Edits[i])) line->setText(QStr(Values[i]));
    if (form.exec() != QDialog::Accepted) return false;
    for (size_t i = 0; i < Values.size(); ++i) Values[i] = form.EditText(i);
    return true;
}

}  // namespace tarvik

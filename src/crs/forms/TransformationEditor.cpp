/*
 * Lets a user pick a transformation method and edit its parameters; where these are stored is left
 * to the descendant's virtual getters and setters. The constructor leaves the panel without rows,
 * and Show fills it. A chosen method is written at once with its names and resized values, while
 * typed numbers stay in the panel until OKClick. Both paths copy the whole value list, change the
 * copy and hand it to SetValues.
 */
#include "crs/forms/TransformationEditor.h"

#include "crs/TransformationMethods.h"

#include "core/RecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

TParameterPanel::TParameterPanel(QWidget* parent) : QWidget(parent) {}

void TParameterPanel::Build(const TStrings& Names, const TFloatList& Values) {
    for (QLabel* l : FLabels) delete l;
    for (QLineEdit* e : FEdits) delete e;
    FLabels.clear();
    FEdits.clear();
    int widest = 0;
    for (int i = 0; i < Names.Count(); ++i) {
        auto* label = new QLabel(QString::fromStdString(Names[i] + ":"), this);
        label->adjustSize();
        widest = std::max(widest, label->width());
        auto* edit = new QLineEdit(this);
        edit->setText(QString::fromStdString(FloatToStr(i < Values.Count() ? Values.Get(i) : 0)));
        // Only typing emits textEdited, so the setText above leaves Changed alone.
        connect(edit, &QLineEdit::textEdited, this, [this] { Changed = true; });
        FLabels.push_back(label);
        FEdits.push_back(edit);
    }
    const int left = std::max(widest + 4, 40) + 20;
    int top = 4;
    for (size_t i = 0; i < FEdits.size(); ++i) {
        const int h = FEdits[i]->sizeHint().height();
        FLabels[i]->move(4, top + 4);
        FEdits[i]->setGeometry(left, top, 80, h);
        // Children added to a panel that is already visible stay hidden until shown, as when a
        // method change rebuilds the rows.
        FLabels[i]->show();
        FEdits[i]->show();
        top += h + 4;
    }
    setMinimumSize(left + 84, top + 4);
    resize(left + 84, top + 4);
    setVisible(!FEdits.empty());
    Changed = false;
}

std::vector<double> TParameterPanel::Values() const {
    std::vector<double> values;
    for (QLineEdit* e : FEdits) values.push_back(StrToFloat(e->text().toStdString()));
    return values;
}

void ResizeValues(TFloatList& Values, int Count) {
    while (Values.Count() > Count) Values.Delete(Values.Count() - 1);
    while (Values.Count() < Count) Values.Add(0.0);
}

TTransformationEditor::TTransformationEditor(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Datum transformation properties"));
    MethodList = new QComboBox(this);
    for (const std::string& name : TransformationMethodNames()) MethodList->addItem(QString::fromStdString(name));
    ParametersLabel = new QLabel(QStringLiteral("Parameters:"), this);
    Panel = new TParameterPanel(this);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    Fields = new QFormLayout;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(Fields);
    layout->addWidget(ParametersLabel);
    layout->addWidget(Panel);
    layout->addLayout(buttons);
    // The activated signal comes from the user's choice, not from setCurrentIndex, so Show can
    // select a method without MethodChosen rewriting the names and values.
    connect(MethodList, &QComboBox::activated, this, [this] { MethodChosen(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void TTransformationEditor::Show(int Fallback) {
    // The match ignores case. A name not in the list gives -1, and Fallback is then only
    // displayed: Show does not store it.
    const int index = MethodList->findText(QString::fromStdString(MethodName()), Qt::MatchFixedString);
    MethodList->setCurrentIndex(index < 0 ? Fallback : index);
    BuildPanel();
}

void TTransformationEditor::BuildPanel() {
    Panel->Build(Names(), Values());
    ParametersLabel->setVisible(Panel->Count() > 0);
    adjustSize();
}

void TTransformationEditor::MethodChosen() {
    if (!Editing()) return;
    auto method = CreateTransformationMethod(MethodList->currentText().toStdString());
    if (!method) return;
    SetMethodName(method->GetName());
    TStringList names;
    method->GetParameters(names);
    SetNames(names);
    // Going from 3 to 7 parameters keeps the three values and adds four zeros; going back to 3
    // drops the last four.
    TFloatList values;
    for (int i = 0; i < Values().Count(); ++i) values.Add(Values().Get(i));
    ResizeValues(values, names.Count());
    SetValues(values);
    // The rebuild reads names and values through the getters, so it must follow both setters.
    BuildPanel();
}

void TTransformationEditor::OKClick() {
    // An untouched panel is not written back, so stored values cannot lose digits on the way
    // through their text.
    if (Editing() && Panel->Changed) {
        // All texts are converted before anything is stored: a conversion error leaves the values
        // unchanged and accept unreached.
        const std::vector<double> typed = Panel->Values();
        TFloatList values;
        for (int i = 0; i < Values().Count(); ++i) values.Add(Values().Get(i));
        ResizeValues(values, static_cast<int>(typed.size()));
        for (size_t i = 0; i < typed.size(); ++i) values.Put(static_cast<int32_t>(i), typed[i]);
        SetValues(values);
    }
    accept();
}

}  // namespace tarvik

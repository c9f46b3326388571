/*
 * Builds rows of labelled number edits and turns their texts back into numbers. Build makes one
 * row per name, filled from the values given, and Values reads the edits in that same order, so
 * position alone links a name, its edit and its number. Typing sets Changed, which Build clears at
 * its end.
 */
#include "crs/forms/ParameterPanel.h"

#include "core/RecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"

#include <QLabel>
#include <QLineEdit>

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
        // The names decide the rows: with 7 names and 3 values the last four edits show 0.
        edit->setText(QString::fromStdString(FloatToStr(i < Values.Count() ? Values.Get(i) : 0)));
        connect(edit, &QLineEdit::textEdited, this, [this] { Changed = true; });
        FLabels.push_back(label);
        FEdits.push_back(edit);
    }
    // A widest label of 50 puts the edits at 74 and makes the panel 158 wide; labels up to 36 wide
    // give the least offset, 60.
    const int left = std::max(widest + 4, 40) + 20;
    int top = 4;
    for (size_t i = 0; i < FEdits.size(); ++i) {
        const int h = FEdits[i]->sizeHint().height();
        FLabels[i]->move(4, top + 4);
        FEdits[i]->setGeometry(left, top, 80, h);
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

}  // namespace tarvik

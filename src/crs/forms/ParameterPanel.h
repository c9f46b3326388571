// The panel of named numbers that the transformation editors build at run time: one row per
// parameter, a label (the name and ":") and an edit holding the value in the user's number
// format.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace tarvik {

class TStrings;
class TFloatList;

class TParameterPanel : public QWidget {
public:
    explicit TParameterPanel(QWidget* parent = nullptr);

    // Replaces the rows; the panel is as high as its rows plus 4. Clears Changed.
    void Build(const TStrings& Names, const TFloatList& Values);
    // The edits' values in order; the platform's conversion error for a text that is no number.
    std::vector<double> Values() const;
    int Count() const { return static_cast<int>(FEdits.size()); }
    QLabel* Label(int Index) const { return FLabels.at(static_cast<size_t>(Index)); }
    QLineEdit* Edit(int Index) const { return FEdits.at(static_cast<size_t>(Index)); }
    // Something was typed since the last Build.
    bool Changed = false;

private:
    std::vector<QLabel*> FLabels;
    std::vector<QLineEdit*> FEdits;
};

// Resizes Values to as many entries as Names has (values at existing positions kept, new
// ones 0).
void ResizeValues(TFloatList& Values, int Count);

}  // namespace tarvik

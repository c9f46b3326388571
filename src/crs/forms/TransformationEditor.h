// The editors of a datum transformation (a catalogue row, or the to-WGS 84 settings of a
// system): a list of the six methods and the panel of the chosen method's parameters, built
// at run time, one row per parameter with a label (the name and ":") and an edit holding the
// value in the user's number format.
#pragma once

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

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

// What both editors share; a descendant says where the method, names and values live.
class TTransformationEditor : public QDialog {
public:
    explicit TTransformationEditor(QWidget* parent = nullptr);

    QFormLayout* Fields;
    QComboBox* MethodList;
    QLabel* ParametersLabel;
    TParameterPanel* Panel;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // The chosen method with its parameter names; values kept where they were, new ones 0.
    void MethodChosen();
    // Writes the typed values (when something was typed) and closes with OK; the platform's
    // conversion error for a text that is no number.
    void OKClick();

protected:
    // Selects the method (Fallback when it is none of the six) and builds the panel.
    void Show(int Fallback);
    virtual bool Editing() const = 0;
    virtual std::string MethodName() const = 0;
    virtual void SetMethodName(const std::string& Value) = 0;
    virtual const TStrings& Names() const = 0;
    virtual void SetNames(TStrings& Value) = 0;
    virtual const TFloatList& Values() const = 0;
    virtual void SetValues(TFloatList& Value) = 0;

private:
    void BuildPanel();
};

}  // namespace tarvik

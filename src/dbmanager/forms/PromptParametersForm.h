// "Parameter values": asks for the values of the named parameters a linked table's statement
// needs, or shows every user parameter of a project.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QScrollArea;

namespace tarvik {

class TMapTable;
class TMapTableParam;
class TProject;

class TPromptParametersForm : public QDialog {
public:
    explicit TPromptParametersForm(QWidget* Parent = nullptr);

    // The parameters of a linked table.
    void SetMapTable(TMapTable* Table);
    // The parameters given, as a table's prompt asks them.
    void SetParams(const std::vector<TMapTableParam*>& Params);
    // All user parameters of a project.
    void SetProject(TProject* Project);
    bool RegenQueries() const;
    // OK: every value obtained; changed values become current (and the default of a
    // remembered parameter).
    void Accept();

    TMapTable* FMapTable = nullptr;
    TProject* FProject = nullptr;
    std::vector<TMapTableParam*> FParams;
    std::vector<TMapTableParam*> FChangedParams;
    QLabel* Heading = nullptr;
    QScrollArea* Box = nullptr;
    QCheckBox* RegenCheck = nullptr;
    // The edits in parameter order.
    std::vector<QWidget*> Edits;
    std::vector<QLabel*> Labels;
    std::string EditText(size_t Index) const;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Build();
    void Arrange();
};

// The linked tables' prompt (TMapTable's parameter prompt).
bool PromptParameterValues(const std::vector<TMapTableParam*>& Params, std::vector<std::string>& Values);

}  // namespace tarvik

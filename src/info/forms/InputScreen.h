// The "Input" page of a map window: the data-entry items of the one feature selected on the
// map, laid out as labelled values, edited one at a time and saved with "Save". The rules
// live in TEntryPage and EntryFields.h; this form measures, places and forwards.
#pragma once

#include "info/EntryPage.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QScrollArea;

namespace tarvik {

class TDrawTarget;

class TInputScreenForm : public QWidget {
public:
    explicit TInputScreenForm(QWidget* Parent = nullptr);
    ~TInputScreenForm() override;

    void SetMap(TDrawTarget* Map) { FMap = Map; }
    // Follows the map's selection; a shown page with unsaved changes is saved first, and the
    // screen keeps its feature when that fails.
    void Update();
    TEntryPage& Page() { return FPage; }
    int64_t FeatureId() const { return FPage.FeatureId(); }

    // "Save": saves the page; an error keeps the page and every typed value.
    bool SavePage();
    // "Cancel": puts the stored values back.
    void CancelPage();
    // Gives the field's value to the editor (-1: none).
    void SetFocusedField(int Index);
    void LayoutPage();

    QLabel* FeatureLabel() const { return FFeatureLabel; }
    QLabel* PhotoCountLabel() const { return FPhotoCountLabel; }
    QPushButton* NextBtn() const { return FNextBtn; }
    QPushButton* BackBtn() const { return FBackBtn; }
    QWidget* ClientPanel() const { return FClientPanel; }
    QLineEdit* Editor() const { return FEditor; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FieldValueChanged(int Index, const std::string& Value);
    void UpdateButtons();
    void ClearControls();

    TDrawTarget* FMap = nullptr;
    TEntryPage FPage;
    int FFocusedField = -1;
    QLabel* FFeatureLabel = nullptr;
    QLabel* FPhotoCountLabel = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QWidget* FClientPanel = nullptr;
    QPushButton* FBackBtn = nullptr;
    QPushButton* FNextBtn = nullptr;
    QLineEdit* FEditor = nullptr;
    std::vector<QLabel*> FValueLabels;  // per field, nil where it has none
    std::vector<QCheckBox*> FCheckBoxes;
    bool FValuesLoading = false;
};

}  // namespace tarvik

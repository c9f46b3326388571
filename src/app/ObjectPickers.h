// The pickers of the floating objects and call-outs a view shows, in the map window or in
// print preview: a check list of all the project's objects of the kind, with their properties
// and a permanent delete. TObjectPickerLogic holds what the dialog does, without a window.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace tarvik {

class TMapView;
class TProjectObject;

class TObjectPickerLogic {
public:
    enum class TKind { FloatingObjects, Callouts };
    TObjectPickerLogic(TKind Kind, TMapView* View, bool Preview);

    struct TRow {
        std::string Name;
        TProjectObject* Object = nullptr;
        bool Checked = false;
    };
    TKind Kind() const { return FKind; }
    TMapView* View() const { return FView; }
    bool Preview() const { return FPreview; }
    std::string Caption() const;
    // One row per object of the project in its order, checked when the view lists it and its
    // flag of the chosen mode is set; none without a view.
    void Fill();
    const std::vector<TRow>& Rows() const { return FRows; }
    void SetChecked(int Row, bool Value);
    // OK: an unchecked object leaves the view's list (its flags stay); a checked one joins it
    // and its flag of the chosen mode is set.
    void Apply();
    // The object's properties dialog, then the list anew (unconfirmed checks are lost).
    void Properties(int Row);
    // Asks, and on Yes frees the object (which leaves every view with it) and fills the list
    // anew; true when it was deleted.
    bool Delete(int Row);

private:
    TKind FKind;
    TMapView* FView;
    bool FPreview;
    std::vector<TRow> FRows;
};

class TSelectFloatObjectsForm : public QDialog {
public:
    explicit TSelectFloatObjectsForm(QWidget* Owner = nullptr,
                                     TObjectPickerLogic::TKind Kind = TObjectPickerLogic::TKind::FloatingObjects);
    void SetView(TMapView* Value);
    void SetPreview(bool Value);
    TObjectPickerLogic& Logic() { return FLogic; }

    QListWidget* ListBox;
    QPushButton* PropertiesBtn;
    QPushButton* DeleteButton;
    QPushButton* SelectBtn;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillList();
    void TakeChecks();
    TObjectPickerLogic FLogic;
};

class TSelectCalloutsForm : public TSelectFloatObjectsForm {
public:
    explicit TSelectCalloutsForm(QWidget* Owner = nullptr)
        : TSelectFloatObjectsForm(Owner, TObjectPickerLogic::TKind::Callouts) {}
};

// Shows the picker modally for View; true when it was closed with OK.
bool SelectFloatObjectsDlg(TMapView* View, bool Preview);
bool SelectCalloutsDlg(TMapView* View, bool Preview);

}  // namespace tarvik

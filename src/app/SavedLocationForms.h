// The small navigation dialogs: a saved location's properties (new from a map position, or an
// existing one), the choice of a saved location to zoom to, and a scale with a map position.
#pragma once

#include "dialogs/SavedLocations.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TCustomProjection;
class TDrawTarget;
class TProject;
class TZoomState;

class TSaveZoomForm : public QDialog {
public:
    explicit TSaveZoomForm(QWidget* Parent = nullptr);
    // A new location at the target's position, or (SetZoomState) an existing one.
    void SetDrawTarget(TDrawTarget* Value) { FDrawTarget = Value; }
    void SetZoomState(TZoomState* Value) { FZoomState = Value; }
    TSaveZoomLogic& Logic() { return FLogic; }
    // Fills the controls (done on show).
    void LoadControls();
    void SelectViewBtnClick();
    // False (dialog open) for an empty name.
    bool OKBtnClick();

    QLineEdit* NameEdit = nullptr;
    QCheckBox* ActivateViewCheck = nullptr;
    QLineEdit* ViewEdit = nullptr;
    QPushButton* SelectViewBtn = nullptr;
    QCheckBox* LimitViewCheck = nullptr;
    QRadioButton* CenterScaleRadio = nullptr;
    QRadioButton* ExtentsRadio = nullptr;
    QRadioButton* ScaleRadio = nullptr;
    QRadioButton* GroupRadio = nullptr;
    QComboBox* GroupUnderCombo = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TDrawTarget* FDrawTarget = nullptr;
    TZoomState* FZoomState = nullptr;
    TSaveZoomLogic FLogic;
    bool FLoaded = false;
};

class TZoomSavedForm : public QDialog {
public:
    explicit TZoomSavedForm(QWidget* Parent = nullptr);
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

class TZoomScaleForm : public QDialog {
public:
    explicit TZoomScaleForm(QWidget* Parent = nullptr);
    QComboBox* ScaleEdit = nullptr;
    QLineEdit* XEdit = nullptr;
    QLineEdit* YEdit = nullptr;
    QLabel* Axis1Label = nullptr;
    QLabel* Axis2Label = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

// The zoom-to-scale dialog for Scale and the map position (X, Y) in Project's coordinate display
// format; true after OK with the edited values. A scale or coordinate that is not a number
// raises EConvertError after OK. Answer, when given, stands in for the user (tests).
bool ZoomScaleDlg(TProject* Project, double& Scale, double& X, double& Y,
                  const std::function<int(TZoomScaleForm&)>& Answer = {});

// The saved-location properties dialog for the design tree, installed at start.
void InstallZoomStateDialog();

}  // namespace tarvik

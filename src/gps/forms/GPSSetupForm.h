// "GPS interface": the protocol, port and speed of the GPS receiver (kept per user), a test
// or scan for the receiver, and the project's GPS capture classes and marker colour. The
// values and the test live in TGPSSetupLogic; this window shows and edits them.
#pragma once

#include "gps/GPSSetup.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvik {

class TLocationSensor;

// Chooses a feature class of Project for GPS capture in the shared feature-class chooser:
// classes that allow lines (Lines) or points, external projects listed, queries not, groups
// selectable. Id holds the current choice (0 for none) and receives the new one; false when
// the user cancelled.
bool PickGPSFeatureClass(TProject* Project, bool Lines, int32_t& Id);

class TGPSSetupForm : public QDialog {
    Q_OBJECT
public:
    // Port is the GPS serial port (the main window's).
    explicit TGPSSetupForm(TSerialPort& Port, QWidget* Parent = nullptr);
    ~TGPSSetupForm() override;

    void SetProject(TProject* Project);
    // The result of the last test or scan; read after OK.
    bool TestedOK() const { return FLogic.TestedOK(); }
    TGPSSetupLogic& Logic() { return FLogic; }

    QComboBox* ProtocolCombo = nullptr;
    QComboBox* SerialPortCombo = nullptr;
    QComboBox* BaudRateCombo = nullptr;
    QPushButton* TestBtn = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* DetectedLabel = nullptr;
    QWidget* PortPanel = nullptr;
    QLineEdit* RouteFeatureEdit = nullptr;
    QLineEdit* PosFeatureEdit = nullptr;
    QFrame* MarkerColourPicker = nullptr;

    // Saves the choices, then closes with OK.
    void accept() override;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Shows the logic's values in the controls, without their change handlers.
    void ShowValues();
    void PickFeature(bool Lines);

    TGPSSetupLogic FLogic;
    // The desktop location service, while no other sensor is installed.
    std::unique_ptr<TLocationSensor> FOwnSensor;
    bool FUpdating = false;
    bool FLoaded = false;
};

}  // namespace tarvik

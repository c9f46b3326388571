/*
 * Runs the GPS setup window, the raw-data window and the feature-class picking against the
 * registry, a serial port object and pseudo-terminals that play the receiver. The fixture resets
 * the shared GPS state and deletes the stored settings before each test, so a test that needs
 * settings writes them before it builds its form. Changes made in a setup form reach the registry
 * and the project through accept, while reject drops them. For the feature picker, a file-wide
 * record carries the answer in and the received arguments out.
 */
#include "gps/forms/GPSDumpForm.h"
#include "gps/forms/GPSSetupForm.h"

#include "dialogs/Pickers.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"

#include "gps/GPSState.h"
#include "gps/LocationSensor.h"
#include "platform/os/Registry.h"
#include "platform/os/SerialPort.h"
#include "project/Project.h"
#include "support/OffscreenWindows.h"
#include "gps/GPSTestSupport.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace tarvik {
namespace {

using test::NMEALine;

// With TARVIK_GPS_SHOTS set to a folder, the windows are saved there as pictures to look at.
void SaveShot(QWidget* window, const char* name) {
    const char* dir = std::getenv("TARVIK_GPS_SHOTS");
    if (!dir) return;
    // The result of save is not looked at, so a folder that cannot be written costs the picture
    // but does not fail the test.
    window->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// A sensor that refuses to start and does nothing when stopped, so it supplies no positions to the
// tests.
class TSilentSensor : public TLocationSensor {
public:
    bool Activate() override { return false; }
    void Deactivate() override {}
};

// The shared feature-class chooser as the GPS setup calls it: what it was asked, and its answer.
struct TGPSChooserCall {
    TSelectFeatureOptions Options;
    TFeatureTypes5 Limit;
    TCustomFeature* Selected = nullptr;
    // Set by the test before the call; nullptr plays a user who cancels.
    TCustomFeature* Answer = nullptr;
};
TGPSChooserCall GPSChooserCall;

TCustomFeature* GPSChooserStandIn(const std::string&, TProject*, TSelectFeatureOptions Options, TDrawTarget*,
                                  TMapView*, TGeoFeature*, TFeatureTypes5 Limit, TCustomFeature* Selected) {
    GPSChooserCall.Options = Options;
    GPSChooserCall.Limit = Limit;
    GPSChooserCall.Selected = Selected;
    return GPSChooserCall.Answer;
}

class GPSFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GPSState() = TGPSState{};
        // No desktop service is asked in tests.
        SetLocationSensor(&Sensor);
        TRegistry reg;
        // Registry settings outlive a test. The cancel test expects the key to be absent, which
        // holds only because it is removed here.
        reg.DeleteKey(std::string("\\") + GPSSettingsKey);
    }
    void TearDown() override {
        // The registered pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        SetLocationSensor(nullptr);
        SetSerialDeviceList({});
    }
    // The three values as the setup's OK writes them.
    static void StoreSettings(const std::string& SerialPort, const std::string& Protocol) {
        TRegistry reg;
        // SetUp has deleted the key, so it is created here before the values are written.
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", SerialPort);
        reg.WriteString("Protocol", Protocol);
        reg.WriteString("BaudRate", "4800");
    }
    TSilentSensor Sensor;
    TSerialPort Port;
};

// The stored pair contradicts itself on purpose: USB wins over the stored NMEA, and the protocol
// changes to Garmin.
TEST_F(GPSFormsTest, AStoredUSBPortSelectsGarminAndLocksProtocolAndSpeed) {
    StoreSettings("USB", "NMEA");
    TGPSSetupForm form(Port);
    // Qt reports a child of a hidden window as not visible, so the form must be shown before
    // PortPanel is checked.
    form.show();
    EXPECT_EQ(form.ProtocolCombo->currentText(), "Garmin");
    EXPECT_FALSE(form.ProtocolCombo->isEnabled());
    EXPECT_FALSE(form.BaudRateCombo->isEnabled());
    EXPECT_TRUE(form.PortPanel->isVisible());
    // Back to a serial device: both choices open again.
    form.SerialPortCombo->setCurrentText("/dev/ttyUSB0");
    EXPECT_TRUE(form.ProtocolCombo->isEnabled());
    EXPECT_TRUE(form.BaudRateCombo->isEnabled());
    form.ProtocolCombo->setCurrentText("Simulate");
    EXPECT_FALSE(form.PortPanel->isVisible());
}

// Without settings the window proposes NMEA on this computer's first serial device and offers
// the devices it has; an older setting's port of another system is shown, said to be absent.
TEST_F(GPSFormsTest, WithoutSettingsThisComputersFirstDeviceIsProposed) {
    test::TPtyPair first, second;
    SetSerialDeviceList({first.SlavePath(), second.SlavePath()});
    TGPSSetupForm form(Port);
    form.show();
    EXPECT_EQ(form.ProtocolCombo->currentText(), "NMEA");
    EXPECT_TRUE(form.PortPanel->isVisible());
    EXPECT_EQ(form.SerialPortCombo->currentText().toStdString(), first.SlavePath());
    QStringList offered;
    for (int i = 0; i < form.SerialPortCombo->count(); ++i) offered << form.SerialPortCombo->itemText(i);
    // USB heads the list and the devices follow in the order given, so the proposed device is the
    // second entry, not the first.
    EXPECT_EQ(offered, (QStringList{"USB", QString::fromStdString(first.SlavePath()),
                                    QString::fromStdString(second.SlavePath())}));
    EXPECT_EQ(form.windowTitle(), "GPS interface");
    SaveShot(&form, "gps-setup-fresh");
    form.reject();

    // The first form was rejected and stored nothing, so the second one sees exactly these values.
    StoreSettings("COM2", "NMEA");
    TGPSSetupForm older(Port);
    older.show();
    EXPECT_EQ(older.SerialPortCombo->currentText(), "COM2");
    EXPECT_EQ(older.DetectedLabel->text(), "COM2 is not present on this computer");
    older.reject();
}

TEST_F(GPSFormsTest, CancelAfterASuccessfulTestChangesNothing) {
    test::TPtyPair pty;
    SetSerialDeviceList({pty.SlavePath()});
    TProject* project = new TProject();
    project->SetGPSMarkerColour(0x0000FF);
    TGPSSetupForm form(Port);
    form.SetProject(project);
    form.show();
    form.ProtocolCombo->setCurrentText("NMEA");
    form.SerialPortCombo->setCurrentText(QString::fromStdString(pty.SlavePath()));
    form.BaudRateCombo->setCurrentText("4800");
    // Sent before the click, so that a sentence is already waiting when the test button reads the
    // port.
    pty.Send(NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,0,0,230394,,"));
    form.TestBtn->click();
    EXPECT_EQ(form.DetectedLabel->text(), "Receiving NMEA strings from GPS!");
    EXPECT_TRUE(form.TestedOK());
    // The new colour stays in the form's logic until OK; the project must still hold 0x0000FF
    // after reject.
    form.Logic().SetMarkerColour(0x00FF00);
    SaveShot(&form, "gps-setup");
    form.reject();
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists(std::string("\\") + GPSSettingsKey));
    EXPECT_EQ(project->GPSMarkerColour(), TColor(0x0000FF));

    // OK writes both.
    TGPSSetupForm again(Port);
    again.SetProject(project);
    again.show();
    again.ProtocolCombo->setCurrentText("NMEA");
    again.SerialPortCombo->setCurrentText(QString::fromStdString(pty.SlavePath()));
    again.Logic().SetMarkerColour(0x00FF00);
    again.accept();
    ASSERT_TRUE(reg.OpenKeyReadOnly(GPSSettingsKey));
    EXPECT_EQ(reg.ReadString("Protocol"), "NMEA");
    EXPECT_EQ(reg.ReadString("SerialPort"), pty.SlavePath());
    EXPECT_EQ(project->GPSMarkerColour(), TColor(0x00FF00));
    TProject::Release(project);
}

// The test never opens the port itself; it only names the device, and the window does the opening.
// Text is sent in two portions to show that a line is listed once it is complete.
TEST_F(GPSFormsTest, TheRawDataWindowListsArrivingLines) {
    test::TPtyPair pty;
    Port.SetCommPort(pty.SlavePath());
    TGPSDumpForm dump(Port);
    dump.show();
    EXPECT_TRUE(Port.PortIsOpen());
    EXPECT_EQ(dump.windowTitle(), "GPS dump");
    EXPECT_EQ(dump.Timer->interval(), 250);
    pty.Send(NMEALine("GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
             NMEALine("GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "$GPGSV,half");
    // An empty QPlainTextEdit already counts one block, so two blocks are needed before both
    // sentences can be there.
    ASSERT_TRUE(PumpUntil([&] { return dump.Memo->blockCount() >= 2 && !dump.Memo->toPlainText().isEmpty(); }));
    QStringList lines = dump.Memo->toPlainText().split('\n');
    // Three pieces were sent but two are listed: "$GPGSV,half" has no line end yet and is held
    // back.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("$GPGGA,123520"));
    EXPECT_TRUE(lines[1].startsWith("$GPRMC,123520"));
    // The held piece and this one join to "$GPGSV,half,rest", without the line end. The line has
    // no checksum and is listed all the same.
    pty.Send(",rest\r\n");
    ASSERT_TRUE(PumpUntil([&] { return dump.Memo->blockCount() >= 3; }));
    EXPECT_EQ(dump.Memo->toPlainText().split('\n').last(), "$GPGSV,half,rest");
    SaveShot(&dump, "gps-dump");
}

TEST_F(GPSFormsTest, FeatureClassButtonsAskTheSharedChooserByKind) {
    TProject* project = new TProject();
    TGeoFeature* track = project->GeoFeatures()->New("Track", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* stops = project->GeoFeatures()->New("Stops", TFeatureType::ftSymbol, false, nullptr);
    TPickerHandlers handlers;
    handlers.Feature = &GPSChooserStandIn;
    SetPickerHandlers(handlers);
    using O = TSelectFeatureOption;

    // The id goes in as the current choice and comes out as the new one.
    int32_t id = track->GetId();
    GPSChooserCall.Answer = stops;
    EXPECT_TRUE(PickGPSFeatureClass(project, false, id));
    EXPECT_EQ(id, stops->GetId());
    EXPECT_EQ(GPSChooserCall.Selected, track) << "the current choice is preselected";
    // The second argument picks the kind: false limits the chooser to points, true, further down,
    // to lines.
    EXPECT_EQ(GPSChooserCall.Limit, TFeatureTypes5{TFeatureType5::ft5Points});
    EXPECT_TRUE(GPSChooserCall.Options.Contains(O::sfExternal));
    EXPECT_TRUE(GPSChooserCall.Options.Contains(O::sfGroup));
    EXPECT_FALSE(GPSChooserCall.Options.Contains(O::sfQueries));

    // With no answer the call returns false and leaves the id at the class chosen before.
    GPSChooserCall.Answer = nullptr;
    EXPECT_FALSE(PickGPSFeatureClass(project, true, id)) << "cancelled";
    EXPECT_EQ(id, stops->GetId());
    EXPECT_EQ(GPSChooserCall.Limit, TFeatureTypes5{TFeatureType5::ft5Lines});
    SetPickerHandlers(TPickerHandlers());
    TProject::Release(project);
}

}  // namespace
}  // namespace tarvik

/*
 * Shows the GPS receiver settings and capture choices held by FLogic and hands each edit back to
 * it. Data runs in a loop: a control's handler passes the new value to FLogic, then ShowValues
 * refreshes the whole window from FLogic, so one change can also enable, hide or refill other
 * controls. FUpdating breaks that loop while ShowValues itself changes the combo boxes. FLogic is
 * loaded at the first show, and this window calls its Save only in accept. If no location sensor
 * is installed when the window is built, it installs its own and takes it away again when
 * destroyed.
 */
#include "gps/forms/GPSSetupForm.h"

#include "dialogs/Pickers.h"
#include "dialogs/forms/ColourPicker.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "gps/forms/GeoClueLocationSensor.h"
#include "platform/gui/QtServices.h"
#include "project/Project.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QStringList ToQStrings(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items) list << QString::fromStdString(item);
    return list;
}

constexpr TColor kNoColour = static_cast<TColor>(-1);

}  // namespace

// Id is written only after a geo feature was chosen, so on false the caller's value is unchanged.
// A chosen item of another kind fails the dynamic_cast and counts as no choice. An Id of 0 or less
// opens the chooser without a current item.
bool PickGPSFeatureClass(TProject* Project, bool Lines, int32_t& Id) {
    if (!Project) return false;
    TGeoFeature* Current = Id > 0 ? Project->GeoFeatures()->GetGeoFeatureById(Id) : nullptr;
    const TFeatureTypes5 Limit{Lines ? TFeatureType5::ft5Lines : TFeatureType5::ft5Points};
    TCustomFeature* Chosen = SelectFeatureDlg(Project, Current, Limit, true, false, true, nullptr);
    auto* Feature = dynamic_cast<TGeoFeature*>(Chosen);
    if (!Feature) return false;
    Id = Feature->GetId();
    return true;
}

TGPSSetupForm::TGPSSetupForm(TSerialPort& Port, QWidget* Parent) : QDialog(Parent), FLogic(Port) {
    setWindowTitle(QStringLiteral("GPS interface"));
    setObjectName(QStringLiteral("GPSSetupForm"));

    ProtocolCombo = new QComboBox(this);
    ProtocolCombo->setObjectName(QStringLiteral("ProtocolCombo"));
    ProtocolCombo->addItems(ToQStrings(GPSProtocolNames()));
    // Adding items to an empty combo box selects the first one; -1 clears that, so no protocol is
    // shown before the logic supplies one.
    ProtocolCombo->setCurrentIndex(-1);
    TestBtn = new QPushButton(QStringLiteral("Test"), this);
    TestBtn->setObjectName(QStringLiteral("TestBtn"));
    DetectedLabel = new QLabel(this);
    DetectedLabel->setObjectName(QStringLiteral("DetectedLabel"));
    // Room for two lines is kept even while the label is empty, so the window does not jump when a
    // short status appears.
    DetectedLabel->setMinimumHeight(DetectedLabel->fontMetrics().height() * 2);
    DetectedLabel->setWordWrap(true);

    PortPanel = new QWidget(this);
    SerialPortCombo = new QComboBox(PortPanel);
    SerialPortCombo->setObjectName(QStringLiteral("SerialPortCombo"));
    SerialPortCombo->setEditable(true);
    SerialPortCombo->setMaxVisibleItems(17);
    SerialPortCombo->addItems(ToQStrings(GPSPortNames()));
    SerialPortCombo->setCurrentIndex(-1);
    BaudRateCombo = new QComboBox(PortPanel);
    BaudRateCombo->setObjectName(QStringLiteral("BaudRateCombo"));
    BaudRateCombo->setEditable(true);
    BaudRateCombo->addItems(ToQStrings(GPSBaudRates()));
    // This runs before the change handlers are connected, so the initial text is only displayed
    // and does not reach FLogic. Connecting earlier would let the filling of the lists overwrite
    // the logic's values.
    BaudRateCombo->setCurrentText(QStringLiteral("9600"));
    Button3 = new QPushButton(QStringLiteral("Scan"), PortPanel);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto* portLayout = new QFormLayout(PortPanel);
    portLayout->setContentsMargins(0, 0, 0, 0);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(SerialPortCombo, 1);
    portRow->addWidget(Button3);
    portLayout->addRow(QStringLiteral("Port:"), portRow);
    portLayout->addRow(QStringLiteral("Baud rate:"), BaudRateCombo);

    // Builds one row with a read-only path and a "..." button. The edit parameter is a reference
    // to the member pointer, so the call also sets RouteFeatureEdit or PosFeatureEdit. The click
    // handler must copy lines, because it runs long after this call has returned.
    auto featureRow = [this](QLineEdit*& edit, const char* name, bool lines) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        auto* button = new QPushButton(QStringLiteral("..."), this);
        button->setFixedWidth(32);
        connect(button, &QPushButton::clicked, this, [this, lines] { PickFeature(lines); });
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(button);
        return row;
    };
    MarkerColourPicker = new QFrame(this);
    MarkerColourPicker->setObjectName(QStringLiteral("MarkerColourPicker"));
    MarkerColourPicker->setFixedSize(40, 20);
    MarkerColourPicker->setFrameShape(QFrame::Box);
    // A QFrame has no clicked signal, so mouse presses on the colour box are caught in
    // eventFilter.
    MarkerColourPicker->installEventFilter(this);

    auto* form = new QFormLayout;
    auto* protocolRow = new QHBoxLayout;
    protocolRow->addWidget(ProtocolCombo, 1);
    protocolRow->addWidget(TestBtn);
    form->addRow(QStringLiteral("Protocol:"), protocolRow);
    form->addRow(DetectedLabel);
    form->addRow(PortPanel);
    form->addRow(QStringLiteral("Capture track in:"), featureRow(RouteFeatureEdit, "RouteFeatureEdit", true));
    form->addRow(QStringLiteral("Capture position in:"), featureRow(PosFeatureEdit, "PosFeatureEdit", false));
    form->addRow(QStringLiteral("Current position marker colour:"), MarkerColourPicker);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    // accept is virtual, so this connection reaches the override below and the values are saved
    // before the window closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The window follows its layout's size hint, so it shrinks or grows when ShowValues hides or
    // shows PortPanel; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for the longest result a test gives on one or two lines.
    DetectedLabel->setFixedWidth(DetectedLabel->fontMetrics().horizontalAdvance(
        QStringLiteral("No location received from Windows in 10 seconds")));

    // FUpdating tells the user's edits from changes made by ShowValues. Without the test,
    // ShowValues would call this handler, which would call ShowValues again.
    connect(ProtocolCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (FUpdating) return;
        FLogic.SetProtocol(text.toStdString());
        ShowValues();
    });
    connect(SerialPortCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (FUpdating) return;
        FLogic.SetPort(text.toStdString());
        ShowValues();
    });
    connect(BaudRateCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (FUpdating) return;
        FLogic.SetBaudRate(text.toStdString());
        ShowValues();
    });
    connect(TestBtn, &QPushButton::clicked, this, [this] {
        FLogic.Test();
        ShowValues();
    });
    connect(Button3, &QPushButton::clicked, this, [this] {
        FLogic.Scan();
        ShowValues();
    });
    // repaint draws the label at once instead of waiting for the event loop, so a status sent
    // while a button's handler is still running becomes visible.
    FLogic.OnStatus = [this](const std::string& status) {
        DetectedLabel->setText(QString::fromStdString(status));
        DetectedLabel->repaint();
    };

    // A sensor that is already installed is left in place. SetLocationSensor gets a plain pointer
    // while FOwnSensor keeps the ownership; moving the unique_ptr does not change the object's
    // address.
    if (!LocationSensor()) {
        auto sensor = std::make_unique<TGeoClueLocationSensor>(this);
        SetLocationSensor(sensor.get());
        FOwnSensor = std::move(sensor);
    }
}

TGPSSetupForm::~TGPSSetupForm() {
    // The shared sensor is cleared only if it is still this window's own, so one installed later
    // by other code stays. Clearing comes before the reset, so the shared pointer does not outlive
    // the object. The sensor is also a Qt child of the window, but deleting it here takes it off
    // the child list, and it is not deleted twice.
    if (FOwnSensor && LocationSensor() == FOwnSensor.get()) SetLocationSensor(nullptr);
    FOwnSensor.reset();
}

void TGPSSetupForm::SetProject(TProject* Project) {
    FLogic.SetProject(Project);
    ShowValues();
}

void TGPSSetupForm::showEvent(QShowEvent* Event) {
    // Loading happens once. Hiding and showing the window again keeps the values as they were
    // edited.
    if (!FLoaded) {
        FLoaded = true;
        PlaceFormAtCursor(this);
        FLogic.Load();
        ShowValues();
    }
    QDialog::showEvent(Event);
}

// Copies FLogic's state into the controls and is called after each change made through this
// window. Code that adds a control with a change handler must set it between the two FUpdating
// assignments and test the flag in the handler.
void TGPSSetupForm::ShowValues() {
    FUpdating = true;
    // findText gives -1 for a protocol that is not in the list, which leaves the combo box blank.
    ProtocolCombo->setCurrentIndex(ProtocolCombo->findText(QString::fromStdString(FLogic.Protocol())));
    ProtocolCombo->setEnabled(FLogic.ProtocolEnabled());
    // The text is set only when it differs. ShowValues also runs after each typed character, and
    // setting the same text again would move the cursor to the end of the field.
    if (SerialPortCombo->currentText().toStdString() != FLogic.Port())
        SerialPortCombo->setCurrentText(QString::fromStdString(FLogic.Port()));
    if (BaudRateCombo->currentText().toStdString() != FLogic.BaudRate())
        BaudRateCombo->setCurrentText(QString::fromStdString(FLogic.BaudRate()));
    BaudRateCombo->setEnabled(FLogic.BaudRateEnabled());
    PortPanel->setVisible(FLogic.PortPanelVisible());
    DetectedLabel->setText(QString::fromStdString(FLogic.DetectedLabel()));
    RouteFeatureEdit->setText(QString::fromStdString(FLogic.FeaturePath(FLogic.RouteFeatureId())));
    PosFeatureEdit->setText(QString::fromStdString(FLogic.FeaturePath(FLogic.PosFeatureId())));
    // No colour shows as a clear shape, drawn black.
    TColor c = FLogic.MarkerColour();
    // TColor keeps red in the lowest byte, then green, then blue: 0x0080FF gives rgb(255,128,0).
    // kNoColour must be tested first, because its bits are all set and would otherwise come out as
    // white.
    QString fill = c == kNoColour ? QStringLiteral("transparent")
                                  : QStringLiteral("rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF);
    MarkerColourPicker->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid black; }").arg(fill));
    FUpdating = false;
}

void TGPSSetupForm::PickFeature(bool Lines) {
    int32_t id = Lines ? FLogic.RouteFeatureId() : FLogic.PosFeatureId();
    // id starts as the current choice, so the chooser can open on it. After a cancel neither the
    // logic nor the controls are touched.
    if (!PickGPSFeatureClass(FLogic.Project(), Lines, id)) return;
    if (Lines) FLogic.SetRouteFeatureId(id);
    else FLogic.SetPosFeatureId(id);
    ShowValues();
}

bool TGPSSetupForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Any mouse button opens the colour chooser, with the present colour as its start. Returning
    // true ends the handling of the press; other events go on to QDialog.
    if (Watched == MarkerColourPicker && Event->type() == QEvent::MouseButtonPress) {
        FLogic.SetMarkerColour(PickColour(FLogic.MarkerColour()));
        ShowValues();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TGPSSetupForm::accept() {
    // Saving comes first, so code that waits for the dialog's result finds the values already
    // stored.
    FLogic.Save();
    QDialog::accept();
}

}  // namespace tarvik

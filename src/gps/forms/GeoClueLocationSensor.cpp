/*
 * Turns position signals of the GeoClue service into OnLocationChanged calls. Activate obtains a
 * client object from the service's manager, sets its properties, subscribes to its signal and
 * starts it. Each signal then names a location object, from which LocationUpdated reads the
 * coordinates. FClientPath links the steps: it is empty until the manager has given a client, and
 * Deactivate keeps it for the next start.
 */
#include "gps/forms/GeoClueLocationSensor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

namespace tarvik {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kClientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// GeoClue's accuracy levels: 8 asks for the best the machine can give.
constexpr uint kAccuracyExact = 8;

// The value is wrapped in a QDBusVariant because the D-Bus Set method takes a variant; a bare
// string or number would give the call the wrong signature. The call blocks until the reply, and
// error is written only on failure.
bool SetClientProperty(const QString& path, const QString& name, const QVariant& value, QString& error) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Set"));
    call << kClientInterface << name << QVariant::fromValue(QDBusVariant(value));
    QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace

TGeoClueLocationSensor::TGeoClueLocationSensor(QObject* Parent) : QObject(Parent) {}

TGeoClueLocationSensor::~TGeoClueLocationSensor() { Deactivate(); }

bool TGeoClueLocationSensor::Activate() {
    FLastError.clear();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        FLastError = QStringLiteral("The system message bus is not available");
        return false;
    }
    // With a client path already known, activation goes straight to Start.
    if (FClientPath.isEmpty()) {
        QDBusInterface manager(kService, QStringLiteral("/org/freedesktop/GeoClue2/Manager"),
                               QStringLiteral("org.freedesktop.GeoClue2.Manager"), bus);
        QDBusReply<QDBusObjectPath> client = manager.call(QStringLiteral("GetClient"));
        if (!client.isValid()) {
            FLastError = client.error().message();
            return false;
        }
        FClientPath = client.value().path();
        // The properties are set before Start, as the service uses them to decide on the client's
        // request.
        if (!SetClientProperty(FClientPath, QStringLiteral("DesktopId"), QStringLiteral("tarvik-gis"), FLastError) ||
            !SetClientProperty(FClientPath, QStringLiteral("RequestedAccuracyLevel"), QVariant::fromValue(kAccuracyExact),
                               FLastError))
            return false;
        // The slot is matched by its text signature, so its name and parameter types must agree
        // with the declaration in the class.
        bus.connect(kService, FClientPath, kClientInterface, QStringLiteral("LocationUpdated"), this,
                    SLOT(LocationUpdated(QDBusObjectPath, QDBusObjectPath)));
    }
    QDBusInterface client(kService, FClientPath, kClientInterface, bus);
    QDBusMessage reply = client.call(QStringLiteral("Start"));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        FLastError = reply.errorMessage();
        return false;
    }
    return true;
}

void TGeoClueLocationSensor::Deactivate() {
    // Without a client there is nothing to stop. The destructor relies on this when the sensor was
    // never activated.
    if (FClientPath.isEmpty()) return;
    QDBusInterface client(kService, FClientPath, kClientInterface, QDBusConnection::systemBus());
    client.call(QStringLiteral("Stop"));
}

void TGeoClueLocationSensor::LocationUpdated(const QDBusObjectPath&, const QDBusObjectPath& NewPath) {
    QDBusInterface location(kService, NewPath.path(), kLocationInterface, QDBusConnection::systemBus());
    QVariant latitude = location.property("Latitude");
    QVariant longitude = location.property("Longitude");
    // A location whose coordinates cannot be read is dropped, so that it is not reported as
    // latitude 0, longitude 0.
    if (!latitude.isValid() || !longitude.isValid()) return;
    if (OnLocationChanged) OnLocationChanged(latitude.toDouble(), longitude.toDouble());
}

}  // namespace tarvik

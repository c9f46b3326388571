// The desktop's location service (GeoClue 2 on the system D-Bus) as a location sensor: a
// client of the service's manager, started on activation, reporting each LocationUpdated
// signal's latitude and longitude on the GUI thread.
#pragma once

#include "gps/LocationSensor.h"

#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace tarvik {

class TGeoClueLocationSensor : public QObject, public TLocationSensor {
    Q_OBJECT
public:
    explicit TGeoClueLocationSensor(QObject* Parent = nullptr);
    ~TGeoClueLocationSensor() override;
    bool Activate() override;
    void Deactivate() override;
    // Why the last activation failed ("" after success).
    const QString& LastError() const { return FLastError; }

private slots:
    void LocationUpdated(const QDBusObjectPath& OldPath, const QDBusObjectPath& NewPath);

private:
    QString FClientPath;
    QString FLastError;
};

}  // namespace tarvik

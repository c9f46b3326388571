// The desktop's location service, as the GPS setup dialog uses it: activated while a test
// waits, it reports new locations on the GUI thread. The GUI layer installs the D-Bus backed
// sensor; tests install a stub.
#pragma once

#include <functional>
#include <memory>

namespace tarvik {

class TLocationSensor {
public:
    virtual ~TLocationSensor() = default;
    // Starts listening; locations then arrive through OnLocationChanged while messages are
    // processed. False when the service cannot be reached.
    virtual bool Activate() = 0;
    virtual void Deactivate() = 0;
    std::function<void(double Latitude, double Longitude)> OnLocationChanged;
};

// What a reported location does: the position of the shared GPS state, with a fix.
void ApplySensorLocation(double Latitude, double Longitude);

// The sensor in use (none until the GUI layer installs one); not owned.
TLocationSensor* LocationSensor();
void SetLocationSensor(TLocationSensor* Sensor);

}  // namespace tarvik

// What a GPS receiver sends: NMEA lines, Garmin serial frames and Garmin USB packets, from one
// input cut into the three (lengths of the first two, then the pieces).
#include "FuzzInput.h"

#include "gps/GPSReader.h"
#include "gps/Garmin.h"
#include "platform/os/SerialPort.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace tarvik;

// A receiver whose pipes give the input in pieces of the sizes the link asks for.
class TFuzzUSB : public TGarminUSBTransport {
public:
    explicit TFuzzUSB(std::string_view bytes) : FBytes(bytes) {}
    bool Open(std::string&) override { return true; }
    bool IsOpen() const override { return true; }
    int32_t PacketSize() override { return 64; }
    bool InterruptRead(std::string& Data, int32_t MaxBytes, int32_t) override { return Take(Data, MaxBytes); }
    bool BulkRead(std::string& Data, int32_t MaxBytes, int32_t) override { return Take(Data, MaxBytes); }
    bool BulkWrite(const std::string&, int32_t) override { return true; }

private:
    // The first byte of each piece says how long it is (up to what was asked).
    bool Take(std::string& Data, int32_t MaxBytes) {
        Data.clear();
        if (FBytes.empty()) return true;
        size_t n = static_cast<uint8_t>(FBytes[0]);
        if (n == 255) n = static_cast<size_t>(MaxBytes);
        FBytes.remove_prefix(1);
        n = std::min({n, FBytes.size(), static_cast<size_t>(MaxBytes)});
        Data.assign(FBytes.substr(0, n));
        FBytes.remove_prefix(n);
        return true;
    }
    std::string_view FBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    auto pieces = tarvik::fuzz::BinaryPieces(Data, Size, 3);
    GPSState() = TGPSState{};
    ResetNMEADate();

    std::vector<std::string> sentences;
    size_t start = 0;
    std::string_view text = pieces[0];
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string sentence = CheckedNMEASentence(std::string(text.substr(start, end - start)));
        if (!sentence.empty()) sentences.push_back(sentence);
        start = end + 1;
    }
    bool bearing = false;
    try {
        ApplyNMEASentences(sentences, bearing);
    } catch (const EConvertError&) {
        // An impossible date in a sentence whose checksum holds.
    }

    std::string buffer(pieces[1]);
    while (!GarminTakeFrame(buffer).empty()) {
    }

    TFuzzUSB device(pieces[2]);
    SetGarminUSBTransport(&device);
    GPSState().Protocol = "Garmin";
    GPSState().Port = "USB";
    TSerialPort unused;
    std::vector<std::string> lines;
    try {
        ReadGPSInput(unused, lines);
        ReadGPSInput(unused, lines);
    } catch (const EConvertError&) {
    }
    ClearGarminUSBQueue();
    SetGarminUSBTransport(nullptr);
    return 0;
}

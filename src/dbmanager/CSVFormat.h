// The "CSV format" dialog without its window: the texts its controls show for the program's CSV
// settings, and the settings and registry values it writes back on OK.
#pragma once

#include <string>

namespace tarvik {

struct TCSVFormatValues {
    std::string FieldDelimiter;    // ",", ";", "<Tab>" or any typed text
    std::string TextDelimiter;     // a double quote, a single quote, "<None>" or typed
    std::string DecimalSeparator;  // "." or ","
    std::string Encoding;          // "ISO-8859-1", "UTF-8" (or a stored "UTF-16")
    bool WriteBOM = true;
    std::string LineTerminator;  // "CR+LF (Windows)", "LF (Unix)" or the text itself

    // The texts of the current settings.
    static TCSVFormatValues FromSettings();
    // Whether "Write BOM (Byte Order Mark)" can be ticked with that encoding.
    static bool BOMAllowed(const std::string& EncodingName);
    // Stores the values into the settings and under Software\Tarvik GIS\CSV; a BOM is kept only
    // for UTF-8 and UTF-16.
    void Store() const;
};

// Reads the settings stored under Software\Tarvik GIS\CSV (missing values keep their current
// setting).
void ReadCSVFormatSettings();

}  // namespace tarvik

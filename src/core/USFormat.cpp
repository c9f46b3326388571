/*
 * One fixed settings record is handed to the general float conversions, which makes their results
 * independent of the user's locale. The readers that accept both forms try the user's settings
 * first and the fixed ones after that.
 */
#include "core/USFormat.h"

namespace tarvik {

const TFormatSettings& USFormatSettings() {
    // Built on the first call and shared by later ones; the language makes this initialisation
    // happen once even with several threads.
    static const TFormatSettings settings = [] {
        TFormatSettings fs;
        fs.CurrencyString = "$";
        fs.CurrencyFormat = 1;
        fs.CurrencyDecimals = 2;
        fs.DateSeparator = '-';
        fs.TimeSeparator = ':';
        fs.ListSeparator = ',';
        fs.ShortDateFormat = "d/m/y";
        fs.LongDateFormat = "dd\" \"mmmm\" \"yyyy";
        fs.TimeAMString = "AM";
        fs.TimePMString = "PM";
        fs.ShortTimeFormat = "hh:nn";
        fs.LongTimeFormat = "hh:nn:ss";
        fs.ThousandSeparator = ',';
        fs.DecimalSeparator = '.';
        fs.TwoDigitYearCenturyWindow = 50;
        fs.NegCurrFormat = 5;
        return fs;
    }();
    return settings;
}

std::string USFloatToStr(double v) { return FloatToStr(v, USFormatSettings()); }

double USStrToFloat(std::string_view s) { return StrToFloat(s, USFormatSettings()); }

double USStrToFloatDef(std::string_view s, double def) {
    return StrToFloatDef(s, def, USFormatSettings());
}

bool TryStrToFloatAny(std::string_view s, double& v) {
    // With a decimal comma "1,5" is read as 1.5 here. When the user's separator is a full stop,
    // this attempt is left out.
    if (FormatSettings().DecimalSeparator != '.' && TryStrToFloat(s, v, FormatSettings())) return true;
    return TryStrToFloat(s, v, USFormatSettings());
}

double StrToFloatAny(std::string_view s) {
    double v;
    // v has no value until the conversion succeeds, so it is returned only then.
    if (FormatSettings().DecimalSeparator != '.' && TryStrToFloat(s, v, FormatSettings())) return v;
    return USStrToFloat(s);
}

double StrToFloatAnyDef(std::string_view s, double def) {
    double v;
    if (FormatSettings().DecimalSeparator != '.' && TryStrToFloat(s, v, FormatSettings())) return v;
    return USStrToFloatDef(s, def);
}

}  // namespace tarvik

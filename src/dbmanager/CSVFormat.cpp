/*
 * Carries the CSV settings between three places: the program's defaults, the texts a dialog shows,
 * and the registry. FromSettings turns the defaults into texts, Store parses the texts back into
 * the defaults and saves them, and ReadCSVFormatSettings fills the defaults from the registry. The
 * defaults are shared state, so a change through Store is seen by the next FromSettings.
 */
#include "dbmanager/CSVFormat.h"

#include "data/CSVCursor.h"
#include "platform/os/Registry.h"

namespace tarvik {

TCSVFormatValues TCSVFormatValues::FromSettings() {
    TCSVFormatValues v;
    v.FieldDelimiter = CSVSeparatorName(DefaultCSVCommaChar);
    v.TextDelimiter = CSVQuoteName(DefaultCSVQuoteChar);
    v.DecimalSeparator = CSVDecimalName(DefaultCSVDecimalChar);
    v.Encoding = CSVEncodingName(DefaultCSVEncoding);
    v.WriteBOM = DefaultCSVWriteBOM;
    v.LineTerminator = CSVLineEndName(DefaultCSVLineTerminator);
    return v;
}

bool TCSVFormatValues::BOMAllowed(const std::string& EncodingName) {
    const TCSVEncoding e = CSVEncodingFromName(EncodingName);
    return e == TCSVEncoding::enUTF8 || e == TCSVEncoding::enUTF16;
}

void TCSVFormatValues::Store() const {
    DefaultCSVCommaChar = CSVSeparatorFromName(FieldDelimiter);
    DefaultCSVQuoteChar = CSVQuoteFromName(TextDelimiter);
    DefaultCSVDecimalChar = CSVDecimalFromName(DecimalSeparator);
    DefaultCSVEncoding = CSVEncodingFromName(Encoding);
    // With "ISO-8859-1" a ticked BOM is stored as false.
    DefaultCSVWriteBOM = WriteBOM && BOMAllowed(Encoding);
    DefaultCSVLineTerminator = CSVLineEndFromName(LineTerminator);
    TRegistry reg;
    // The defaults are already set here, so if the key cannot be opened the new settings still
    // hold for this run and are just not saved.
    if (!reg.OpenKey(CSVRegistryKey, true)) return;
    // The names are made again from the parsed settings, so the registry gets what the parser made
    // of a typed text.
    reg.WriteString(CSVRegEncoding, CSVEncodingName(DefaultCSVEncoding));
    reg.WriteBool(CSVRegWriteBOM, DefaultCSVWriteBOM);
    reg.WriteString(CSVRegCommaChar, CSVSeparatorName(DefaultCSVCommaChar));
    reg.WriteString(CSVRegQuoteChar, CSVQuoteName(DefaultCSVQuoteChar));
    reg.WriteString(CSVRegDecimalChar, CSVDecimalName(DefaultCSVDecimalChar));
    reg.WriteString(CSVRegLineTerminator, CSVLineEndName(DefaultCSVLineTerminator));
}

void ReadCSVFormatSettings() {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(CSVRegistryKey)) return;
    if (reg.ValueExists(CSVRegEncoding)) DefaultCSVEncoding = CSVEncodingFromName(reg.ReadString(CSVRegEncoding));
    // A value of another registry type is passed over and the current setting stays.
    if (reg.ValueExists(CSVRegWriteBOM) && reg.GetDataType(CSVRegWriteBOM) == rdInteger)
        DefaultCSVWriteBOM = reg.ReadBool(CSVRegWriteBOM);
    if (reg.ValueExists(CSVRegCommaChar)) DefaultCSVCommaChar = CSVSeparatorFromName(reg.ReadString(CSVRegCommaChar));
    if (reg.ValueExists(CSVRegQuoteChar)) DefaultCSVQuoteChar = CSVQuoteFromName(reg.ReadString(CSVRegQuoteChar));
    if (reg.ValueExists(CSVRegDecimalChar))
        DefaultCSVDecimalChar = CSVDecimalFromName(reg.ReadString(CSVRegDecimalChar));
    if (reg.ValueExists(CSVRegLineTerminator))
        DefaultCSVLineTerminator = CSVLineEndFromName(reg.ReadString(CSVRegLineTerminator));
}

}  // namespace tarvik

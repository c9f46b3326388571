// Connection strings: split, shown without secrets, the password moved out. Every way of
// splitting a string the parser accepts finds the same password. The parser's answer to a
// malformed string is EDBException.
#include "data/ConnectionString.h"
#include "data/DBException.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    ConnectionScheme(Text);
    OptionSecrets(Text);
    const std::string Shown = HidePassword(Text);
    TConnectionStringParts Parts;
    try {
        Parts = ParseConnectionString(Text);
    } catch (const EDBException&) {
        return 0;
    }
    TStringList Options;
    std::string Scheme, User, Pass, Host, Port, Database;
    ParseConnectionString(Text, Scheme, User, Pass, Host, Port, Database, &Options);
    if (Pass != Parts.Password) std::abort();
    std::string Rest(Text), Password;
    ExtractPassword(Rest, Password);
    if (Password != Parts.Password) std::abort();
    return 0;
}

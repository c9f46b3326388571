// Connection strings: scheme "://" [user ["/" password] "@"] host [":" port]
// ["/" database ["?" options]], options being name=value pairs joined by "&".
#pragma once

#include "platform/rtl/Classes.h"

#include <string>
#include <string_view>

namespace tarvik {

struct TConnectionStringParts {
    std::string Scheme, User, Password, Host, Port, Database, Options;
};

// Splits a connection string. A text without "://" is a plain file path: it all goes into
// Database. Malformed strings (no scheme before "://", a port that is not a number, parts too
// long to be real) raise EDBException with the string shown without its password.
TConnectionStringParts ParseConnectionString(std::string_view connectionString);
void ParseConnectionString(std::string_view connectionString, std::string& scheme,
                           std::string& user, std::string& password, std::string& host,
                           std::string& port, std::string& database, std::string& options);
// The options go into the list as name=value lines (split at "&" only).
void ParseConnectionString(std::string_view connectionString, std::string& scheme,
                           std::string& user, std::string& password, std::string& host,
                           std::string& port, std::string& database, TStrings* options);

// Moves the password of the user part out of the string; a string without one is unchanged.
void ExtractPassword(std::string& connectionString, std::string& password);

// The text before the first ":" (empty when there is none).
std::string ConnectionScheme(std::string_view connectionString);

// The string as it may be shown or logged: the user part's password removed and the values
// of "password"/"pwd" options (ignoring case, also inside a ";"-separated provider string)
// replaced by "***".
std::string HidePassword(std::string_view connectionString);

// The "password"/"pwd" option values of a string, for comparing credentials.
std::string OptionSecrets(std::string_view connectionString);

}  // namespace tarvik

// The errors of the data layer: EDBException for every cursor, ESQLException for SQL
// connections (with the failed statement and the connection string, never a password).
#pragma once

#include "platform/rtl/SysUtils.h"

#include <string>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EDBException, Exception)

class ESQLException : public EDBException {
public:
    explicit ESQLException(std::string message, std::string sql = std::string(),
                           std::string connection = std::string())
        : EDBException(std::move(message)), SQL(std::move(sql)), Connection(std::move(connection)) {}

    // Without the line that quotes the statement: the driver's words and the database.
    std::string UserMessage() const override {
        std::string text = Message();
        const std::string line = "\r\nThe SQL statement was: " + SQL;
        if (const size_t at = text.find(line); !SQL.empty() && at != std::string::npos) text.erase(at, line.size());
        return text;
    }

    std::string SQL;         // the statement that failed; empty when unknown
    std::string Connection;  // the connection string without password
};

// "An SQL error has occurred: <message>", then "The SQL statement was: <sql>" when a statement
// is known, then the line naming the database; lines end with CR LF.
std::string FormatSQLErrorMessage(const std::string& dbMessage, const std::string& sql,
                                  const std::string& databaseLine);

}  // namespace tarvik

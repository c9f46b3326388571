// The SQL text scanner: keyword search, the next word and narrowing a SELECT by a condition.
// The input is the statement, a NUL, the keyword or condition, a NUL and a start position
// byte. Every position found lies inside the text; the scanner's answer to a statement it
// cannot narrow is EDBException.
#include "data/DBException.h"
#include "data/SQLText.h"

#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const auto Pieces = fuzz::TextPieces(data, size, 3);
    const std::string_view Sql = Pieces[0], Word = Pieces[1];
    const int Start = Pieces[2].empty() ? 1 : int(uint8_t(Pieces[2][0])) - 8;
    const int Pos = KeywordPos(Word, Sql, Start);
    if (Pos != -1 && (Pos < 1 || size_t(Pos) + Word.size() - 1 > Sql.size())) std::abort();
    NextToken(Start, Sql);
    try {
        AddWhereCondition(Sql, Word);
    } catch (const EDBException&) {
    }
    return 0;
}

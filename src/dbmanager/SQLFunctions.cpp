/*
 * Holds the fixed table of SQL functions that the editors offer and turns its entries into
 * captions, hints, inserted text and help text. The table is built once, on the first call of
 * SQLFunctions, and is then shared by reference. FindSQLFunction walks that same vector and
 * returns pointers into it, so nothing is copied. The text helpers take one entry and only join
 * its fields. Entries whose argument list is "?" are help topics, so SQLFunctionHelpOnly has to be
 * asked before SQLFunctionInsertText is used.
 */
#include "dbmanager/SQLFunctions.h"

#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

// Alternative argument lists shared by GetWKT, GetWKB, GetShape and GetCoordList, whose main form
// takes a FeatureId. A pointer to a literal is set before any code runs, so it is ready even when
// the table is first asked for while other statics are still being built.
const char* const GeometryArgs1 = "(Geometry)";
const char* const GeometryArgs2 = "(Geometry, Easting, Northing, Altitude, Measure)";

// Entries are filled by position, in the field order of TSQLFunction. Five of the six fields are
// strings, so two swapped values would still compile and merely show up in the wrong place. The
// order of the entries counts too: it is the menu order, and for a repeated name the earlier entry
// is the one FindSQLFunction returns.
std::vector<TSQLFunction> MakeSQLFunctions() {
    // Shared by Date, Time, Datetime and Julianday. Strftime spells out its own list, because a
    // format comes before its time string.
    const std::string timeArgs = "(timestring, modifier, modifier, ...)";
    // An empty second category puts an entry in one submenu only; Hex is the one entry with two,
    // BLOB and Text. AltArguments holds further call forms, such as "(X)" beside "(X,Y)" for
    // Round, and {} means there is just the main one. A description may be empty, as for GetWKT or
    // Import. Others hold literal percent signs, as for Strftime, so they must not be used as a
    // format string.
    return {
        // Math
        {"Abs", "Math", "", "(X)", {}, "Returns the absolute value of the numeric argument X.\r\nNULL gives NULL; a text or BLOB that is no number gives 0.0."},
        {"Exp", "Math", "", "(X)", {}, "Returns e (2.71828...) raised to the power X."},
        {"Ln", "Math", "", "(X)", {}, "Returns the natural logarithm of X."},
        {"Max", "Math", "", "(X,Y,...)", {}, "With two or more arguments, returns the argument with the largest value, or NULL when any argument is NULL."},
        {"Min", "Math", "", "(X,Y,...)", {}, "With two or more arguments, returns the argument with the smallest value, or NULL when any argument is NULL."},
        {"Pi", "Math", "", "()", {}, "Returns an approximation of pi."},
        {"Pow", "Math", "", "(X,Y)", {}, "Returns X raised to the power Y."},
        {"Random", "Math", "", "()", {}, "Returns a pseudo-random integer between -9223372036854775808 and +9223372036854775807."},
        {"Round", "Math", "", "(X,Y)", {"(X)"}, "Returns the floating-point value X rounded to Y digits right of the decimal point.\r\nWithout Y, X is rounded to a whole number."},
        {"Sqrt", "Math", "", "(X)", {}, "Returns the square root of X; NULL for a negative X."},
        // Text
        {"Char", "Text", "", "(X1,X2,...,XN)", {}, "Returns a text made of the characters whose Unicode code points are the integers X1 to XN."},
        {"Glob", "Text", "", "(X,Y)", {}, "The same as the expression \"Y GLOB X\": 1 when Y matches the pattern X (case sensitive, * and ? wildcards)."},
        {"Instr", "Text", "", "(X,Y)", {}, "Returns the character position of the first occurrence of Y within X, counting from 1; 0 when Y does not occur."},
        {"Length", "Text", "", "(X)", {}, "For a text, the number of characters before the first NUL character; for a BLOB, the number of bytes."},
        {"Like", "Text", "", "(X,Y)", {"(X,Y,Z)"}, "The same as the expression \"Y LIKE X\" (case ignored for ASCII letters, % and _ wildcards).\r\nA third argument Z is the escape character."},
        {"Lower", "Text", "", "(X)", {}, "Returns X with all ASCII letters in lower case."},
        {"Ltrim", "Text", "", "(X,Y)", {"(X)"}, "Returns X with the characters of Y removed from its left side; without Y, spaces are removed."},
        {"Printf", "Text", "", "(FORMAT,...)", {}, "Returns a text built from the format string FORMAT and the further arguments, as the C function printf does."},
        {"Quote", "Text", "", "(X)", {}, "Returns the text of an SQL literal holding X: texts in single quotes with inner quotes doubled, BLOBs as hexadecimal literals."},
        {"Replace", "Text", "", "(X,Y,Z)", {}, "Returns X with every occurrence of Y replaced by Z."},
        {"Rtrim", "Text", "", "(X,Y)", {"(X)"}, "Returns X with the characters of Y removed from its right side; without Y, spaces are removed."},
        {"Soundex", "Text", "", "(X)", {}, "Returns the soundex encoding of X, or \"?000\" for NULL or a text without ASCII letters.\r\nOnly available when SQLite was built with it."},
        {"Substr", "Text", "", "(X,Y,Z)", {"(X,Y)"}, "Returns the part of X that starts at character Y (1 = first) and is Z characters long; without Z, up to the end.\r\nA negative Y counts from the right."},
        {"Trim", "Text", "", "(X,Y)", {"(X)"}, "Returns X with the characters of Y removed from both ends; without Y, spaces are removed."},
        {"Unicode", "Text", "", "(X)", {}, "Returns the Unicode code point of the first character of X."},
        {"Upper", "Text", "", "(X)", {}, "Returns X with all ASCII letters in upper case."},
        // Date & time
        {"Date", "Date & time", "", timeArgs, {}, "Returns the date as text in the form YYYY-MM-DD."},
        {"Time", "Date & time", "", timeArgs, {}, "Returns the time as text in the form HH:MM:SS."},
        {"Datetime", "Date & time", "", timeArgs, {}, "Returns the date and time as text in the form YYYY-MM-DD HH:MM:SS."},
        {"Julianday", "Date & time", "", timeArgs, {}, "Returns the Julian day: the number of days since noon in Greenwich on November 24, 4714 B.C."},
        {"Strftime", "Date & time", "", "(format, timestring, modifier, modifier, ...)", {},
         "Returns the date formatted by the first argument, which may hold these substitutions:\r\n"
         "%d day of month: 00\r\n%f fractional seconds: SS.SSS\r\n%H hour: 00-24\r\n%j day of year: 001-366\r\n"
         "%J Julian day number\r\n%m month: 01-12\r\n%M minute: 00-59\r\n%s seconds since 1970-01-01\r\n"
         "%S seconds: 00-59\r\n%w day of week 0-6 with Sunday==0\r\n%W week of year: 00-53\r\n%Y year: 0000-9999\r\n%% %"},
        {"Get help with time strings...", "Date & time", "", "?", {},
         "A time string can be in any of the following formats:\r\n"
         "YYYY-MM-DD\r\nYYYY-MM-DD HH:MM\r\nYYYY-MM-DD HH:MM:SS\r\nYYYY-MM-DD HH:MM:SS.SSS\r\n"
         "YYYY-MM-DDTHH:MM\r\nYYYY-MM-DDTHH:MM:SS\r\nYYYY-MM-DDTHH:MM:SS.SSS\r\nHH:MM\r\nHH:MM:SS\r\nHH:MM:SS.SSS\r\n"
         "now\r\nDDDDDDDDDD\r\n\r\n"
         "A \"T\" may separate the date and the time. Formats with a time only take the date 2000-01-01.\r\n"
         "\"now\" is the current date and time in UTC. DDDDDDDDDD is a Julian day number."},
        {"Get help with time modifiers...", "Date & time", "", "?", {},
         "The time string can be followed by zero or more modifiers that alter the date and time:\r\n"
         "NNN days\r\nNNN hours\r\nNNN minutes\r\nNNN.NNNN seconds\r\nNNN months\r\nNNN years\r\n"
         "start of month\r\nstart of year\r\nstart of day\r\nweekday N\r\nunixepoch\r\nlocaltime\r\nutc\r\n\r\n"
         "The modifiers apply from left to right. \"weekday N\" moves forward to the next day whose week day is N "
         "(0 = Sunday). \"unixepoch\" reads a DDDDDDDDDD time string as seconds since 1970-01-01. \"localtime\" "
         "takes a UTC time to local time, \"utc\" does the reverse."},
        // BLOB
        {"Hex", "BLOB", "Text", "(X)", {}, "Returns the bytes of X (a BLOB, or the UTF-8 text of any other value) as upper-case hexadecimal text."},
        {"Randomblob", "BLOB", "", "(N)", {}, "Returns a BLOB of N pseudo-random bytes."},
        {"Zeroblob", "BLOB", "", "(N)", {}, "Returns a BLOB of N bytes of 0x00."},
        // NULL
        {"Coalesce", "NULL", "", "(X,Y,...)", {}, "Returns a copy of its first argument that is not NULL, or NULL when all are NULL."},
        {"Ifnull", "NULL", "", "(X,Y)", {}, "Returns X when it is not NULL, otherwise Y."},
        {"Nullif", "NULL", "", "(X,Y)", {}, "Returns X when X and Y differ, NULL when they are the same."},
        // Aggregate
        {"Avg", "Aggregate", "", "(X)", {}, "Returns the average of all values of X in a group that are not NULL, as a floating-point number."},
        {"Count", "Aggregate", "", "(X)", {"(*)"}, "Returns the number of times X is not NULL in a group; Count(*) counts all rows of the group."},
        {"Group_concat", "Aggregate", "", "(X)", {"(X,Y)"}, "Returns a text joining all values of X that are not NULL, separated by commas, or by Y when given."},
        {"Max", "Aggregate", "", "(X)", {}, "Returns the largest value of X in the group."},
        {"Min", "Aggregate", "", "(X)", {}, "Returns the smallest value of X in the group that is not NULL."},
        {"Sum", "Aggregate", "", "(X)", {}, "Returns the sum of the values of X that are not NULL; NULL when there are none. An integer sum that overflows is an error."},
        {"Total", "Aggregate", "", "(X)", {}, "Returns the sum of the values of X as a floating-point number; 0.0 when there are none."},
        // Variables & counters
        {"GetVar", "Variables & counters", "", "(Name, Default)", {},
         "Returns the value of a stored variable. Default is optional and returned when the variable does not exist.\r\n"
         "Variables are stored in the table \"m_variables\"."},
        {"SetSessionVar", "Variables & counters", "", "(Name, Value)", {},
         "Returns Value and keeps the variable in memory until the connection is closed."},
        {"SetGlobalVar", "Variables & counters", "", "(Name, Value)", {},
         "Returns Value and stores the variable permanently in the table \"m_variables\"."},
        {"PromptUser", "Variables & counters", "", "(VariableName, Prompt, PromptType[, LookupId, GlobalVar])", {},
         "Asks the user for a value and returns it. The variable is created or updated with the value.\r\n"
         "PromptType:\r\n"
         "0 = continue or abort (the user may stop the script)\r\n1 = text or a number\r\n2 = a date\r\n"
         "3 = a choice from a lookup list\r\n4 = text, optionally chosen from a lookup list\r\n"
         "5 = a choice from an SQL-generated list\r\n6 = several choices from a lookup list\r\n"
         "7 = several choices from an SQL-generated list\r\n\r\n"
         "The fourth argument is the Id of the lookup list, or an SQL statement. For an SQL-generated list "
         "with several columns, the first column is the code returned and the second is displayed.\r\n"
         "GlobalVar 1 stores the value in the permanent table (default 0)."},
        {"IncCounter", "Variables & counters", "", "(Increment)", {},
         "Returns 1 the first time, then the previous result plus Increment (default 1).\r\n"
         "The counter restarts at 1 when a database is opened."},
        {"SetCounter", "Variables & counters", "", "(Value)", {}, "Sets the counter to Value (0 when omitted) and returns the value."},
        // GIS
        {"GetUniqueId", "GIS", "", "()", {}, "Returns an identifier that is unique in the database."},
        {"GetFeatureIdAt", "GIS", "", "(Easting, Northing, BufferInMeters[, DatabaseName], FeatureClassId[, FeatureClassId2, .., FeatureClassIdN])", {},
         "Returns the Id of the smallest and closest feature at the coordinate, among the feature classes given."},
        {"SubClassOf", "GIS", "", "(Child, Parent)", {},
         "Returns 1 when the feature class Child is a subclass of Parent (both FeatureClassIds), otherwise 0.\r\n"
         "Returns NULL when either is NULL; a class that is not found is an error."},
        {"GetWKT", "GIS", "", "(FeatureId)", {GeometryArgs1, GeometryArgs2}, ""},
        {"GetWKB", "GIS", "", "(FeatureId)", {GeometryArgs1, GeometryArgs2}, ""},
        {"GetShape", "GIS", "", "(FeatureId)", {GeometryArgs1, GeometryArgs2}, ""},
        {"GetCoordList", "GIS", "", "(FeatureId)", {GeometryArgs1, GeometryArgs2}, ""},
        // Information
        {"Changes", "Information", "", "()", {}, "Returns the number of rows changed, inserted or deleted by the most recent INSERT, UPDATE or DELETE statement."},
        {"Last_insert_rowid", "Information", "", "()", {}, "Returns the ROWID of the last row inserted on this connection."},
        {"Load_extension", "Information", "", "(X,Y)", {"(X)"},
         "Loads an SQLite extension from the shared library X, using the entry point Y.\r\n"
         "Extension loading is switched off in this program, so the function reports an error."},
        {"Sqlite_compileoption_get", "Information", "", "(N)", {}, "Returns the N-th compile-time option of SQLite, or NULL when N is out of range."},
        {"Sqlite_compileoption_used", "Information", "", "(X)", {}, "Returns 1 when the compile-time option X was used to build SQLite, otherwise 0."},
        {"Sqlite_source_id", "Information", "", "()", {}, "Returns the check-in identifier and date of the SQLite source code."},
        {"Sqlite_version", "Information", "", "()", {}, "Returns the version of the SQLite library."},
        {"Total_changes", "Information", "", "()", {}, "Returns the number of rows changed by INSERT, UPDATE or DELETE statements since the connection was opened."},
        {"Typeof", "Information", "", "(X)", {}, "Returns the storage class of X: \"null\", \"integer\", \"real\", \"text\" or \"blob\"."},
        // Optimization
        {"Likelihood", "Optimization", "", "(X,Y)", {}, "Returns X unchanged; Y (between 0.0 and 1.0) tells the query planner how likely X is true."},
        {"Likely", "Optimization", "", "(X)", {}, "Returns X unchanged; tells the query planner that X is usually true."},
        {"Unlikely", "Optimization", "", "(X)", {}, "Returns X unchanged; tells the query planner that X is usually false."},
        // Automation
        {"EmptyAll", "Automation", "", "()", {}, "Empty all features and other user content"},
        {"ExecuteScript", "Automation", "", "(ScriptId[, WhileSQL, MaxIter])", {"(ScriptTitle[, WhileSQL, MaxIter])"}, ""},
        {"Import", "Automation", "", "(ConnectionString, SQL, DestTable)", {}, ""},
        {"RebuildSpatialIndexes", "Automation", "", "(FeatureClassId1[, FeatureClassId2, ...])", {}, ""},
        {"RebuildSpatialQueries", "Automation", "", "(FeatureClassId1[, FeatureClassId2, ...])", {}, ""},
        {"RunEvent", "Automation", "", "(EventName)", {}, ""},
        {"ForEach", "Automation", "", "(RowSourceSQL, ScriptNameOrId)", {}, ""},
    };
}

}  // namespace

// The reference, and pointers to entries, stay valid until statics are destroyed at program end,
// because the const vector can neither grow nor be reordered.
const std::vector<TSQLFunction>& SQLFunctions() {
    // The first call to get here builds the table, and C++ makes other threads wait until it is
    // complete, so there is no start-up order to respect.
    static const std::vector<TSQLFunction> functions = MakeSQLFunctions();
    return functions;
}

// Compares the whole word and trims nothing: "round" finds Round, but "round(" finds null. Some
// names occur twice: "max" gives the Math entry with "(X,Y,...)", since it stands before the
// Aggregate entry with "(X)". A caller that needs the second one has to walk SQLFunctions and look
// at Category. The result belongs to the shared table and must not be deleted.
const TSQLFunction* FindSQLFunction(const std::string& Word) {
    // No entry has an empty name, so this only saves the walk.
    if (Word.empty()) return nullptr;
    // The loop variable has to be a reference: the address returned must be that of the entry in
    // the table, as a copy would be gone once the function returns.
    for (const TSQLFunction& f : SQLFunctions())
        if (SameText(f.Name, Word)) return &f;
    return nullptr;
}

// A single "&" in a menu caption marks the next character as the shortcut key and is not shown.
// "Date & time" therefore becomes "Date && time", while "Math" stays as it is. Apply this once and
// to the caption only: a second pass would double the signs again, and the changed text no longer
// equals the Category it came from.
std::string SQLFunctionMenuCaption(const std::string& Category) { return StringReplaceAll(Category, "&", "&&"); }

// Pi gives "Pi(): Returns an approximation of pi." An entry without a description ends in ": ",
// and one with several lines keeps its CR LF breaks. Alternative argument lists are left out.
std::string SQLFunctionHint(const TSQLFunction& Function) {
    return Function.Name + Function.Arguments + ": " + Function.Description;
}

// The "?" must be the whole argument list. That holds for the two time topics, whose names are
// menu wording; a real function without arguments has "()" and gives false.
bool SQLFunctionHelpOnly(const TSQLFunction& Function) { return Function.Arguments == "?"; }

// The argument names go in as placeholders to overwrite: Substr gives "Substr(X,Y,Z)". Alternative
// lists are not used. For a help topic the text would be "Get help with time strings...?", which
// is no SQL.
std::string SQLFunctionInsertText(const TSQLFunction& Function) { return Function.Name + Function.Arguments; }

// The first CR LF ends the heading and the second makes the blank line, matching the line ends
// used inside descriptions. Plain joining also keeps the percent codes of Strftime as they are.
std::string SQLFunctionHelpText(const TSQLFunction& Function) {
    return Function.Name + Function.Arguments + "\r\n\r\n" + Function.Description;
}

}  // namespace tarvik

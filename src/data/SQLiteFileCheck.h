// What the program checks of an SQLite file around SQLite's own opening of it, for the project
// database, its sidecars and every outside SQLite database alike.
//
// A program stopped in the middle of a change (killed, a crash, a power cut) leaves the file
// half written and a rollback journal beside it ("<file>-journal") that holds what the change
// replaced; SQLite plays the journal back the first time it reads the file. The file's own
// bytes can therefore be judged only after SQLite has read it.
//
// What must stay true:
// - a file is judged on its header only under SQLite's shared lock, after SQLite had the
//   chance to roll a hot journal back: a half-written file with its journal opens as it was
//   at its last commit;
// - a file that is damaged or not a database, with no journal beside it, is refused naming
//   the file, and nothing is written to it (SQLite only reads it);
// - a journal SQLite cannot play back (a folder or file the program may not write) is named
//   with what to do, and stays where it is: the program never deletes a journal;
// - a journal whose record of the first page says it was written for another database is
//   refused before SQLite can play it into this one.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace tarvik {

// Whether a journal SQLite may have to play back lies beside FileName (a rollback journal or a
// write-ahead log that is not empty): a look at the folder, which reads no database.
bool JournalBeside(const std::string& FileName);

// Before SQLite opens FileName (as a connection or as an attached database): when a rollback
// journal beside it holds a record of the first page that SQLite would play back, and that
// record's change counter is neither the file's own nor one below it (a transaction raises it
// by one when it commits), the journal was left by another database: raises ESQLException
// naming both files, and nothing is written. No journal, or one that fits, passes.
void RefuseForeignJournal(const std::string& FileName, const std::string& Connection);

// When Result, an error SQLite gave while opening or attaching FileName, is one this file
// explains (not a database, damaged, a journal it could not play back), raises ESQLException
// with that explanation; any other error is left to the caller.
void ExplainOpeningError(int Result, const std::string& Message, const std::string& FileName,
                         const std::string& Connection);

// After SQLite opened the database Schema ("main" or an attachment's alias) of Handle, from
// the file FileName: reads its schema, which lets SQLite roll a hot journal back first, then
// checks the header against the file's length while SQLite's shared lock is held. Raises
// ESQLException with "The file %s is not an SQLite database", "The database %s is damaged
// (...); it was not opened", or, when SQLite could not undo a change left unfinished, a message
// naming the journal and what to do. A file that does not exist or is empty (a new database)
// passes.
void CheckOpenedDatabase(sqlite3* Handle, const std::string& Schema, const std::string& FileName,
                         const std::string& Connection);

// The change counter in the header of Schema's file (bytes 24 to 27) as the file holds it,
// read under SQLite's shared lock; false when there is none to read (a database in memory, a
// file without a header yet, a failed read).
bool ReadChangeCounter(sqlite3* Handle, const std::string& Schema, uint32_t& Counter);

}  // namespace tarvik

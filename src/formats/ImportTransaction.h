// The write transaction of one file import on the project database: the rows of a file are
// committed together (and quickly, without a commit per entity), and a failure rolls them back.
// An import called inside a transaction of its caller leaves the ending to the caller.
#pragma once

namespace tarvik {

class TProject;
class TTarvikSQLite;

class TImportTransaction {
public:
    explicit TImportTransaction(TProject* Project);
    // Rolls back unless committed.
    ~TImportTransaction();
    TImportTransaction(const TImportTransaction&) = delete;
    TImportTransaction& operator=(const TImportTransaction&) = delete;
    void Commit();

private:
    TTarvikSQLite* FDatabase = nullptr;
    bool FOwn = false;
};

}  // namespace tarvik

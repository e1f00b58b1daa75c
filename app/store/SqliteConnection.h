// One SQLite connection for one unit of work: statements with bound
// parameters, rows as column-name -> text maps, and a clear answer when the
// file is locked by another connection or process.
//
// A connection never waits for a lock: a file that another connection holds
// answers Busy at once, and DatabaseAccess decides whether to wait, try again
// or put the work off. Not thread-safe; one thread uses it, then closes it.
#pragma once

#include "app/content/Values.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

// A value bound to a "?" of a statement: an integer, a text, or an absent
// text (stored as "(null)").
using SqlValue = std::variant<int64_t, std::string, Text>;
using SqlRow = std::map<std::string, std::string>;  // column name -> text; NULL columns have no entry
using SqlRows = std::vector<SqlRow>;

class SqliteConnection {
public:
    enum Outcome {
        Done,    // the statement ran to its end
        Busy,    // the file is locked by another connection; nothing changed, try again later
        Failed,  // anything else (message logged): bad SQL, a damaged or missing file
    };

    // What an absent text is stored as, and what reads back as the empty text.
    static constexpr const char* kNullText = "(null)";

    // Opens an existing file for reading and writing; Failed (logged) when it
    // cannot, Done otherwise (see openOutcome()).
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection();  // closes; an open transaction is rolled back
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Outcome openOutcome() const { return _db ? Done : Failed; }

    // Runs one statement to its end; its rows are appended to *rows when
    // given. A stored "(null)" reads as the empty text.
    Outcome run(const std::string& sql, const std::vector<SqlValue>& params = {}, SqlRows* rows = nullptr);
    // The first row's first column (by column order) into *value; *value
    // stays null when there is no row or the column is NULL.
    Outcome scalar(const std::string& sql, const std::vector<SqlValue>& params, Text* value);
    // Rows changed by the last insert, update or delete.
    int changes() const;

private:
    sqlite3* _db = nullptr;
};

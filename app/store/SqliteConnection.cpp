#include "app/store/SqliteConnection.h"

#include "platform/Log.h"

#include <sqlite3.h>

namespace {

bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY; }

// Frees the statement on every path.
class Statement {
public:
    ~Statement() { sqlite3_finalize(handle); }
    sqlite3_stmt* handle = nullptr;
};

bool bindAll(sqlite3_stmt* statement, const std::vector<SqlValue>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        int index = static_cast<int>(i) + 1;
        const auto& value = params[i];
        int rc;
        if (const int64_t* number = std::get_if<int64_t>(&value)) {
            rc = sqlite3_bind_int64(statement, index, *number);
        } else {
            const std::string* text = std::get_if<std::string>(&value);
            const Text& optional = text ? Text(*text) : std::get<Text>(value);
            std::string stored = optional ? *optional : SqliteConnection::kNullText;
            rc = sqlite3_bind_text(statement, index, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

std::string columnText(sqlite3_stmt* statement, int i) {
    const unsigned char* text = sqlite3_column_text(statement, i);
    std::string value(reinterpret_cast<const char*>(text ? text : reinterpret_cast<const unsigned char*>("")),
                      static_cast<size_t>(sqlite3_column_bytes(statement, i)));
    if (value == SqliteConnection::kNullText)
        value.clear();
    return value;
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        platform::logf("%s", _db ? sqlite3_errmsg(_db) : "cannot open the database");
        sqlite3_close(_db);
        _db = nullptr;
    }
    // No busy time-out: a lock held elsewhere answers at once.
}

SqliteConnection::~SqliteConnection() { sqlite3_close(_db); }

SqliteConnection::Outcome SqliteConnection::run(const std::string& sql, const std::vector<SqlValue>& params,
                                                SqlRows* rows) {
    if (!_db)
        return Failed;
    Statement statement;
    int rc = sqlite3_prepare_v2(_db, sql.c_str(), static_cast<int>(sql.size()), &statement.handle, nullptr);
    if (isBusy(rc))
        return Busy;  // reading the schema met the lock
    if (rc != SQLITE_OK || !bindAll(statement.handle, params)) {
        platform::logf("%s", sqlite3_errmsg(_db));
        return Failed;
    }
    SqlRows found;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        if (!rows)
            continue;
        SqlRow row;
        int columns = sqlite3_column_count(statement.handle);
        for (int i = 0; i < columns; ++i)
            if (sqlite3_column_type(statement.handle, i) != SQLITE_NULL)
                row[sqlite3_column_name(statement.handle, i)] = columnText(statement.handle, i);
        found.push_back(std::move(row));
    }
    if (isBusy(rc))
        return Busy;
    if (rc != SQLITE_DONE) {
        platform::logf("%s", sqlite3_errmsg(_db));
        return Failed;
    }
    if (rows)
        rows->insert(rows->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return Done;
}

SqliteConnection::Outcome SqliteConnection::scalar(const std::string& sql, const std::vector<SqlValue>& params,
                                                   Text* value) {
    if (!_db)
        return Failed;
    Statement statement;
    int rc = sqlite3_prepare_v2(_db, sql.c_str(), static_cast<int>(sql.size()), &statement.handle, nullptr);
    if (isBusy(rc))
        return Busy;
    if (rc != SQLITE_OK || !bindAll(statement.handle, params)) {
        platform::logf("%s", sqlite3_errmsg(_db));
        return Failed;
    }
    rc = sqlite3_step(statement.handle);
    if (isBusy(rc))
        return Busy;
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_count(statement.handle) > 0 && sqlite3_column_type(statement.handle, 0) != SQLITE_NULL)
            *value = columnText(statement.handle, 0);
        return Done;
    }
    if (rc != SQLITE_DONE) {
        platform::logf("%s", sqlite3_errmsg(_db));
        return Failed;
    }
    return Done;
}

int SqliteConnection::changes() const { return _db ? sqlite3_changes(_db) : 0; }

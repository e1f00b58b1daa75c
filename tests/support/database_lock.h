// Another process holding a database file locked: the tests' stand-in for a
// second instance or a database browser in the middle of a transaction.
#pragma once

#include <string>
#include <sys/types.h>

class DatabaseLockHolder {
public:
    // Starts the holder on an existing file and waits (up to 10 s) until it
    // holds the file in an exclusive transaction; see locked().
    explicit DatabaseLockHolder(const std::string& path);
    ~DatabaseLockHolder();  // release()
    DatabaseLockHolder(const DatabaseLockHolder&) = delete;
    DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;

    bool locked() const { return _locked; }
    // Ends the transaction without writing and waits for the process to end.
    void release();

private:
    pid_t _pid = -1;
    int _toHolder = -1;    // its standard input: closing it lets go
    int _fromHolder = -1;  // its standard output
    bool _locked = false;
};

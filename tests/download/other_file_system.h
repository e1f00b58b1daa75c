// A temporary folder on another file system than /tmp (the shared-memory
// tmpfs), so that a rename from it fails with EXDEV and a move must copy.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class OtherFileSystemDir {
public:
    OtherFileSystemDir()
    {
        char pattern[] = "/dev/shm/vexa-test-XXXXXX";
        struct stat here {}, there {};
        if (stat("/tmp", &here) != 0 || !mkdtemp(pattern))
            return;
        _path = pattern;
        if (stat(_path.c_str(), &there) != 0 || there.st_dev == here.st_dev) {
            std::filesystem::remove_all(_path);
            _path.clear();
        }
    }
    ~OtherFileSystemDir()
    {
        if (!_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(_path, ignored);
        }
    }
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    bool valid() const { return !_path.empty(); }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

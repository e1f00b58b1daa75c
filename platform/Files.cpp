/*
 * Resolves the application's data folder from environment variables and offers folder creation,
 * permission tightening, free and total space queries, and a backup-exclusion extended attribute;
 * createFolder and makeDataFolderPrivate both consult dataFolder to choose modes.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

// A backup tool honours this attribute; the single byte 1 means "exclude".
const char* const kBackupExclusionAttribute = "user.vexa.exclude_from_backup";

}  // namespace

std::string dataFolder() {
    if (const char* home = std::getenv("VEXA_HOME"); home && *home)
        return home;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    return data + "/VexaVideo";
}

std::string documentsFolder() { return dataFolder() + "/Documents"; }

bool createFolder(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st;
    // An existing path succeeds only if it is a directory; a plain file of that name makes the
    // call false.
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string data = dataFolder();
    // Trailing slashes are trimmed so the prefix test below compares clean paths.
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    // Visits each prefix ending at a slash, then the full path: for /a/b it makes /a and then
    // /a/b. Starting at 1 skips the root itself.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        // A prefix counts as inside the data folder only at a component boundary, so a sibling
        // such as the data path plus "x" does not match.
        bool inData = part == data || (part.size() > data.size() && part.compare(0, data.size(), data) == 0 &&
                                       part[data.size()] == '/');
        if (mkdir(part.c_str(), inData ? 0700 : 0755) != 0 && errno != EEXIST)
            return false;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool restrictToOwner(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0)
        return true;  // a link's own mode means nothing; its target is not ours to change
    // Keeps the owner and special bits only: 0644 becomes 0600 and 0755 becomes 0700.
    return chmod(path.c_str(), st.st_mode & 07700) == 0;
}

bool makeDataFolderPrivate(const std::vector<std::string>& files) {
    const std::string folder = dataFolder();
    if (!createFolder(folder))
        return false;
    struct stat st;
    // The folder is chmod-ed only when group or others have some right.
    if (stat(folder.c_str(), &st) != 0 || ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0))
        return false;
    bool ok = true;
    if (DIR* dir = opendir(folder.c_str())) {
        // The . and .. entries are directories, so the regular-file test skips them; subfolders
        // are not descended into.
        while (struct dirent* entry = readdir(dir)) {
            std::string path = folder + "/" + entry->d_name;
            if (entry->d_type == DT_REG || (entry->d_type == DT_UNKNOWN && stat(path.c_str(), &st) == 0 &&
                                            S_ISREG(st.st_mode)))
                ok = restrictToOwner(path) && ok;
        }
        closedir(dir);
    }
    for (const std::string& file : files)
        ok = restrictToOwner(file) && ok;
    return ok;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

uint64_t freeSpace(const std::string& path) {
    uint64_t bytes = 0;
    return readFreeSpace(path, &bytes) ? bytes : 0;
}

bool readFreeSpace(const std::string& path, uint64_t* bytes) {
    struct statvfs vfs;
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0)
        return false;
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return true;
}

bool readTotalSpace(const std::string& path, uint64_t* bytes) {
    struct statvfs vfs;
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0)
        return false;
    *bytes = static_cast<uint64_t>(vfs.f_blocks) * static_cast<uint64_t>(vfs.f_frsize);
    return true;
}

bool setBackupExclusion(const std::string& path) {
    const char value = 1;
    // Flags 0 creates the attribute or replaces an existing one.
    return setxattr(path.c_str(), kBackupExclusionAttribute, &value, 1, 0) == 0;
}

bool hasBackupExclusion(const std::string& path) {
    char value = 0;
    // Reads at most one byte; any other value or a failed read means the item is not marked.
    return getxattr(path.c_str(), kBackupExclusionAttribute, &value, 1) == 1 && value == 1;
}

}  // namespace platform

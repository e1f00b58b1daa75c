/*
 * Keeps small secrets keyed by (service, user), in the process-wide keychain chosen on first use,
 * in a file or in memory. FileKeychain holds no items between calls: each save, read and remove
 * takes its mutex, loads the whole file into a map and changes it. A change is then written back
 * whole through a temporary file. MemoryKeychain keeps the same kind of map in a field under its
 * own mutex.
 */
#include "platform/Keychain.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Files.h"
#include "platform/SecretServiceKeychain.h"

namespace platform {

namespace {

std::mutex g_sharedLock;
std::shared_ptr<Keychain> g_shared;  // guarded by g_sharedLock

// Folder part of a path: "/a/b/keychain" gives "/a/b"; a path with no slash gives ".", the current
// folder.
std::string parentFolder(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared()
{
    std::lock_guard<std::mutex> hold(g_sharedLock);
    // Chosen once, Secret Service first and the data-folder file otherwise. Later calls return the
    // same object until setShared replaces it, and a null passed to setShared makes the next call
    // choose again.
    if (!g_shared) {
        g_shared = SecretServiceKeychain::connect();
        if (!g_shared)
            g_shared = FileKeychain::inDataFolder();
    }
    return g_shared;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    std::lock_guard<std::mutex> hold(g_sharedLock);
    g_shared = std::move(keychain);
}

FileKeychain::FileKeychain(std::string path, std::string legacyPath)
    : _path(std::move(path)), _legacyPath(std::move(legacyPath))
{
}

std::string FileKeychain::defaultPath() { return dataFolder() + "/private/keychain"; }

std::string FileKeychain::legacyDefaultPath() { return dataFolder() + "/keychain"; }

std::shared_ptr<FileKeychain> FileKeychain::inDataFolder()
{
    return std::make_shared<FileKeychain>(defaultPath(), legacyDefaultPath());
}

FileKeychain::Items FileKeychain::load()
{
    Items items;
    int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    // The legacy file is tried only when the new one does not exist; any other open error, such as
    // no permission, gives an empty keychain without falling back.
    if (fd < 0 && errno == ENOENT && !_legacyPath.empty())
        fd = ::open(_legacyPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return items;
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    // A keychain file is a few hundred bytes; anything huge is not ours.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < (1 << 20))
        bytes.append(buffer, int(n));
    ::close(fd);
    // Text that is not a JSON array, including a truncated one, yields no entries. A missing field
    // reads as an empty string, and a later duplicate of a (service, user) pair overwrites the
    // earlier one.
    QJsonArray entries = QJsonDocument::fromJson(bytes).array();
    for (const auto& entry : entries) {
        QJsonObject item = entry.toObject();
        items[{item.value("service").toString().toStdString(), item.value("user").toString().toStdString()}] =
            item.value("value").toString().toStdString();
    }
    return items;
}

bool FileKeychain::store(const Items& items)
{
    // The file's own folder is made private when we create it; a folder that
    // exists already belongs to the user and keeps its mode (the file itself
    // is 0600 either way).
    std::string folder = parentFolder(_path);
    struct stat info {};
    // Only a missing folder is created, its parents through createFolder and then itself at 0700;
    // an existing path that is not a folder fails the store.
    if (::stat(folder.c_str(), &info) != 0) {
        if (!createFolder(parentFolder(folder)) || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
            return false;
        ::chmod(folder.c_str(), 0700);  // whatever the umask says
    } else if (!S_ISDIR(info.st_mode)) {
        return false;
    }

    QJsonArray entries;
    for (const auto& [key, value] : items) {
        QJsonObject item;
        item.insert("service", QString::fromStdString(key.first));
        item.insert("user", QString::fromStdString(key.second));
        item.insert("value", QString::fromStdString(value));
        entries.append(item);
    }
    QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);

    std::string temporary = _path + ".new";
    ::unlink(temporary.c_str());
    // A leftover temporary from an interrupted store is unlinked first, since O_EXCL makes this
    // open fail when the name exists.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);  // whatever the umask says
    // The fsync puts the new contents on disk before the rename lets them replace the old file. A
    // short write or failed sync keeps the old file and removes the temporary.
    bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), _path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The first successful store after a load from the legacy file completes the move; reads alone
    // never remove it.
    if (!_legacyPath.empty())
        ::unlink(_legacyPath.c_str());  // its items now live in the new file
    return true;
}

bool FileKeychain::save(const std::string& user, const std::string& service, const std::string& value)
{
    std::lock_guard<std::mutex> hold(_lock);
    Items items = load();
    // Keys are (service, user) although the parameters come as (user, service).
    items[{service, user}] = value;
    return store(items);
}

std::optional<std::string> FileKeychain::read(const std::string& user, const std::string& service)
{
    std::lock_guard<std::mutex> hold(_lock);
    Items items = load();
    auto it = items.find({service, user});
    if (it == items.end())
        return std::nullopt;
    return it->second;
}

bool FileKeychain::remove(const std::string& user, const std::string& service)
{
    std::lock_guard<std::mutex> hold(_lock);
    Items items = load();
    // Nothing erased means nothing to rewrite: the file is untouched and the answer is still true.
    if (items.erase({service, user}) == 0)
        return true;
    return store(items);
}

bool MemoryKeychain::save(const std::string& user, const std::string& service, const std::string& value)
{
    std::lock_guard<std::mutex> hold(_lock);
    _items[{service, user}] = value;
    return true;
}

std::optional<std::string> MemoryKeychain::read(const std::string& user, const std::string& service)
{
    std::lock_guard<std::mutex> hold(_lock);
    auto it = _items.find({service, user});
    if (it == _items.end())
        return std::nullopt;
    return it->second;
}

bool MemoryKeychain::remove(const std::string& user, const std::string& service)
{
    std::lock_guard<std::mutex> hold(_lock);
    _items.erase({service, user});
    return true;
}

size_t MemoryKeychain::count()
{
    std::lock_guard<std::mutex> hold(_lock);
    return _items.size();
}

}  // namespace platform

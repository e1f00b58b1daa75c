// The user's Documents folder and the few file-system services the
// application layer needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The application's data folder: $VEXA_HOME when it is set, otherwise the
// XDG data folder's VexaVideo ($XDG_DATA_HOME, default ~/.local/share).
// Holds the Documents folder, the keychain file, the service hosts file, the
// push token and the usage log. Not created here.
std::string dataFolder();

// dataFolder() + "/Documents". Not created here.
std::string documentsFolder();

// Creates the folder with every missing parent: mode 0700 for the data
// folder and anything inside it (it holds the play and search history), 0755
// elsewhere. True when the folder exists afterwards.
bool createFolder(const std::string& path);

// Makes the data folder private to its owner: created (0700) when missing,
// otherwise its mode becomes 0700, and the files directly in it and those of
// `files` lose every right of group and others. An older version left them
// readable by every local user. False when the folder cannot be made private.
bool makeDataFolderPrivate(const std::vector<std::string>& files = {});

// Takes every right of group and others from the file at `path`; true when
// it has none afterwards (also when it does not exist).
bool restrictToOwner(const std::string& path);

bool fileExists(const std::string& path);

// Bytes free for an unprivileged user on the file system holding path; 0
// when it cannot be read.
uint64_t freeSpace(const std::string& path);

// Bytes free for an unprivileged user on the file system holding path, in
// *bytes. False (and *bytes untouched) when the file system cannot be read,
// so a caller can tell "unknown" from "full".
bool readFreeSpace(const std::string& path, uint64_t* bytes);

// The size of the file system holding path, in *bytes, under the same rule:
// false (and *bytes untouched) when it cannot be read.
bool readTotalSpace(const std::string& path, uint64_t* bytes);

// Marks the item as excluded from backups with a user extended attribute.
// False when the file is missing or the file system refuses the attribute.
bool setBackupExclusion(const std::string& path);

// True when the item carries the backup-exclusion attribute.
bool hasBackupExclusion(const std::string& path);

}  // namespace platform

// The "desc" file of a download job: the playlist URL the job's files were
// made from and, per entry, its index, URL and item file. Integers are 32-bit
// little-endian; a string is its length followed by its bytes (no NUL).
//
//   string source_url; int32 entry_count; entry_count x {int32 index;
//   string entry_url; string entry_path}   (entries only when the count
//   matched the playlist's when it was written)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JobDescEntry {
    int32_t index = 0;
    std::string url;
    std::string path;
};

struct JobDesc {
    std::string source_url;
    bool has_count = false;
    int32_t entry_count = 0;
    std::vector<JobDescEntry> entries;  // empty unless all entry_count were read
};

// Decodes what a desc file holds. Every length is checked against the bytes
// that remain, so a damaged file yields what could be read and never a huge
// allocation. False when not even the source URL could be read.
bool job_desc_decode(const uint8_t* bytes, size_t length, JobDesc* out);

// Encodes a desc file; `entries` may be empty (count written, no entries).
std::string job_desc_encode(const std::string& source_url, int32_t entry_count,
                            const std::vector<JobDescEntry>& entries);

// Reads a whole desc file (at most a few MiB; larger files are not ours) and
// decodes it. False when the file is missing, empty, too large or unreadable.
bool job_desc_load(const std::string& path, JobDesc* out);

/*
 * Decodes, encodes and loads a job's desc file. Decoding goes through a Cursor that checks every
 * length against the bytes left before using it. job_desc_load reads the file whole and hands the
 * bytes to job_desc_decode.
 */
#include "engine/download/job_desc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// job_desc_load refuses any file above this size before it allocates.
constexpr size_t kDescMaxBytes = 16u << 20;  // far beyond any real playlist's desc

struct Cursor {
    const uint8_t* bytes;
    size_t length;
    size_t pos = 0;

    bool read_u32(uint32_t* out)
    {
        // Subtracting cannot wrap, because pos only ever advances by amounts already checked
        // against what remains.
        if (length - pos < 4)
            return false;
        const uint8_t* p = bytes + pos;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos += 4;
        return true;
    }

    bool read_string(std::string* out)
    {
        uint32_t size;
        // Comparing with the remainder, not pos + size, keeps a huge size from overflowing the
        // check.
        if (!read_u32(&size) || size > length - pos)
            return false;
        out->assign(reinterpret_cast<const char*>(bytes + pos), size);
        pos += size;
        return true;
    }
};

void put_u32(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back(char(uint8_t(v >> (8 * i))));
}

void put_string(std::string* out, const std::string& text)
{
    put_u32(out, uint32_t(text.size()));
    out->append(text);
}

}  // namespace

bool job_desc_decode(const uint8_t* bytes, size_t length, JobDesc* out)
{
    *out = JobDesc();
    if (!bytes)
        return false;
    Cursor cursor{bytes, length};
    if (!cursor.read_string(&out->source_url))
        return false;
    uint32_t count;
    // Success with only the source URL: has_count stays false.
    if (!cursor.read_u32(&count))
        return true;
    out->has_count = true;
    // A count above INT32_MAX turns negative here, so it is recorded but no entries are read.
    out->entry_count = int32_t(count);
    if (out->entry_count <= 0)
        return true;
    // Each entry takes at least 12 bytes: a count larger than that cannot be
    // real and is not allowed to size an allocation.
    if (uint64_t(count) * 12 > length - cursor.pos)
        return true;
    std::vector<JobDescEntry> entries(count);
    for (JobDescEntry& entry : entries) {
        uint32_t index;
        if (!cursor.read_u32(&index) || !cursor.read_string(&entry.url) || !cursor.read_string(&entry.path))
            return true;
        entry.index = int32_t(index);
    }
    out->entries = std::move(entries);
    return true;
}

std::string job_desc_encode(const std::string& source_url, int32_t entry_count, const std::vector<JobDescEntry>& entries)
{
    std::string out;
    put_string(&out, source_url);
    // The count is written as given, whether or not it matches entries.size().
    put_u32(&out, uint32_t(entry_count));
    for (const JobDescEntry& entry : entries) {
        put_u32(&out, uint32_t(entry.index));
        put_string(&out, entry.url);
        put_string(&out, entry.path);
    }
    return out;
}

bool job_desc_load(const std::string& path, JobDesc* out)
{
    *out = JobDesc();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // An empty file is refused here; a damaged size never reaches an allocation.
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || uint64_t(st.st_size) > kDescMaxBytes) {
        close(fd);
        return false;
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t done = 0;
    // Retries reads interrupted by a signal, and stops at the end of the file or on an error; only
    // the `done` bytes are decoded, so a short read yields what it holds.
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    return job_desc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), done, out);
}

/*
 * Serves an FLV seek answer with the resource's codec configuration tags put right after its
 * 13-byte header when the answer's first tag is not one. Prepare must run first: it reads the
 * answer's first 26 bytes, decides, and leaves them (with the tags, if put in) in _pending. Read
 * hands out _pending before reading the item again, and Seek maps positions of the spliced stream
 * back onto the item by taking off _inserted.
 */
#include "engine/playlist/flv_config_splice.h"

#include <algorithm>
#include <cstring>

#include "engine/playlist/flvsplitter.h"

namespace {

// The FLV header, the first previous-tag size, an 11-byte tag header and the
// two body bytes that tell a configuration tag from a frame.
constexpr size_t kHeadBytes = 9 + 4 + 11 + 2;

// Big-endian, as every FLV header field is.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

FlvConfigSplice::FlvConfigSplice(const RefPtr<CCatchItem>& item, std::string config_tags)
    : _item(item), _config(std::move(config_tags))
{
}

uint64_t FlvConfigSplice::Prepare(int slice_ms, const std::function<bool()>& stop)
{
    std::string head;
    uint8_t buffer[kHeadBytes];
    // Short reads are kept and the rest is asked for; a zero read ends the wait only once the item
    // is neither downloading nor connecting, a negative one at once.
    while (head.size() < kHeadBytes && !stop()) {
        int n = _item->ReadNext(buffer, int(kHeadBytes - head.size()), slice_ms);
        if (n > 0) {
            head.append(reinterpret_cast<const char*>(buffer), size_t(n));
            continue;
        }
        int32_t status = _item->GetStatus();
        if (n < 0 || (status != CATCH_DOWNLOADING && status != CATCH_CONNECTING))
            break;
    }
    _pending = head;
    _position = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    // Only the plain layout (a 9-byte header) is spliced; anything else
    // passes as it came.
    if (_config.empty() || head.size() < kHeadBytes || memcmp(bytes, "FLV", 3) != 0 || be32(bytes + 5) != 9)
        return 0;
    // The first tag starts after the 9-byte header and the 4-byte previous-tag size; its two body
    // bytes are the head's last two.
    const uint8_t* tag = bytes + 13;
    int type = tag[0] & 0x1f;
    if ((type == 8 || type == 9) && flv_is_config_tag(tag, tag + 11))
        return 0;
    _header_length = 13;
    _prefix = head.substr(0, 13) + _config;
    _inserted = _config.size();
    // With 50 bytes of tags the prefix is 63 bytes and _pending 76 (prefix plus the 13 head bytes
    // past the header); spliced position 63 is item byte 13.
    _pending = _prefix + head.substr(13);
    return _inserted;
}

int FlvConfigSplice::Read(uint8_t* buffer, int length, int timeout_ms)
{
    if (length <= 0)
        return 0;
    if (!_pending.empty()) {
        size_t n = std::min(_pending.size(), size_t(length));
        memcpy(buffer, _pending.data(), n);
        _pending.erase(0, n);
        _position += n;
        return int(n);
    }
    int n = _item->ReadNext(buffer, length, timeout_ms);
    if (n > 0)
        _position += uint64_t(n);
    return n;
}

bool FlvConfigSplice::Seek(uint64_t position)
{
    // Inside the prefix the item resumes at its header's end and the rest of the prefix goes
    // first; past it, position 100 with 50 inserted is item byte 50. Without a splice both are 0
    // and positions pass through unchanged.
    if (position < _prefix.size()) {
        if (!_item->SeekReader(_header_length))
            return false;
        _pending = _prefix.substr(size_t(position));
    } else {
        if (!_item->SeekReader(position - _inserted))
            return false;
        _pending.clear();
    }
    _position = position;
    return true;
}

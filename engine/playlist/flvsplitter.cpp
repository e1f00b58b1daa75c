#include "engine/playlist/flvsplitter.h"

#include <strings.h>

#include <cstring>

#include "engine/support/ffp_clock.h"

namespace {

// AMF nesting deeper than this is never metadata, only a hostile file trying
// to exhaust the stack.
constexpr int AMF_MAX_DEPTH = 32;
// A script tag holds a few hundred KiB at most even for hours of keyframes;
// anything larger is refused rather than allocated.
constexpr uint32_t SCRIPT_TAG_MAX = 16 * 1024 * 1024;
// Metadata sits at the very start; a scan this long means there is none.
constexpr int MAX_TAGS_SCANNED = 10000;
// Extra header attempts while the download has not delivered 9 bytes yet.
constexpr int HEADER_RETRIES = 10;
// Configuration tags are a few dozen bytes; more is no configuration.
constexpr uint32_t CONFIG_TAG_MAX = 64 * 1024;
constexpr size_t CONFIG_TAGS_MAX = 256 * 1024;

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | be24(p + 1); }

// Positions come from the file: NaN, negative or huge values become 0 or the
// largest position instead of undefined conversions.
int64_t to_position(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 9.0e18)
        return INT64_C(9000000000000000000);
    return int64_t(value);
}

double be_double(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits = (bits << 8) | p[i];
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

bool amf_read_string(const uint8_t* data, size_t size, size_t* offset, std::string* out)
{
    if (size - *offset < 2)
        return false;
    uint32_t length = be16(data + *offset);
    *offset += 2;
    if (size - *offset < length)
        return false;
    out->assign(reinterpret_cast<const char*>(data + *offset), length);
    *offset += length;
    return true;
}

// Name/value pairs until the empty name followed by the end marker (9).
bool amf_read_members(const uint8_t* data, size_t size, size_t* offset, AmfValue* out, int depth)
{
    for (;;) {
        std::string name;
        if (!amf_read_string(data, size, offset, &name))
            return false;
        if (name.empty() && *offset < size && data[*offset] == 9) {
            (*offset)++;
            return true;
        }
        auto value = std::make_unique<AmfValue>();
        if (!amf_parse_value(data, size, offset, value.get(), depth + 1))
            return false;
        out->members.emplace_back(std::move(name), std::move(value));
    }
}

}  // namespace

bool amf_parse_value(const uint8_t* data, size_t size, size_t* offset, AmfValue* out, int depth)
{
    if (depth > AMF_MAX_DEPTH || *offset >= size)
        return false;
    int type = data[(*offset)++];
    out->type = type;
    switch (type) {
    case AmfValue::Number:
        if (size - *offset < 8)
            return false;
        out->number = be_double(data + *offset);
        *offset += 8;
        return true;
    case AmfValue::Boolean:
        if (size - *offset < 1)
            return false;
        out->number = data[(*offset)++] ? 1 : 0;
        return true;
    case AmfValue::String:
        return amf_read_string(data, size, offset, &out->text);
    case AmfValue::Object:
        return amf_read_members(data, size, offset, out, depth);
    case AmfValue::Null:
    case AmfValue::Undefined:
        return true;
    case AmfValue::EcmaArray:
        // The count is only a hint; the end marker is what ends the array.
        if (size - *offset < 4)
            return false;
        *offset += 4;
        return amf_read_members(data, size, offset, out, depth);
    case AmfValue::StrictArray: {
        if (size - *offset < 4)
            return false;
        uint32_t count = be32(data + *offset);
        *offset += 4;
        // Every value takes at least one byte: a larger count is a lie.
        if (count > size - *offset)
            return false;
        out->items.reserve(count);
        for (uint32_t i = 0; i < count; i++) {
            auto value = std::make_unique<AmfValue>();
            if (!amf_parse_value(data, size, offset, value.get(), depth + 1))
                return false;
            out->items.push_back(std::move(value));
        }
        return true;
    }
    case AmfValue::Date:
        if (size - *offset < 10)
            return false;
        out->number = be_double(data + *offset);
        *offset += 10;
        return true;
    default:
        return false;
    }
}

bool flv_is_config_tag(const uint8_t* tag, const uint8_t* body)
{
    if (be24(tag + 1) < 2)
        return false;
    int type = tag[0] & 0x1f;
    int codec = body[0] & 0x0f;
    if (type == 9)
        return (codec == 7 || codec == 12) && body[1] == 0;
    return type == 8 && (body[0] >> 4) == 10 && body[1] == 0;
}

flvsplitter::flvsplitter(const FlvSource& source) : _source(source) {}

bool flvsplitter::ReadExactly(uint8_t* buffer, int length)
{
    int done = 0;
    while (done < length) {
        int got = _source.read(_source.context, buffer + done, length - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool flvsplitter::ReadMetadata()
{
    if (!_source.context || !_source.read || !_source.open || !_source.close || !_source.seek || !_source.tell)
        return false;
    if (!_source.open(_source.context))
        return false;

    // The download may not have its first bytes yet: retry the header a few
    // times, a second apart, unless the source failed for good.
    int got = _source.read(_source.context, _header, 9);
    for (int retry = 0; got != 9 && got != -2 && retry < HEADER_RETRIES; retry++) {
        ffp_sleep_us(header_retry_us);
        _source.seek(_source.context, 0);
        got = _source.read(_source.context, _header, 9);
        if (got > 0 && got < 9 && ReadExactly(_header + got, 9 - got))
            got = 9;
    }
    bool ok = got == 9 && memcmp(_header, "FLV", 3) == 0 && ScanTags();
    _source.close(_source.context);
    return ok;
}

bool flvsplitter::ScanTags()
{
    // The header says where the first tag starts; it is 9 in every file seen,
    // but honour a larger offset.
    uint32_t data_offset = be32(_header + 5);
    if (data_offset > 9 && !_source.seek(_source.context, data_offset))
        return false;

    bool have_media = false;
    uint8_t previous_size[4];
    if (!ReadExactly(previous_size, 4))
        return false;
    for (int tag = 0; tag < MAX_TAGS_SCANNED; tag++) {
        uint64_t position = _source.tell(_source.context);
        uint8_t header[11];
        if (!ReadExactly(header, 11))
            return false;
        int type = header[0] & 0x1f;
        uint32_t data_size = be24(header + 1);
        if (type == 18 && !_have_script) {
            if (data_size > SCRIPT_TAG_MAX)
                return false;
            std::vector<uint8_t> body(data_size);
            if (data_size && !ReadExactly(body.data(), int(data_size)))
                return false;
            size_t offset = 0;
            // A damaged data value still leaves the name; the index is simply
            // empty then.
            if (amf_parse_value(body.data(), body.size(), &offset, &_name))
                amf_parse_value(body.data(), body.size(), &offset, &_data);
            _have_script = true;
        } else if (type == 8 || type == 9) {
            uint8_t first[2];
            if (data_size == 0 || !ReadExactly(first, data_size >= 2 ? 2 : 1))
                return _have_script && have_media;
            if (data_size >= 2 && flv_is_config_tag(header, first) && data_size <= CONFIG_TAG_MAX &&
                _config_tags.size() < CONFIG_TAGS_MAX) {
                // Kept whole: a server-side seek whose answer lacks it gets it
                // put in front.
                std::string whole(reinterpret_cast<const char*>(header), 11);
                whole.append(reinterpret_cast<const char*>(first), 2);
                std::string rest(data_size - 2 + 4, '\0');
                if (!ReadExactly(reinterpret_cast<uint8_t*>(&rest[0]), int(rest.size())))
                    return _have_script && have_media;
                _config_tags += whole + rest;
                have_media = true;
                continue;  // read past the tag and its previous-tag size already
            }
            have_media = true;
        }
        // Past the script tag and a first frame (the configuration, if any,
        // came before it).
        if (_have_script && have_media)
            return true;
        if (!_source.seek(_source.context, position + 11 + data_size))
            return _have_script && have_media;
        if (!ReadExactly(previous_size, 4))
            return _have_script && have_media;
    }
    return _have_script && have_media;
}

int flvsplitter::BuildIndex()
{
    _keyframes.clear();
    int handled = 0;
    for (auto& [name, value] : _data.members) {
        if (handled == 3)
            break;
        if (strcasecmp(name.c_str(), "duration") == 0) {
            if (value->type == AmfValue::Number)
                _duration = value->number;
            handled++;
        } else if (strcasecmp(name.c_str(), "filesize") == 0) {
            if (value->type == AmfValue::Number)
                _filesize = value->number;
            handled++;
        } else if (strcasecmp(name.c_str(), "keyframes") == 0) {
            handled++;
            const AmfValue* positions = nullptr;
            const AmfValue* times = nullptr;
            for (auto& [key, member] : value->members) {
                if (strcasecmp(key.c_str(), "filepositions") == 0 && member->type == AmfValue::StrictArray)
                    positions = member.get();
                else if (strcasecmp(key.c_str(), "times") == 0 && member->type == AmfValue::StrictArray)
                    times = member.get();
            }
            if (!positions)
                continue;
            for (auto& item : positions->items)
                if (item->type == AmfValue::Number)
                    _keyframes.push_back({0.0, item->number});
            if (times) {
                size_t i = 0;
                for (auto& item : times->items) {
                    if (i >= _keyframes.size())
                        break;
                    if (item->type == AmfValue::Number)
                        _keyframes[i++].time = item->number;
                }
            }
        }
    }
    return 1;
}

float flvsplitter::KeyframeTimeMs(int64_t position, float fallback_ms) const
{
    for (const Keyframe& keyframe : _keyframes)
        if (to_position(keyframe.position) == position && keyframe.time >= 0 && keyframe.time < 1.0e9)
            return float(keyframe.time * 1000);
    return fallback_ms;
}

bool flvsplitter::FindKeyframe(float time_ms, int64_t* position)
{
    *position = 0;
    if (_keyframes.empty())
        return false;
    if (time_ms < _keyframes[0].time * 1000) {
        *position = to_position(_keyframes[0].position);
        return true;
    }
    for (size_t i = 0; i < _keyframes.size(); i++) {
        if (_keyframes[i].time * 1000 <= time_ms)
            *position = to_position(_keyframes[i].position);
        if (i + 1 == _keyframes.size())
            return false;
        if (_keyframes[i + 1].time * 1000 > time_ms)
            return true;
    }
    return false;
}

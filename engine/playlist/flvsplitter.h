// The keyframe index of an FLV resource: reads the "onMetaData" script tag
// through caller-supplied byte-source call-backs and maps a time inside the
// resource to the byte position of the keyframe before it.
//
// The byte source is usually a segment that is still downloading, so reads may
// block (the source has its own time-out). Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/ref_count.h"

// Byte-source call-backs; `context` is passed first to each.
struct FlvSource {
    void* context = nullptr;
    bool (*open)(void* context) = nullptr;
    void (*close)(void* context) = nullptr;
    uint64_t (*tell)(void* context) = nullptr;
    bool (*seek)(void* context, uint64_t position) = nullptr;
    // Bytes read (may be short), or -2 when the source failed for good.
    int (*read)(void* context, uint8_t* buffer, int length) = nullptr;
};

// One AMF0 value of a script tag. Only what the index needs is kept typed.
struct AmfValue {
    enum Type : int {
        Number = 0,
        Boolean = 1,
        String = 2,
        Object = 3,
        Null = 5,
        Undefined = 6,
        EcmaArray = 8,
        StrictArray = 10,
        Date = 11,
    };
    int type = Undefined;
    double number = 0;  // Number, Date, Boolean (0/1)
    std::string text;   // String
    std::vector<std::pair<std::string, std::unique_ptr<AmfValue>>> members;  // Object, EcmaArray
    std::vector<std::unique_ptr<AmfValue>> items;                            // StrictArray
};

// Parses one AMF0 value from `data`; false on truncated or unknown input, or
// when nesting goes deeper than a sane script tag ever does.
bool amf_parse_value(const uint8_t* data, size_t size, size_t* offset, AmfValue* out, int depth = 0);

class flvsplitter : public RefCountImpl {
public:
    struct Keyframe {
        double time;      // seconds
        double position;  // bytes
    };

    explicit flvsplitter(const FlvSource& source);

    // Scans the tags at the start of the resource until the script tag and one
    // audio or video tag have been seen. False without a source, for a
    // non-FLV header, or when a read fails before both were seen.
    virtual bool ReadMetadata();
    // Fills duration, file size and the keyframe list from the script tag.
    // Always 1: a resource without keyframes has an empty index.
    virtual int BuildIndex();
    // The keyframe position at or before `time_ms` in `*position`. True when a
    // following keyframe lies after the time, or the time is before the first
    // one; false without an index or past the last keyframe (the last
    // keyframe's position is still stored).
    virtual bool FindKeyframe(float time_ms, int64_t* position);
    // The time of the keyframe at `position` (as FindKeyframe gives it), or
    // `fallback_ms` when no keyframe starts there.
    float KeyframeTimeMs(int64_t position, float fallback_ms) const;
    virtual double GetFileSize() { return _filesize; }
    virtual double GetDuration() { return _duration; }

    const std::vector<Keyframe>& keyframes() const { return _keyframes; }
    // The codec configuration tags (AVC/HEVC and AAC sequence headers) met
    // before the first media frame, each whole with its previous-tag size:
    // what a decoder needs before any frame. Empty when there were none.
    const std::string& config_tags() const { return _config_tags; }

    // Time between header retries while the source has fewer than 9 bytes.
    int64_t header_retry_us = 1000000;

protected:
    ~flvsplitter() override = default;

private:
    bool ReadExactly(uint8_t* buffer, int length);
    bool ScanTags();

    FlvSource _source;
    uint8_t _header[9] = {};
    AmfValue _name;  // the script tag's name, normally "onMetaData"
    AmfValue _data;  // its data: an ECMA array or object
    bool _have_script = false;
    double _duration = 0;
    double _filesize = 0;
    std::vector<Keyframe> _keyframes;  // in file order
    std::string _config_tags;
};

// True when the FLV tag whose 11-byte header is `tag` and whose first two
// body bytes are `body` carries a codec configuration rather than a frame.
bool flv_is_config_tag(const uint8_t* tag, const uint8_t* body);

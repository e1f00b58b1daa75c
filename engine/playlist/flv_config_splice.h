// Reads a server-side seek answer of an FLV resource as the pipeline must see
// it: servers differ in whether the answer from a keyframe carries the codec
// configuration tags again, and without them the decoder cannot start. The
// resource's own first bytes (already downloaded) hold those tags; when the
// answer's first tag is not one, they are put right after its FLV header.
//
// The answer is read through its item's reader; positions (Tell, Seek) are
// those of the stream with the tags put in, so byte seeks inside the answer
// keep working. Used by one thread at a time (the pipeline's read thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/download/CCatchItem.h"
#include "engine/support/ref_count.h"

class FlvConfigSplice {
public:
    FlvConfigSplice(const RefPtr<CCatchItem>& item, std::string config_tags);

    // Waits (in slices of `slice_ms`, while the item downloads and `stop`
    // says false) for the answer's header and first tag head, and decides.
    // The reader must be open at 0. Returns the bytes put in (0: none).
    uint64_t Prepare(int slice_ms, const std::function<bool()>& stop);
    // As the item's ReadNext, on the spliced stream.
    int Read(uint8_t* buffer, int length, int timeout_ms);
    uint64_t Tell() const { return _position; }
    bool Seek(uint64_t position);

    bool IsFor(const CCatchItem* item) const { return _item.get() == item; }
    uint64_t inserted() const { return _inserted; }

private:
    RefPtr<CCatchItem> _item;
    std::string _config;
    std::string _prefix;   // header (+ the configuration when put in): served before the item's bytes past it
    uint64_t _header_length = 0;  // bytes of the answer's own header the prefix covers
    std::string _pending;  // bytes to hand out before reading the item again
    uint64_t _position = 0;
    uint64_t _inserted = 0;
};

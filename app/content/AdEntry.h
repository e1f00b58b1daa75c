// The advertisement entry of one video and the tracking it triggers.
#pragma once

#include "app/content/Values.h"

#include <memory>

class AdEntry {
public:
    Text pos;       // position ("head" for a pre-roll)
    Text type;
    Text ref;       // media address
    Text range;
    int length = 0;
    Text url;       // click-through address
    Text adStart;   // tracking address requested when the advertisement starts
    Text adEnd;     // tracking address requested when it ends

    // ref, adStart and adEnd are all non-empty.
    bool isValid() const;

    // Player events: 0 requests adStart; 1 and 5 request adEnd (each only when
    // the address is non-empty; the answer is dropped); 3 opens the
    // click-through address in the system browser; other events do nothing.
    void handleEvent(int event) const;
};

using AdEntryPtr = std::shared_ptr<AdEntry>;

// Bookkeeping that links a queued exchange to its caller.
#pragma once

#include "app/content/AsyncRequestDelegate.h"

#include <string>

struct RequestContext {
    int context = 0;                   // the caller's own number, returned unchanged
    int dataType = -1;                 // how the answer is parsed; -1 for raw bytes
    int channelType = 12;              // channel code for the parsers that need one
    AsyncRequestDelegatePtr delegate;  // strong until delivered or dropped
    Text requestUrl;
};

// A channel or topic the user added to the first page.
#pragma once

#include "app/content/Values.h"

#include <memory>
#include <vector>

class ChannelAdd {
public:
    int channelAddId = 0;      // ordering id; lists show it descending
    Text channelName;          // display name
    int channelTopicType = 0;  // channel code
    int chanelSelectType = 0;  // chooser page: channels or topics
};

using ChannelAddPtr = std::shared_ptr<ChannelAdd>;
using ChannelAddList = std::vector<ChannelAddPtr>;

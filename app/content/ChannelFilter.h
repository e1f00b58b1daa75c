// One value of a list filter (a row of the filter bar) and the fixed tables
// of filter dimensions and values per channel code.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ChannelFilter;
using ChannelFilterPtr = std::shared_ptr<ChannelFilter>;

class ChannelFilter {
public:
    ChannelFilter(std::string filterType, std::string filterName, std::string paraName, std::string paraValue);

    static ChannelFilterPtr initWithData(const std::string& filterType, const std::string& filterName,
                                         const std::string& paraName, const std::string& paraValue);
    // Dimension labels of a channel code, in row order; empty for other codes.
    static std::vector<std::string> getFilterType(int channelType);
    // Values of one dimension of a code, in table order; a new list on every
    // call; empty when the dimension does not belong to the code.
    static std::vector<ChannelFilterPtr> getChannelFilter(int channelType, const std::string& filterType);
    // The catalogue's category name of a channel code (3 movie, 4 teleplay,
    // 5 arts, 13 cartoon, 25 documentary), used in its list addresses and
    // filters; nullptr for every other code.
    static const char* catalogueCategory(int code);

    const std::string& getFilterType() const { return _filterType; }
    const std::string& getFilterName() const { return _filterName; }
    const std::string& getParaName() const { return _paraName; }
    const std::string& getParaValue() const { return _paraValue; }

    bool operator==(const ChannelFilter& other) const;

private:
    std::string _filterType;  // dimension label, e.g. "类型"
    std::string _filterName;  // value label, e.g. "全部"
    std::string _paraName;    // first query parameter; empty when none
    std::string _paraValue;   // second query parameter; empty when none
};

/*
 * Builds the filter values for each channel code from fixed tables. getFilterType names the
 * dimensions, or rows, of a code. getChannelFilter first checks that the requested dimension
 * belongs to the code. It then builds a fresh list, either directly from a literal table through
 * make or, for the catalogue codes 3, 4, 5, 13 and 25, through catalogueFilter. catalogueFilter
 * uses numbered lists and the code's category name from catalogueCategory. Each value is a
 * ChannelFilter that carries up to two query parameters, and two values are equal when all four of
 * their texts match.
 */
#include "app/content/ChannelFilter.h"

#include <utility>

namespace {

// Label of the first "all" value in most lists; the live (9) and search (11) lists have no such
// value.
const char* const kAll = "全部";

// One table row: the display label, then the two query parameters, stored as paraName and
// paraValue.
struct Value {
    const char* name;
    const char* paraName;
    const char* paraValue;
};

// Gives every row the same dimension label and keeps the rows in table order.
std::vector<ChannelFilterPtr> make(const std::string& type, std::initializer_list<Value> values) {
    std::vector<ChannelFilterPtr> list;
    for (const Value& v : values)
        list.push_back(ChannelFilter::initWithData(type, v.name, v.paraName, v.paraValue));
    return list;
}

// A numbered list: "全部" (category, "index") followed by names numbered from 1.
std::vector<ChannelFilterPtr> numbered(const std::string& type, const std::string& category,
                                       const std::string& paraName, std::initializer_list<const char*> names) {
    // The "all" entry selects the category's index page: paraName is the category and paraValue is
    // "index". Each named entry sends paraName with its 1-based position as text. For example, for
    // code 5 "类型", "访谈" is second, so it sends ("type", "2").
    std::vector<ChannelFilterPtr> list;
    list.push_back(ChannelFilter::initWithData(type, kAll, category, "index"));
    int number = 1;
    for (const char* name : names)
        list.push_back(ChannelFilter::initWithData(type, name, paraName, std::to_string(number++)));
    return list;
}

// Only reached from getChannelFilter with codes 3, 4, 5, 13 or 25, all of which catalogueCategory
// names, so category is always set.
std::vector<ChannelFilterPtr> catalogueFilter(int code, const std::string& type) {
    std::string category = ChannelFilter::catalogueCategory(code);
    // Codes 3 and 4 share one list of 25 type names, so a given position sends the same value for
    // both.
    if (type == "类型") {
        switch (code) {
        case 3:
        case 4:
            return numbered(type, category, "type",
                            {"剧情", "喜剧", "爱情", "动作", "惊悚", "犯罪", "恐怖", "冒险", "家庭", "伦理", "动画", "悬疑",
                             "短片", "战争", "歌舞", "传记", "历史", "古装", "运动", "武侠", "儿童", "青春", "纪实",
                             "科幻魔幻", "黑色幽默"});
        case 5:
            return numbered(type, category, "type",
                            {"真人秀", "访谈", "搞笑", "游戏", "选秀", "时尚", "杂谈", "情感", "盛会"});
        case 13:
            return numbered(type, category, "type",
                            {"搞笑", "剧情", "冒险", "魔幻", "励志", "体育", "益智", "神话", "童话", "真人"});
        case 25:
            return numbered(type, category, "type", {"人文纪实", "探索发现"});
        }
        return {};
    }
    // Code 25 has values for the type dimension only.
    if (code == 25)
        return {};
    // Only the third label depends on the code; its value is "3" either way because numbering
    // follows position.
    if (type == "地区")
        return numbered(type, category, "area",
                        {"大陆", "香港", code == 4 ? "港台" : "台湾", "美国", "韩国", "欧洲", "日本", "其他"});
    // The years are sent as literal values and "更早" as "earlier". The first row is replaced with
    // the category/"index" entry so that "all" behaves as it does in the numbered lists.
    if (type == "年份") {
        auto list = make(type, {{kAll, "", "index"},
                                {"2011", "year", "2011"},
                                {"2010", "year", "2010"},
                                {"2009", "year", "2009"},
                                {"2008", "year", "2008"},
                                {"更早", "year", "earlier"}});
        list[0] = ChannelFilter::initWithData(type, kAll, category, "index");
        return list;
    }
    return {};
}

}  // namespace

ChannelFilter::ChannelFilter(std::string filterType, std::string filterName, std::string paraName,
                             std::string paraValue)
    : _filterType(std::move(filterType)),
      _filterName(std::move(filterName)),
      _paraName(std::move(paraName)),
      _paraValue(std::move(paraValue)) {}

const char* ChannelFilter::catalogueCategory(int code) {
    switch (code) {
    case 3: return "movie";
    case 4: return "teleplay";
    case 5: return "arts";
    case 13: return "cartoon";
    case 25: return "documentary";
    default: return nullptr;
    }
}

ChannelFilterPtr ChannelFilter::initWithData(const std::string& filterType, const std::string& filterName,
                                             const std::string& paraName, const std::string& paraValue) {
    return std::make_shared<ChannelFilter>(filterType, filterName, paraName, paraValue);
}

// Compares by value, so separate lists built by separate calls still compare equal entry by entry.
bool ChannelFilter::operator==(const ChannelFilter& other) const {
    return _filterType == other._filterType && _filterName == other._filterName &&
           _paraName == other._paraName && _paraValue == other._paraValue;
}

// Codes 3, 4, 5 and 13 have three rows. Every other listed code has one row, and unlisted codes
// have none.
std::vector<std::string> ChannelFilter::getFilterType(int channelType) {
    switch (channelType) {
    case 0: return {"新闻"};
    case 1: return {"体育"};
    case 2: return {"娱乐"};
    case 3:
    case 4:
    case 5:
    case 13: return {"类型", "地区", "年份"};
    case 6: return {"搞笑"};
    case 7: return {"拍客"};
    case 8: return {"微视频"};
    case 9: return {"直播"};
    case 10: return {"排行榜"};
    case 11: return {"搜索"};
    case 21: return {"时尚"};
    case 25: return {"类型"};
    default: return {};
    }
}

std::vector<ChannelFilterPtr> ChannelFilter::getChannelFilter(int channelType, const std::string& type) {
    // The label must be one of the code's dimensions. For example, (25, "地区") and (0, "体育") both
    // give an empty list.
    bool known = false;
    for (const std::string& t : getFilterType(channelType))
        known = known || t == type;
    if (!known)
        return {};
    switch (channelType) {
    // News is the only table here that puts the section in paraName and the subsection in
    // paraValue. The "all" entry keeps the section with an empty subsection.
    case 0:
        return make(type, {{kAll, "xwzx", ""},
                           {"国内新闻", "xwzx", "gnxw"},
                           {"国际新闻", "xwzx", "gjxw"},
                           {"社会新闻", "xwzx", "shxw"},
                           {"财经新闻", "cj3", ""},
                           {"科技新闻", "kjsd", ""}});
    // Here only paraValue is set; "all" leaves both parameters empty.
    case 1:
        return make(type, {{kAll, "", ""},
                           {"NBA", "", "lq-NBA"},
                           {"CBA", "", "lq-CBA"},
                           {"英超", "", "gjzt-ygl"},
                           {"意甲", "", "gjzt-ydl"},
                           {"西甲", "", "gjzt-xby"},
                           {"中超", "", "gnzt-jA"},
                           {"综合", "", "zhty"}});
    case 2:
        return make(type, {{kAll, "", ""},
                           {"娱乐快报", "", "kqylkb"},
                           {"明星", "", "mxqjc"},
                           {"电影", "", "dybk"},
                           {"电视", "", "dsqy"}});
    case 3:
    case 4:
    case 5:
    case 13:
    case 25:
        return catalogueFilter(channelType, type);
    case 6:
        return make(type, {{kAll, "", "gx1"},
                           {"爆笑宠物", "", "gx--dwyfk"},
                           {"哈哈趣闻", "", "gx--xdncj"},
                           {"整蛊恶搞", "", "gx--egwjx"},
                           {"相声二人转", "", "gx--xserz"}});
    case 7:
        return make(type, {{kAll, "", "pk"},
                           {"重磅推荐", "", "pk--zbtj"},
                           {"微语爆料", "", "pk--pgbl"},
                           {"新闻快爆", "", "pk--xwbl"},
                           {"囧人囧事", "", "pk--shsp"},
                           {"伊人风采", "", "pk--ssnx"},
                           {"天下奇闻", "", "pk--pbtx"}});
    case 8:
        return make(type, {{kAll, "", "yc3"},
                           {"搞笑动画", "", "yc--gxdh"},
                           {"公益短片", "", "yc--gydp"},
                           {"动画游戏", "", "yc--dhyx"},
                           {"校园DV", "", "yc--xyDV"}});
    // Has no "all" value; the two values are numeric codes.
    case 9:
        return make(type, {{"体育赛事", "", "1"}, {"嘉宾访谈", "", "2"}});
    // The values are numeric codes that do not follow table order; "all" sends "14".
    case 10:
        return make(type, {{kAll, "", "14"},
                           {"新闻", "", "0"},
                           {"体育", "", "1"},
                           {"娱乐", "", "2"},
                           {"音乐", "", "15"},
                           {"搞笑", "", "6"},
                           {"原创", "", "16"},
                           {"教育", "", "17"},
                           {"拍客", "", "7"},
                           {"科技", "", "18"},
                           {"财经", "", "19"},
                           {"汽车", "", "20"},
                           {"时尚", "", "21"},
                           {"游戏", "", "22"},
                           {"育儿", "", "23"}});
    // Has no "all" value; each kind is sent as a numeric code.
    case 11:
        return make(type, {{"电视剧", "", "1"},
                           {"电影", "", "2"},
                           {"新闻", "", "3"},
                           {"电视节目", "", "5"},
                           {"嘉宾聊天", "", "6"},
                           {"纪录片", "", "7"},
                           {"动画", "", "8"},
                           {"原创", "", "9"}});
    case 21:
        return make(type, {{kAll, "", ""},
                           {"服饰潮流", "", "lxfs"},
                           {"美容护肤", "", "mr"},
                           {"健康养生", "", "jkzc"},
                           {"情感话题", "", "xqal"},
                           {"综艺八卦", "", "sn"},
                           {"生活方式", "", "sp"}});
    default:
        return {};
    }
}

// Loading the sample catalogue (see Catalogue.h).
#include "tools/demo-service/Catalogue.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

using nlohmann::json;

namespace {

// Reads one file as a JSON object; a missing file and a body that is not a JSON object both fail
// with an error naming the file, and parsing with exceptions off turns bad syntax into a discarded
// value rather than a throw.
bool readJson(const std::string& file, json* out, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file;
        return false;
    }
    *out = json::parse(in, nullptr, false);
    if (out->is_discarded() || !out->is_object()) {
        *error = "malformed JSON in " + file;
        return false;
    }
    return true;
}

// Keeps only the string elements of an array, in order; a non-array gives an empty list, so a
// missing seed list shows up later as an empty-list check.
std::vector<std::string> strings(const json& j) {
    std::vector<std::string> out;
    if (j.is_array())
        for (const auto& v : j)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}

// Turns "hh:mm" into minutes since midnight, e.g. "09:30" gives 570; text that does not yield two
// numbers gives 0, and the values are not range-checked.
int minuteOfDay(const std::string& hhmm) {
    int h = 0, m = 0;
    if (sscanf(hhmm.c_str(), "%d:%d", &h, &m) != 2)
        return 0;
    return h * 60 + m;
}

} // namespace

// All four files are read before any is interpreted, and the first that fails stops the load with
// its own error; missing keys and wrong types raised by at() or by conversions are caught below
// and reported as one catalogue error.
bool Catalogue::load(const std::string& dir, std::string* error) {
    json programmes, news, live, extras;
    if (!readJson(dir + "/programmes.json", &programmes, error) || !readJson(dir + "/news.json", &news, error) ||
        !readJson(dir + "/live.json", &live, error) || !readJson(dir + "/extras.json", &extras, error))
        return false;
    try {
        _years = strings(programmes.at("years"));
        // Each category expands its title list into programmes; the other seed lists are cycled
        // with the title index, so they may be shorter than the titles.
        for (const auto& c : programmes.at("categories")) {
            const std::string category = c.at("category");
            const int code = c.at("code");
            auto genres = strings(c.at("genres"));
            auto titles = strings(c.at("titles"));
            auto directors = strings(c.at("directors"));
            auto artists = strings(c.at("artists"));
            auto descs = strings(c.at("descriptions"));
            const json weekly = c.value("weekly", json::object());
            const auto weeklyTitles = strings(weekly.value("titles", json::array()));
            // Cycling takes the index modulo these list sizes, so each must be non-empty before
            // any programme is built; titles may be empty, and the category then adds genres but
            // no programmes.
            if (genres.empty() || directors.empty() || artists.empty() || descs.empty() || _years.empty()) {
                *error = "category " + category + " lacks genres, people or descriptions";
                return false;
            }
            _genres[category] = genres;
            const int g = static_cast<int>(genres.size());
            for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
                Programme p;
                // Ids are the category code times 1000 plus a 1-based index: code 2 and its first
                // title give 2001.
                p.id = code * 1000 + i + 1;
                p.code = code;
                p.category = category;
                p.name = titles[i];
                // Short names hold no "_": the client cuts an editorial
                // programme address at its first "_" into name and episode.
                p.nameFl = category + std::to_string(i + 1);
                p.desc = p.name + "：" + descs[i % descs.size()];
                p.director = directors[i % directors.size()];
                p.artist = artists[i % artists.size()] + " " + artists[(i + 1) % artists.size()];
                p.year = _years[i % _years.size()];
                // Score is built from two digits: i = 0 gives "6.0", i = 1 gives "9.3", i = 2
                // gives "8.6".
                p.score = std::to_string(6 + (i * 7) % 4) + "." + std::to_string((i * 3) % 10);
                // Genre numbers are 1-based and the second is dropped when it equals the first:
                // with four genres, i = 0 gives 1 and 4; with three, the second always equals the
                // first.
                p.genres.push_back(i % g + 1);
                int second = (i * 7 + 3) % g + 1;
                if (second != p.genres.front())
                    p.genres.push_back(second);
                for (int n : p.genres)
                    p.genreNames += (p.genreNames.empty() ? "" : " ") + genres[n - 1];
                p.area = i % 8 + 1;
                // A category with more than one episode adds 0 to 2 by index, so 20 episodes and i
                // = 4 give 21; without the key or with one episode it stays at that value.
                p.episodes = c.value("episodes", 1) + (c.value("episodes", 1) > 1 ? i % 3 : 0);
                // Titles named in the weekly list take the weekly episode count, clamped to 1–99,
                // and come out seven days apart.
                if (std::find(weeklyTitles.begin(), weeklyTitles.end(), p.name) != weeklyTitles.end()) {
                    p.episodes = std::clamp(weekly.value("episodes", p.episodes), 1, 99);
                    p.daysApart = 7;
                }
                // Play counts spread over 1000–90999 by multiplying the index by 7919.
                p.playTimes = 1000 + static_cast<long long>((i * 7919) % 90000);
                _programmes.push_back(p);
            }
        }
        // News ids run on from 50001 across all families, in file order.
        long long vid = 50001;
        for (const auto& f : news.at("families")) {
            const std::string family = f.at("key");
            auto events = strings(f.at("events"));
            int n = 0;
            for (const auto& s : f.at("subs")) {
                for (const auto& subject : strings(s.at("subjects"))) {
                    // Each subject is paired with every event, so a sub-list yields subjects ×
                    // events items.
                    for (const auto& event : events) {
                        NewsItem item;
                        item.vid = vid++;
                        item.family = family;
                        item.sub = s.at("key");
                        item.familyName = f.value("name", "");
                        item.title = subject + event;
                        item.desc = item.familyName + "频道：" + item.title + "。";
                        item.playTimes = 100 + (item.vid * 7919) % 50000;
                        item.comments = static_cast<int>((item.vid * 31) % 500);
                        _news.push_back(item);
                        ++n;
                    }
                }
            }
            // Newest first across the whole list, whatever sub-list an item is in.
            for (int k = 0; k < n; ++k) {
                auto& item = _news[_news.size() - n + k];
                // Spreads the n items just added over ages 1, 4, 7 and so on: with n = 3 they get
                // 1, 7 and 4 hours, since stepping by 5 modulo n reorders them against file order.
                item.hoursAgo = ((k * 5) % n) * 3 + 1;
            }
        }
        for (const auto& s : live.at("interviews"))
            _interviews.push_back({s.at("name"), s.at("program_name"), minuteOfDay(s.at("time")), s.at("minites")});
        for (const auto& s : live.at("sports"))
            _sports.push_back({s.at("Title"), "", minuteOfDay(s.at("time")), s.at("minutes")});
        const auto& in = live.at("interview_now");
        _interviewNow = {in.at("name"), in.at("program_name"), 0, in.at("minites")};
        const auto& sn = live.at("sports_now");
        _sportsNow = {sn.at("Title"), "", 0, sn.at("minutes")};

        _music = strings(extras.at("music"));
        _singers = strings(extras.at("singers"));
        // Topic keys are numbers written as strings: key "3" files its titles under topic 3.
        for (const auto& [code, titles] : extras.at("topics").items())
            _topics[std::stoi(code)] = strings(titles);
        _nicks = strings(extras.at("comment_nicks"));
        _texts = strings(extras.at("comment_texts"));
        // Twenty-five when the key is absent.
        _commentsPerThread = extras.value("comments_per_thread", 25);
        _accounts = extras.at("accounts");
        // Music, singers and both comment seed lists are required; accounts and topics may be
        // empty.
        if (_music.empty() || _singers.empty() || _nicks.empty() || _texts.empty()) {
            *error = "extras.json lacks music or comment seeds";
            return false;
        }
    } catch (const json::exception& e) {
        *error = std::string("catalogue data: ") + e.what();
        return false;
    }
    return true;
}

// The pointers point into the catalogue's own programme list, so they stay valid only while it is
// not added to; programmes keep load order.
std::vector<const Programme*> Catalogue::programmesOf(const std::string& category) const {
    std::vector<const Programme*> out;
    for (const auto& p : _programmes)
        if (p.category == category)
            out.push_back(&p);
    return out;
}

// Linear search; the first programme with that short name wins.
const Programme* Catalogue::programmeByNameFl(const std::string& nameFl) const {
    for (const auto& p : _programmes)
        if (p.nameFl == nameFl)
            return &p;
    return nullptr;
}

const Programme* Catalogue::programmeById(int id) const {
    for (const auto& p : _programmes)
        if (p.id == id)
            return &p;
    return nullptr;
}

const std::vector<std::string>* Catalogue::genresOf(const std::string& category) const {
    auto it = _genres.find(category);
    return it == _genres.end() ? nullptr : &it->second;
}

// An item matches when its family is the one asked for and, if a sub is given, its sub too;
// otherwise an item whose sub key equals the family argument matches, so a sub key can be asked
// for in place of a family. Results go by age, with ties kept in catalogue order.
std::vector<const NewsItem*> Catalogue::newsList(const std::string& family, const std::string& sub) const {
    std::vector<const NewsItem*> out;
    for (const auto& n : _news) {
        bool match = n.family == family ? (sub.empty() || n.sub == sub) : (!n.sub.empty() && n.sub == family);
        if (match)
            out.push_back(&n);
    }
    std::stable_sort(out.begin(), out.end(), [](const NewsItem* a, const NewsItem* b) { return a->hoursAgo < b->hoursAgo; });
    return out;
}

const NewsItem* Catalogue::newsByVid(long long vid) const {
    for (const auto& n : _news)
        if (n.vid == vid)
            return &n;
    return nullptr;
}

const std::vector<std::string>* Catalogue::topic(int code) const {
    auto it = _topics.find(code);
    return it == _topics.end() ? nullptr : &it->second;
}

// Both username and password must match exactly; an entry missing either field compares as the
// empty string.
const json* Catalogue::account(const std::string& user, const std::string& password) const {
    for (const auto& a : _accounts)
        if (a.value("username", "") == user && a.value("password", "") == password)
            return &a;
    return nullptr;
}

// Matches on the username alone, without the password.
bool Catalogue::knowsUser(const std::string& user) const {
    for (const auto& a : _accounts)
        if (a.value("username", "") == user)
            return true;
    return false;
}

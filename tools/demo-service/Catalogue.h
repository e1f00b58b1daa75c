// The sample catalogue: programmes, news roll items, live programmes, music,
// topics and comment seeds, read once from the plain data files of the
// catalogue folder. Read-only after load(), so any thread may query it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct Programme {
    int id = 0;       // programme id (program_id); episodes are id * 100 + n
    int code = 0;     // channel code: 3, 4, 5, 13, 25
    std::string category; // "movie", "teleplay", ...
    std::string name, nameFl, desc, director, artist, year, score;
    std::vector<int> genres; // genre numbers within the category, from 1
    std::string genreNames;  // the genre names joined by blanks
    int area = 0;            // 1..8
    int episodes = 1;
    // 0: one episode a day, dated back from the answer. Otherwise the
    // episodes are this many days apart and the newest airs on the 1st of
    // the current month, so a weekly show spans several months.
    int daysApart = 0;
    long long playTimes = 0;
};

struct NewsItem {
    long long vid = 0;
    std::string family; // first (or fourth) category: "xwzx", "gx1", ...
    std::string sub;    // second category, empty when the family has none
    std::string familyName; // the family's name as a user reads it ("新闻")
    std::string title, desc;
    int hoursAgo = 0;   // age of the item
    long long playTimes = 0;
    int comments = 0;
};

struct LiveSlot {
    std::string name, programName; // interviews: name and program_name; sports: Title
    int minuteOfDay = 0;           // Beijing time
    int minutes = 0;
};

class Catalogue {
public:
    // Reads the data files of `dir`; false with `error` set when one is
    // missing or malformed.
    bool load(const std::string& dir, std::string* error);

    const std::vector<Programme>& programmes() const { return _programmes; }
    std::vector<const Programme*> programmesOf(const std::string& category) const;
    const Programme* programmeByNameFl(const std::string& nameFl) const;
    const Programme* programmeById(int id) const;
    // Genre names of a category, for the answers' "type" texts.
    const std::vector<std::string>* genresOf(const std::string& category) const;
    const std::vector<std::string>& years() const { return _years; }

    const std::vector<NewsItem>& news() const { return _news; }
    // Items of a news list: `family` alone, or restricted to `sub`; a `family`
    // that names a second category of some family selects that one.
    std::vector<const NewsItem*> newsList(const std::string& family, const std::string& sub) const;
    const NewsItem* newsByVid(long long vid) const;

    const std::vector<LiveSlot>& interviews() const { return _interviews; }
    const std::vector<LiveSlot>& sports() const { return _sports; }
    const LiveSlot& interviewNow() const { return _interviewNow; }
    const LiveSlot& sportsNow() const { return _sportsNow; }

    const std::vector<std::string>& music() const { return _music; }
    const std::vector<std::string>& singers() const { return _singers; }
    const std::vector<std::string>* topic(int code) const;
    const std::vector<std::string>& commentNicks() const { return _nicks; }
    const std::vector<std::string>& commentTexts() const { return _texts; }
    int commentsPerThread() const { return _commentsPerThread; }
    // The account with that name and password, or null.
    const nlohmann::json* account(const std::string& user, const std::string& password) const;
    bool knowsUser(const std::string& user) const;

private:
    std::vector<Programme> _programmes;
    std::map<std::string, std::vector<std::string>> _genres;
    std::vector<std::string> _years;
    std::vector<NewsItem> _news;
    std::vector<LiveSlot> _interviews, _sports;
    LiveSlot _interviewNow, _sportsNow;
    std::vector<std::string> _music, _singers, _nicks, _texts;
    std::map<int, std::vector<std::string>> _topics;
    int _commentsPerThread = 25;
    nlohmann::json _accounts;
};

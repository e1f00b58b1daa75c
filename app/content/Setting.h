// The endpoint catalogue and the fixed numbers of the system: every request
// address is built here from a template after the host of its service kind
// (see ServiceHosts), plus the channel tables, the file-system locations, the
// database version check and read access to the stored configuration.
// Class operations only; safe from any thread.
//
// Address templates keep the catalogue's two-stage form: an address returned
// here may still hold "%d" (and, for search, "%@") placeholders that the
// request layer fills with fillTemplate().
#pragma once

#include "app/content/ChannelFilter.h"
#include "app/content/Values.h"

#include <memory>
#include <string>
#include <vector>

class ConfigStore;

class Setting {
public:
    Setting() = delete;

    static int getVideoListPageCount() { return 20; }
    static std::string getPlayerStyle() { return "iphone"; }
    static int getDownloadCount() { return 1; }
    static constexpr int kDatabaseFileVersion = 1;    // number in the database file name
    static constexpr int kDatabaseSchemaVersion = 3;  // version checkDatabaseVersion reaches

    // Channel chooser tables.
    static std::vector<std::string> getTabSequenceHD();
    static std::vector<int> getTabSequenceHDValues();
    static std::vector<std::string> getTabTopicTypes();
    static std::vector<int> getTabTopicTypesValues();

    // File-system locations under the Documents folder; each creates its
    // folder (failures are not reported) and returns the path.
    static std::string getLocalFolder();
    static std::string getDownloadingFolder();
    static std::string getVideoCachePath();
    static std::string getDatabasePath();  // creates only the folder

    // List address of a channel code with an optional filter and a sort order;
    // null for a code without a list. Holds two "%d": page size, page.
    static Text getChannelUrl(int channelType, const ChannelFilterPtr& filter, int sortType);
    // Data type of a list request of a code: 1 for 3, 4, 13, 25; 2 for 5; else 0.
    static int getChannelDataType(int channelType);
    static Text getTopicSelectUrl(int topicType);
    static std::string getRecommendVideoImageUrlHD();
    static std::string getRecommendVideoListUrl();
    // Ranking address with one "%d" (count); empty for codes and kinds outside the table.
    static std::string getTopUrl(int rankingCode, int topType);
    // Detail address 3 (a page address) or 4 (a programme short name); null for other types.
    static Text getVideoInfoUrl(int dataType, const std::string& value);
    static std::string getVideoInfoUrlWithVideoId(const std::string& programId);
    static std::string getRelativeVideoUrl(const std::string& shortName);
    static std::string getShareUrl(const std::string& shortName);
    static std::string getPlayUrl(int ipadVideoId);
    static std::string getPlayListUrl(int videoId);
    static std::string getUploadUrl(const std::string& scid);
    static std::string getLiveUrl(int64_t date);
    static std::string getLiveSportsUrl(int64_t date);
    static std::string getLiveVideoM3u8Url(int rid);
    // Search address with "%@" (encoded query) and two "%d" (count, first index).
    static std::string getSearchUrl(int filterType, int sortType);
    static std::string getSearchPelgoHotUrl();
    static std::string getCommentUrl(const std::string& channel, const std::string& newsId, int page);
    static std::string getSendCommentUrl(const std::string& channel, const std::string& newsId,
                                         const std::string& content, const std::string& accessToken);
    static std::string getReplyCommentUrl(const std::string& channel, const std::string& newsId,
                                          const std::string& parent, const std::string& content,
                                          const std::string& accessToken);
    // Feedback address; `encodedText` must already be percent-encoded.
    static std::string getFeedbackUrl(const std::string& encodedText, const std::string& version);
    static std::string getAdUrl(int videoId, int length, const std::string& url, const std::string& pos);
    static std::string getDeviceRegisterUrl();
    static std::string getDeviceSubscribeUrl();
    // The programme-page address of the video portal for a focus item.
    static std::string getPortalVideoUrl(const std::string& sid);

    // A live stream address: http, ending in ".m3u8" or holding "live_proxy_dll".
    static bool isLiveVideoUrl(const Text& url);

    // Brings the stored schema up to kDatabaseSchemaVersion (see ConfigStore).
    static void checkDatabaseVersion();
    // Stored configuration value, or the default when there is none (or no
    // store is installed).
    static std::string getConfig(const std::string& key, const std::string& defaultValue);
    static void setConfigStore(std::shared_ptr<ConfigStore> store);
    static std::shared_ptr<ConfigStore> getConfigStore();

    // Two-stage formatting of the catalogue: "%%" becomes "%", each "%d" and
    // "%@" takes the next argument in order (arguments are inserted as they
    // are and never scanned again); placeholders without argument stay.
    static std::string fillTemplate(const std::string& pattern, const std::vector<std::string>& args);

    // A decimal number that differs on every call (the "rnd" parameter).
    static std::string randomNumberText();
};

/*
 * Unit tests for the microblog helpers and the file keychain. The helper tests cover URL escaping,
 * MD5 and HMAC-SHA1 digests, base64 and GUID format. They also cover query building and sorting
 * answers into results or errors. The keychain tests check replacing, removing and recovering from
 * a corrupt file, the modes of its private folder, and the takeover of items saved at the legacy
 * path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "app/microblog/PGEncode.h"
#include "app/microblog/PGRequest.h"
#include "app/microblog/PGUtil.h"
#include "platform/Keychain.h"
#include "tests/support/temp_dir.h"

namespace {

// Each reserved or unsafe byte becomes % and two uppercase hex digits, and the unreserved set
// passes unchanged. UTF-8 is escaped byte by byte, so two three-byte characters give six escapes.
TEST(PGEncode, UrlEncodingEscapesTheReservedSet)
{
    EXPECT_EQ(PGEncode::URLEncodedString("=,!$&'()*+;@?\n\"<>#\t :/"),
              "%3D%2C%21%24%26%27%28%29%2A%2B%3B%40%3F%0A%22%3C%3E%23%09%20%3A%2F");
    EXPECT_EQ(PGEncode::URLEncodedString("\xEF\xBF\xBC"), "%EF%BF%BC");  // the object replacement character
    EXPECT_EQ(PGEncode::URLEncodedString("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(PGEncode::URLEncodedString("视频"), "%E8%A7%86%E9%A2%91");
}

TEST(PGEncode, DigestsAndBase64)
{
    // Digests come back as 32 uppercase hex digits, the empty input included.
    EXPECT_EQ(PGEncode::MD5EncodedString("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(PGEncode::MD5EncodedString(""), "D41D8CD98F00B204E9800998ECF8427E");
    // RFC 2202 test case 2.
    std::string mac = PGEncode::HMACSHA1EncodedDataWithKey("what do ya want for nothing?", "Jefe");
    ASSERT_EQ(mac.size(), 20u);
    EXPECT_EQ(PGEncode::base64EncodedString(mac), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // Two bytes encode to three characters plus one padding =, and empty input to empty output.
    EXPECT_EQ(PGEncode::base64EncodedString("ab"), "YWI=");
    EXPECT_EQ(PGEncode::base64EncodedString(""), "");
    std::string guid = PGUtil::GUIDString();
    // Version 4 layout: the third group starts with 4 and the fourth with 8, 9, A or B; two calls
    // must differ.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << guid;
    EXPECT_NE(guid, PGUtil::GUIDString());
}

TEST(PGRequest, SerializedAddresses)
{
    // The picture is left out of the query string, and the values are escaped.
    PGParams params = {{"a", std::string("1 2")}, {"pic", PGPicture{"x"}}, {"b", std::string("&")}};
    EXPECT_EQ(PGRequest::stringFromDictionary(params), "a=1%202&b=%26");
    EXPECT_EQ(PGRequest::serializeURL("http://h/p", params, "GET"), "http://h/p?a=1%202&b=%26");
    // An existing query is extended with &, and POST keeps the parameters out of the address.
    EXPECT_EQ(PGRequest::serializeURL("http://h/p?x=1", params, "GET"), "http://h/p?x=1&a=1%202&b=%26");
    EXPECT_EQ(PGRequest::serializeURL("http://h/p", params, "POST"), "http://h/p");
}

TEST(PGRequest, ParsesAnswers)
{
    // A string error_code of 200 counts as success, and a bare null is kept raw. Truncated JSON is
    // an SDK error, and a numeric service code is an interface error.
    auto ok = PGRequest::parseJSONData(R"({"error_code":"200","id":1})");
    ASSERT_TRUE(std::holds_alternative<PGResult>(ok));
    auto null = PGRequest::parseJSONData("null");
    ASSERT_TRUE(std::holds_alternative<PGResult>(null));
    EXPECT_TRUE(std::get<PGResult>(null).isRaw);
    EXPECT_EQ(std::get<PGResult>(null).rawData, "null");
    auto bad = PGRequest::parseJSONData("{\"error_code\":");
    ASSERT_TRUE(std::holds_alternative<PGError>(bad));
    EXPECT_EQ(std::get<PGError>(bad).code, kPGErrorCodeSDK);
    auto service = PGRequest::parseJSONData(R"({"error_code":21327})");
    ASSERT_TRUE(std::holds_alternative<PGError>(service));
    EXPECT_EQ(std::get<PGError>(service).code, kPGErrorCodeInterface);
}

// Saving a pair again replaces its value, and the missing sub folder does not stop the first save.
// A corrupt file reads as empty, and the next save rewrites it.
TEST(FileKeychain, ReplacesRemovesAndSurvivesACorruptFile)
{
    TempDir dir;
    platform::FileKeychain keychain(dir.file("sub/keychain"));
    EXPECT_FALSE(keychain.read("u", "s").has_value());
    EXPECT_TRUE(keychain.save("u", "s", "one"));
    EXPECT_TRUE(keychain.save("u", "s", "two"));
    EXPECT_TRUE(keychain.save("v", "s", "three"));
    EXPECT_EQ(*keychain.read("u", "s"), "two");
    EXPECT_TRUE(keychain.remove("u", "s"));
    EXPECT_FALSE(keychain.read("u", "s").has_value());
    EXPECT_EQ(*keychain.read("v", "s"), "three");

    WriteFileBytes(keychain.path(), "\x01garbage{[");
    EXPECT_FALSE(keychain.read("v", "s").has_value());
    EXPECT_TRUE(keychain.save("v", "s", "four"));
    EXPECT_EQ(*keychain.read("v", "s"), "four");
}

// The keychain file of the data folder lives in a private sub-folder of its
// own: storing a token never changes the mode of the user's data folder, and
// items kept by earlier versions beside it are taken over.
TEST(FileKeychain, KeepsItsOwnPrivateFolderAndLeavesTheDataFolderAlone)
{
    TempDir home;
    const std::string data = home.file("data");
    // chmod follows mkdir because the umask may narrow the mode mkdir sets.
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    setenv("VEXA_HOME", data.c_str(), 1);
    platform::FileKeychain(platform::FileKeychain::legacyDefaultPath()).save("PelGoUserID", "s", "old");

    auto keychain = platform::FileKeychain::inDataFolder();
    EXPECT_EQ(keychain->read("PelGoUserID", "s"), std::optional<std::string>("old"));
    EXPECT_TRUE(keychain->save("PelGoAccessToken", "s", "token"));
    unsetenv("VEXA_HOME");

    // Returns the permission bits of a path, or -1 when it does not exist.
    auto mode = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(data), 0755);
    EXPECT_EQ(mode(data + "/private"), 0700);
    EXPECT_EQ(mode(keychain->path()), 0600);
    EXPECT_EQ(mode(data + "/keychain"), -1);  // taken over, not left behind
    EXPECT_EQ(keychain->read("PelGoUserID", "s"), std::optional<std::string>("old"));
}

}  // namespace

// A byte window: a part that is a range of a larger file. The client asks
// for the window's bytes only and shows them in the window's own terms,
// whatever the server answers.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

// 1000 bytes whose value tells its position.
std::string WholeFile()
{
    std::string bytes;
    for (int i = 0; i < 1000; i++)
        bytes += char('a' + i % 26);
    return bytes;
}

std::string Reply(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(CHttpEasyWindow, AsksForTheWindowAndReadsItInItsOwnTerms)
{
    const std::string file = WholeFile();
    const std::string part = file.substr(300, 200);
    struct Case {
        const char* name;
        std::string reply;
        bool opened;
        int status;
    };
    const Case kCases[] = {
        {"a 206 of the window", Reply("206 Partial Content", "Content-Range: bytes 300-499/1000\r\n", part), true,
         206},
        {"a 206 past the window's end", Reply("206 Partial Content", "Content-Range: bytes 300-999/1000\r\n",
                                              file.substr(300)),
         true, 206},
        {"a 200 of the whole file", Reply("200 OK", "", file), true, 200},
        {"a 206 from elsewhere", Reply("206 Partial Content", "Content-Range: bytes 0-199/1000\r\n",
                                       file.substr(0, 200)),
         false, 206},
        {"a 200 of a file that ends first", Reply("200 OK", "", file.substr(0, 400)), false, 200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({ScriptedReply(c.reply)});
        CHttpEasy http(server.url("/all.ts").c_str());
        http.SetByteWindow(300, 200);
        Fetched fetched = Fetch(http, 64);
        EXPECT_NE(server.last_request().find("Range: bytes=300-499\r\n"), std::string::npos) << server.last_request();
        EXPECT_NE(server.last_request().find("Accept-Encoding: identity\r\n"), std::string::npos);
        EXPECT_EQ(fetched.opened, c.opened);
        if (!c.opened)
            continue;
        EXPECT_EQ(fetched.status, c.status);
        EXPECT_EQ(fetched.size, 200u);
        EXPECT_TRUE(fetched.body == part) << fetched.body.size() << " bytes";
        EXPECT_TRUE(fetched.complete);
    }
}

TEST(CHttpEasyWindow, SeeksStayInsideTheWindow)
{
    const std::string file = WholeFile();
    ScriptedServer server({ScriptedReply(Reply("206 Partial Content", "Content-Range: bytes 300-499/1000\r\n",
                                               file.substr(300, 200))),
                           ScriptedReply(Reply("206 Partial Content", "Content-Range: bytes 450-499/1000\r\n",
                                               file.substr(450, 50)))});
    CHttpEasy http(server.url("/all.ts").c_str());
    http.SetByteWindow(300, 200);
    ASSERT_TRUE(http.Open(nullptr));
    http.Seek(150);
    EXPECT_NE(server.last_request().find("Range: bytes=450-499\r\n"), std::string::npos) << server.last_request();
    uint64_t first = 0, last = 0, total = 0;
    ASSERT_TRUE(http.GetContentRange(&first, &last, &total));
    EXPECT_EQ(first, 150u);
    EXPECT_EQ(last, 199u);
    EXPECT_EQ(total, 200u);
    Fetched rest;
    ReadToEnd(http, &rest);
    EXPECT_EQ(rest.body, file.substr(450, 50));
    http.Close();
}

}  // namespace

/*
 * Checks platform::maskSecrets against pairs of log lines and their expected forms: the values of
 * secret-looking parameters in query strings, form bodies and JSON become ***, and everything else
 * stays as it was.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(LogMask, SecretValuesAreMaskedAndTheRestKept) {
    struct Case {
        const char* line;
        const char* masked;
    };
    // Each row shows one rule: the value of access_token, token, password or client_secret is
    // replaced up to the next separator (&, #, a space or the closing quote); a percent-encoded
    // name (%5F) or a mixed-case name still matches; an escaped quote stays inside the JSON value;
    // a name that only contains token, or an empty value, is left alone.
    const Case cases[] = {
        {"postString = oe=utf-8&content=hi&access_token=abc123&x=1",
         "postString = oe=utf-8&content=hi&access_token=***&x=1"},
        {" reply_url= http://h/cmnt?parent=7&access_token=abc123", " reply_url= http://h/cmnt?parent=7&access_token=***"},
        {"url:http://h/a?token=t1#frag", "url:http://h/a?token=***#frag"},
        {"postString = grant_type=password&username=u&password=p%26q&client_secret=s",
         "postString = grant_type=password&username=u&password=***&client_secret=***"},
        {"postString = a=1&access%5Ftoken=zz", "postString = a=1&access%5Ftoken=***"},
        {R"(answer {"access_token": "zz\"y", "expires_in": 3600, "refresh_token":"r"})",
         R"(answer {"access_token": "***", "expires_in": 3600, "refresh_token":"***"})"},
        {"Access_Token=UP the rest", "Access_Token=*** the rest"},
        // Not secrets: other names, a name only inside a value, an empty value.
        {"url:http://h/list?page=2&tokenless", "url:http://h/list?page=2&tokenless"},
        {"content=my_token_is_here&x=1", "content=my_token_is_here&x=1"},
        {"access_token=&a=1", "access_token=&a=1"},
        {"downloading insert sql:insert into Downloading (Name) values (?)",
         "downloading insert sql:insert into Downloading (Name) values (?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::maskSecrets(c.line), c.masked) << c.line;
}

}  // namespace

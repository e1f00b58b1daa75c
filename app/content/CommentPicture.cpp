// The commenter's picture address as the comment rows use it.
#include "app/content/Comment.h"

#include <cctype>
#include <cstring>

std::string Comment::getPicUrl(const std::string& url) {
    // The service encodes the address once or twice over; only the two
    // delimiters it escapes need undoing for the address to be fetched.
    struct Escape {
        const char* text;
        char replacement;
    };
    static const Escape kEscapes[] = {{"%253A", ':'}, {"%252F", '/'}, {"%3A", ':'}, {"%2F", '/'}};
    auto matches = [&url](size_t at, const char* escape) {
        size_t length = std::strlen(escape);
        if (url.size() - at < length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (std::toupper(static_cast<unsigned char>(url[at + i])) != escape[i])
                return false;
        return true;
    };
    std::string out;
    out.reserve(url.size());
    for (size_t at = 0; at < url.size();) {
        const Escape* found = nullptr;
        if (url[at] == '%')
            for (const auto& escape : kEscapes)
                if (matches(at, escape.text)) {
                    found = &escape;
                    break;
                }
        if (found) {
            out += found->replacement;
            at += std::strlen(found->text);
        } else {
            out += url[at++];
        }
    }
    return out;
}

/*
 * Bounded string copying onto the heap, and a case-insensitive check for http or https prefixes.
 */
#include "engine/support/ffp_string.h"

#include <cstdlib>
#include <cstring>

#include <strings.h>

char* ffp_strndup(const char* src, size_t max)
{
    if (!src)
        return nullptr;
    // memchr looks at no more than max bytes, so src need not be NUL-terminated within that range.
    const void* nul = memchr(src, 0, max);
    size_t length = nul ? size_t(static_cast<const char*>(nul) - src) : max;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, src, length);
    copy[length] = '\0';
    return copy;
}

bool ffp_is_web_address(const char* text)
{
    return text && (strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0);
}

// One user comment of the comment service.
#pragma once

#include "app/content/Values.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

class Comment;
using CommentPtr = std::shared_ptr<Comment>;
using CommentList = std::vector<CommentPtr>;

class Comment {
public:
    Text commentTime;      // as sent by the server
    Text thumbnailUrl;     // commenter's picture
    Text commentUsername;  // nick name
    Text commentDetail;    // the text
    Text commentMid;       // comment id; parent id of a reply

    // A comment page; empty when the answer holds none.
    static CommentList parseCommentInfo(const std::string& data);
    // One item of a comment page.
    static CommentPtr parseComment(const nlohmann::json& item);
    // The service's status code of a submission; 1 when the answer has none.
    static int parseCommentReturn(const std::string& data);
    // The picture address repaired for fetching: "%253A" and "%3A" become
    // ":", "%252F" and "%2F" become "/" (hex digits in either case); the rest
    // is kept as it is.
    static std::string getPicUrl(const std::string& url);
};

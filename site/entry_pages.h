// The pages a site export makes itself: the entry page (title, contents
// tree, the default topic beside it), the keyword index, their style sheet
// and a small search script. Their names begin with '$', which no written
// stream's name does, so they never take a stream's place.
#pragma once

#include <string>

#include "site/link_target.h"
#include "site/sitemap.h"

namespace vexmor::site {

inline constexpr const char* kEntryPageName = "$index.html";
inline constexpr const char* kKeywordPageName = "$keywords.html";
inline constexpr const char* kStyleSheetName = "$site.css";
inline constexpr const char* kSearchScriptName = "$search.js";

// The pages shown first: only a stream of this help file is loaded by the
// entry page itself; a default topic in another help file or on the web is
// a link the reader may follow.
struct FirstTopic {
    std::string frame;    // the href of a stream of this file, or empty (about:blank)
    std::string outside;  // the href of a default topic outside this file, or empty
    bool outsideOnWeb = false;
    std::string outsideText;  // that default topic as written (UTF-8)
};

// The first topic: the default topic where it is a stream of the file, else
// the first contents entry that is one; the default topic is `outside` when
// it is a page of another help file or a web address.
FirstTopic ChooseFirstTopic(const std::string& defaultTopic, const Sitemap* contents, const LinkContext& links);

struct EntryPageInput {
    std::string title;          // UTF-8
    const Sitemap* contents = nullptr;  // may be null
    const Sitemap* keywords = nullptr;  // for KeywordPage
    bool hasKeywords = false;            // whether there is a keyword page to link to
    // The href of the page shown first (FirstTopic::frame), or empty; one
    // that leaves the site's folder is not shown.
    std::string defaultTopic;
    // FirstTopic's outside default topic, shown as a link above the list.
    std::string outsideTopic;
    bool outsideOnWeb = false;
    std::string outsideText;
    LinkContext links;          // for the site's root
};

// The href of a contents or index target for a page at the site's root:
// a stream of the file, a page of another help file, or an http(s), ftp or
// mailto address; empty for anything else (javascript:, file:, a missing
// page, a path leaving the folder), which then is shown as text only.
std::string EntryHref(const std::string& local, const LinkContext& links);

std::string EntryPage(const EntryPageInput& input);
std::string KeywordPage(const EntryPageInput& input);
std::string SiteStyleSheet();
std::string SearchScript();

// `text` safe as HTML text and as a quoted attribute value.
std::string EscapeHtml(std::string_view text);

}  // namespace vexmor::site

/*
 * Builds the pages a site export writes for itself: an entry page with the contents tree, a
 * keyword index page, their style sheet and a search script. EntryPage and KeywordPage share one
 * frame. PageStart writes the head, the header tabs and the optional outside-topic line. AddTree
 * writes the nested list of entries, and AddPageEnd closes that list beside an iframe named
 * "topic", which every in-file link targets. Each href comes from EntryHref, which resolves a
 * target through ResolveLink into a link from the site's root, or into empty, which is then shown
 * as plain text. ChooseFirstTopic's FirstTopic supplies the defaultTopic and outside fields of
 * EntryPageInput.
 */
#include "site/entry_pages.h"

#include <algorithm>
#include <vector>

#include "site/site_names.h"
#include "site/utf8_decoder.h"

namespace vexmor::site {

namespace {

// Names of a damaged file may hold bytes that are no UTF-8.
std::string Shown(std::string_view text) {
    // Valid UTF-8 passes through unchanged; anything else is handed to DecodeToUtf8 before
    // escaping, since each page declares utf-8 in its head.
    return IsUtf8(text) ? std::string(text) : DecodeToUtf8(text, "UTF-8");
}

// `what` is appended after " - " without escaping, so only fixed labels go here. The entry page
// passes an empty one and gets the bare title.
std::string Head(const std::string& title, const std::string& what) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width\">\n<title>" +
           EscapeHtml(Shown(title)) + (what.empty() ? "" : " - " + what) +
           "</title>\n<link rel=\"stylesheet\" href=\"" + std::string(kStyleSheetName) + "\">\n</head>\n";
}

// The contents tab is always written, and the index tab only when hasKeywords is set. The tab of
// the page being built gets class "here", which the style sheet shows bold and unlinked. The
// search box starts hidden until SearchScript unhides it, so a reader without scripts sees no dead
// box.
std::string Header(const std::string& title, bool hasKeywords, bool onKeywords) {
    std::string html = "<header>\n<h1>" + EscapeHtml(Shown(title)) + "</h1>\n<nav class=\"tabs\">";
    html += onKeywords ? "<a href=\"" + std::string(kEntryPageName) + "\">目录</a>"
                       : "<a href=\"" + std::string(kEntryPageName) + "\" class=\"here\">目录</a>";
    if (hasKeywords)
        html += onKeywords ? " <a href=\"" + std::string(kKeywordPageName) + "\" class=\"here\">索引</a>"
                           : " <a href=\"" + std::string(kKeywordPageName) + "\">索引</a>";
    html += "</nav>\n<input type=\"search\" id=\"search\" placeholder=\"搜索标题和关键字\" hidden>\n</header>\n";
    return html;
}

std::string Link(const std::string& href, std::string_view text) {
    // An empty href, meaning EntryHref refused the target, yields grey text instead of a link;
    // otherwise the link opens in the topic iframe.
    if (href.empty()) return "<span class=\"nolink\">" + EscapeHtml(Shown(text)) + "</span>";
    return "<a href=\"" + EscapeHtml(href) + "\" target=\"topic\">" + EscapeHtml(Shown(text)) + "</a>";
}

std::string EntryText(const SitemapEntry& entry, const LinkContext& links) {
    std::string html;
    // With zero or one target, the name itself is the link, or plain text when there is none. With
    // more targets, the name becomes a heading and each target is listed under it, titled by its
    // own title or, when that is empty, by the entry's name.
    if (entry.targets.size() <= 1) {
        const std::string href = entry.targets.empty() ? std::string() : EntryHref(entry.targets[0].local, links);
        html = Link(href, entry.name);
    } else {
        html = "<span class=\"keyword\">" + EscapeHtml(Shown(entry.name)) + "</span><ul class=\"targets\">";
        for (const SitemapTarget& target : entry.targets)
            html += "<li>" + Link(EntryHref(target.local, links), target.title.empty() ? entry.name : target.title) +
                    "</li>";
        html += "</ul>";
    }
    // A see-also reference is appended as escaped text, never as a link.
    if (!entry.seeAlso.empty()) html += " <span class=\"see\">参见 " + EscapeHtml(Shown(entry.seeAlso)) + "</span>";
    return html;
}

// Entries nested by their depth into lists, added to `html`; a branch is a
// <details> that a click opens without any script. `order` lists the
// entries to show. Written into the page itself: the list of a big index
// runs to megabytes, and a copy of it would double them.
void AddTree(const std::vector<const SitemapEntry*>& order, const LinkContext& links, bool openTop,
             std::string& html) {
    html += "<ul class=\"tree\">\n";
    // Stored depths are clamped so that a jump from 0 to 3 is shown at depth 1, and the first
    // entry always sits at depth 0 whatever it holds. The loop below relies on each step down
    // being exactly one level.
    std::vector<std::size_t> depths(order.size());
    // A level never starts deeper than one below the entry before it.
    for (std::size_t i = 0; i < order.size(); ++i)
        depths[i] = i == 0 ? 0 : std::min(order[i]->depth, depths[i - 1] + 1);
    std::size_t open = 0;  // branches open around the current entry
    for (std::size_t i = 0; i < order.size(); ++i) {
        // An entry is a branch exactly when the next entry is deeper. It then opens a <details>
        // whose <summary> is the entry and whose <ul> takes the entries below it.
        const bool branch = i + 1 < order.size() && depths[i + 1] > depths[i];
        if (branch) {
            html += "<li><details";
            // Only top-level branches start open, and only when openTop is set; both callers pass
            // true.
            html += openTop && depths[i] == 0 ? " open" : "";
            html += "><summary>" + EntryText(*order[i], links) + "</summary>\n<ul>\n";
            ++open;
        } else {
            html += "<li>" + EntryText(*order[i], links) + "</li>\n";
        }
        // Before each entry, open equals its clamped depth; the closing loop below brings it down
        // to the next entry's depth, which is 0 after the last entry. Example with depths 0,1,2,0:
        // entries 0 and 1 open branches (open = 2). Entry 2 is a leaf at depth 2 with next 0, so d
        // runs 2 and 1 and closes both branches before the final top-level entry.
        const std::size_t next = i + 1 < order.size() ? depths[i + 1] : 0;
        // Close the branches the next entry is not inside.
        const std::size_t here = branch ? depths[i] + 1 : depths[i];
        for (std::size_t d = here; d > next && open > 0; --d, --open) html += "</ul>\n</details></li>\n";
    }
    for (; open > 0; --open) html += "</ul>\n</details></li>\n";
    html += "</ul>\n";
}

// A default topic outside this help file: a line the reader may follow,
// never loaded by the page itself.
std::string OutsideTopicLine(const EntryPageInput& input) {
    // Nothing is written when there is no outside topic. The shown text is outsideText when given,
    // else the href itself.
    if (input.outsideTopic.empty()) return {};
    const std::string shown = EscapeHtml(Shown(input.outsideText.empty() ? input.outsideTopic : input.outsideText));
    // A web address opens in a new browsing context without opener or referrer; a page of another
    // help file opens in the topic frame, like any entry.
    if (input.outsideOnWeb)
        return "<p class=\"outside\">默认主题是网上的页面：<a href=\"" + EscapeHtml(input.outsideTopic) +
               "\" target=\"_blank\" rel=\"noopener noreferrer\">" + shown + "</a></p>\n";
    return "<p class=\"outside\">默认主题在另一个帮助文件里：<a href=\"" + EscapeHtml(input.outsideTopic) +
           "\" target=\"topic\">" + shown + "</a></p>\n";
}

// A page's text up to its list, and after it.
std::string PageStart(const EntryPageInput& input, bool onKeywords) {
    // The index page's title gets the index label as a suffix; the entry page keeps the bare
    // title.
    std::string html = Head(input.title, onKeywords ? "索引" : "");
    // The index tab is shown when the caller says there is an index or when keywords are at hand,
    // so KeywordPage always links its own tab.
    html += "<body>\n" + Header(input.title, input.hasKeywords || input.keywords != nullptr, onKeywords);
    // The list <nav> is left open here and closed by AddPageEnd, so the two always wrap the list
    // as a pair.
    html += "<div class=\"panes\">\n<nav class=\"list\" id=\"list\">\n" + OutsideTopicLine(input);
    return html;
}

// Whether `href` stays inside the site's folder from its root: the frame
// loads it as the page opens.
bool StaysInSite(std::string_view href) {
    return !href.starts_with("../") && !href.starts_with('/') && href != ".." &&
           href.find(':') == std::string_view::npos && href.find('\\') == std::string_view::npos;
}

void AddPageEnd(const EntryPageInput& input, std::string& html) {
    // A default topic that fails the check leaves the frame on about:blank rather than loading it.
    const bool shown = !input.defaultTopic.empty() && StaysInSite(input.defaultTopic);
    html += "</nav>\n<iframe name=\"topic\" title=\"topic\" src=\"" +
            EscapeHtml(shown ? input.defaultTopic : "about:blank") + "\"></iframe>\n</div>\n";
    // The script comes after the list and the frame, so its getElementById calls find both.
    html += "<script src=\"" + std::string(kSearchScriptName) + "\"></script>\n</body>\n</html>\n";
}

// Whether `a` comes before `b` without regard to ASCII case.
bool FoldedLess(std::string_view a, std::string_view b) {
    // ASCII letters are folded to lower case, and every byte is compared as unsigned, so bytes
    // above 0x7F sort after ASCII. On an equal prefix the shorter string comes first, e.g. "apple"
    // before "Apple2".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i]);
        const auto y = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

// Replaces the five characters that can end text or a quoted attribute; every other byte, UTF-8
// included, is copied as is.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string EntryHref(const std::string& local, const LinkContext& links) {
    const LinkTarget target = ResolveLink(local, links);
    switch (target.kind) {
        case LinkTarget::Kind::InFile:
        case LinkTarget::Kind::OtherFile: {
            std::string href = target.href;
            // A name such as "a:b.htm" would read as a scheme.
            if (href.find(':') != std::string::npos) return {};
            return href;
        }
        case LinkTarget::Kind::External: {
            // The href is the link as written, not ResolveLink's trimmed form. A surrounding space
            // is byte 0x20, so a link with one is refused below.
            std::string href(local);
            // Only printable ASCII: nothing for a browser to read otherwise.
            for (const char c : href)
                if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return {};
            return href;
        }
        // Missing and any other kind give empty, which is shown as text.
        default: return {};
    }
}

// A default topic inside the file becomes the frame; that frame is empty when EntryHref refuses
// it. A default topic in another help file or on the web becomes the outside link, with
// outsideText kept as written.
FirstTopic ChooseFirstTopic(const std::string& defaultTopic, const Sitemap* contents, const LinkContext& links) {
    FirstTopic topic;
    if (!defaultTopic.empty()) {
        const LinkTarget::Kind kind = ResolveLink(defaultTopic, links).kind;
        const std::string href = EntryHref(defaultTopic, links);
        if (kind == LinkTarget::Kind::InFile) {
            topic.frame = href;
        } else if (!href.empty() && (kind == LinkTarget::Kind::OtherFile || kind == LinkTarget::Kind::External)) {
            topic.outside = href;
            topic.outsideOnWeb = kind == LinkTarget::Kind::External;
            topic.outsideText = defaultTopic;
        }
    }
    // With a frame chosen, or with no contents, the choice is made. Otherwise the frame becomes
    // the first contents entry whose first target resolves into this file and gives a non-empty
    // href; with no such entry, the frame stays empty. An outside topic found above is kept either
    // way.
    if (!topic.frame.empty() || !contents) return topic;
    for (const SitemapEntry& entry : contents->entries) {
        if (entry.targets.empty() || ResolveLink(entry.targets[0].local, links).kind != LinkTarget::Kind::InFile)
            continue;
        topic.frame = EntryHref(entry.targets[0].local, links);
        if (!topic.frame.empty()) break;
    }
    return topic;
}

std::string EntryPage(const EntryPageInput& input) {
    // The pointers point into input.contents, which must outlive the call. A missing or empty
    // contents gives the placeholder message.
    std::vector<const SitemapEntry*> order;
    if (input.contents)
        for (const SitemapEntry& entry : input.contents->entries) order.push_back(&entry);
    std::string html = PageStart(input, false);
    if (order.empty())
        html += "<p class=\"empty\">这个帮助文件没有目录。</p>\n";
    else
        AddTree(order, input.links, true, html);
    // The truncation note follows the list, whether or not any entries were shown.
    if (input.contents && input.contents->truncated) html += "<p class=\"empty\">目录太大，只显示了前一部分。</p>\n";
    AddPageEnd(input, html);
    return html;
}

std::string KeywordPage(const EntryPageInput& input) {
    // Keywords sorted, each with its sub-keywords (the entries below it)
    // kept in their order beneath it.
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // [first, last) of each keyword
    // Requires input.keywords to be non-null.
    const std::vector<SitemapEntry>& entries = input.keywords->entries;
    // Each depth-0 entry starts a group, and deeper entries join the group before them. An entry
    // that comes before any depth-0 entry still starts the first group. For example, depths
    // 0,1,1,0 give the groups [0,3) and [3,4).
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (groups.empty() || entries[i].depth == 0) groups.push_back({i, i + 1});
        else groups.back().second = i + 1;
    }
    // The sort is stable, so keywords equal under folding keep their order from the file.
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        return FoldedLess(entries[a.first].name, entries[b.first].name);
    });
    std::vector<const SitemapEntry*> order;
    order.reserve(entries.size());
    for (const auto& group : groups)
        for (std::size_t i = group.first; i < group.second; ++i) order.push_back(&entries[i]);
    // Frees the group list before the page, which may run large, is built.
    groups = {};
    std::string html = PageStart(input, true);
    if (order.empty())
        html += "<p class=\"empty\">索引是空的。</p>\n";
    else
        AddTree(order, input.links, true, html);
    if (input.keywords->truncated) html += "<p class=\"empty\">索引太大，只显示了前一部分。</p>\n";
    AddPageEnd(input, html);
    return html;
}

// The tree has no bullets and nests by padding. The list pane can be resized sideways, and the
// header title is cut to one line with an ellipsis.
std::string SiteStyleSheet() {
    return R"css(html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; font-family: sans-serif; font-size: 14px; }
header { display: flex; align-items: center; gap: 1em; padding: 4px 10px; border-bottom: 1px solid #ccc; background: #f4f4f4; }
header h1 { font-size: 16px; margin: 0; flex: 1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tabs a { margin-right: .5em; }
.tabs a.here { font-weight: bold; color: inherit; text-decoration: none; }
.panes { flex: 1; display: flex; min-height: 0; }
nav.list { width: 22em; min-width: 10em; resize: horizontal; overflow: auto; border-right: 1px solid #ccc; padding: 4px; }
iframe { flex: 1; border: 0; height: 100%; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 1.1em; }
ul.tree { padding-left: 0; }
ul.tree li { margin: 1px 0; white-space: nowrap; }
summary { cursor: pointer; }
.nolink { color: #666; }
.see { color: #666; font-style: italic; }
ul.targets { padding-left: 1.1em; }
.empty { color: #666; }
)css";
}

// Works on the markup AddTree writes: a branch's own text is its <summary>, and a leaf's text is
// its whole <li>. Because querySelectorAll returns parents before their descendants, walking the
// items backwards sets data-shown on each descendant before its branch reads it.
std::string SearchScript() {
    return R"js(// Filters the list by the text typed: an entry stays when its text or an
// entry below it holds every word typed; the branches around it open.
(function () {
  var box = document.getElementById('search');
  var list = document.getElementById('list');
  if (!box || !list) return;
  box.hidden = false;
  var items = Array.prototype.slice.call(list.querySelectorAll('li'));
  var texts = items.map(function (li) {
    var own = li.querySelector('summary') || li;
    return own.textContent.toLowerCase();
  });
  box.addEventListener('input', function () {
    var words = box.value.toLowerCase().split(/\s+/).filter(Boolean);
    items.forEach(function (li, i) {
      var hit = words.every(function (w) { return texts[i].indexOf(w) >= 0; });
      li.dataset.hit = hit ? '1' : '';
    });
    for (var i = items.length - 1; i >= 0; --i) {
      var li = items[i];
      var shown = !words.length || li.dataset.hit === '1' || li.querySelector('li[data-shown="1"]') !== null;
      li.dataset.shown = shown ? '1' : '';
      li.hidden = !shown;
      var details = li.querySelector(':scope > details');
      if (details && words.length && shown) details.open = true;
    }
  });
})();
)js";
}

}  // namespace vexmor::site

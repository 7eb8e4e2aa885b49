/*
 * Turns the bytes of one page into an XHTML page in two calls, DraftPage and then FinishPage.
 * DraftPage chooses a charset, decodes to UTF-8 and replaces NULs. It then writes the page as its
 * text alone when it is too large, is asked to be text, costs too much or the parser gives up.
 * Otherwise it parses and hands the tree to PageWriter, which gathers the head's matter, fixes
 * each element's id and writes the body in one walk, recording every link and fragment as an
 * offset into the body. FinishPage must come second: it edits those offsets, adds anchors and
 * joins head, body and end.
 */
#include "epub/xhtml_page.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "epub/page_tree.h"
#include "epub/parse_cost.h"
#include "epub/presentation.h"
#include "epub/xhtml_text.h"
#include "site/css_links.h"
#include "site/site_names.h"
#include "site/text_edits.h"
#include "site/utf8_decoder.h"

namespace vexmor::epub {

namespace {

// ---- charset ----------------------------------------------------------

// The charset a <meta> names, found by a look at the bytes (no parse):
// "charset" inside a tag that begins "<meta".
std::string DeclaredLabel(std::string_view bytes) {
    // Each 'c' or 'C' is tried as the start of "charset"; the first that sits in a meta tag and
    // has a nonempty value wins, and a failed try moves on by one byte.
    std::size_t at = 0;
    while ((at = bytes.find_first_of("cC", at)) != std::string_view::npos) {
        if (!site::MatchesFoldedAt(bytes, at, "charset")) {
            ++at;
            continue;
        }
        // The word must be inside an unclosed tag: the nearest '<' before it must come after the
        // nearest '>', and that tag must begin with "meta". In `<meta charset=utf-8>` the '<' is
        // at 0 and no '>' comes before the word, so the tag is taken.
        const std::size_t open = bytes.rfind('<', at);
        const std::size_t close = bytes.rfind('>', at);
        // 7 is the length of "charset"; the scan moves past the word before any check can fail, so
        // a rejected match is never looked at again.
        std::size_t value = at + 7;
        at = value;
        if (open == std::string_view::npos || (close != std::string_view::npos && close > open) ||
            !site::MatchesFoldedAt(bytes, open + 1, "meta"))
            continue;
        while (value < bytes.size() && (bytes[value] == ' ' || bytes[value] == '\t' || bytes[value] == '\n' || bytes[value] == '\r')) ++value;
        // Only "charset" followed by '=' counts; the whole tag is searched, so content="text/html;
        // charset=gbk" in an http-equiv meta is found as well as charset="gbk".
        if (value >= bytes.size() || bytes[value] != '=') continue;
        ++value;
        while (value < bytes.size() && (bytes[value] == ' ' || bytes[value] == '"' || bytes[value] == '\'')) ++value;
        std::size_t end = value;
        // No more than 40 bytes are taken as the label; a longer run is cut there.
        while (end < bytes.size() && end - value < 40 &&
               ((bytes[end] >= 'a' && bytes[end] <= 'z') || (bytes[end] >= 'A' && bytes[end] <= 'Z') ||
                (bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '-' || bytes[end] == '_' ||
                bytes[end] == '.' || bytes[end] == ':'))
            ++end;
        // Folded to lower case so that IconvNameOf can look it up as written; an empty value goes
        // on to the next "charset".
        if (end > value) return site::FoldCase(bytes.substr(value, end - value));
    }
    // Empty when no meta tag names a charset with a value.
    return {};
}

// The iconv name of a charset label, as browsers read the label.
std::string IconvNameOf(const std::string& label) {
    // Several families are widened to a superset of them: gb2312 and gbk to GB18030, big5 to
    // BIG5-HKSCS, shift_jis to CP932, euc-kr to CP949, latin1 and ascii to CP1252. A meta saying
    // utf-16 is read as UTF-8; bytes really in UTF-16 are caught by their BOM or by sniffing in
    // ChooseCharset before any label is read.
    static const std::unordered_map<std::string, std::string> kNames{
        {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"unicode", "UTF-8"}, {"utf-16", "UTF-8"},
        {"gb2312", "GB18030"}, {"gbk", "GB18030"}, {"x-gbk", "GB18030"}, {"gb18030", "GB18030"},
        {"csgb2312", "GB18030"}, {"chinese", "GB18030"}, {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"},
        {"x-x-big5", "BIG5-HKSCS"}, {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"},
        {"x-sjis", "CP932"}, {"ms_kanji", "CP932"}, {"windows-31j", "CP932"}, {"euc-kr", "CP949"},
        {"ks_c_5601-1987", "CP949"}, {"korean", "CP949"}, {"iso-8859-1", "CP1252"}, {"latin1", "CP1252"},
        {"us-ascii", "CP1252"}, {"ascii", "CP1252"}, {"iso-8859-9", "CP1254"}, {"x-mac-roman", "MACINTOSH"},
    };
    if (const auto found = kNames.find(label); found != kNames.end()) return found->second;
    // Other labels of these families go to iconv as they stand; ChooseCharset then asks
    // Utf8Decoder whether iconv knows the name and ignores the label if not.
    if (label.starts_with("windows-") || label.starts_with("iso-8859-") || label.starts_with("koi8-") ||
        label.starts_with("cp") || label == "euc-jp" || label == "iso-2022-jp" || label == "tis-620")
        return label;
    // Empty: an unknown label, and the charset is chosen as though no meta named one.
    return {};
}

// ---- what becomes of each element --------------------------------------

bool IsFlowOnlyTag(GumboTag tag) {
    // The tags whose presence among an element's children means a block would stand there;
    // HoldsBlocks uses it to decide whether a p, a heading or a span must be written as a div.
    switch (tag) {
        case GUMBO_TAG_DIV: case GUMBO_TAG_P: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL:
        case GUMBO_TAG_TABLE: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
        case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_DIR:
        case GUMBO_TAG_MENU: case GUMBO_TAG_LI: case GUMBO_TAG_DD: case GUMBO_TAG_DT: case GUMBO_TAG_XMP:
        case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_MAIN:
        case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_LEGEND: case GUMBO_TAG_CAPTION: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_MULTICOL: case GUMBO_TAG_MARQUEE:
            return true;
        default: return false;
    }
}

// Elements left out with all they hold.
bool IsDropped(GumboTag tag) {
    // Enter, AssignIds and HoldsBlocks all stop at these, so nothing inside a dropped element is
    // written, keeps an id or counts as a block.
    switch (tag) {
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_META:
        case GUMBO_TAG_LINK: case GUMBO_TAG_BASE: case GUMBO_TAG_TITLE: case GUMBO_TAG_HEAD: case GUMBO_TAG_INPUT:
        case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_DATALIST: case GUMBO_TAG_PARAM: case GUMBO_TAG_APPLET: case GUMBO_TAG_EMBED:
        case GUMBO_TAG_SVG: case GUMBO_TAG_CANVAS: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO: case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_SPACER:
        case GUMBO_TAG_ISINDEX: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_NEXTID: case GUMBO_TAG_FRAME:
        case GUMBO_TAG_NOEMBED: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_IMAGE:
        case GUMBO_TAG_MENUITEM: case GUMBO_TAG_OUTPUT: case GUMBO_TAG_METER: case GUMBO_TAG_PROGRESS:
            return true;
        default: return false;
    }
}

// The phrasing elements of XHTML that a page's elements are written as.
bool IsPhrasingOutput(GumboTag tag) {
    // Also the test of whether an output tag may stand in phrasing content: Enter turns any other
    // output there into a span with a display.
    switch (tag) {
        case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_B: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO:
        case GUMBO_TAG_BR: case GUMBO_TAG_CITE: case GUMBO_TAG_CODE: case GUMBO_TAG_DEL: case GUMBO_TAG_DFN:
        case GUMBO_TAG_EM: case GUMBO_TAG_I: case GUMBO_TAG_IMG: case GUMBO_TAG_INS: case GUMBO_TAG_KBD:
        case GUMBO_TAG_MARK: case GUMBO_TAG_Q: case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SMALL:
        case GUMBO_TAG_SPAN: case GUMBO_TAG_STRONG: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_U:
        case GUMBO_TAG_VAR: case GUMBO_TAG_WBR:
            return true;
        default: return false;
    }
}

// Where an element is written as its content only.
constexpr GumboTag kContentOnly = GUMBO_TAG_UNKNOWN;

// The XHTML element an element is written as; kContentOnly: only its content.
GumboTag OutputTag(GumboTag tag) {
    // Phrasing tags and the block tags XHTML keeps pass unchanged; obsolete, form and sectioning
    // tags map to the nearest of span, s, abbr, ul, pre or div. So center becomes div, strike
    // becomes s, font becomes span, and xmp becomes pre.
    if (IsPhrasingOutput(tag)) return tag;
    switch (tag) {
        case GUMBO_TAG_DIV: case GUMBO_TAG_P: case GUMBO_TAG_UL:
        case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD:
        case GUMBO_TAG_TABLE: case GUMBO_TAG_CAPTION: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_H1:
        case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
        case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR:
            return tag;
        case GUMBO_TAG_FONT: case GUMBO_TAG_BIG: case GUMBO_TAG_TT: case GUMBO_TAG_NOBR: case GUMBO_TAG_BLINK:
        case GUMBO_TAG_LABEL: case GUMBO_TAG_TIME: case GUMBO_TAG_DATA: case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_RUBY: case GUMBO_TAG_RT: case GUMBO_TAG_RP: case GUMBO_TAG_RB: case GUMBO_TAG_RTC:
            return GUMBO_TAG_SPAN;
        case GUMBO_TAG_STRIKE: return GUMBO_TAG_S;
        case GUMBO_TAG_ACRONYM: return GUMBO_TAG_ABBR;
        case GUMBO_TAG_DIR: case GUMBO_TAG_MENU: return GUMBO_TAG_UL;
        case GUMBO_TAG_XMP: case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT: return GUMBO_TAG_PRE;
        case GUMBO_TAG_CENTER: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_MULTICOL: case GUMBO_TAG_MARQUEE:
            return GUMBO_TAG_DIV;
        default: return kContentOnly;  // form, noscript, noframes, map, unknown tags, ...
    }
}

// Tag names with their lengths, looked up once.
std::string_view NameOf(GumboTag tag) {
    // Built once, for every tag from 0 to GUMBO_TAG_LAST, from gumbo_normalized_tagname; a tag
    // outside that range gives an empty name.
    static const std::vector<std::string_view> kNames = [] {
        std::vector<std::string_view> names(GUMBO_TAG_LAST + 1);
        for (int each = 0; each <= GUMBO_TAG_LAST; ++each)
            names[static_cast<std::size_t>(each)] = gumbo_normalized_tagname(static_cast<GumboTag>(each));
        return names;
    }();
    return static_cast<std::size_t>(tag) < kNames.size() ? kNames[static_cast<std::size_t>(tag)] : std::string_view();
}

// a, ins and del take the phrasing context of their parent instead of setting one of their own
// (see the last case in Enter).
bool IsTransparent(GumboTag tag) { return tag == GUMBO_TAG_A || tag == GUMBO_TAG_INS || tag == GUMBO_TAG_DEL; }

// Elements whose content must be phrasing: p, the headings, pre, dt, and every phrasing element
// except the transparent ones; Enter writes such an element as a div when it would hold blocks.
bool HoldsPhrasingOnly(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
        case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_PRE: case GUMBO_TAG_DT:
            return true;
        default: return IsPhrasingOutput(tag) && !IsTransparent(tag);
    }
}

// The output tags written as one self-closing tag; Enter ends them with "/>" and pushes no frame
// for them.
bool IsVoid(GumboTag tag) {
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_WBR;
}

// What a phrasing element or a heading looks like, for the div that takes
// its place where it holds blocks.
std::string LookOf(GumboTag tag) {
    // The look the element would have had, given to the div or span that replaces it so that a
    // heading turned into a div still reads as a heading. An h2 holding a table becomes a div
    // styled font-size:1.5em;font-weight:bold;margin:0.83em 0;.
    switch (tag) {
        case GUMBO_TAG_P: return "margin-top:1em;margin-bottom:1em;";
        case GUMBO_TAG_H1: return "font-size:2em;font-weight:bold;margin:0.67em 0;";
        case GUMBO_TAG_H2: return "font-size:1.5em;font-weight:bold;margin:0.83em 0;";
        case GUMBO_TAG_H3: return "font-size:1.17em;font-weight:bold;margin:1em 0;";
        case GUMBO_TAG_H4: return "font-weight:bold;margin:1.33em 0;";
        case GUMBO_TAG_H5: return "font-size:0.83em;font-weight:bold;margin:1.67em 0;";
        case GUMBO_TAG_H6: return "font-size:0.67em;font-weight:bold;margin:2.33em 0;";
        case GUMBO_TAG_PRE: return "white-space:pre;font-family:monospace;margin:1em 0;";
        case GUMBO_TAG_B: case GUMBO_TAG_STRONG: return "font-weight:bold;";
        case GUMBO_TAG_I: case GUMBO_TAG_EM: case GUMBO_TAG_CITE: case GUMBO_TAG_DFN: case GUMBO_TAG_VAR:
            return "font-style:italic;";
        case GUMBO_TAG_U: return "text-decoration:underline;";
        case GUMBO_TAG_S: return "text-decoration:line-through;";
        case GUMBO_TAG_SMALL: return "font-size:smaller;";
        case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: return "font-family:monospace;";
        case GUMBO_TAG_DT: return "font-weight:bold;";
        default: return {};
    }
}

// The display of an element written as a span inside phrasing content.
std::string DisplayOf(GumboTag tag) {
    // Keyed by the source tag, not the output tag: a td inside phrasing content becomes a span
    // with display:table-cell, and any tag not listed gets display:block.
    switch (tag) {
        case GUMBO_TAG_TABLE: return "display:table;";
        case GUMBO_TAG_TR: return "display:table-row;";
        case GUMBO_TAG_TD: case GUMBO_TAG_TH: return "display:table-cell;";
        case GUMBO_TAG_TBODY: return "display:table-row-group;";
        case GUMBO_TAG_THEAD: return "display:table-header-group;";
        case GUMBO_TAG_TFOOT: return "display:table-footer-group;";
        case GUMBO_TAG_CAPTION: return "display:table-caption;";
        case GUMBO_TAG_LI: return "display:list-item;";
        default: return "display:block;";
    }
}

// Callers take a null result to mean the attribute is absent.
const char* AttributeValue(const PageNode& element, const char* name) { return AttributeOf(element, name); }

// Also true for an empty string, so an empty class or title counts as blank.
bool IsWhitespace(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// Only letters, digits and inner hyphens, at most 35 bytes; the value is then written into lang
// and xml:lang without escaping, so nothing else may pass.
bool IsLanguageTag(std::string_view value) {
    if (value.empty() || value.size() > 35) return false;
    for (const char c : value)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return value.front() != '-' && value.back() != '-';
}

// One leading '-' is allowed and the rest is judged by IsNonNegativeInteger: "-5" is judged as
// "5".
bool IsInteger(std::string_view value) {
    if (value.starts_with('-')) value.remove_prefix(1);
    return IsNonNegativeInteger(value);
}

// The classid is lower-cased and searched for the identifier anywhere in it, so a prefix or braces
// around it make no difference.
bool IsHelpControl(const PageNode& object) {
    const char* classId = AttributeValue(object, "classid");
    return classId != nullptr && site::FoldCase(classId).find("adb880a6-d8ff-11cf-9377-00aa003b7a11") != std::string::npos;
}

// The targets a "related topics" control names: its ItemN parameters, each
// "title;link".
std::vector<std::pair<std::string, std::string>> RelatedTopics(const PageNode& object) {
    // Params whose name starts with "item" in any case; the value splits at its first ';', so
    // "Intro;intro.htm" gives the title "Intro" and the link "intro.htm". A value with no ';' is
    // skipped.
    std::vector<std::pair<std::string, std::string>> topics;
    for (const PageNode* child = object.children; child != nullptr; child = child->next) {
        if (!IsElement(child) || TagOf(*child) != GUMBO_TAG_PARAM) continue;
        const char* name = AttributeValue(*child, "name");
        const char* value = AttributeValue(*child, "value");
        if (name == nullptr || value == nullptr || !site::FoldCase(name).starts_with("item")) continue;
        const std::string_view text = value;
        const std::size_t semicolon = text.find(';');
        if (semicolon == std::string_view::npos) continue;
        topics.emplace_back(std::string(text.substr(0, semicolon)), std::string(text.substr(semicolon + 1)));
    }
    return topics;
}

// ---- the writer --------------------------------------------------------

class PageWriter {
public:
    // from_ is a reference to the page's entry string, so input.page must outlive the writer.
    PageWriter(const PageInput& input, LinkMemo* memo) : input_(input), memo_(memo), from_(input.page->entry) {}

    // `html`: the root, or nullptr for an empty page.
    PageDraft Draft(const PageNode* html) {
        // Only the last body and the last frameset among the direct children of html are kept.
        const PageNode* body = nullptr;
        const PageNode* frameset = nullptr;
        if (html != nullptr) {
            for (const PageNode* child : Children(html)) {
                if (!IsElement(child)) continue;
                if (TagOf(*child) == GUMBO_TAG_BODY) body = child;
                if (TagOf(*child) == GUMBO_TAG_FRAMESET) frameset = child;
            }
        }
        // Gather runs first so the head's title, sheets and styles are known; AssignIds runs
        // before any writing so that AppendGlobalAttributes finds each element's id as it writes
        // the element. Ids are taken from the body when there is one.
        if (html != nullptr) Gather(html);
        AssignIds(body != nullptr ? body : html);

        // The body is written first, into draft.body through out_; out_ is cleared afterwards so
        // no later call can write into it.
        PageDraft draft;
        out_ = &draft.body;
        // A page with neither a body nor a frameset gets an empty body.
        if (body != nullptr) {
            WriteContent(body, false);
        } else if (frameset != nullptr) {
            Frames(frameset);
        }
        out_ = nullptr;

        // The head is built after the body: it ends with the body's start tag, and its title,
        // sheets and styles were gathered before the body was written.
        std::string& page = draft.head;
        page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
        // A language that fails IsLanguageTag is left out, not escaped.
        const std::string language = IsLanguageTag(input_.language) ? input_.language : std::string();
        if (!language.empty()) page += " lang=\"" + language + "\" xml:lang=\"" + language + "\"";
        page += ">\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
        std::string title = title_;
        // A blank or missing title falls back to the last part of the stored path:
        // "help/intro.htm" gives "intro.htm".
        if (IsWhitespace(title)) {
            const std::size_t slash = input_.page->stored.rfind('/');
            title = slash == std::string::npos ? input_.page->stored : input_.page->stored.substr(slash + 1);
        }
        AppendXmlText(page, title);
        page += "</title>\n";
        for (const std::string& sheet : sheets_) page += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + XmlText(sheet, true) + "\"/>\n";
        if (!styles_.empty()) {
            page += "<style type=\"text/css\">\n";
            AppendXmlText(page, styles_);
            page += "\n</style>\n";
        }
        // The body's own class, style, background and presentational attributes go on this start
        // tag, which belongs to the head part of the draft.
        page += "</head>\n<body";
        if (body != nullptr) {
            const PageNode& element = *body;
            std::string css = PresentationCss(element, Background(element));
            AppendGlobalAttributes(page, body, element, css);
        }
        page += ">\n";
        // The page's own file name, percent-encoded; FinishPage puts it in place of any fragment
        // of this page that names no id written.
        const std::size_t slash = from_.rfind('/');
        draft.self = site::PercentEncode(slash == std::string::npos ? from_ : from_.substr(slash + 1));
        // These records hold offsets into draft.body, so they hold only for this body and until
        // FinishPage edits it.
        draft.links = std::move(links_);
        draft.fragments = std::move(fragments_);
        draft.ids = std::move(emitted_);
        return draft;
    }

private:
    // The memo is handed to the resolver when there is one; without one the overload taking no
    // memo is called.
    std::optional<BookLink> Resolve(std::string_view link, LinkUse use) const {
        return memo_ != nullptr ? input_.links->Resolve(link, *input_.page, use, *memo_)
                                : input_.links->Resolve(link, *input_.page, use);
    }

    // The children of an element.
    class Kids {
    public:
        // A null parent gives an empty range; Children passes null for any node that is not an
        // element, so a text node iterates as having no children.
        explicit Kids(const PageNode* parent) : parent_(parent) {}
        struct Iterator {
            const PageNode* at;
            const PageNode* operator*() const { return at; }
            Iterator& operator++() {
                at = at->next;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return at != other.at; }
        };
        Iterator begin() const { return {parent_ == nullptr ? nullptr : parent_->children}; }
        Iterator end() const { return {nullptr}; }
        const PageNode* Last() const { return parent_ == nullptr ? nullptr : parent_->last; }

    private:
        const PageNode* parent_;
    };

    static Kids Children(const PageNode* node) { return Kids(IsElement(node) ? node : nullptr); }

    // The title, style sheets and style elements, wherever they stand.
    void Gather(const PageNode* html) {
        // Depth first in document order: children are pushed last to first so the first child is
        // popped next. Only the first title is kept; every style element is appended in order,
        // each followed by a newline.
        std::vector<const PageNode*> pending{html};
        bool titled = false;
        while (!pending.empty()) {
            const PageNode* node = pending.back();
            pending.pop_back();
            if (!IsElement(node)) continue;
            const PageNode& element = *node;
            if (TagOf(element) == GUMBO_TAG_TITLE && !titled) {
                titled = true;
                title_ = TextWithin(node);
            } else if (TagOf(element) == GUMBO_TAG_STYLE) {
                styles_ += StyleText(TextWithin(node));
                styles_ += '\n';
            } else if (TagOf(element) == GUMBO_TAG_LINK) {
                const char* rel = AttributeValue(element, "rel");
                const char* href = AttributeValue(element, "href");
                // A link whose rel names stylesheet but not alternate is kept, and only when it
                // resolves into the book; its href is made relative to this page.
                if (rel != nullptr && href != nullptr && site::FoldCase(rel).find("stylesheet") != std::string::npos &&
                    site::FoldCase(rel).find("alternate") == std::string::npos)
                    if (const auto link = Resolve(href, LinkUse::StyleSheet))
                        sheets_.push_back(BookLinks::Href(*link, from_));
            } else if (TagOf(element) == GUMBO_TAG_BODY) {
                const char* link = AttributeValue(element, "link");
                const char* vlink = AttributeValue(element, "vlink");
                // The body's link and vlink colours become rules on a:link and a:visited;
                // CssColour gives empty for a value it does not take, and then no rule is added.
                if (link && !CssColour(link).empty()) styles_ += "a:link { color: " + CssColour(link) + "; }\n";
                if (vlink && !CssColour(vlink).empty()) styles_ += "a:visited { color: " + CssColour(vlink) + "; }\n";
            }
            // The content of script, style and title is not searched, so a title or link written
            // inside them is not gathered.
            if (TagOf(element) == GUMBO_TAG_SCRIPT || TagOf(element) == GUMBO_TAG_STYLE || TagOf(element) == GUMBO_TAG_TITLE) continue;
            for (const PageNode* child = Children(node).Last(); child != nullptr; child = child->prev) pending.push_back(child);
        }
    }

    // Only direct text children are joined: text inside a nested element is not.
    static std::string TextWithin(const PageNode* node) {
        std::string text;
        for (const PageNode* child : Children(node))
            if (IsText(child))
                text += epub::TextOf(child);
        return text;
    }

    // A style sheet's text with its links made the book's, and without the
    // comment marks of HTML that hid it from old browsers.
    std::string StyleText(std::string_view css) const {
        // Css rewrites the links on the text as given; the comment marks are then replaced, each
        // by one space, so the CSS around them is not joined.
        std::string text = Css(css);
        for (const std::string_view mark : {std::string_view("<!--"), std::string_view("-->")}) {
            std::size_t at = 0;
            while ((at = text.find(mark, at)) != std::string::npos) text.replace(at, mark.size(), " ");
        }
        return text;
    }

    // CollectCssEdits reports each link in the CSS; each becomes the book's href relative to this
    // page, or "#" when the book lacks its target. With no edits the text is returned unchanged.
    std::string Css(std::string_view css) const {
        std::vector<site::TextEdit> edits;
        site::CollectCssEdits(css, 0, [&](std::string_view link) -> std::optional<std::string> {
            const auto target = Resolve(link, LinkUse::Background);
            // A link to what the book lacks would be a fault of the book.
            return target ? BookLinks::Href(*target, from_) : std::string("#");
        }, edits);
        return edits.empty() ? std::string(css) : site::ApplyEdits(css, std::move(edits));
    }

    // An href holding a quote, backslash or parenthesis gives no background at all; the result is
    // handed to PresentationCss.
    std::string Background(const PageNode& element) const {
        const char* background = AttributeValue(element, "background");
        if (background == nullptr) return {};
        const auto target = Resolve(background, LinkUse::Background);
        if (!target) return {};
        std::string href = BookLinks::Href(*target, from_);
        for (const char c : href)
            if (c == '"' || c == '\\' || c == '(' || c == ')') return {};
        return href;
    }

    // Ids kept: the first of each name, from id or (on a) name.
    void AssignIds(const PageNode* root) {
        // Walks in document order, so when two elements give the same name after IdName, the first
        // keeps it and the second is written with no id: <p id="x"> then <a name="x"> keeps the
        // p's. An a with no id uses its name.
        if (root == nullptr) return;
        std::vector<const PageNode*> pending{root};
        while (!pending.empty()) {
            const PageNode* node = pending.back();
            pending.pop_back();
            if (!IsElement(node)) continue;
            const PageNode& element = *node;
            if (IsDropped(TagOf(element))) continue;
            const char* id = AttributeValue(element, "id");
            if (id == nullptr && TagOf(element) == GUMBO_TAG_A) id = AttributeValue(element, "name");
            if (id != nullptr && *id != '\0') {
                // known_ holds every name taken so far; ids_ maps the element to its name for
                // AppendGlobalAttributes.
                std::string name = IdName(id);
                if (known_.insert(name).second) ids_.emplace(node, std::move(name));
            }
            for (const PageNode* child = Children(node).Last(); child != nullptr; child = child->prev) pending.push_back(child);
        }
    }

    // An element on the way down.
    struct Frame {
        const PageNode* node = nullptr;
        // Read by Next while reordered is false.
        const PageNode* cursor = nullptr;      // the next child
        std::vector<const PageNode*> ordered;  // a table's parts, in XHTML's order
        // True for a table: its children come from ordered, not from the cursor.
        bool reordered = false;
        // The index into ordered of the next child.
        std::size_t next = 0;
        // The next child to write, nullptr after the last.
        const PageNode* Next() {
            if (reordered) return next < ordered.size() ? ordered[next++] : nullptr;
            const PageNode* child = cursor;
            if (child != nullptr) cursor = child->next;
            return child;
        }
        // kContentOnly when no tag was written, and then none is closed.
        GumboTag tag = kContentOnly;      // written
        bool phrasing = false;            // the children's context
        // kContentOnly when the element does not wrap; li for ul and ol, dd for dl.
        GumboTag wrapTag = kContentOnly;  // ul/ol/dl: what stray children are wrapped in
        // Whether a wrapper is open now; it is closed before the next list item and when the frame
        // ends.
        bool wrapOpen = false;
        // Set for table, row groups and rows: blank text between their parts is left out.
        bool skipWhitespace = false;
        TableLook table;           // passed on to cells
        // True anywhere inside an a: a nested a is written as its content only, and iframes and
        // areas there make no link.
        bool inLink = false;
    };

    // An explicit stack instead of recursion, so depth costs heap rather than call stack. Each
    // round takes the next child of the top frame; when there is none the frame's wrapper and tag
    // are closed and it is popped. The root frame is the body, whose tag is in the head, so it is
    // never opened or closed here.
    void WriteContent(const PageNode* root, bool phrasing) {
        std::vector<Frame> stack;
        Frame top;
        top.node = root;
        top.cursor = *Children(root).begin();
        top.phrasing = phrasing;
        stack.push_back(std::move(top));
        while (!stack.empty()) {
            // A reference into the stack: it is not used after push_back, which may move the
            // vector's elements.
            Frame& frame = stack.back();
            const PageNode* child = frame.Next();
            if (child == nullptr) {
                if (frame.wrapOpen) AppendEndTag(frame.wrapTag);
                if (frame.tag != kContentOnly && stack.size() > 1) AppendEndTag(frame.tag);
                stack.pop_back();
                continue;
            }
            if (IsText(child)) {
                const std::string_view text = epub::TextOf(child);
                const bool blank = IsWhitespace(text);
                // Blank text is dropped in table parts, and in a list before a wrapper is open;
                // other text in a list opens a wrapper so it does not stand bare in ul, ol or dl.
                if (frame.skipWhitespace && blank) continue;
                if (frame.wrapTag != kContentOnly && !frame.wrapOpen) {
                    if (blank) continue;
                    OpenWrap(frame);
                }
                AppendXmlText(*out_, text);
                continue;
            }
            if (!IsElement(child)) continue;
            // False means the element was written whole or not at all, and no frame is pushed.
            Frame entered;
            if (!Enter(child, frame, entered)) continue;
            stack.push_back(std::move(entered));
        }
    }

    // In ul and ol stray content goes into an li with no marker; in dl it goes into a dd.
    void OpenWrap(Frame& frame) {
        if (frame.wrapTag == GUMBO_TAG_LI) {
            *out_ += "<li style=\"list-style-type:none;\">";
        } else {
            *out_ += '<';
            *out_ += NameOf(frame.wrapTag);
            *out_ += '>';
        }
        frame.wrapOpen = true;
    }

    // Writes the start of `node` inside `parent`; false when nothing of it
    // goes further down.
    bool Enter(const PageNode* node, Frame& parent, Frame& frame) {
        const PageNode& element = *node;
        const GumboTag tag = TagOf(element);
        // object, iframe and area have their own writers. A help control's object stops there; any
        // other object goes on and, as OutputTag gives it no tag, its children are written as
        // content.
        if (tag == GUMBO_TAG_OBJECT) {
            Object(node, parent);
            if (IsHelpControl(element)) return false;
        } else if (tag == GUMBO_TAG_IFRAME) {
            FrameLink(element, parent);
            return false;
        } else if (tag == GUMBO_TAG_AREA) {
            Area(element, parent);
            return false;
        } else if (IsDropped(tag)) {
            return false;
        }
        // css starts with ElementCss's declarations; later steps put looks and displays in front
        // of them, and AppendGlobalAttributes adds the element's own style attribute last.
        GumboTag out = OutputTag(tag);
        std::string css = ElementCss(element);
        frame.node = node;
        frame.inLink = parent.inLink;

        // Where the parent takes only list items or terms, others are wrapped.
        const bool listItem = (out == GUMBO_TAG_LI && (parent.tag == GUMBO_TAG_UL || parent.tag == GUMBO_TAG_OL)) ||
                              ((out == GUMBO_TAG_DT || out == GUMBO_TAG_DD) && parent.tag == GUMBO_TAG_DL);
        // Before a list item an open wrapper is closed; before anything else a wrapper is opened
        // if none is. <ul>text<li>a</ul> is written as <ul><li
        // style="list-style-type:none;">text</li><li>a</li></ul>.
        if (parent.wrapTag != kContentOnly) {
            if (listItem) {
                if (parent.wrapOpen) {
                    AppendEndTag(parent.wrapTag);
                    parent.wrapOpen = false;
                }
            } else if (!parent.wrapOpen) {
                OpenWrap(parent);
            }
        }
        // An li outside ul or ol, or a dt or dd outside dl, becomes a div made to look like one.
        if (!listItem && (out == GUMBO_TAG_LI || out == GUMBO_TAG_DT || out == GUMBO_TAG_DD)) {
            css = (out == GUMBO_TAG_LI ? std::string("display:list-item;") : LookOf(out)) + css;
            out = GUMBO_TAG_DIV;
        }
        // A nested a is written as its content only; inLink stays true for all below it.
        if (out == GUMBO_TAG_A) {
            if (parent.inLink) out = kContentOnly;
            frame.inLink = true;
        }
        // A bdo with no dir is written as a span.
        if (out == GUMBO_TAG_BDO && AttributeValue(element, "dir") == nullptr) out = GUMBO_TAG_SPAN;

        // Content only keeps the parent's context. A non-phrasing output in phrasing becomes a
        // span with a display and look: <span><div>x</div></span> gives <span><span
        // style="display:block;">x</span></span>. A phrasing-only element or span outside phrasing
        // that holds blocks becomes a div: <p><table> gives a div styled
        // margin-top:1em;margin-bottom:1em;. Otherwise transparent elements take the parent's
        // context and others their own.
        if (out == kContentOnly) {
            frame.phrasing = parent.phrasing;
        } else if (parent.phrasing && !IsPhrasingOutput(out)) {
            css = DisplayOf(tag) + LookOf(out) + css;
            out = GUMBO_TAG_SPAN;
            frame.phrasing = true;
        } else if (!parent.phrasing && (HoldsPhrasingOnly(out) || out == GUMBO_TAG_SPAN) && HoldsBlocks(node)) {
            css = LookOf(out) + css;
            out = GUMBO_TAG_DIV;
            frame.phrasing = false;
        } else {
            frame.phrasing = IsTransparent(out) ? parent.phrasing : HoldsPhrasingOnly(out);
        }
        frame.tag = out;
        // Lists wrap their stray children; tables and their parts skip blank text.
        if (out == GUMBO_TAG_UL || out == GUMBO_TAG_OL) frame.wrapTag = GUMBO_TAG_LI;
        if (out == GUMBO_TAG_DL) frame.wrapTag = GUMBO_TAG_DD;
        if (out == GUMBO_TAG_TABLE || out == GUMBO_TAG_TBODY || out == GUMBO_TAG_THEAD || out == GUMBO_TAG_TFOOT ||
            out == GUMBO_TAG_TR)
            frame.skipWhitespace = true;
        // The table's look passes down through its row groups and rows to its cells, where
        // CellCssOf turns it into declarations.
        if (out == GUMBO_TAG_TABLE) frame.table = TableLookOf(element);
        else if (tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TFOOT || tag == GUMBO_TAG_TR)
            frame.table = parent.table;
        // Keyed by the source tag, so a cell written as a span keeps the look of its table.
        if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) css.insert(0, CellCssOf(parent.table));

        // An img is written whole by Image, with the css gathered so far, and pushes no frame.
        if (tag == GUMBO_TAG_IMG) {
            Image(node, element, css);
            return false;
        }
        // A table's children come from TableChildren alone: caption, head, bodies, foot. Any other
        // child of the table, text included, is not written.
        if (out == GUMBO_TAG_TABLE) {
            frame.ordered = TableChildren(node);
            frame.reordered = true;
        } else {
            frame.cursor = *Children(node).begin();
        }
        // No tag, but the frame is pushed so its children are still written.
        if (out == kContentOnly) return true;
        *out_ += '<';
        *out_ += NameOf(out);
        // Presentational attributes and the background come after the element's other
        // declarations.
        css += PresentationCss(element, Background(element));
        AppendGlobalAttributes(*out_, node, element, css);
        AppendOwnAttributes(out, element, parent);
        // A void output ends with "/>" here and pushes no frame.
        if (IsVoid(out)) {
            *out_ += "/>";
            frame.tag = kContentOnly;
            return false;
        }
        *out_ += ">";
        return true;
    }

    // Whether a block would stand inside `node` if it were written as it
    // is: a block among its children, or inside a phrasing child.
    bool HoldsBlocks(const PageNode* node) {
        // holdsBlocks caches the answer on the node: below zero unknown, 0 no, 1 yes. It is set
        // through const pointers, so the field must be mutable.
        if (node->holdsBlocks >= 0) return node->holdsBlocks != 0;
        // Depth first without recursion: a child's answer is known before its parent's.
        std::vector<std::pair<const PageNode*, bool>> pending{{node, false}};
        // Each node is pushed twice: first to push its unanswered element children, then, once
        // they are answered, to answer itself. For <span><b><div/></b></span>, div answers 0, b
        // answers 1 because div is flow-only, and span answers 1 from b's cached value.
        while (!pending.empty()) {
            auto [current, visited] = pending.back();
            pending.pop_back();
            const Kids children = Children(current);
            if (!visited) {
                pending.emplace_back(current, true);
                for (const PageNode* child : children)
                    if (IsElement(child) && child->holdsBlocks < 0) pending.emplace_back(child, false);
                continue;
            }
            bool blocks = false;
            for (const PageNode* child : children) {
                if (!IsElement(child)) continue;
                const GumboTag tag = TagOf(*child);
                if (IsDropped(tag)) continue;
                // Dropped children never count; an object counts when it has topic params, since
                // Object may write a list for it.
                if (IsFlowOnlyTag(tag) || (tag == GUMBO_TAG_OBJECT && !RelatedTopics(*child).empty())) {
                    blocks = true;
                    break;
                }
                // A child that holds blocks makes its parent hold them too; the child was answered
                // in an earlier round.
                if (child->holdsBlocks > 0) {
                    blocks = true;
                    break;
                }
            }
            current->holdsBlocks = blocks ? 1 : 0;
        }
        return node->holdsBlocks > 0;
    }

    // A table's parts in the order XHTML wants them.
    static std::vector<const PageNode*> TableChildren(const PageNode* table) {
        // Only the first caption is kept; a second thead or tfoot joins the bodies where it
        // stands; tbody and tr keep their order. tfoot, tr, thead come out as thead, tr, tfoot.
        std::vector<const PageNode*> caption, head, bodies, foot;
        for (const PageNode* child : Children(table)) {
            if (!IsElement(child)) continue;
            switch (TagOf(*child)) {
                case GUMBO_TAG_CAPTION:
                    if (caption.empty()) caption.push_back(child);
                    break;
                case GUMBO_TAG_THEAD:
                    (head.empty() ? head : bodies).push_back(child);
                    break;
                case GUMBO_TAG_TFOOT:
                    (foot.empty() ? foot : bodies).push_back(child);
                    break;
                case GUMBO_TAG_TBODY:
                case GUMBO_TAG_TR: bodies.push_back(child); break;
                default: break;
            }
        }
        std::vector<const PageNode*> ordered = caption;
        ordered.insert(ordered.end(), head.begin(), head.end());
        ordered.insert(ordered.end(), bodies.begin(), bodies.end());
        ordered.insert(ordered.end(), foot.begin(), foot.end());
        return ordered;
    }

    // css is taken by value: the style attribute is appended after a ';' when needed, its links
    // rewritten by Css, and the whole is written only when not blank. Each id written goes into
    // emitted_; an element written as content only never reaches here, so an id given to it is not
    // emitted.
    void AppendGlobalAttributes(std::string& out, const PageNode* node, const PageNode& element,
                                std::string css) {
        if (const auto id = ids_.find(node); id != ids_.end()) {
            out += " id=\"" + id->second + "\"";
            emitted_.insert(id->second);
        }
        if (const char* value = AttributeValue(element, "class"); value && !IsWhitespace(value))
            out += " class=\"" + XmlText(value, true) + "\"";
        if (const char* value = AttributeValue(element, "title"); value && *value)
            out += " title=\"" + XmlText(value, true) + "\"";
        if (const char* value = AttributeValue(element, "lang"); value && IsLanguageTag(value))
            out += " lang=\"" + std::string(value) + "\"";
        // dir is kept only as ltr, rtl or auto, lower-cased.
        if (const char* value = AttributeValue(element, "dir")) {
            const std::string folded = site::FoldCase(value);
            if (folded == "ltr" || folded == "rtl" || folded == "auto") out += " dir=\"" + folded + "\"";
        }
        if (const char* value = AttributeValue(element, "style"); value && !IsWhitespace(value)) {
            if (!css.empty() && css.back() != ';') css += ';';
            css += Css(value);
        }
        if (!IsWhitespace(css)) out += " style=\"" + XmlText(css, true) + "\"";
    }

    // The cells of a table all look alike: their declarations are made once.
    const std::string& CellCssOf(const TableLook& look) {
        // Only the last look is remembered: the cells of one table reuse its text, and a table
        // with another border or padding rebuilds it. The reference holds only until the next
        // call.
        if (!cellLook_ || cellLook_->border != look.border || cellLook_->cellPadding != look.cellPadding) {
            cellLook_ = look;
            cellCss_ = CellCss(look);
        }
        return cellCss_;
    }

    void AppendEndTag(GumboTag tag) {
        *out_ += "</";
        *out_ += NameOf(tag);
        *out_ += '>';
    }

    void AppendOwnAttributes(GumboTag out, const PageNode& element, const Frame& parent) {
        std::string& page = *out_;
        // With positive the value must be digits above zero, so colspan="0" is left out; without
        // it an optional '-' and digits. A value that passes is written as given.
        const auto integer = [&](const char* name, bool positive) {
            const char* value = AttributeValue(element, name);
            if (value == nullptr) return;
            const std::string_view text = value;
            if (positive ? IsNonNegativeInteger(text) && std::stoll(std::string(text)) > 0 : IsInteger(text))
                page += std::string(" ") + name + "=\"" + std::string(text) + "\"";
        };
        // An href is written only when it resolves; an a whose href does not is written with no
        // href.
        if (out == GUMBO_TAG_A) {
            if (const char* href = AttributeValue(element, "href"))
                if (const auto link = Resolve(href, LinkUse::Hyperlink)) Href(*link);
        } else if (out == GUMBO_TAG_TD || out == GUMBO_TAG_TH) {
            integer("colspan", true);
            integer("rowspan", true);
            if (out == GUMBO_TAG_TH) {
                if (const char* scope = AttributeValue(element, "scope")) {
                    const std::string folded = site::FoldCase(scope);
                    if (folded == "row" || folded == "col" || folded == "rowgroup" || folded == "colgroup")
                        page += " scope=\"" + folded + "\"";
                }
            }
        } else if (out == GUMBO_TAG_OL) {
            integer("start", false);
            if (const char* type = AttributeValue(element, "type")) {
                const std::string_view text = type;
                if (text == "1" || text == "a" || text == "A" || text == "i" || text == "I")
                    page += " type=\"" + std::string(text) + "\"";
            }
        } else if (out == GUMBO_TAG_LI && parent.tag == GUMBO_TAG_OL) {
            integer("value", false);
        } else if (out == GUMBO_TAG_BDO) {
            // dir was written with the global attributes, when valid.
            if (AttributeValue(element, "dir") != nullptr) {
                const std::string folded = site::FoldCase(AttributeValue(element, "dir"));
                if (folded != "ltr" && folded != "rtl") page += " dir=\"ltr\"";
            }
        }
    }

    // An href, its fragment noted to be checked once the page is finished.
    void Href(const BookLink& link) {
        // The href is escaped before its length is taken, so offset and length cover the escaped
        // text in the body. A fragment into this page is noted for FinishPage to check against the
        // ids written; one into another page is noted with the href stripped of its fragment,
        // which FinishPage puts in when that page will not keep the id.
        std::string& page = *out_;
        page += " href=\"";
        const std::string href = XmlText(BookLinks::Href(link, from_), true);
        if (!link.fragment.empty() && link.target == input_.page) {
            fragments_.push_back({page.size(), href.size(), link.fragment});
        } else if (!link.fragment.empty() && link.target != nullptr) {
            BookLink whole = link;
            whole.fragment.clear();
            links_.push_back({page.size(), href.size(), link.target, link.fragment, XmlText(BookLinks::Href(whole, from_), true)});
        }
        page += href;
        page += "\"";
    }

    // An image not in the book is replaced by its alt text, or by nothing. width and height pass
    // only as non-negative integers, and the img's presentational css follows what Enter gathered,
    // with no background.
    void Image(const PageNode* node, const PageNode& element, std::string css) {
        const char* src = AttributeValue(element, "src");
        const char* alt = AttributeValue(element, "alt");
        const auto link = src ? Resolve(src, LinkUse::Image) : std::nullopt;
        if (!link) {
            // The image is not in the book: its text stands for it.
            if (alt != nullptr) AppendXmlText(*out_, alt);
            return;
        }
        *out_ += "<img src=\"" + XmlText(BookLinks::Href(*link, from_), true) + "\" alt=\"" +
                 XmlText(alt ? alt : "", true) + "\"";
        for (const char* size : {"width", "height"}) {
            const char* value = AttributeValue(element, size);
            if (value != nullptr && IsNonNegativeInteger(value)) *out_ += std::string(" ") + size + "=\"" + value + "\"";
        }
        css += PresentationCss(element, {});
        AppendGlobalAttributes(*out_, node, element, css);
        *out_ += "/>";
    }

    // In phrasing the links form a span, separated by "; "; elsewhere a ul of li. A blank title
    // gives the target's stored path, so each caller passes only links that have a target.
    void LinkList(const std::vector<std::pair<std::string, BookLink>>& links, bool phrasing) {
        if (links.empty()) return;
        std::string& page = *out_;
        page += phrasing ? "<span class=\"related-topics\">" : "<ul class=\"related-topics\">";
        bool first = true;
        for (const auto& [text, link] : links) {
            if (phrasing && !first) page += "; ";
            first = false;
            page += phrasing ? "<a" : "<li><a";
            Href(link);
            page += ">";
            AppendXmlText(page, IsWhitespace(text) ? link.target->stored : text);
            page += phrasing ? "</a>" : "</a></li>";
        }
        page += phrasing ? "</span>" : "</ul>";
    }

    // Only a help control writes anything: its topics that resolve to pages of the book become a
    // list, after opening the parent's wrapper so that it does not stand bare in ul or dl. Inside
    // phrasing or a link the list is a span.
    void Object(const PageNode* node, Frame& parent) {
        const PageNode& element = *node;
        if (!IsHelpControl(element)) return;
        std::vector<std::pair<std::string, BookLink>> links;
        for (const auto& [title, target] : RelatedTopics(element))
            if (const auto link = Resolve(target, LinkUse::Hyperlink))
                if (link->target != nullptr) links.emplace_back(title, *link);
        if (links.empty()) return;
        if (parent.wrapTag != kContentOnly && !parent.wrapOpen) OpenWrap(parent);
        LinkList(links, parent.phrasing || parent.inLink);
    }

    // An iframe becomes one link to the page it shows, named by its title or by the target's
    // stored path; none is made inside a link or when the target is not a page of the book.
    void FrameLink(const PageNode& element, Frame& parent) {
        const char* src = AttributeValue(element, "src");
        if (src == nullptr || parent.inLink) return;
        const auto link = Resolve(src, LinkUse::Hyperlink);
        if (!link || link->target == nullptr) return;
        if (parent.wrapTag != kContentOnly && !parent.wrapOpen) OpenWrap(parent);
        const char* title = AttributeValue(element, "title");
        LinkList({{title ? title : link->target->stored, *link}}, true);
    }

    // An area becomes a link named by its alt, else the target's stored path, else link->web when
    // there is no target; a space after it keeps areas apart.
    void Area(const PageNode& element, Frame& parent) {
        const char* href = AttributeValue(element, "href");
        if (href == nullptr || parent.inLink) return;
        const auto link = Resolve(href, LinkUse::Hyperlink);
        if (!link) return;
        if (parent.wrapTag != kContentOnly && !parent.wrapOpen) OpenWrap(parent);
        const char* alt = AttributeValue(element, "alt");
        std::string text = alt && !IsWhitespace(alt) ? alt : (link->target ? link->target->stored : link->web);
        *out_ += "<a";
        Href(*link);
        *out_ += ">";
        AppendXmlText(*out_, text);
        *out_ += "</a> ";
    }

    // A page of frames: a list of the pages it shows.
    void Frames(const PageNode* frameset) {
        // Every frame under the frameset, nested framesets included, in document order; a frame
        // with no name gets an empty one, and LinkList then names it by the target's stored path.
        std::vector<std::pair<std::string, BookLink>> links;
        std::vector<const PageNode*> pending{frameset};
        while (!pending.empty()) {
            const PageNode* node = pending.back();
            pending.pop_back();
            if (!IsElement(node)) continue;
            if (TagOf(*node) == GUMBO_TAG_FRAME) {
                const char* src = AttributeValue(*node, "src");
                const char* name = AttributeValue(*node, "name");
                if (src != nullptr)
                    if (const auto link = Resolve(src, LinkUse::Hyperlink))
                        if (link->target != nullptr) links.emplace_back(name ? name : "", *link);
                continue;
            }
            for (const PageNode* child = Children(node).Last(); child != nullptr; child = child->prev) pending.push_back(child);
        }
        LinkList(links, false);
    }

    const PageInput& input_;
    LinkMemo* memo_;  // may be null
    std::optional<TableLook> cellLook_;  // what cellCss_ is made for
    std::string cellCss_;
    // Refers to input.page->entry: the page's own path, that hrefs are made relative to.
    const std::string& from_;
    // Where Enter and the writers append: the draft's body, set only while Draft writes it.
    std::string* out_ = nullptr;
    std::string title_;
    std::string styles_;
    std::vector<std::string> sheets_;
    // Filled by AssignIds before writing; read by AppendGlobalAttributes.
    std::unordered_map<const PageNode*, std::string> ids_;
    // Every name taken, so a later element with the same name gets none.
    std::unordered_set<std::string> known_;
    // The ids actually written; they become draft.ids.
    std::unordered_set<std::string> emitted_;
    std::vector<PageDraft::Fragment> fragments_;
    std::vector<PageDraft::Link> links_;
};

// The head of a page written without a parse: no language, sheets or styles, and the stored path
// as the title.
std::string PageHead(const PageInput& input) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
    AppendXmlText(head, input.page->stored);
    head += "</title>\n</head>\n<body>\n";
    return head;
}

// Room left in the body of a large page for the head, anchors and end that
// FinishPage puts around it, so that the body is not copied to add them.
constexpr std::size_t kFinishingRoom = 64u << 10;

// A page the parser gave up on: its text without the tags, as one block.
// The text is escaped as it is taken, not copied first: a page near the
// book's limit is held no more than twice.
PageDraft PlainTextPage(std::string_view utf8, const PageInput& input, std::string note) {
    // Everything from a '<' to the next '>' is left out; a '<' with no later '>' ends the text.
    PageDraft draft;
    draft.head = PageHead(input);
    // Escaping makes a '&' five bytes and a '>' four: the room is counted
    // first, so that the body is never copied as it grows.
    const auto count = [&](char c) { return static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), c)); };
    // 1000 bytes holding 10 '&' and 5 '>' reserve 1000 + 40 + 15 + 16 bytes and the finishing
    // room; the 16 covers <pre> and </pre>.
    draft.body.reserve(utf8.size() + 4 * count('&') + 3 * count('>') + 16 + kFinishingRoom);
    draft.body = "<pre>";
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t open = utf8.find('<', at);
        AppendXmlText(draft.body, utf8.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
        if (open == std::string_view::npos) break;
        const std::size_t close = utf8.find('>', open + 1);
        if (close == std::string_view::npos) break;
        at = close + 1;
    }
    draft.body += "</pre>";
    draft.note = std::move(note);
    return draft;
}

}  // namespace

// A page not written at all: one paragraph naming the stored path and the reason, which is also
// its note.
PageDraft LeftOutPage(const PageInput& input, const std::string& why) {
    PageDraft draft;
    draft.head = PageHead(input);
    draft.body = "<p>";
    AppendXmlText(draft.body, input.page->stored + ": " + why + ".");
    draft.body += "</p>";
    const std::string& entry = input.page->entry;
    const std::size_t slash = entry.rfind('/');
    // self is set as Draft sets it, although this page has no fragments to send to it.
    draft.self = site::PercentEncode(slash == std::string::npos ? entry : entry.substr(slash + 1));
    draft.note = why;
    return draft;
}

namespace {

struct ChosenCharset {
    std::string name;
    bool checkedUtf8 = false;  // the bytes were found to be valid UTF-8
};

// The order decides: a BOM, then sniffed UTF-16, then a meta label iconv knows, then UTF-8 when
// the bytes are valid as such, then the fallback, or CP1252 with none. checkedUtf8 is set only on
// the fourth path.
ChosenCharset ChooseCharset(std::string_view bytes, const std::string& fallback) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {"UTF-8"};
    if (bytes.starts_with("\xFF\xFE")) return {"UTF-16LE"};
    if (bytes.starts_with("\xFE\xFF")) return {"UTF-16BE"};
    // Copied as they are by help compilers: read as a code page, they would
    // be NULs and scattered letters.
    if (const std::string_view sniffed = site::SniffedUtf16(bytes); !sniffed.empty()) return {std::string(sniffed)};
    const std::string label = DeclaredLabel(bytes);
    if (!label.empty()) {
        std::string name = IconvNameOf(label);
        // A label whose iconv name is unknown is ignored, and the bytes are judged as if no meta
        // named one.
        if (name == "UTF-8" || (!name.empty() && site::Utf8Decoder(name).Known())) return {std::move(name)};
    }
    // ASCII counts as UTF-8; checkedUtf8 spares DraftPage a second IsUtf8 over the page.
    if (site::IsAscii(bytes) || site::IsUtf8(bytes)) return {"UTF-8", true};
    return {fallback.empty() ? std::string("CP1252") : fallback};
}

}  // namespace

std::string PageCharsetOf(std::string_view bytes, const std::string& fallback) {
    return ChooseCharset(bytes, fallback).name;
}

namespace {

// libxml2 ends a text run or an attribute value at a NUL, and what follows
// is lost: NUL is read as U+FFFD, as browsers read it.
void ReplaceNuls(std::string_view& utf8, std::string& owned) {
    // owned is replaced only when a NUL is found, and utf8 then views it, so owned must outlive
    // utf8. "a\0b" becomes "a", EF BF BD, "b".
    if (utf8.find('\0') == std::string_view::npos) return;
    std::string replaced;
    replaced.reserve(utf8.size() + 64);
    std::size_t at = 0;
    for (std::size_t nul; (nul = utf8.find('\0', at)) != std::string_view::npos; at = nul + 1) {
        replaced.append(utf8.substr(at, nul - at));
        replaced += "\xEF\xBF\xBD";
    }
    replaced.append(utf8.substr(at));
    owned = std::move(replaced);
    utf8 = owned;
}

}  // namespace

// The steps run in this order: charset, decoding, NULs, the size limit, text asked for, the cost,
// the parse. Each way out before the parse writes the page as its text with a note saying why.
PageDraft DraftPage(const PageInput& input, DraftingTools& tools) {
    const ChosenCharset charset = ChooseCharset(input.bytes, input.charset.iconvName);
    // The page as UTF-8: its own bytes where they are, else a decoded copy.
    std::string_view utf8 = input.bytes;
    std::string decoded;
    if (charset.name == "UTF-8") {
        if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
        // UTF-8 that fails the check goes through DecodeToUtf8, which gives a copy in decoded.
        if (!charset.checkedUtf8 && !site::IsUtf8(utf8)) utf8 = decoded = site::DecodeToUtf8(utf8, "UTF-8");
    } else {
        // A UTF-16 BOM is removed before the bytes are decoded.
        if (utf8.starts_with("\xFF\xFE") || utf8.starts_with("\xFE\xFF")) utf8.remove_prefix(2);
        utf8 = decoded = site::DecodeToUtf8(utf8, charset.name);
    }
    // After decoding, so NULs are looked for in UTF-8 whatever charset the page had.
    ReplaceNuls(utf8, decoded);
    // The parser's tree takes many times a page's size: a page beyond the
    // limit is kept as its text.
    if (utf8.size() > kParsedPageLimit)
        return PlainTextPage(utf8, input, "page of " + std::to_string(utf8.size()) +
                                              " bytes as UTF-8, above the limit of " + std::to_string(kParsedPageLimit) +
                                              " for its markup; written as its text");
    if (!input.asText.empty()) return PlainTextPage(utf8, input, input.asText);
    // A page already UTF-8 whose cost the caller checked is not checked again; one decoded here,
    // or with NULs replaced, is, since the caller's check was not made on these bytes.
    if (!input.costChecked || !decoded.empty())
        if (std::string reason = TooCostlyReason(ParseCostOf(utf8, kDeepestParse), utf8.size()); !reason.empty())
            return PlainTextPage(utf8, input, std::move(reason));
    // A null tree is a parse given up: GaveUp tells a page nested too deep from other failures,
    // which get an empty note.
    const std::unique_ptr<PageTree> tree = tools.parser.Parse(utf8);
    if (!tree)
        return PlainTextPage(utf8, input, tools.parser.GaveUp() ? "markup nested deeper than " +
                                                                      std::to_string(kDeepestParse) +
                                                                      " elements; written as its text"
                                                                : std::string());
    // Swapping with an empty string releases the memory, which clear() need not do, so the text is
    // not held twice while the page is written.
    std::string().swap(decoded);  // the tree holds the text
    // tools.links is the memo for every page drafted with the same tools.
    return PageWriter(input, &tools.links).Draft(tree->Root());
}

std::string FinishPage(PageDraft draft, const PageInput& input, std::vector<std::string>* ids) {
    // Links into other pages whose fragment that page will not keep lose the fragment; when
    // keepFragment is not set every fragment is kept. Anchors asked for become empty spans before
    // the body unless an element already has that id. Fragments of this page naming no written id
    // become the page's own name.
    std::vector<site::TextEdit> edits;
    // In the order they stand: the pages they lead into learn of the ids wanted in that order.
    for (PageDraft::Link& link : draft.links)
        if (input.keepFragment && !input.keepFragment(*link.target, link.id))
            edits.push_back({link.offset, link.length, std::move(link.plain)});
    std::string anchors;
    for (const std::string& id : input.anchors)
        if (draft.ids.insert(id).second) anchors += "<span id=\"" + XmlText(id, true) + "\"></span>";
    // Fragments of this page that name no id written become links to the page.
    for (const PageDraft::Fragment& fragment : draft.fragments)
        if (!draft.ids.count(fragment.id)) edits.push_back({fragment.offset, fragment.length, draft.self});
    static constexpr std::string_view kEnd = "\n</body>\n</html>\n";
    std::string page;
    // A plain-text page reserved kFinishingRoom, so with no edits its buffer takes the head by an
    // insert at its start instead of the body being copied into a new string.
    if (edits.empty() && draft.body.capacity() >= draft.body.size() + draft.head.size() + anchors.size() + kEnd.size()) {
        // The body has room for the rest (a large page): it is not copied.
        page = std::move(draft.body);
        page.insert(0, draft.head + anchors);
    } else {
        page = std::move(draft.head);
        page += anchors;
        page += edits.empty() ? draft.body : site::ApplyEdits(draft.body, std::move(edits));
    }
    page += kEnd;
    // Every id the page now has, written or added as an anchor, in the set's unspecified order.
    if (ids != nullptr) *ids = {draft.ids.begin(), draft.ids.end()};
    return page;
}

// Fresh tools for each call, so no link memo is shared with other pages.
std::string XhtmlPage(const PageInput& input, std::vector<std::string>* ids) {
    DraftingTools tools;
    return FinishPage(DraftPage(input, tools), input, ids);
}

}  // namespace vexmor::epub

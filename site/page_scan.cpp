/*
 * Scans a page's bytes for tags without building a tree. TagScanner::Next jumps from one '<' to
 * the next and reports comments and declarations as Other tags. It reads a lower-cased name, lets
 * EndOfTag find the closing '>' past quoted values, and after a start tag with raw-text content
 * moves its position to that content's end tag. NestingOf and DeclarationPlaceByScan each read
 * tags through a fresh scanner, whose only state is its position at_. HoldsCharsetWord needs no
 * scanner.
 */
#include "site/page_scan.h"

#include <array>
#include <string_view>

#include "site/site_names.h"

namespace vexmor::site {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

// Elements that are never open after their start tag, or that a parser
// closes when the next of their kind (or their parent's end) comes: they
// add no depth that lasts.
bool AddsNoDepth(std::string_view name) {
    return OneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "html", "head", "body",
                        "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot",
                        "colgroup", "caption", "rb", "rt", "rtc", "rp", "a", "nobr", "button", "form", "h1", "h2",
                        "h3", "h4", "h5", "h6"});
}

// Start tags that end <svg> or <math> content: the parser goes back to
// HTML, where a self-closing tag opens its element all the same.
bool LeavesForeignContent(std::string_view name) {
    return OneOf(name, {"b",  "big",  "blockquote", "body",   "br",   "center", "code",   "dd",    "div",
                        "dl", "dt",   "em",         "embed",  "h1",   "h2",     "h3",     "h4",    "h5",
                        "h6", "head", "hr",         "i",      "img",  "li",     "listing", "menu", "meta",
                        "nobr", "ol", "p",          "pre",    "ruby", "s",      "small",  "span",  "strong",
                        "strike", "sub", "sup",     "table",  "tt",   "u",      "ul",     "var",   "font"});
}

}  // namespace

// Loops only past a '<' that opens no tag; each return sets at_ to the tag's end, so the next call
// searches after it.
bool TagScanner::Next(Tag& tag) {
    for (;;) {
        const std::size_t open = page_.find('<', at_);
        // A '<' as the last byte can open nothing, so the page ends there.
        if (open == std::string_view::npos || open + 1 >= page_.size()) return false;
        const char next = page_[open + 1];
        // Both '<!' and '<?' give Other tags: a comment ends at its own end, anything else at the
        // first '>', or at the page's end when none follows.
        if (next == '!' || next == '?') {
            tag = Tag{};
            tag.begin = open;
            if (page_.compare(open, 4, "<!--") == 0) {
                tag.end = EndOfComment(open + 4);
            } else {
                const std::size_t close = page_.find('>', open + 2);
                tag.end = close == std::string_view::npos ? page_.size() : close + 1;
            }
            at_ = tag.end;
            return true;
        }
        const bool end = next == '/';
        // For an end tag the letter must be the byte after '/', and '\0' stands in for a page
        // ending at "</"; so "a < b" and "</ x" are text.
        if (!IsAsciiLetter(end ? (open + 2 < page_.size() ? page_[open + 2] : '\0') : next)) {
            // Text: a '<' that opens no tag.
            at_ = open + 1;
            continue;
        }
        tag = Tag{};
        tag.kind = end ? Tag::Kind::End : Tag::Kind::Start;
        tag.begin = open;
        std::size_t i = open + (end ? 2 : 1);
        std::size_t length = 0;
        bool tooLong = false;
        while (i < page_.size() && !IsSpace(page_[i]) && page_[i] != '/' && page_[i] != '>') {
            // Only the buffer's first 16 bytes are kept; a 20-letter name sets tooLong and becomes
            // "?".
            if (length < tag.buffer.size()) tag.buffer[length++] = Lower(page_[i]);
            else tooLong = true;
            ++i;
        }
        // A longer name is no element looked for: it opens all the same.
        tag.name = tooLong ? std::string_view("?") : std::string_view(tag.buffer.data(), length);
        tag.end = EndOfTag(i, tag);
        at_ = tag.end;
        // at_ is already past the start tag, so the search for the raw-text end tag begins after
        // it.
        if (tag.kind == Tag::Kind::Start) SkipRawText(tag.name);
        return true;
    }
}

std::size_t TagScanner::EndOfComment(std::size_t i) const {
    // Near the page's end compare clips its bytes, so a "--" that ends the page matches neither
    // ending below.
    if (page_.compare(i, 1, ">") == 0) return i + 1;
    if (page_.compare(i, 2, "->") == 0) return i + 2;
    // Each "--" is tried, stepping one byte, so in "--->" the first pair is followed by '-' and
    // the next pair by '>', which ends it.
    for (std::size_t dashes = page_.find("--", i); dashes != std::string_view::npos;
         dashes = page_.find("--", dashes + 1)) {
        if (page_.compare(dashes + 2, 1, ">") == 0) return dashes + 3;
        if (page_.compare(dashes + 2, 2, "!>") == 0) return dashes + 4;
    }
    // An unclosed comment runs to the page's end.
    return page_.size();
}

std::size_t TagScanner::EndOfTag(std::size_t i, Tag& tag) const {
    // A byte that starts a name from BeforeName or AfterName counts a new attribute; '=' starts a
    // value only after a name, so in "<a =x>" the "=x" counts as a name.
    enum class State { BeforeName, InName, AfterName } state = State::BeforeName;
    while (i < page_.size()) {
        const char c = page_[i];
        if (c == '>') {
            // Only the byte before '>' is looked at: <br/> and <svg x="1"/> are self-closing.
            tag.selfClosing = i > 0 && page_[i - 1] == '/';
            return i + 1;
        }
        if (c == '/') {
            state = State::BeforeName;
        } else if (IsSpace(c)) {
            if (state == State::InName) state = State::AfterName;
        } else if (c == '=' && state != State::BeforeName) {
            ++i;
            while (i < page_.size() && IsSpace(page_[i])) ++i;
            if (i < page_.size() && (page_[i] == '"' || page_[i] == '\'')) {
                // An unclosed quote takes the rest of the page into this tag.
                const std::size_t close = page_.find(page_[i], i + 1);
                if (close == std::string_view::npos) return page_.size();
                i = close + 1;
            } else {
                // Unquoted: up to white space or the tag's end, quotes and all.
                while (i < page_.size() && !IsSpace(page_[i]) && page_[i] != '>') ++i;
            }
            // After a value the next byte other than space or '/' starts a new name: in a="1"b, b
            // is counted.
            state = State::BeforeName;
            continue;
        } else {
            if (state != State::InName) ++tag.attributes;
            state = State::InName;
        }
        ++i;
    }
    // A tag without '>' runs to the page's end.
    return page_.size();
}

// Leaves at_ on the '<' of the end tag, so Next reads that as an End tag; the name must be
// followed by space, '/', '>' or the page's end, so "</scripts>" does not end <script>.
void TagScanner::SkipRawText(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kRawText{"script",  "style",    "xmp",   "iframe",
                                                              "noembed", "noframes", "title", "textarea"};
    // Nothing after <plaintext> is read as a tag.
    if (name == "plaintext") {
        at_ = page_.size();
        return;
    }
    bool raw = false;
    for (const std::string_view candidate : kRawText) raw = raw || candidate == name;
    if (!raw) return;
    for (std::size_t open = page_.find("</", at_); open != std::string_view::npos; open = page_.find("</", open + 2)) {
        if (!MatchesFoldedAt(page_, open + 2, name)) continue;
        const std::size_t after = open + 2 + name.size();
        if (after >= page_.size() || IsSpace(page_[after]) || page_[after] == '/' || page_[after] == '>') {
            at_ = open;
            return;
        }
    }
    // With no end tag the rest of the page is this element's text.
    at_ = page_.size();
}

std::size_t NestingDepth(std::string_view page, std::size_t limit) { return NestingOf(page, limit).deepest; }

// Depth is counted start tags minus end tags, never below zero; work adds the depth before each
// opening, so four nested <div> give work 0+1+2+3 = 6.
Nesting NestingOf(std::string_view page, std::size_t limit) {
    TagScanner scanner(page);
    Tag tag;
    std::size_t depth = 0;
    Nesting nesting;
    // Inside <svg> and <math> a self-closing tag opens nothing.
    std::size_t foreign = 0;
    while (scanner.Next(tag)) {
        // Any such start tag drops every open <svg> or <math> level at once.
        if (tag.kind == Tag::Kind::Start && foreign > 0 && LeavesForeignContent(tag.name)) foreign = 0;
        // End tags of these names are passed over as well, so </p> never lowers the depth.
        if (tag.kind == Tag::Kind::Other || AddsNoDepth(tag.name)) continue;
        const bool foreignRoot = tag.name == "svg" || tag.name == "math";
        if (tag.kind == Tag::Kind::End) {
            // A stray end tag at depth zero is ignored, so the count cannot wrap.
            if (depth > 0) --depth;
            if (foreignRoot && foreign > 0) --foreign;
            continue;
        }
        // Only inside foreign content, or on <svg> or <math> themselves, does a self-closing tag
        // open nothing; <div/> still counts.
        if (tag.selfClosing && (foreign > 0 || foreignRoot)) continue;
        if (foreignRoot) ++foreign;
        nesting.work += depth;
        if (++depth > nesting.deepest) {
            nesting.deepest = depth;
            // With limit 2048 the scan stops at depth 2049, and work then covers only the part
            // scanned.
            if (nesting.deepest > limit) break;
        }
    }
    return nesting;
}

// The first start tag other than <head> or the first <html> decides. "<!DOCTYPE html><html><body>"
// gives the end of <html>, and "<!-- x --><p>" gives the '<' of <p>.
std::size_t DeclarationPlaceByScan(std::string_view page) {
    TagScanner scanner(page);
    Tag tag;
    std::size_t afterPrologue = 0;
    std::optional<std::size_t> afterHtml;
    while (scanner.Next(tag)) {
        if (tag.kind == Tag::Kind::Other || tag.kind == Tag::Kind::End) {
            if (!afterHtml) afterPrologue = tag.end;
            continue;
        }
        if (tag.name == "head") return tag.end;
        // A second <html> is handled like any other element, so the place stays after the first.
        if (tag.name == "html" && !afterHtml) {
            afterHtml = tag.end;
            continue;
        }
        return afterHtml ? *afterHtml : tag.begin;
    }
    return afterHtml ? *afterHtml : afterPrologue;
}

// Only the positions of 'c' or 'C' are compared.
bool HoldsCharsetWord(std::string_view page) {
    for (std::size_t at = page.find_first_of("cC"); at != std::string_view::npos;
         at = page.find_first_of("cC", at + 1))
        if (MatchesFoldedAt(page, at, "charset")) return true;
    return false;
}

}  // namespace vexmor::site

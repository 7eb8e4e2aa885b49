#include "site/site_export.h"

#include <libxml/parser.h>

#include <exception>
#include <new>

#include "catalogue/in_out_error.h"
#include "catalogue/inner_name.h"
#include "catalogue/path_delim.h"
#include "site/css_links.h"
#include "site/entry_pages.h"
#include "site/page_rewrite.h"
#include "site/sitemap.h"

namespace vexmor::site {

namespace {

enum class PageKind { Html, Css, Other };

PageKind KindOf(const TChmItem& item) {
    const std::string name = FoldCase(item.Name);
    if (name.ends_with(".htm") || name.ends_with(".html") || name.ends_with(".xhtml") || name.ends_with(".shtml") ||
        name.ends_with(".hta"))
        return PageKind::Html;
    if (name.ends_with(".css")) return PageKind::Css;
    return PageKind::Other;
}

// A failure's message names the file: those of the file layer do.
std::string MadeFileFailureText(const std::string& name, const std::exception& e) {
    if (dynamic_cast<const EInOutError*>(&e) || dynamic_cast<const EChmExtractError*>(&e)) return e.what();
    return name + ": " + e.what();
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LinkContext PageContext(const TChmItem& item, const SiteNames& names, const std::string& helpFileName) {
    return LinkContext{&names, item.Path, helpFileName};
}

SiteExport::SiteExport(const TChmItems& items, const std::string& helpFile, const std::string& folder,
                       FolderLink link)
    : items_(items),
      folder_(WithTrailingDelim(folder)),
      facts_(ReadSiteFacts(items, helpFile)),
      names_(items),
      helpFileName_(BaseName(helpFile)),
      run_(items, folder, link) {
    for (const std::size_t index : run_.Order())
        if (!IsBookkeeping(items[index])) order_.push_back(index);
    filter_.sizeLimit = kPageRewriteLimit;
    filter_.wants = [](const TChmItem& item) { return KindOf(item) != PageKind::Other; };
    filter_.rewrite = [this](const TChmItem& item, std::string&& bytes) {
        return RewrittenPageOf(item, std::move(bytes));
    };
    // Before a second thread parses: libxml2 sets up its tables once.
    xmlInitParser();
    if (facts_.contents) passingContents_ = std::make_unique<PassingSitemap>(*facts_.contents, facts_.charset.iconvName);
    if (facts_.index) passingIndex_ = std::make_unique<PassingSitemap>(*facts_.index, facts_.charset.iconvName);
    filter_.watches = [this](const TChmItem& item) { return &item == facts_.contents || &item == facts_.index; };
    filter_.watch = [this](const TChmItem& item, std::string_view bytes, bool last) { Watch(item, bytes, last); };
    // Looking at the pages costs as much as writing them: done ahead, on a
    // thread of its own.
    run_.ReadOnThread(order_, &filter_);
}

std::string SiteExport::RewrittenPageOf(const TChmItem& item, std::string&& bytes) {
    const LinkContext context = PageContext(item, names_, helpFileName_);
    if (KindOf(item) == PageKind::Css) return RewriteCss(bytes, context, facts_.charset.iconvName);
    if (!PageMayNeedRewrite(bytes, names_)) return std::move(bytes);
    RewrittenPage page = RewritePageWithin(bytes, context, facts_.charset, parseBudget_);
    if (page.givenUp != PageGivenUp::No) {
        const std::lock_guard lock(notesLock_);
        pendingNotes_.emplace_back(&item, GivenUpText(page));
    }
    return std::move(page.bytes);
}

void SiteExport::Watch(const TChmItem& item, std::string_view bytes, bool last) {
    // Nothing may escape to the reading thread: the stream is still to be
    // written whatever becomes of its parse.
    for (PassingSitemap* pass : {passingContents_.get(), passingIndex_.get()}) {
        if (!pass || &pass->item != &item || pass->failed) continue;
        try {
            pass->reader.Feed(bytes);
            if (last) pass->sitemap = pass->reader.Finish();
        } catch (...) {
            pass->failed = true;
            pass->sitemap.reset();
        }
    }
    // The keyword index is most often the last stream, and its page the
    // longest to make: made here while the writer catches up, once the topic
    // it shows first is known; else at the end.
    PassingSitemap* index = passingIndex_.get();
    if (!last || !index || &index->item != &item || !index->sitemap) return;
    const std::optional<FirstTopic> topic = FirstTopicSoFar();
    if (!topic) return;
    try {
        keywordPage_ = KeywordPageOf(*index->sitemap, *topic);
        if (index->sitemap->truncated) NoteCut(item);
        index->sitemap.reset();
    } catch (...) {
        keywordPage_.reset();
    }
}

std::optional<Sitemap> SiteExport::SitemapOf(std::unique_ptr<PassingSitemap>& passing) {
    if (!passing) return std::nullopt;
    std::optional<Sitemap> sitemap = std::move(passing->sitemap);
    const TChmItem& item = passing->item;
    passing.reset();
    if (!sitemap) sitemap = ReadSitemapOf(item, facts_.charset.iconvName);
    if (sitemap->truncated) NoteCut(item);
    return sitemap;
}

void SiteExport::NoteCut(const TChmItem& item) {
    const std::lock_guard lock(notesLock_);
    notes_.push_back({InnerPathAndName(item.Path, item.Name), SitemapCutNote()});
}

std::string SiteExport::KeywordPageOf(const Sitemap& keywords, const FirstTopic& topic) const {
    if (keywords.entries.empty()) return {};
    EntryPageInput input;
    input.title = facts_.title;
    input.links = RootLinks();
    input.defaultTopic = topic.frame;
    input.outsideTopic = topic.outside;
    input.outsideOnWeb = topic.outsideOnWeb;
    input.outsideText = topic.outsideText;
    input.keywords = &keywords;
    return KeywordPage(input);
}

FirstTopic SiteExport::FirstTopicOf(const Sitemap* contents) const {
    return ChooseFirstTopic(facts_.defaultTopic, contents, RootLinks());
}

std::optional<FirstTopic> SiteExport::FirstTopicSoFar() const {
    FirstTopic topic = FirstTopicOf(nullptr);
    if (!topic.frame.empty() || !facts_.contents) return topic;
    if (passingContents_ && passingContents_->sitemap) return FirstTopicOf(&*passingContents_->sitemap);
    return std::nullopt;
}

void SiteExport::Write(const TChmItem& item, ExportObserver* observer) {
    std::exception_ptr failure;
    try {
        run_.Write(item, observer);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool written = !failure;
    // The notes of an item that failed go with it: its failure is told.
    const std::lock_guard lock(notesLock_);
    std::erase_if(pendingNotes_, [&](auto& note) {
        if (note.first != &item) return false;
        if (written) notes_.push_back({InnerPathAndName(item.Path, item.Name), std::move(note.second)});
        return true;
    });
    if (failure) std::rethrow_exception(failure);
    // Above the filter's limit, a page is copied in pieces, never parsed.
    if (KindOf(item) == PageKind::Html && item.Size > kPageRewriteLimit)
        notes_.push_back({InnerPathAndName(item.Path, item.Name),
                          GivenUpText(RewrittenPage{std::string(), PageGivenUp::TooLarge, false})});
}

std::vector<SiteNote> SiteExport::TakeNotes() {
    const std::lock_guard lock(notesLock_);
    return std::exchange(notes_, {});
}

std::string SiteExport::Finish(std::vector<std::string>* failures) {
    // The reading thread is done with the contents and index files; what it
    // could not parse whole is read again below, on this thread.
    run_.StopReading();
    const storage::FileIdentity helpFile =
        items_.Count() > 0 && items_[0].Storage ? items_[0].Storage->SourceFile() : storage::FileIdentity{};
    std::exception_ptr first;
    // Each file by itself: one that cannot be written leaves the others.
    const auto write = [&](const char* name, std::string_view bytes) {
        try {
            run_.WriteMadeFile(name, bytes, helpFile);
            return true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            if (failures) failures->push_back(MadeFileFailureText(name, e));
            if (!first) first = std::current_exception();
            return false;
        }
    };
    write(kStyleSheetName, SiteStyleSheet());
    write(kSearchScriptName, SearchScript());

    EntryPageInput input;
    input.title = facts_.title;
    input.links = RootLinks();
    const std::optional<Sitemap> contents = SitemapOf(passingContents_);
    const FirstTopic topic = FirstTopicOf(contents ? &*contents : nullptr);
    input.defaultTopic = topic.frame;
    input.outsideTopic = topic.outside;
    input.outsideOnWeb = topic.outsideOnWeb;
    input.outsideText = topic.outsideText;
    if (!keywordPage_ && facts_.index) {
        // The keyword index of a big help file holds tens of thousands of
        // entries: its list goes as soon as its page is made.
        const std::optional<Sitemap> keywords = SitemapOf(passingIndex_);
        keywordPage_ = KeywordPageOf(*keywords, topic);
    }
    passingIndex_.reset();
    // No tab leads to a keyword page that is not there.
    input.hasKeywords = keywordPage_ && !keywordPage_->empty() && write(kKeywordPageName, *keywordPage_);
    keywordPage_.reset();

    input.contents = contents ? &*contents : nullptr;
    const bool entryWritten = write(kEntryPageName, EntryPage(input));
    if (first && !failures) std::rethrow_exception(first);
    return entryWritten ? folder_ + kEntryPageName : std::string();
}

}  // namespace vexmor::site

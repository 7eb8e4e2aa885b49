/*
 * Hands the writer each stream of the book in its order, while drafting threads read and draft
 * later ones ahead of it. A place is claimed under mutex_ and read under the storage lock in claim
 * order, then drafted with no lock into its slot. Take waits for the front slot and drafts the
 * next claimable page itself meanwhile. Limits on pages and bytes ahead, one large page at a time,
 * and a Pass stream halting claims until Passed bound memory and keep the reads in order.
 */
#include "epub/page_drafts.h"

#include <system_error>

#include "catalogue/uChmExtractor.h"

namespace vexmor::epub {

// A page limit of zero becomes one, so that MayClaim still lets the page Take waits for be
// claimed.
PageDrafts::PageDrafts(std::vector<Page> pages, Read read, Draft draft, unsigned threads, Ahead ahead)
    : pages_(std::move(pages)),
      read_(std::move(read)),
      draft_(std::move(draft)),
      ahead_{ahead.pages == 0 ? 1 : ahead.pages, ahead.bytes},
      threadCount_(threads) {}

void PageDrafts::Start() {
    if (started_) return;
    started_ = true;
    try {
        // With no pages no thread is started, and Take then finds the order done.
        for (unsigned i = 0; i < threadCount_ && !pages_.empty(); ++i) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Those started draft; with none, Take does.
    }
}

PageDrafts::~PageDrafts() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

DraftedPage PageDrafts::Make(const Page& page, DraftingTools& tools) {
    DraftedPage made;
    std::string bytes;
    {
        const std::lock_guard lock(storage_);
        bytes = read_(page.number);
    }
    made.bytesRead = bytes.size();
    if (page.use == Use::Hold) made.held = std::move(bytes);
    else made.draft = draft_(page.number, bytes, tools);
    return made;
}

// Under mutex_.
bool PageDrafts::MayClaim(Drafter drafter) const {
    // Claims go strictly in order: with ahead_.pages 3 and taken_ 5, places 5 to 7 may be claimed,
    // not 8.
    if (claimed_ >= pages_.size() || claimed_ >= taken_ + ahead_.pages) return false;
    if (passing_ || pages_[claimed_].use == Use::Pass) return false;
    if (pages_[claimed_].large && (drafter == Drafter::Taker || largeUnderWay_)) return false;
    // The byte limit is waived for the place at taken_, so a page larger than ahead_.bytes is
    // still drafted once it is the one waited for.
    return claimed_ == taken_ || claimedBytes_ + pages_[claimed_].size <= ahead_.bytes;
}

void PageDrafts::DraftNext(std::unique_lock<std::mutex>& lock, DraftingTools& tools) {
    // The pages are read in their order: the place is claimed and read
    // under the storage lock, taken before mutex_.
    lock.unlock();
    std::unique_lock storage(storage_);
    lock.lock();
    // mutex_ was let go while waiting for the storage lock, so the stop and the claim are checked
    // again.
    if (stop_ || claimed_ >= pages_.size()) return;
    const Drafter drafter = &tools == &tools_ ? Drafter::Taker : Drafter::Thread;
    if (!MayClaim(drafter)) return;
    const std::size_t place = claimed_++;
    const Page page = pages_[place];
    claimedBytes_ += page.size;
    if (page.large) largeUnderWay_ = true;
    // The slot exists, not ready, before mutex_ is let go, so Take waits on it rather than seeing
    // an empty front.
    if (slots_.size() < place - taken_ + 1) slots_.resize(place - taken_ + 1);
    lock.unlock();
    changed_.notify_all();  // the next page may be another thread's
    Slot made;
    try {
        std::string bytes = read_(page.number);
        // The storage lock is let go right after the read, so the next claimer reads while this
        // page is drafted; on a throw it is let go below.
        storage.unlock();
        made.page.bytesRead = bytes.size();
        if (page.use == Use::Hold) made.page.held = std::move(bytes);
        else made.page.draft = draft_(page.number, bytes, tools);
    } catch (...) {
        made.failure = std::current_exception();
    }
    if (storage.owns_lock()) storage.unlock();
    made.ready = true;
    lock.lock();
    // A heavy page keeps largeUnderWay_ set until Take moves past it, through heavyTaken_.
    if (page.large && !page.heavy) largeUnderWay_ = false;
    if (place >= taken_) slots_[place - taken_] = std::move(made);
    lock.unlock();
    changed_.notify_all();
    // The caller gets mutex_ held back, as it was on entry.
    lock.lock();
}

void PageDrafts::Run() {
    DraftingTools tools;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || claimed_ >= pages_.size() || MayClaim(Drafter::Thread); });
        if (stop_ || claimed_ >= pages_.size()) return;
        DraftNext(lock, tools);
    }
}

DraftedPage PageDrafts::Take(std::size_t page) {
    if (!started_) Start();
    std::unique_lock lock(mutex_);
    if (taken_ >= pages_.size() || pages_[taken_].number != page)
        throw EChmExtractError("e-book: a page was asked for out of its order");
    // The writer asks for what follows a stream it read itself: it is done
    // with that one, told or not.
    passing_ = false;
    if (heavyTaken_) {
        heavyTaken_ = false;
        largeUnderWay_ = false;
        changed_.notify_all();
    }
    heavyTaken_ = pages_[taken_].large && pages_[taken_].heavy && !threads_.empty();
    // Claims stop at a Pass stream, so claimed_ equals taken_ here and both step past it.
    if (pages_[taken_].use == Use::Pass) {
        // Nothing after it was claimed: claims stop at it.
        ++taken_;
        ++claimed_;
        slots_.clear();
        passing_ = true;
        return {};
    }
    if (threads_.empty()) {
        const Page& next = pages_[taken_];
        ++taken_;
        ++claimed_;
        lock.unlock();
        // Make takes the storage lock itself for the read.
        return Make(next, tools_);
    }
    // While the page is under way, the next that may be claimed is drafted here.
    while (slots_.empty() || !slots_.front().ready) {
        if (MayClaim(Drafter::Taker)) DraftNext(lock, tools_);
        else changed_.wait(lock);
    }
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    // The taken page's bytes no longer count against ahead_.bytes.
    claimedBytes_ -= pages_[taken_].size;
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(slot.page);
}

void PageDrafts::Passed() {
    {
        const std::lock_guard lock(mutex_);
        passing_ = false;
    }
    changed_.notify_all();
}

std::size_t PageDrafts::NextToRead() {
    const std::lock_guard lock(mutex_);
    return claimed_;
}

}  // namespace vexmor::epub

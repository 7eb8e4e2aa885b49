#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <exception>
#include <filesystem>

#include "catalogue/part_file_guard.h"
#include "catalogue/uChmExtractor.h"
#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/export_report.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "epub/epub_export.h"
#include "platform/storage/storage.h"

namespace vexmor::cli {

namespace {

constexpr std::size_t kBookSpanCacheBudget = 1u << 20;
constexpr int kOwnMappingFrom = 2 << 20;

// The progress line, an item at a time: BeforeItem comes as the book's
// writer reaches each item.
class BookProgress : public ExportObserver {
public:
    explicit BookProgress(ExportProgress& progress) : progress_(progress) {}
    ~BookProgress() override { Finish(); }
    bool BeforeItem(const TChmItem& item) override {
        Finish();
        current_ = &item;
        return true;
    }
    void Finish() {
        if (current_ != nullptr) progress_.Advance(current_->Size);
        current_ = nullptr;
    }

private:
    ExportProgress& progress_;
    const TChmItem* current_ = nullptr;
};

}  // namespace

int RunEpub(const EpubCommand& command) {
    RemovePartFilesOnSignals();
#if defined(__GLIBC__)
    // A page near the book's limit takes buffers of tens of MB. glibc would
    // raise its threshold for mapping blocks of their own to the largest
    // freed, and keep the next ones in the heaps of the threads after use:
    // fixed, they go back to the system when freed (lcl.chm's book peaks
    // 6 MB lower; four 4 MiB pages of '&': 61 MB to 35 MB). At 2 MiB, not
    // lower: the trees and buffers of ordinary pages stay in the heaps (at
    // 256 KiB, mapping and unmapping them cost lcl.chm's book 3 % more time).
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
#endif
    std::string target = command.target;
    if (target.empty()) {
        target = epub::BookNameOf(command.file);
        if (target.empty()) {
            Message("cannot name a book after " + command.file + "; give the book's name as second argument");
            return kExitUsage;
        }
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(target, ignored)) {
        Message(target + " is a folder; give the book's file name");
        return kExitFailure;
    }
    // The book reads each stream once, in the order of their bytes: a small
    // cache of decoded data serves that as well as the default one.
    TChmExtractor extractor([] { return storage::CreateITStorageWithCache(kBookSpanCacheBudget); });
    extractor.Open(command.file);
    const TChmItems& items = extractor.Items();
    epub::EpubExport run(items, command.file);
    ByteTotal totalBytes;
    for (const std::size_t index : run.Order()) totalBytes += items[index].Size;
    // What the book could not keep, one line each, also when it failed.
    const auto tellNotes = [&] {
        for (const std::string& note : run.Notes()) Message(EscapeForLine(note));
    };
    {
        ExportProgress progress(::isatty(STDERR_FILENO) == 1, run.Order().size(), totalBytes);
        BookProgress observer(progress);
        try {
            run.Write(target, &observer);
        } catch (...) {
            progress.Erase();
            tellNotes();
            throw;
        }
        observer.Finish();
        progress.Erase();
    }
    tellNotes();
    Message("wrote " + std::to_string(run.Order().size()) + " streams as an e-book to " + EscapeForLine(target));
    if (command.stats) std::fprintf(stderr, "%s\n", DecodeWork(extractor.DecodeStatistics()).c_str());
    return kExitOk;
}

}  // namespace vexmor::cli

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "catalogue/part_file_guard.h"
#include "catalogue/uChmExtractor.h"
#include "cli/commands.h"
#include "cli/export_report.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "site/site_export.h"

namespace vexmor::cli {

namespace {

// The site reads each stream once, in the order of their bytes, with its
// spans decoded ahead: a small cache of decoded data serves that as well
// as the default one, and leaves room for the keyword index at the end.
constexpr std::size_t kSiteSpanCacheBudget = 2u << 20;

}  // namespace

int RunSite(const SiteCommand& command) {
    RemovePartFilesOnSignals();
    TChmExtractor extractor([] { return storage::CreateITStorageWithCache(kSiteSpanCacheBudget); });
    extractor.Open(command.file);
    const TChmItems& items = extractor.Items();
    int status = kExitOk;
    const std::optional<std::string> chosen = ExportFolder(command.file, command.folder, "write the site", status);
    if (!chosen) return status;
    const std::string& folder = *chosen;
    const FolderLink link = command.folder.empty() ? FolderLink::Refuse : FolderLink::Follow;

    site::SiteExport run(items, command.file, folder, link);
    const std::optional<Tally> tally =
        WriteItems(items, run.Order(), folder, command.keepGoing, [&](const TChmItem& item, ByteCounter& counter) {
            run.Write(item, &counter);
            // A page copied without its repairs is named once written.
            for (const site::SiteNote& note : run.TakeNotes()) counter.Note(note.item + ": " + note.text);
        });
    if (!tally) return kExitFailure;
    // The site's own files: each one that fails is named, and the others
    // are still written.
    std::vector<std::string> failures;
    const std::string entry = run.Finish(&failures);
    for (const site::SiteNote& note : run.TakeNotes()) Message(note.item + ": " + note.text);
    for (const std::string& failure : failures) Message(failure);
    Message(Summary(*tally, run.Order().size(), folder, false));
    // Message escapes the line itself.
    if (!entry.empty()) Message("entry page: " + entry);
    if (command.stats) std::fprintf(stderr, "%s\n", DecodeWork(extractor.DecodeStatistics()).c_str());
    return tally->failed == 0 && failures.empty() ? kExitOk : kExitFailure;
}

}  // namespace vexmor::cli

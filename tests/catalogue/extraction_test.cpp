// Copying items to disk: one stream to a file, and every item under a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>

#include "catalogue/inner_name.h"
#include "catalogue/uChmExtractor.h"
#include "platform/storage/storage_error.h"
#include "tests/catalogue/fake_storage.h"
#include "tests/catalogue/unprivileged.h"
#include "tests/common/case_name.h"
#include "tests/common/temp_dir.h"
#include "tests/support/sample_data.h"

namespace vexmor {
namespace {

namespace fs = std::filesystem;
using test::FakeCounters;
using test::FakeNode;
using test::ListTree;
using test::ReadFile;
using test::SnapshotTree;
using test::TempDir;
using test::WriteFile;

// Counts the entries of /proc/self/fd, which is Linux-specific. The iterator holds a descriptor of
// its own while counting, but it does so on every call, so two counts still compare fairly.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Items built by hand, each in a storage of its own that holds just its stream.
class ItemsBuilder {
public:
    // Convenience overload that builds the stream from a name and its bytes.
    TChmItem& Add(const std::string& path, const std::string& name, const std::string& data) {
        return Add(path, test::Stream(name, data));
    }
    // Every item gets a storage of its own, but all of them share `counters`, so reads and live
    // streams are totals over the builder. Size is taken from the stream's data length.
    TChmItem& Add(const std::string& path, FakeNode stream) {
        TChmItem& item = items.Add();
        item.Path = path;
        item.Name = stream.name;
        item.Size = stream.data.size();
        item.Storage = test::OpenFakeStorage(test::Storage("", {std::move(stream)}), counters);
        return item;
    }
    TChmItems items;
    std::shared_ptr<FakeCounters> counters = std::make_shared<FakeCounters>();
};

// --- SaveToFile ---

class SaveSizeTest : public ::testing::TestWithParam<std::size_t> {};

// The expected read count is GetParam()/4096 + 1. For example, 8193 bytes gives two full reads
// plus one short read, which is 3; 8192 bytes also gives 3, because after two full reads a third
// read comes back short with nothing; 0 bytes gives 1. liveStreams of 0 shows that the stream was
// released after the copy.
TEST_P(SaveSizeTest, CopiesExactlyTheStreamInFullBlocksAndOneShortRead) {
    TempDir dir;
    ItemsBuilder built;
    const std::string data = testsupport::SampleString(GetParam(), 1);
    const TChmItem& item = built.Add("", "s.bin", data);

    item.SaveToFile(dir / "s.bin");

    EXPECT_EQ(ReadFile(dir / "s.bin"), data);
    EXPECT_EQ(built.counters->reads, static_cast<int>(GetParam() / 4096 + 1));
    EXPECT_EQ(built.counters->liveStreams, 0);
}

// The sizes sit around the 4096-byte block: empty, one byte, one under a block, exactly one block,
// two blocks, two blocks plus a byte, and a large stream. Each case is named like "4096Bytes".
INSTANTIATE_TEST_SUITE_P(Sizes, SaveSizeTest, ::testing::Values(0, 1, 4095, 4096, 8192, 8193, 200000),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::to_string(param.param) + "Bytes";
                         });

// The old target holds 20004 bytes, has mode 0640 and a second hard link. Afterwards it must hold
// exactly the 8192 new bytes with no old tail and keep its mode. A link count of 1 shows it is a
// new file rather than the old one rewritten, which is also why other-name.bin still holds the old
// bytes. The listing shows that no temporary file was left behind.
TEST(SaveToFile, ReplacesALongerFileKeepingItsPermissionBitsAndItsOtherNames) {
    TempDir dir;
    const std::string target = dir / "old.bin";
    WriteFile(target, testsupport::SampleString(20000, 1) + "tail");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::link(target.c_str(), (dir / "other-name.bin").c_str()), 0);
    ItemsBuilder built;
    const std::string data(8192, 'n');

    built.Add("", "new.bin", data).SaveToFile(target);

    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(target), data);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(ReadFile(dir / "other-name.bin"), testsupport::SampleString(20000, 1) + "tail");
    EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"old.bin", "other-name.bin"}));
}

// The open fails before anything happens on disk, both for a new name and for an existing file: no
// file is created, and the existing one is not truncated.
TEST(SaveToFile, StreamThatCannotBeOpenedLeavesTheDiskUntouched) {
    TempDir dir;
    WriteFile(dir / "existing.bin", "keep me");
    ItemsBuilder built;
    FakeNode locked = test::Stream("locked", "data");
    locked.failOpen = true;
    const TChmItem& item = built.Add("", locked);

    EXPECT_THROW(item.SaveToFile(dir / "new.bin"), storage::EStorageError);
    EXPECT_THROW(item.SaveToFile(dir / "existing.bin"), storage::EStorageError);
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
    EXPECT_EQ(ReadFile(dir / "existing.bin"), "keep me");
}

// The read fails at byte 8192 of a 20000-byte stream, after two full blocks. The message names the
// inner path "html/damaged". Unchanged descriptor and live-stream counts show that nothing is left
// open, and the listing shows that no part of the new data survives under any name.
TEST(SaveToFile, ReadFailureLeavesTheOldFileAndNoPartOfTheNewOne) {
    TempDir dir;
    WriteFile(dir / "out.bin", "old bytes");
    ItemsBuilder built;
    FakeNode damaged = test::Stream("damaged", testsupport::SampleString(20000, 1));
    damaged.failReadAt = 8192;
    const TChmItem& item = built.Add("html", damaged);
    const std::size_t descriptors = OpenDescriptors();

    for (const char* target : {"out.bin", "new.bin"}) {
        try {
            item.SaveToFile(dir / target);
            FAIL() << "no exception";
        } catch (const storage::EStorageError& e) {
            EXPECT_EQ(std::string(e.what()), "The help file is damaged: read failed: html/damaged");
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(built.counters->liveStreams, 0);
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(ReadFile(dir / "out.bin"), "old bytes");
}

// A target the file layer refuses, and the message the user reads for it.
struct RefusedTarget {
    // Case name, used as the test's suffix.
    const char* what;
    std::function<std::string(const TempDir&)> prepare;  // returns the target path
    // Expected what() text: a file-layer phrase followed by the item's Name, never the target
    // path.
    const char* message;
};

class RefusedTargetTest : public ::testing::TestWithParam<RefusedTarget> {};

// Only EInOutError is caught, so any other exception type fails the test.
TEST_P(RefusedTargetTest, RaisesTheFileLayerMessageWithTheItemsNameAndReleasesTheStream) {
    TempDir dir;
    ItemsBuilder built;
    const TChmItem& item = built.Add("", "s.bin", "some bytes");
    const std::string target = GetParam().prepare(dir);

    try {
        item.SaveToFile(target);
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_EQ(built.counters->liveStreams, 0);
}

// A missing parent folder gives "File not found". An existing folder, or a path ending in a
// separator, gives "File access denied". A plain file used as a folder, or a 300-character name,
// gives "Invalid filename".
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    ::testing::Values(
        RefusedTarget{"MissingFolder", [](const TempDir& d) { return d / "no/such/file"; }, "File not found: s.bin"},
        RefusedTarget{"Folder",
                      [](const TempDir& d) {
                          fs::create_directory(d / "folder");
                          return d / "folder";
                      },
                      "File access denied: s.bin"},
        RefusedTarget{"EndsInASeparator", [](const TempDir& d) { return d / "folder/"; }, "File access denied: s.bin"},
        RefusedTarget{"PlainFileAsFolder",
                      [](const TempDir& d) {
                          WriteFile(d / "plain", "x");
                          return d / "plain/file";
                      },
                      "Invalid filename: s.bin"},
        RefusedTarget{"NameTooLong", [](const TempDir& d) { return d / std::string(300, 'n'); },
                      "Invalid filename: s.bin"}),
    [](const ::testing::TestParamInfo<RefusedTarget>& param) { return std::string(param.param.what); });

// The save runs as an unprivileged user, because root ignores permission bits. RunUnprivileged
// yields nothing when it cannot switch users, and the test is then skipped. The outcome is folded
// into one string, so a single comparison covers the message and both counters.
TEST(SaveToFile, ReadOnlyTargetIsRefusedAndKeepsItsBytes) {
    TempDir dir;
    // Reachable and readable by the unprivileged user, writable by nobody.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string target = dir / "read-only.bin";
    WriteFile(target, "original");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    ItemsBuilder built;
    const TChmItem& item = built.Add("", "s.bin", testsupport::SampleString(10000, 1));

    const std::optional<std::string> outcome = test::RunUnprivileged([&] {
        std::string message = "no exception";
        try {
            item.SaveToFile(target);
        } catch (const EInOutError& e) {
            message = e.what();
        }
        return message + " | live streams " + std::to_string(built.counters->liveStreams) + " | reads " +
               std::to_string(built.counters->reads);
    });
    if (!outcome) GTEST_SKIP() << "running as root and cannot switch to an unprivileged user";

    // Refused before a byte of the stream was read.
    EXPECT_EQ(*outcome, "File access denied: s.bin | live streams 0 | reads 0");
    EXPECT_EQ(ReadFile(target), "original");
}

// --- what already stands at a target, for both ways of exporting ---

enum class Way { SaveToFile, ExtractAll };

// Exports `item` so that it lands on `folder`/`name`; returns the message of
// the failure, or "" on success.
std::string ExportTo(Way way, TChmItems& items, const TChmItem& item, const std::string& folder) {
    // For ExtractAll, `item` is not used: the whole list is exported into `folder`, and the item
    // lands on `folder`/Name only because its Path is empty. Catching std::exception lets one
    // string comparison serve both ways.
    try {
        if (way == Way::SaveToFile)
            item.SaveToFile(folder + "/" + item.Name);
        else
            items.ExtractAll(folder);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

mode_t DefaultFileMode() {
    // umask can only be read by setting it, so it is set to 0 and restored at once. The result is
    // the mode a new regular file gets; for example, umask 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

struct StandingThing {
    const char* what;
    // Plants something at `out`/t.bin, may use `outside`, a folder beside `out`.
    std::function<void(const fs::path& out, const fs::path& outside)> plant;
    mode_t mode;  // expected permission bits of the new file; 0 for the default
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const StandingThing& s, std::ostream* out) { *out << s.what; }

class StandingThingTest : public ::testing::TestWithParam<std::tuple<StandingThing, Way>> {};

// Whatever was planted at out/t.bin, afterwards t.bin must be a regular file with the new data.
// symlink_status does not follow links, so a link left in place fails this check. The folder must
// hold nothing else, and the snapshot of outside, including victim.txt with its set-uid bit, must
// be unchanged, so nothing was written through the planted thing.
TEST_P(StandingThingTest, IsReplacedNeverWrittenThroughAndNothingOutsideChanges) {
    const auto& [thing, way] = GetParam();
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "outside/folder");
    WriteFile(dir / "outside/victim.txt", "victim bytes");
    ASSERT_EQ(::chmod((dir / "outside/victim.txt").c_str(), 04755), 0);
    thing.plant(dir / "out", dir / "outside");
    const auto outsideBefore = SnapshotTree(dir / "outside");
    ItemsBuilder built;
    const std::string data = testsupport::SampleString(9000, 1);
    const TChmItem& item = built.Add("", "t.bin", data);

    EXPECT_EQ(ExportTo(way, built.items, item, dir / "out"), "");

    const fs::path target = dir / "out/t.bin";
    EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
    EXPECT_EQ(ReadFile(target), data);
    // A mode of 0 in the case means the new file must get the default mode from the current umask.
    EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), thing.mode ? thing.mode : DefaultFileMode());
    EXPECT_EQ(ListTree(dir / "out"), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(SnapshotTree(dir / "outside"), outsideBefore);
}

// Every case plants at out/t.bin. A fifo would block a writer that opened it, and /dev/null would
// swallow the bytes, so both must be replaced rather than opened. OlderFile is 30000 bytes, longer
// than the 9000 exported, and its 0600 mode is kept.
const StandingThing kStandingThings[] = {
    {"LinkToAFile", [](const fs::path& out, const fs::path& outside) {
         fs::create_symlink(outside / "victim.txt", out / "t.bin");
     }, 0},
    {"LinkToAFolder", [](const fs::path& out, const fs::path& outside) {
         fs::create_symlink(outside / "folder", out / "t.bin");
     }, 0},
    {"DanglingLink", [](const fs::path& out, const fs::path& outside) {
         fs::create_symlink(outside / "created-through-the-link", out / "t.bin");
     }, 0},
    {"RelativeLinkOut", [](const fs::path& out, const fs::path&) {
         fs::create_symlink("../outside/victim.txt", out / "t.bin");
     }, 0},
    {"HardLink", [](const fs::path& out, const fs::path& outside) {
         fs::create_hard_link(outside / "victim.txt", out / "t.bin");
     }, 0755},  // the bits of the file it replaced, without set-uid
    {"Fifo", [](const fs::path& out, const fs::path&) {
         ASSERT_EQ(::mkfifo((out / "t.bin").c_str(), 0600), 0);
     }, 0},
    {"LinkToDevNull", [](const fs::path& out, const fs::path&) {
         fs::create_symlink("/dev/null", out / "t.bin");
     }, 0},
    {"OlderFile", [](const fs::path& out, const fs::path&) {
         WriteFile(out / "t.bin", testsupport::SampleString(30000, 1));
         ASSERT_EQ(::chmod((out / "t.bin").c_str(), 0600), 0);
     }, 0600},
};

// Every standing thing is crossed with both ways, giving 8 × 2 = 16 cases, named like
// "Fifo_ExtractAll".
INSTANTIATE_TEST_SUITE_P(
    Things, StandingThingTest,
    ::testing::Combine(::testing::ValuesIn(kStandingThings), ::testing::Values(Way::SaveToFile, Way::ExtractAll)),
    [](const ::testing::TestParamInfo<std::tuple<StandingThing, Way>>& param) {
        return std::string(std::get<0>(param.param).what) +
               (std::get<1>(param.param) == Way::SaveToFile ? "_SaveToFile" : "_ExtractAll");
    });

// The open help file as a target: refused through any of its names, and
// its bytes never change.
struct HelpFileTarget {
    const char* what;
    Way way;
    // Also the name the expected message ends with.
    const char* itemName;     // of the item that lands on the help file
    bool secondName;          // the item's name is a second (hard) link of the help file
    const char* message;
    bool readOnly = false;    // the help file has no write permission bit
};

void PrintTo(const HelpFileTarget& h, std::ostream* out) { *out << h.what; }

class HelpFileTargetTest : public ::testing::TestWithParam<HelpFileTarget> {};

// Every fake storage reports the help file's device and inode as its source, so the target is
// recognised by identity. That is why a second hard-link name is caught as well. The item at index
// 1 is the one that lands on the help file, between first.txt and last.txt.
TEST_P(HelpFileTargetTest, IsRefusedNamingTheItemAndKeepsItsBytes) {
    TempDir dir;
    const std::string help = dir / "help.chm";
    WriteFile(help, "the help file's own bytes");
    struct stat info {};
    ASSERT_EQ(::stat(help.c_str(), &info), 0);
    // Only the device and inode are filled; the two remaining fields stay 0.
    const storage::FileIdentity source{static_cast<std::uint64_t>(info.st_dev),
                                       static_cast<std::uint64_t>(info.st_ino), 0, 0};
    if (GetParam().secondName) {
        ASSERT_EQ(::link(help.c_str(), (dir / GetParam().itemName).c_str()), 0);
    }
    if (GetParam().readOnly) {
        ASSERT_EQ(::chmod(help.c_str(), 0444), 0);
    }
    TChmItems items;
    auto counters = std::make_shared<FakeCounters>();
    for (const char* name : {"first.txt", GetParam().itemName, "last.txt"}) {
        TChmItem& item = items.Add();
        item.Name = name;
        item.Size = 4;
        item.Storage = test::OpenFakeStorage(test::Storage("", {test::Stream(name, "data")}), counters, source);
    }

    // The export folder is the help file's own folder, so the middle item's target is help.chm or
    // its second name.
    const std::string message = ExportTo(GetParam().way, items, items[1], dir.path().string());

    EXPECT_EQ(message, GetParam().message);
    EXPECT_EQ(ReadFile(help), "the help file's own bytes");
    // Export this looks before it reads.
    if (GetParam().way == Way::SaveToFile) {
        EXPECT_EQ(counters->reads, 0);
    }
    // ExtractAll writes in list order and stops at the refused item, so first.txt exists and
    // last.txt was never written.
    if (GetParam().way == Way::ExtractAll) {
        EXPECT_EQ(ReadFile(dir / "first.txt"), "data");
        EXPECT_FALSE(fs::exists(dir / "last.txt"));
    }
}

// The message ends with the item's name, which for the second-name cases is copy.chm rather than
// help.chm.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpFileTargetTest,
    ::testing::Values(
        HelpFileTarget{"ExportThisOntoIt", Way::SaveToFile, "help.chm", false, "不能覆盖正在读取的帮助文件-help.chm"},
        HelpFileTarget{"ExportThisOntoASecondName", Way::SaveToFile, "copy.chm", true,
                       "不能覆盖正在读取的帮助文件-copy.chm"},
        HelpFileTarget{"ExportAllIntoItsFolder", Way::ExtractAll, "help.chm", false,
                       "不能覆盖正在读取的帮助文件-help.chm"},
        HelpFileTarget{"ExportAllOntoASecondName", Way::ExtractAll, "copy.chm", true,
                       "不能覆盖正在读取的帮助文件-copy.chm"},
        // Read-only, as help files often are: that is not the cause to name.
        HelpFileTarget{"ExportThisOntoItReadOnly", Way::SaveToFile, "help.chm", false,
                       "不能覆盖正在读取的帮助文件-help.chm", true},
        HelpFileTarget{"ExportAllIntoItsFolderReadOnly", Way::ExtractAll, "help.chm", false,
                       "不能覆盖正在读取的帮助文件-help.chm", true}),
    [](const ::testing::TestParamInfo<HelpFileTarget>& param) { return std::string(param.param.what); });

// A write that the file system refuses half-way (here: past the file size
// limit, with its signal ignored) keeps the old file and leaves no part.
class FailedWriteTest : public ::testing::TestWithParam<Way> {};

// The child ignores SIGXFSZ and caps file size at 50000 bytes, so writing the 100000-byte item
// fails with an error instead of a signal. The old, shorter big.bin must survive, with no partial
// or temporary file beside it.
TEST_P(FailedWriteTest, LeavesTheOldFileAndNoPartialOrTemporaryFile) {
    TempDir dir;
    WriteFile(dir / "big.bin", "old and longer than nothing");
    ItemsBuilder built;
    const TChmItem& item = built.Add("", "big.bin", testsupport::SampleString(100000, 1));

    const std::optional<std::string> message = test::RunInChild(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{50000, 50000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return ExportTo(GetParam(), built.items, item, dir.path().string());
        },
        false);

    EXPECT_EQ(message, "I/O error 27: big.bin");  // EFBIG
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(ReadFile(dir / "big.bin"), "old and longer than nothing");
}

INSTANTIATE_TEST_SUITE_P(Ways, FailedWriteTest, ::testing::Values(Way::SaveToFile, Way::ExtractAll),
                         [](const ::testing::TestParamInfo<Way>& param) {
                             return param.param == Way::SaveToFile ? "SaveToFile" : "ExtractAll";
                         });

// --- ExtractAll ---

TEST(ExtractAll, RebuildsTheInnerTreeUnderAFolderItCreates) {
    // The items cover a nested path, an empty file, "::DataSpace", a space in a name and non-Latin
    // names. The chosen folder out/x and its missing parent are created. ListTree includes every
    // intermediate folder.
    TempDir dir;
    ItemsBuilder built;
    built.Add("", "root.txt", "r");
    built.Add("a/b", "deep.txt", testsupport::SampleString(5000, 1));
    built.Add("a", "mid.txt", "");
    built.Add("::DataSpace", "NameList", "n");
    built.Add("with space", "a file.html", "s");
    built.Add("中文", "页面.html", "c");

    built.items.ExtractAll(dir / "out/x");  // no trailing separator, does not exist yet

    EXPECT_EQ(ListTree(dir / "out/x"),
              (std::vector<std::string>{"::DataSpace", "::DataSpace/NameList", "a", "a/b", "a/b/deep.txt", "a/mid.txt",
                                        "root.txt", "with space", "with space/a file.html", "中文", "中文/页面.html"}));
    EXPECT_EQ(ReadFile(dir / "out/x/a/b/deep.txt"), testsupport::SampleString(5000, 1));
    EXPECT_EQ(ReadFile(dir / "out/x/root.txt"), "r");
    EXPECT_EQ(fs::file_size(dir / "out/x/a/mid.txt"), 0u);
    EXPECT_EQ(built.counters->liveStreams, 0);
}

// An inner path 100000 levels deep ("a/a/…", about 200000 characters) cannot be made. The message
// names the inner folder, the full inner file path and the reason in parentheses. The chosen
// folder "out" exists afterwards, but it is empty.
TEST(ExtractAll, DeepInnerPathEndsInTheFolderMessage) {
    TempDir dir;
    std::string deep = "a";
    for (int level = 1; level < 100000; ++level) deep += "/a";
    ItemsBuilder built;
    built.Add(deep, "x.txt", "x");

    try {
        built.items.ExtractAll(dir / "out");
        FAIL() << "no exception";
    } catch (const EChmExtractError& e) {
        EXPECT_TRUE(std::string(e.what()) ==
                    "不能创建文件夹-" + deep + ": " + deep + "/x.txt (" + deep + ": Invalid filename)");
    }
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"out"});
}

// A chosen folder that cannot be made for want of permission says so; the
// missing folder is only where the trouble shows, not why.
TEST(ExtractAll, AFolderThatMayNotBeMadeIsRefusedForThatReason) {
    // `locked` is 0555, so an unprivileged user cannot create new/deeper inside it. root.txt has
    // an empty Path, so the inner folder in the message is empty. The chosen folder is shown with
    // a trailing separator, and the reason is access denied rather than not found. Write
    // permission is given back before the skip can return, so the temporary tree stays removable.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(dir / "locked");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    ItemsBuilder built;
    built.Add("", "root.txt", "r");

    const std::optional<std::string> outcome = test::RunUnprivileged([&] {
        try {
            built.items.ExtractAll(dir / "locked/new/deeper");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    });
    ::chmod((dir / "locked").c_str(), 0755);
    if (!outcome) GTEST_SKIP() << "running as root and cannot switch to an unprivileged user";

    EXPECT_EQ(*outcome, "不能创建文件夹-: root.txt (" + (dir / "locked/new/deeper/") + ": File access denied)");
    EXPECT_TRUE(ListTree(dir / "locked").empty());
}

// A relative folder resolves against the current directory, which is switched to the temporary
// folder and restored before the checks.
TEST(ExtractAll, CreatesAShortRelativeFolder) {
    TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    ItemsBuilder built;
    built.Add("", "root.txt", "r");
    built.Add("c", "x.txt", "x");

    EXPECT_NO_THROW(built.items.ExtractAll("ab"));
    fs::current_path(previous);

    EXPECT_EQ(ListTree(dir / "ab"), (std::vector<std::string>{"c", "c/x.txt", "root.txt"}));
}

// Something other than a real folder standing where an inner folder must be.
struct BlockedFolder {
    const char* what;
    // The first component of this path is always "b", the thing planted.
    const char* itemPath;  // Path of the item that needs the folder
    // Plants something at `out`/b, may use `outside`, a folder beside `out`.
    std::function<void(const fs::path& out, const fs::path& outside)> plant;
};

void PrintTo(const BlockedFolder& b, std::ostream* out) { *out << b.what; }

class BlockedFolderTest : public ::testing::TestWithParam<BlockedFolder> {};

// Items are exported in order: first and second are written, the third stops the run on the
// blocked "b", and "later" is never reached. The reason names "b", the first component that is not
// a real folder, even when the item's path is deeper, as in b/c/d.
TEST_P(BlockedFolderTest, StopsWithTheItemsNamesAndWritesNothingThrough) {
    TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directories(dir / "outside/c/d");
    GetParam().plant(dir / "out", dir / "outside");
    const auto outsideBefore = SnapshotTree(dir / "outside");
    ItemsBuilder built;
    built.Add("", "first.txt", "1");
    built.Add("a", "second.txt", "2");
    built.Add(GetParam().itemPath, "third.txt", "3");
    built.Add("later", "fourth.txt", "4");

    try {
        built.items.ExtractAll(dir / "out/");
        FAIL() << "no exception";
    } catch (const EChmExtractError& e) {
        const std::string path = GetParam().itemPath;
        EXPECT_EQ(std::string(e.what()), "不能创建文件夹-" + path + ": " + path + "/third.txt (b: not a folder)");
    }
    EXPECT_EQ(ReadFile(dir / "out/first.txt"), "1");
    EXPECT_EQ(ReadFile(dir / "out/a/second.txt"), "2");
    EXPECT_FALSE(fs::exists(dir / "out/later"));
    EXPECT_EQ(SnapshotTree(dir / "outside"), outsideBefore);
}

// The link cases point at outside, which already contains c/d, so b/c/d would resolve through the
// link; it must still be refused.
const BlockedFolder kBlockedFolders[] = {
    {"PlainFile", "b", [](const fs::path& out, const fs::path&) { WriteFile(out / "b", "in the way"); }},
    {"PlainFileHigherUp", "b/c/d", [](const fs::path& out, const fs::path&) { WriteFile(out / "b", "in the way"); }},
    {"LinkToAFolder", "b", [](const fs::path& out, const fs::path& outside) { fs::create_symlink(outside, out / "b"); }},
    {"LinkToAFolderHigherUp", "b/c/d",
     [](const fs::path& out, const fs::path& outside) { fs::create_symlink(outside, out / "b"); }},
    {"RelativeLinkOut", "b/c", [](const fs::path& out, const fs::path&) { fs::create_symlink("../outside", out / "b"); }},
    {"DanglingLink", "b",
     [](const fs::path& out, const fs::path& outside) { fs::create_symlink(outside / "made-through-the-link", out / "b"); }},
    {"Fifo", "b", [](const fs::path& out, const fs::path&) { ASSERT_EQ(::mkfifo((out / "b").c_str(), 0600), 0); }},
};

INSTANTIATE_TEST_SUITE_P(Places, BlockedFolderTest, ::testing::ValuesIn(kBlockedFolders),
                         [](const ::testing::TestParamInfo<BlockedFolder>& param) { return std::string(param.param.what); });

// Unlike inner folders, the chosen export folder may be a symbolic link, and it is followed: the
// files land in `real`.
TEST(ExtractAll, ChosenFolderMayBeALink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_symlink(dir / "real", dir / "link");
    ItemsBuilder built;
    built.Add("", "root.txt", "r");
    built.Add("a", "x.txt", "x");

    built.items.ExtractAll(dir / "link");

    EXPECT_EQ(ListTree(dir / "real"), (std::vector<std::string>{"a", "a/x.txt", "root.txt"}));
}

// Two items that land on one file: the second is refused, naming both, and
// the first one's file stays.
struct DuplicateTarget {
    const char* what;
    // Item i holds "item i", so the surviving file shows which item wrote it.
    std::vector<std::pair<std::string, std::string>> items;  // path, name; the data is the index
    const char* message;
    const char* file;       // the file both land on, below the folder
    const char* fileBytes;  // what it holds afterwards
};

void PrintTo(const DuplicateTarget& d, std::ostream* out) { *out << d.what; }

class DuplicateTargetTest : public ::testing::TestWithParam<DuplicateTarget> {};

// Any exception type is caught here, because the third case fails in the file layer rather than
// with an extract error.
TEST_P(DuplicateTargetTest, SecondItemIsRefusedNamingBoth) {
    TempDir dir;
    ItemsBuilder built;
    for (std::size_t i = 0; i < GetParam().items.size(); ++i)
        built.Add(GetParam().items[i].first, GetParam().items[i].second, "item " + std::to_string(i));

    try {
        built.items.ExtractAll(dir / "out");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_EQ(ReadFile(dir.path() / "out" / GetParam().file), GetParam().fileBytes);
}

// The first two cases name the inner path of both items. In the third, item "a/x" makes folder a,
// and a later root item named "a" then targets that folder. This surfaces as the file layer's
// "File access denied: a", and a/x keeps item 0's bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateTargetTest,
    ::testing::Values(
        DuplicateTarget{"SameNameAtTheRoot", {{"", "x"}, {"", "y"}, {"", "x"}}, "两项的目标是同一文件-x, x", "x", "item 0"},
        DuplicateTarget{"SameNameInAFolder", {{"a/b", "x"}, {"a", "y"}, {"a/b", "x"}}, "两项的目标是同一文件-a/b/x, a/b/x",
                        "a/b/x", "item 0"},
        DuplicateTarget{"FileWhereAnItemMadeAFolder", {{"a", "x"}, {"", "a"}}, "File access denied: a", "a/x", "item 0"}),
    [](const ::testing::TestParamInfo<DuplicateTarget>& param) { return std::string(param.param.what); });

// Several processes exporting into one folder at once: each folder that
// another one created first, and each file another one replaced, is fine.
TEST(ExtractAll, ProcessesExportingIntoOneFolderAtOnceAllSucceed) {
    // Eight folders with four files each under f<n>/g/h, plus root.txt. Six forked children each
    // export 20 times into the same folder, and a child exits 0 only if none of its rounds threw.
    // _exit keeps the child from running gtest's teardown.
    TempDir dir;
    ItemsBuilder built;
    for (int folder = 0; folder < 8; ++folder) {
        for (int file = 0; file < 4; ++file)
            built.Add("f" + std::to_string(folder) + "/g/h", "x" + std::to_string(file), testsupport::SampleString(5000 + file, 1));
    }
    built.Add("", "root.txt", "r");
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int round = 0; round < 20; ++round) {
                try {
                    built.items.ExtractAll(dir / "out");
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadFile(dir / "out/f7/g/h/x3"), testsupport::SampleString(5003, 1));
    // Each folder gives f<n>, g, h and four files, 7 entries; 8 × 7 + 1 = 57, so any extra entry
    // would be a leftover.
    EXPECT_EQ(ListTree(dir / "out").size(), 8u * (3 + 4) + 1);  // no temporary file left
}

// Inner names that would leave the export folder if taken as they are.
struct UnsafeName {
    std::string path;
    std::string name;
};

void PrintTo(const UnsafeName& n, std::ostream* out) { *out << '"' << n.path << "\" \"" << n.name << '"'; }

class UnsafeNameTest : public ::testing::TestWithParam<UnsafeName> {};

// ok.txt is written, the unsafe item stops the run, and after.txt is never reached. The listing of
// the whole sandbox shows that nothing landed above or beside t1/t2.
TEST_P(UnsafeNameTest, IsRefusedAndNothingLandsOutsideTheFolder) {
    TempDir sandbox;
    ItemsBuilder built;
    built.Add("", "ok.txt", "ok");
    built.Add(GetParam().path, GetParam().name, "evil");
    built.Add("", "after.txt", "after");

    try {
        built.items.ExtractAll(sandbox / "t1/t2");
        FAIL() << "no exception";
    } catch (const EChmExtractError& e) {
        // The expected text is built with InnerPathAndName, the same joining that the message
        // uses.
        const std::string expected = "不安全的文件名-" + InnerPathAndName(GetParam().path, GetParam().name);
        // what() ends at a NUL byte of the name.
        EXPECT_EQ(std::string(e.what()), std::string(expected.c_str()));
    }
    EXPECT_EQ(ListTree(sandbox.path()), (std::vector<std::string>{"t1", "t1/t2", "t1/t2/ok.txt"}));
}

// The cases cover ".." and "." segments, empty names and segments, an absolute path, a trailing
// slash, a slash inside a name and an embedded NUL in the name or the path. SpelledName turns each
// one into a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNameTest,
    ::testing::Values(UnsafeName{"..", "evil"}, UnsafeName{"../..", "evil"}, UnsafeName{"a/../..", "evil"},
                      UnsafeName{"a/..", "evil"}, UnsafeName{".", "evil"}, UnsafeName{"", ".."},
                      UnsafeName{"", "."}, UnsafeName{"", ""}, UnsafeName{"a", ".."}, UnsafeName{"a//b", "evil"},
                      UnsafeName{"/tmp", "evil"}, UnsafeName{"a/", "evil"}, UnsafeName{"", "../evil"},
                      UnsafeName{"", std::string("ev\0il", 5)}, UnsafeName{std::string("a\0/..", 5), "evil"}),
    [](const ::testing::TestParamInfo<UnsafeName>& param) {
        return test::SpelledName(param.param.path) + "_" + test::SpelledName(param.param.name);
    });

}  // namespace
}  // namespace vexmor

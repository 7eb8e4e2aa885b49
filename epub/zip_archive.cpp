/*
 * Writes a new zip archive into a TargetFile through libzip: Callbacks::Archive serves the
 * archive's own storage, and each entry gets a source callback whose state libzip frees. Entries
 * come three ways. An EntryContent is streamed, and libzip stores or deflates it itself. A Make
 * function's bytes are made and deflated with libdeflate at the entry's first stat, then handed
 * over as already compressed. Held bytes take one of those two paths. Writes are gathered in
 * memory in blocks of up to kWriteBlock bytes. Add every entry, then call Close; an exception
 * thrown in a callback is kept in failure_ and thrown again there.
 */
#include "epub/zip_archive.h"

#include <memory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "catalogue/in_out_error.h"

namespace vexmor::epub {

namespace {

// State of a streamed entry's source; `failure` points at the archive's failure_, shared by every
// source, and `error` is what ZIP_SOURCE_ERROR reports for this source alone.
struct EntrySource {
    ZipArchive* archive;
    EntryContent* content;
    std::exception_ptr* failure;
    zip_error_t error;
};

// An entry made whole and compressed here; libzip copies the compressed
// bytes and takes the size and CRC from the stat.
struct MadeSource {
    ZipArchive* archive = nullptr;
    ZipArchive::Make make;
    std::exception_ptr* failure = nullptr;
    zip_error_t error{};
    bool made = false;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Kept apart from `packed` because the close that empties `packed` comes before libzip's last
    // stat.
    std::uint64_t packedSize = 0;
    std::string packed;  // from the first stat until the entry is written
    // Read offset into `packed`, set back to 0 on each open.
    std::size_t at = 0;
};

// Bytes held from the start: the stored entries.
class HeldContent : public EntryContent {
public:
    explicit HeldContent(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() override { return bytes_.size(); }
    void Open() override { at_ = 0; }
    std::size_t Read(unsigned char* buffer, std::size_t count) override {
        // Clamped to what is left, so a read at the end returns 0, which libzip takes as the end
        // of the entry.
        const std::size_t n = std::min(count, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    void Close() override {}

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

// The functions libzip calls; a C++ exception never crosses into libzip:
// it is kept and thrown again once zip_close gives up.
struct ZipArchive::Callbacks {
    // What the callbacks of all entries answer alike; `own` answers open,
    // read, close and stat.
    template <class Source, class Own>
    static zip_int64_t Answer(Source* source, void* data, zip_uint64_t length, zip_source_cmd_t command,
                              const Own& own) {
        // Any exception from `own` is caught below, so libzip only ever sees -1 and this source's
        // error.
        try {
            switch (command) {
                case ZIP_SOURCE_OPEN:
                case ZIP_SOURCE_READ:
                case ZIP_SOURCE_CLOSE:
                case ZIP_SOURCE_STAT: return own();
                case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
                // libzip owns the state once the source exists: FREE is its last call, and the
                // state is deleted here.
                case ZIP_SOURCE_FREE:
                    zip_error_fini(&source->error);
                    delete source;
                    return 0;
                case ZIP_SOURCE_SUPPORTS:
                    // Seeking is not offered, so libzip reads the entry once, from open to close.
                    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
                default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
            }
        } catch (...) {
            // Only the first exception is kept, as it is the cause; later ones are usually its
            // echoes in other sources.
            if (!*source->failure) *source->failure = std::current_exception();
            zip_error_set(&source->error, ZIP_ER_READ, EIO);
            return -1;
        }
    }

    static zip_int64_t Entry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* source = static_cast<EntrySource*>(state);
        return Answer(source, data, length, command, [&]() -> zip_int64_t {
            switch (command) {
                case ZIP_SOURCE_OPEN: source->content->Open(); return 0;
                case ZIP_SOURCE_READ:
                    return static_cast<zip_int64_t>(source->content->Read(static_cast<unsigned char*>(data), length));
                case ZIP_SOURCE_CLOSE: source->content->Close(); return 0;
                default: {
                    auto* stat = static_cast<zip_stat_t*>(data);
                    zip_stat_init(stat);
                    stat->size = source->content->Size();
                    // A fixed time, so the written archive does not depend on when it was made.
                    stat->mtime = 0;
                    stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                    return sizeof(zip_stat_t);
                }
            }
        });
    }

    static zip_int64_t Made(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* source = static_cast<MadeSource*>(state);
        return Answer(source, data, length, command, [&]() -> zip_int64_t {
            switch (command) {
                case ZIP_SOURCE_OPEN: source->at = 0; return 0;
                case ZIP_SOURCE_READ: {
                    // Example: with 70000 packed bytes, `at` at 65536 and `length` 65536, n is
                    // 4464; the next read gives 0.
                    const std::size_t n = std::min<std::size_t>(length, source->packed.size() - source->at);
                    std::memcpy(data, source->packed.data() + source->at, n);
                    source->at += n;
                    return static_cast<zip_int64_t>(n);
                }
                // libzip asks for the stat once more after the entry is written.
                case ZIP_SOURCE_CLOSE: std::string().swap(source->packed); return 0;
                default: {
                    // The bytes are made once, at the first stat, since libzip needs the sizes and
                    // CRC before it writes; `made` keeps later stats from making them again.
                    if (!source->made) {
                        const std::string bytes = source->make();
                        // Drops whatever the function still holds once its bytes are made.
                        source->make = nullptr;
                        source->size = bytes.size();
                        // A CRC of the uncompressed bytes, as the zip headers need, since libzip
                        // never sees those bytes.
                        source->crc = libdeflate_crc32(0, bytes.data(), bytes.size());
                        source->archive->Pack(bytes, source->packed);
                        source->packedSize = source->packed.size();
                        source->made = true;
                    }
                    auto* stat = static_cast<zip_stat_t*>(data);
                    zip_stat_init(stat);
                    stat->size = source->size;
                    stat->comp_size = source->packedSize;
                    stat->comp_method = ZIP_CM_DEFLATE;
                    stat->crc = source->crc;
                    stat->mtime = 0;
                    stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
                    return sizeof(zip_stat_t);
                }
            }
        });
    }

    // The archive's own storage: a new, write-only file that libzip fills through the write
    // commands.
    static zip_int64_t Archive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* archive = static_cast<ZipArchive*>(state);
        try {
            switch (command) {
                case ZIP_SOURCE_STAT: {
                    // A new, empty archive.
                    auto* stat = static_cast<zip_stat_t*>(data);
                    zip_stat_init(stat);
                    stat->size = 0;
                    stat->valid = ZIP_STAT_SIZE;
                    return sizeof(zip_stat_t);
                }
                // Nothing to read: the archive is new.
                case ZIP_SOURCE_OPEN:
                case ZIP_SOURCE_CLOSE:
                case ZIP_SOURCE_READ:
                case ZIP_SOURCE_SEEK:
                case ZIP_SOURCE_TELL: return 0;
                case ZIP_SOURCE_BEGIN_WRITE:
                    // A fresh write starts from an empty file and an empty pending block.
                    archive->position_ = archive->length_ = 0;
                    archive->pending_.clear();
                    archive->pendingAt_ = 0;
                    return 0;
                case ZIP_SOURCE_WRITE:
                    archive->Write(data, static_cast<std::size_t>(length));
                    return static_cast<zip_int64_t>(length);
                case ZIP_SOURCE_SEEK_WRITE: {
                    // Turns the offset and whence in `data` into an absolute position from
                    // position_ and length_; a bad seek sets error_ and returns negative.
                    const zip_int64_t to = zip_source_seek_compute_offset(
                        archive->position_, archive->length_, data, length, &archive->error_);
                    if (to < 0) return -1;
                    archive->position_ = static_cast<std::uint64_t>(to);
                    return 0;
                }
                // The position counts bytes still pending, as libzip sees the file they will form.
                case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(archive->position_);
                // Writes out the last pending block, so the file is whole once libzip commits.
                case ZIP_SOURCE_COMMIT_WRITE: archive->Flush(); return 0;
                case ZIP_SOURCE_ROLLBACK_WRITE: archive->pending_.clear(); return 0;
                case ZIP_SOURCE_REMOVE:
                case ZIP_SOURCE_FREE: return 0;
                case ZIP_SOURCE_ERROR: return zip_error_to_data(&archive->error_, data, length);
                case ZIP_SOURCE_SUPPORTS:
                    return zip_source_make_command_bitmap(
                        ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                        ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
                        ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                        ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
                default: zip_error_set(&archive->error_, ZIP_ER_OPNOTSUPP, 0); return -1;
            }
        } catch (...) {
            if (!archive->failure_) archive->failure_ = std::current_exception();
            zip_error_set(&archive->error_, ZIP_ER_WRITE, EIO);
            return -1;
        }
    }
};

namespace {

// 256 KiB: writes smaller than this are gathered; larger ones go to the file at once.
constexpr std::size_t kWriteBlock = 256u << 10;
// libdeflate's level 6 makes about zlib's level 6 size (0.3 % larger on
// lcl.chm's pages) in half the time.
constexpr int kLevel = 6;

}  // namespace

void ZipArchive::Write(const void* data, std::size_t length) {
    const std::uint64_t pendingEnd = pendingAt_ + pending_.size();
    // Example: a 30-byte header at 1000 and 100 data bytes leave pending_ covering 1000 to 1130; a
    // seek back to 1000 and a 30-byte rewrite fall in the block and overwrite it in memory.
    if (position_ >= pendingAt_ && position_ <= pendingEnd && position_ - pendingAt_ + length <= kWriteBlock) {
        // Within the block or right after it: a header written again, or more.
        const auto at = static_cast<std::size_t>(position_ - pendingAt_);
        if (at + length > pending_.size()) pending_.resize(at + length);
        std::memcpy(pending_.data() + at, data, length);
    } else {
        // The pending block is written before the new bytes, so where they overlap the newer bytes
        // win in the file.
        Flush();
        if (length >= kWriteBlock) {
            file_.WriteAt(position_, data, length);
        } else {
            // A small write that lands outside the block starts a new block at its position.
            pendingAt_ = position_;
            pending_.assign(static_cast<const char*>(data), length);
        }
    }
    position_ += length;
    // Seeks back to rewrite a header do not shrink the length.
    length_ = std::max(length_, position_);
}

void ZipArchive::Flush() {
    if (pending_.empty()) return;
    file_.WriteAt(pendingAt_, pending_.data(), pending_.size());
    pending_.clear();
}

ZipArchive::ZipArchive(TargetFile& file) : file_(file) {
    zip_error_init(&error_);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&Callbacks::Archive, this, &error);
    if (source == nullptr) Fail(zip_error_strerror(&error));
    // Callbacks::Archive stats as size 0, so libzip starts an empty archive.
    zip_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip_ == nullptr) {
        // libzip did not take the source, so it is freed here, and the message is copied before
        // the error is released.
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        Fail(text);
    }
    zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
    if (zip_ != nullptr) zip_discard(zip_);
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
    zip_error_fini(&error_);
}

void ZipArchive::Fail(const std::string& what) { throw EInOutError(EIO, "zip: " + what); }

zip_uint64_t ZipArchive::AddSource(const std::string& name, zip_source_callback callback, void* state) {
    zip_source_t* source = zip_source_function(zip_, callback, state);
    if (source == nullptr) {
        // The source was never made, so its state is freed through the callback's own FREE path.
        callback(state, nullptr, 0, ZIP_SOURCE_FREE);
        Fail(zip_strerror(zip_));
    }
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Freeing the source makes libzip call FREE, which deletes the state.
        zip_source_free(source);
        Fail(std::string(zip_strerror(zip_)) + ": " + name);
    }
    return static_cast<zip_uint64_t>(index);
}

void ZipArchive::Add(const std::string& name, std::unique_ptr<EntryContent> content, bool stored) {
    // The raw pointer stays valid because contents_ holds the content for as long as the archive
    // lives.
    auto* state = new EntrySource{this, content.get(), &failure_, {}};
    zip_error_init(&state->error);
    const zip_uint64_t index = AddSource(name, &Callbacks::Entry, state);
    contents_.push_back(std::move(content));
    // Stored entries get level 0; deflated ones get level 6 from libzip's own compressor.
    if (zip_set_file_compression(zip_, index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 6) != 0)
        Fail(zip_strerror(zip_));
}

void ZipArchive::Add(const std::string& name, Make make) {
    // Left at libzip's default method: the source says it is deflated, and
    // libzip copies it as it is.
    auto* state = new MadeSource;
    state->archive = this;
    state->make = std::move(make);
    state->failure = &failure_;
    zip_error_init(&state->error);
    AddSource(name, &Callbacks::Made, state);
}

void ZipArchive::Add(const std::string& name, std::string bytes, bool stored) {
    if (stored) {
        Add(name, std::make_unique<HeldContent>(std::move(bytes)), true);
        return;
    }
    // The bytes are moved out on the function's single call, as Made calls it once.
    Add(name, Make([bytes = std::move(bytes)]() mutable { return std::move(bytes); }));
}

// The compressor is made on first use and reused for each later entry.
void ZipArchive::Pack(const std::string& bytes, std::string& packed) {
    if (compressor_ == nullptr) {
        compressor_ = libdeflate_alloc_compressor(kLevel);
        if (compressor_ == nullptr) throw std::bad_alloc();
    }
    // Room for the worst case, left uninitialised: only what the compressor
    // writes takes memory, not the bound (as large as the entry).
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, bytes.size());
    const std::unique_ptr<char[]> room(new char[bound]);
    const std::size_t length = libdeflate_deflate_compress(compressor_, bytes.data(), bytes.size(), room.get(), bound);
    // The bound holds whatever the bytes (even none make a block); 0 would
    // mean it did not.
    if (length == 0) Fail("the compressor's bound did not hold");
    // Copies only the `length` bytes written, so `packed` is no larger than the deflated entry.
    packed.assign(room.get(), length);
}

void ZipArchive::Close() {
    // A closed handle is freed by libzip; clearing zip_ keeps the destructor from discarding it
    // again.
    if (zip_close(zip_) == 0) {
        zip_ = nullptr;
        return;
    }
    // An exception from a callback names the cause better than libzip's generic read or write
    // error.
    if (failure_) std::rethrow_exception(failure_);
    Fail(zip_strerror(zip_));
}

}  // namespace vexmor::epub

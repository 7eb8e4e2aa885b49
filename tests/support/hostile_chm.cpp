/*
 * Builds CHM images shaped to push a reader to its limits. They cover many one-byte streams spread
 * round-robin over LZX reset spans, a huge stream whose identical spans reuse one encoding, many
 * names claiming the same bytes as a base stream, a single arbitrary name, many folders, and a
 * directory length declared past the end of the file. Each builder fills a ChmEntry list and
 * ChmOptions and passes them to BuildChm. RepeatedBytes::Fill makes the large stream's bytes on
 * demand, so only a span's worth is held at a time.
 */
#include "tests/support/hostile_chm.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <vector>

#include "tests/support/temp_file.h"

namespace vexmor::testsupport {

// Stream i goes to span i % spans. Each span is then topped up with a zero-filled filler so it
// holds exactly spanBytes. For example, with 5 streams, 2 spans of 32768 bytes: span 0 gets
// streams 0, 2 and 4 plus a 32765-byte filler, and span 1 gets streams 1 and 3 plus a 32766-byte
// filler.
ChmImage RoundRobinChm(std::size_t streams, std::uint32_t spanBytes, unsigned spans, const std::string& extension) {
    std::vector<ChmEntry> entries;
    std::vector<std::vector<std::size_t>> inSpan(spans);
    for (std::size_t i = 0; i < streams; ++i) {
        char number[32];
        // The zero-padded seven-digit number makes name order match stream order for up to ten
        // million streams.
        std::snprintf(number, sizeof number, "/rr/s%07zu", i);
        const std::string name = number + extension;
        inSpan[i % spans].push_back(entries.size());
        entries.push_back({name, {static_cast<std::uint8_t>('a' + i % 26)}, 1});
    }
    ChmOptions options;
    options.lzx.windowBits = 21;
    options.lzx.resetIntervalBytes = spanBytes;
    options.lzx.blockSize = 1u << 20;
    options.indexWhenSeveralChunks = false;  // one index chunk would not hold them all
    for (unsigned span = 0; span < spans; ++span) {
        const std::size_t used = inSpan[span].size();
        // Also rejects streams exactly filling the span, so each filler has at least one byte.
        if (used >= spanBytes) throw std::invalid_argument("more streams than a span holds");
        options.storageOrder.insert(options.storageOrder.end(), inSpan[span].begin(), inSpan[span].end());
        // The filler's index is entries.size() before it is pushed on the next line.
        options.storageOrder.push_back(entries.size());
        entries.push_back({"/filler" + std::to_string(span), Bytes(spanBytes - used, 0), 1});
    }
    return BuildChm(entries, options);
}

// Offsets below head.size() read head. Later offsets cycle through unit from the end of head. With
// head "AB" and unit "xyz", offset 4 reads unit[(4 - 2) % 3], which is 'z'.
void RepeatedBytes::Fill(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i, ++offset) {
        if (offset < head.size()) out[i] = static_cast<std::uint8_t>(head[static_cast<std::size_t>(offset)]);
        else out[i] = static_cast<std::uint8_t>(unit[static_cast<std::size_t>((offset - head.size()) % unit.size())]);
    }
}

ChmImage LargeStreamChm(const std::string& name, const RepeatedBytes& bytes, const std::vector<ChmEntry>& others) {
    // Real files' layout: 64 KiB spans, a 64 KiB window.
    constexpr std::uint32_t kSpan = 2 * LzxWriter::kFrameSize;
    // A unit that divides the span and a head confined to span 0 make every full span from span 1
    // on start at the same point of unit, so they hold identical bytes.
    if (bytes.unit.empty() || kSpan % bytes.unit.size() != 0 || bytes.head.size() > kSpan)
        throw std::invalid_argument("the unit must divide a span and the head fit in one");
    for (const ChmEntry& other : others)
        if (other.section != 0) throw std::invalid_argument("the other streams must be stored");
    // Rounds up. A size of four and a half spans gives five spans, and encoded then lists spans 0,
    // 1 and 4.
    const std::uint64_t spans = (bytes.size + kSpan - 1) / kSpan;
    // Encoded: the first span, the second (whose bytes every later full span
    // repeats, so its encoding does too: a span forgets all before it) and
    // the last.
    std::vector<std::uint64_t> encoded;
    for (std::uint64_t span = 0; span < spans; ++span)
        if (span < 2 || span + 1 == spans) encoded.push_back(span);
    // Window bits 16, matching options.lzx.windowBits below.
    LzxWriter writer(16, kSpan);
    std::vector<std::uint8_t> buffer(kSpan);
    std::vector<std::uint64_t> spanStarts;  // in the encoded bytes
    for (const std::uint64_t span : encoded) {
        const std::uint64_t at = span * kSpan;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kSpan, bytes.size - at));
        bytes.Fill(at, buffer.data(), count);
        // Records where each encoded span starts. Each span gets its own stream header, which lets
        // its bytes be copied to any later position.
        spanStarts.push_back(writer.BytePosition());
        writer.StreamHeader();
        writer.VerbatimBlock(std::span<const std::uint8_t>(buffer.data(), count));
    }
    const std::vector<std::uint8_t> once = writer.Finish();
    const std::vector<std::uint64_t> frames = writer.FrameOffsets();
    // An end sentinel, so spanStarts[from + 1] also bounds the last encoded span.
    spanStarts.push_back(once.size());

    LzxSection section;
    section.uncompressedLength = bytes.size;
    for (std::uint64_t span = 0; span < spans; ++span) {
        // Which encoded span gives this one's bytes.
        const std::size_t from = span < 2 ? static_cast<std::size_t>(span) : span + 1 == spans ? encoded.size() - 1 : 1;
        const std::uint64_t begin = spanStarts[from];
        const std::uint64_t end = spanStarts[from + 1];
        // Unsigned. If the copy lands before its place in once, the difference wraps, but adding
        // it back still yields the new offset modulo 2^64.
        const std::uint64_t moved = section.bytes.size() - begin;
        // Two frames per span. The bound on frames.size() handles a last span that has only one
        // frame.
        for (std::size_t frame = 2 * from; frame < 2 * from + 2 && frame < frames.size(); ++frame)
            section.frameOffsets.push_back(frames[frame] + moved);
        section.bytes.insert(section.bytes.end(), once.begin() + static_cast<std::ptrdiff_t>(begin),
                             once.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // A span reused for the middle contributes two offsets even when it is copied as the last
    // span, so the list is trimmed to the stream's real frame count.
    const std::uint64_t frameCount = (bytes.size + LzxWriter::kFrameSize - 1) / LzxWriter::kFrameSize;
    if (section.frameOffsets.size() > frameCount) section.frameOffsets.resize(static_cast<std::size_t>(frameCount));

    std::vector<ChmEntry> entries = others;
    // The stream has no bytes of its own. Its claim from 0 over bytes.size places it over the
    // whole custom section.
    entries.push_back({name, {}, 1});
    ChmOptions options;
    options.lzx.windowBits = 16;
    options.lzx.resetIntervalBytes = kSpan;
    options.customSection1 = std::move(section);
    options.claims[name] = {0, bytes.size};
    return BuildChm(entries, options);
}

// A base stream of baseBytes 'b' bytes, plus `claims` empty entries that each claim the base's
// range from 0, so many names share one set of bytes.
ChmImage OverlappingChm(std::size_t claims, std::size_t baseBytes) {
    std::vector<ChmEntry> entries;
    entries.push_back({"/base", Bytes(baseBytes, 'b'), 1});
    ChmOptions options;
    for (std::size_t i = 0; i < claims; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/claim/%06zu", i);
        entries.push_back({name, {}, 1});
        options.claims[name] = {0, baseBytes};
    }
    return BuildChm(entries, options);
}

ChmImage NamedChm(const std::string& name) {
    ChmOptions options;
    options.sortDirectory = false;
    options.addFolderEntries = false;
    // The chunk grows to name size plus 64, with a floor of 4096 and a cap of 1 MiB. A 5000-byte
    // name gives 5064. The check below throws once the cap leaves too little room.
    options.chunkSize = std::max<std::uint32_t>(4096, static_cast<std::uint32_t>(std::min<std::size_t>(name.size() + 64, 1u << 20)));
    if (name.size() + 64 > options.chunkSize) throw std::invalid_argument("the name does not fit a chunk");
    // The directory is unsorted and has no folder entries, so the name is stored exactly as given,
    // beside a plain stored file.
    return BuildChm({{"/ok.txt", ToBytes("fine"), 0}, {name, ToBytes("odd"), 1}}, options);
}

// NestedFolders(3) gives "/a/a/a".
std::string NestedFolders(std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) name += "/a";
    return name;
}

// Each name is "/d<i>" plus levels - 1 nested "/a" folders, then "/f". With levels 3, that gives
// "/d0/a/a/f". Levels 0 and 1 both give "/d0/f".
ChmImage ManyFoldersChm(std::size_t names, std::size_t levels) {
    const std::string below = levels > 0 ? NestedFolders(levels - 1) : std::string();
    std::vector<ChmEntry> entries;
    for (std::size_t i = 0; i < names; ++i) entries.push_back({"/d" + std::to_string(i) + below + "/f", ToBytes("f"), 0});
    ChmOptions options;
    options.addFolderEntries = false;
    options.indexWhenSeveralChunks = false;
    return BuildChm(entries, options);
}

// Writes the image with the ITSF directory length overwritten. When the declared directory runs
// past the end of the file, ::truncate extends the file to that end, which reads back as zeros
// without being written.
void DeclareSparseDirectory(const std::filesystem::path& path, const ChmImage& image, std::uint64_t declared) {
    Bytes bytes = image.bytes;
    // The ITSF header's directory length (u64 at 0x50), little-endian.
    for (int i = 0; i < 8; ++i) bytes.at(0x50 + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(declared >> (8 * i));
    WriteFileBytes(path, bytes);
    // The declared end is measured from where the directory actually starts in the image.
    const std::uint64_t end = image.layout.directory.offset + declared;
    if (end > bytes.size() && ::truncate(path.c_str(), static_cast<off_t>(end)) != 0)
        throw std::runtime_error("cannot extend " + path.string());
}

}  // namespace vexmor::testsupport

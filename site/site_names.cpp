/*
 * Builds lookup tables over the streams of a help file that are not bookkeeping. One table finds a
 * stream's inner path without regard to ASCII case, and an exact spelling wins over a folded one.
 * Three word tables (final names with a '.', final names without, and last words of folder levels)
 * tell whether a word on a page could name a stream under another case. HashOf folds case eight
 * bytes at a time, so one hash serves both exact and folded comparisons. Each word table checks a
 * length bitmask and a sieve bit before it probes.
 */
#include "site/site_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalogue/inner_name.h"
#include "catalogue/path_delim.h"

namespace vexmor::site {

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}



// `word` must already be lower case: only `text` is folded. Testing `at > text.size()` first keeps
// `text.size() - at` from wrapping.
bool MatchesFoldedAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// The path decides when it is not empty; the name only when it is.
bool IsBookkeeping(const TChmItem& item) {
    const std::string_view first = item.Path.empty() ? std::string_view(item.Name) : std::string_view(item.Path);
    return first.starts_with('#') || first.starts_with('$') || first.starts_with("::");
}

// Paths are added in catalogue order. That order is what later lets the first stream win a folded
// tie. Each path level is split at kPathDelim, and an empty level adds no words.
SiteNames::SiteNames(const TChmItems& items) {
    paths_.reserve(items.Count());
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const TChmItem& item = items[i];
        if (IsBookkeeping(item)) continue;
        paths_.push_back(InnerPathAndName(item.Path, item.Name));
        AddWords(item.Name, false);
        std::size_t start = 0;
        while (start < item.Path.size()) {
            std::size_t end = item.Path.find(kPathDelim, start);
            if (end == std::string::npos) end = item.Path.size();
            AddWords(std::string_view(item.Path).substr(start, end - start), true);
            start = end + 1;
        }
    }
    // At most half the slots taken, so a probe meets an empty one soon.
    slotsLog2_ = 4;
    while ((std::size_t{1} << slotsLog2_) < 2 * paths_.size()) ++slotsLog2_;
    // Slots start at 16 and double until they number at least twice the paths: 10 paths need 20,
    // so 32 slots (slotsLog2_ 5).
    slots_.assign(std::size_t{1} << slotsLog2_, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const std::uint64_t hash = WordSpellings::HashOf(paths_[i]);
        // The top slotsLog2_ bits of the hash times the multiplier pick the first slot.
        std::size_t slot = (hash * 0x9E3779B97F4A7C15ull) >> (64 - slotsLog2_);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        // The high half of the hash is kept beside index + 1, so a probe skips most other paths
        // without comparing strings, and 0 still marks an empty slot.
        slots_[slot] = (hash & 0xFFFFFFFF00000000ull) | (i + 1);
    }
}

void SiteNames::AddWords(std::string_view level, bool folder) {
    std::size_t i = 0;
    while (i < level.size()) {
        if (!IsWordByte(static_cast<unsigned char>(level[i]))) {
            namesAreWords_ = false;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < level.size() && IsWordByte(static_cast<unsigned char>(level[i]))) ++i;
        // For folder level "my docs", "my" goes to plainNameWords_ and only "docs", which ends the
        // level, goes to folderWords_.
        const std::string word(level.substr(start, i - start));
        // In a link, only the last word of a folder's level comes before '/'.
        if (folder && i == level.size()) {
            folderWords_.Add(word);
        } else {
            (word.find('.') == std::string::npos ? plainNameWords_ : nameWords_).Add(word);
        }
    }
}

namespace {

bool EqualFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// Eight bytes with the ASCII capitals among them in lower case; bytes from
// 0x80 are left as they are.
std::uint64_t FoldedLane(std::uint64_t lane) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const std::uint64_t ascii = ~lane & kHigh;                            // high bit clear
    const std::uint64_t low = lane & ~kHigh;                              // each byte below 0x80
    const std::uint64_t fromA = (low + kOnes * (0x80 - 'A')) & kHigh;     // >= 'A'
    const std::uint64_t pastZ = (low + kOnes * (0x80 - 'Z' - 1)) & kHigh;  // > 'Z'
    // `low` has each high bit cleared, so adding 0x3F or 0x25 to a byte stays below 0x100 and
    // never carries into the next byte. For 'M' (0x4D): 0x4D+0x3F=0x8C sets fromA, and
    // 0x4D+0x25=0x72 leaves pastZ clear. The mark shifted right by 2 is 0x20, which gives 0x6D,
    // 'm'.
    return lane | ((fromA & ~pastZ & ascii) >> 2);
}

}  // namespace

std::optional<std::string_view> SiteNames::Find(std::string_view path) const {
    const std::uint64_t hash = WordSpellings::HashOf(path);
    const std::size_t mask = slots_.size() - 1;
    std::optional<std::string_view> folded;
    for (std::size_t slot = (hash * 0x9E3779B97F4A7C15ull) >> (64 - slotsLog2_); slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        // The high halves must be equal; this XOR leaves nonzero bits only when they differ.
        if ((slots_[slot] ^ hash) >> 32 != 0) continue;
        const std::string& stored = paths_[(slots_[slot] & 0xFFFFFFFFu) - 1];
        if (stored == path) return stored;
        // An exact match anywhere on the probe wins. Otherwise the first folded match met is kept,
        // which is the earliest in catalogue order.
        if (!folded && EqualFolded(stored, path)) folded = stored;
    }
    return folded;
}

bool SiteNames::HoldsExactly(std::string_view path) const {
    const std::optional<std::string_view> found = Find(path);
    // Find only returns a folded spelling when no exact one exists, so this compares again.
    return found && *found == path;
}

// Eight bytes at a time: the quick look hashes most words of every page.
std::uint64_t SiteNames::WordSpellings::HashOf(std::string_view word) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const auto mix = [](std::uint64_t hash, std::uint64_t lane) {
        hash = (hash ^ FoldedLane(lane)) * kMultiplier;
        return hash ^ (hash >> 29);
    };
    // The length seeds the hash, so a word and the same word with trailing zero bytes, which pad
    // the last lane alike, still differ.
    std::uint64_t hash = word.size() * kMultiplier;
    std::size_t at = 0;
    // Whole lanes copied by a fixed size, which the compiler makes one load.
    for (; at + 8 <= word.size(); at += 8) {
        std::uint64_t lane;
        std::memcpy(&lane, word.data() + at, 8);
        hash = mix(hash, lane);
    }
    if (at < word.size()) {
        std::uint64_t lane = 0;  // the last lane padded with zero bytes
        std::memcpy(&lane, word.data() + at, word.size() - at);
        hash = mix(hash, lane);
    }
    return hash * kMultiplier;
}

std::size_t SiteNames::WordSpellings::Find(std::string_view word, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // This loop ends because Add keeps at least half the slots empty.
    for (std::size_t slot = SlotOf(hash);; slot = (slot + 1) & mask) {
        if (slots_[slot] == 0) return entries_.size();
        const Entry& entry = entries_[slots_[slot] - 1];
        // Most words looked up are a stored word as it is stored.
        if (entry.hash == hash && (entry.spelling == word || EqualFolded(entry.spelling, word))) return slots_[slot] - 1;
    }
}

bool SiteNames::WordSpellings::IsCaseVariantSlow(std::string_view word, std::uint64_t hash) const {
    const std::size_t found = Find(word, hash);
    // With "Index" stored once, "index" is a variant but "Index" is not. Once "INDEX" is also
    // added, both count.
    return found < entries_.size() && (entries_[found].several || entries_[found].spelling != word);
}

void SiteNames::WordSpellings::Add(std::string_view word) {
    const std::uint64_t hash = HashOf(word);
    // A second spelling of a stored word only marks its entry. The first spelling stays.
    if (const std::size_t found = Find(word, hash); found < entries_.size()) {
        if (entries_[found].spelling != word) entries_[found].several = true;
        return;
    }
    // At most half the slots taken, so a probe meets an empty one soon.
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    // Every word of 63 bytes or more shares bit 63.
    lengths_ |= std::uint64_t{1} << std::min<std::size_t>(word.size(), 63);
    entries_.push_back(Entry{hash, std::string(word), false});
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = SlotOf(hash);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    const std::uint64_t bit = hash >> (64 - kSieveBitsLog2);
    // The top 18 bits of the hash pick one of 262 144 sieve bits.
    sieve_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// Entries are reinserted from their stored hashes, so no word is hashed again.
void SiteNames::WordSpellings::Grow() {
    ++slotsLog2_;
    slots_.assign(std::size_t{1} << slotsLog2_, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t slot = SlotOf(entries_[i].hash);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

}  // namespace vexmor::site

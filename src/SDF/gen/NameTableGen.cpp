// Build-time generator of the predefined-name table of mvn::SDF::Name.
//
// Reads the predefined names (one per line) and writes an include file with
//  - the 257 association values of the perfect hash
//      hash(text, n) = n + A[text[n-1]] + A[text[0] + 1] + (n >= 3 ? A[text[2]] : 0)
//                        + (n >= 5 ? A[text[4]] : 0)
//    that gives every name its own slot below kNameTableSize; byte values used at none of these
//    positions get kNameTableSize, so a text containing one there hashes past the table;
//  - the texts, sorted in ascending byte order and stored back to back in one array
//    g_name_pool (so that the order of two predefined texts is the order of their addresses);
//  - the slot table: for each slot the offset of its text in that array, or -1.
//
// The association values are found by a deterministic randomised search, so the output
// depends only on the list.
//
// Usage: NameTableGen <names.txt> <output.inc>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kTableSize = 1337;
constexpr int kAssoCount = 257;
constexpr int kMaxValue = 328;

struct Key {
    std::string text;
    int idx[4];
    int count;
};

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t m_state;
};

int Hash(const Key& k, const std::vector<int>& asso)
{
    int h = static_cast<int>(k.text.size());
    for (int i = 0; i < k.count; ++i) h += asso[k.idx[i]];
    return h;
}

// Assigns the association values one at a time, most used first. A value is acceptable when
// every name whose positions are all assigned by then lands in a free slot of the table; among
// the acceptable values one is chosen at random. A dead end restarts with the next seed.
bool Search(const std::vector<Key>& keys, std::vector<int>& asso, std::uint64_t seed)
{
    Rng rng(seed);
    std::vector<int> uses(kAssoCount, 0);
    for (const Key& k : keys)
        for (int j = 0; j < k.count; ++j) ++uses[k.idx[j]];
    std::vector<int> order;
    for (int c = 0; c < kAssoCount; ++c)
        if (uses[c] > 0) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return uses[a] > uses[b]; });

    // The names completed by each variable: those whose last variable in `order` it is.
    std::vector<int> rank(kAssoCount, -1);
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<int>(r);
    std::vector<std::vector<int>> completes(order.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        int last = 0;
        for (int j = 0; j < keys[i].count; ++j) last = std::max(last, rank[keys[i].idx[j]]);
        completes[last].push_back(static_cast<int>(i));
    }

    std::vector<bool> taken(kTableSize, false);
    std::vector<int> candidates;
    std::fill(asso.begin(), asso.end(), 0);
    for (std::size_t r = 0; r < order.size(); ++r) {
        int var = order[r];
        candidates.clear();
        for (int v = 0; v <= kMaxValue; ++v) {
            asso[var] = v;
            bool ok = true;
            std::vector<int> placed;
            for (int i : completes[r]) {
                int h = Hash(keys[i], asso);
                if (h >= kTableSize || taken[h]) {
                    ok = false;
                    break;
                }
                taken[h] = true;
                placed.push_back(h);
            }
            for (int h : placed) taken[h] = false;
            if (ok) candidates.push_back(v);
        }
        if (candidates.empty()) return false;
        asso[var] = candidates[rng.Below(static_cast<int>(candidates.size()))];
        for (int i : completes[r]) taken[Hash(keys[i], asso)] = true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: NameTableGen <names.txt> <output.inc>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
        std::cerr << "duplicate name in the list\n";
        return 1;
    }

    std::vector<Key> keys;
    std::size_t max_len = 0;
    for (const std::string& s : names) {
        if (s.size() > 64) {
            std::cerr << "name too long: " << s << "\n";
            return 1;
        }
        max_len = std::max(max_len, s.size());
        Key k{s, {0, 0, 0, 0}, 0};
        const auto* b = reinterpret_cast<const unsigned char*>(s.data());
        std::size_t n = s.size();
        k.idx[k.count++] = b[n - 1];
        k.idx[k.count++] = b[0] + 1;
        if (n >= 3) k.idx[k.count++] = b[2];
        if (n >= 5) k.idx[k.count++] = b[4];
        keys.push_back(k);
    }

    std::vector<int> asso(kAssoCount, 0);
    bool found = false;
    for (std::uint64_t seed = 0x9E3779B97F4A7C15ull; seed < 0x9E3779B97F4A7C15ull + 4096 && !found;
         ++seed)
        found = Search(keys, asso, seed);
    if (!found) {
        std::cerr << "no perfect hash found\n";
        return 1;
    }

    // Unused association values point past the table.
    std::vector<bool> used(kAssoCount, false);
    for (const Key& k : keys)
        for (int i = 0; i < k.count; ++i) used[k.idx[i]] = true;
    for (int c = 0; c < kAssoCount; ++c)
        if (!used[c]) asso[c] = kTableSize;

    std::vector<int> slots(kTableSize, -1);
    std::vector<int> offsets;
    int offset = 0;
    for (const Key& k : keys) {
        offsets.push_back(offset);
        slots[Hash(k, asso)] = offset;
        offset += static_cast<int>(k.text.size()) + 1;
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    out << "// Generated by NameTableGen from PredefinedNames.txt; do not edit.\n";
    out << "constexpr int kNameTableSize = " << kTableSize << ";\n";
    out << "constexpr int kPredefinedNameCount = " << keys.size() << ";\n";
    out << "constexpr std::size_t kMaxPredefinedLength = " << max_len << ";\n";
    out << "constexpr std::size_t kNamePoolSize = " << offset << ";\n";
    out << "const std::uint16_t kAssoValues[" << kAssoCount << "] = {";
    for (int c = 0; c < kAssoCount; ++c) out << (c % 16 == 0 ? "\n    " : " ") << asso[c] << ",";
    out << "\n};\n";
    out << "// The names in ascending byte order, each followed by its terminator.\n";
    out << "const char g_name_pool[kNamePoolSize] = {";
    int col = 0;
    for (const Key& k : keys) {
        for (char ch : k.text) {
            out << (col++ % 12 == 0 ? "\n    " : " ") << "'"
                << (ch == '\'' || ch == '\\' ? "\\" : "") << ch << "',";
        }
        out << (col++ % 12 == 0 ? "\n    " : " ") << "0,";
    }
    out << "\n};\n";
    out << "// Slot to offset in g_name_pool, -1 for an empty slot.\n";
    out << "const std::int16_t kNameSlots[kNameTableSize] = {";
    for (int i = 0; i < kTableSize; ++i) out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
    out << "\n};\n";
    out.close();
    return out ? 0 : 1;
}

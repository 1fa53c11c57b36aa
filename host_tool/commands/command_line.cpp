#include "commands/command_line.h"

#include <algorithm>
#include <cstdlib>

namespace qvhost {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(const std::string& text, size_t from, size_t to) {
    return from < to && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                    text.begin() + static_cast<std::ptrdiff_t>(to), isDigit);
}

// Edits that turn one word into the other, a swap of neighbours counting as one.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

bool isNumberText(const std::string& text) {
    const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t point = text.find('.', start);
    if (point == std::string::npos) return allDigits(text, start, text.size());
    return allDigits(text, start, point) && allDigits(text, point + 1, text.size());
}

bool readNumber(const std::string& text, double& value) {
    if (!isNumberText(text)) return false;
    // What the rule admits reads alike in every locale qvhost runs in: it sets none.
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string nearestName(const std::string& typed, const std::vector<std::string>& names) {
    std::string lower = typed;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // The start of exactly one name ("siz", "tr"), two letters at least.
    std::string started;
    size_t starting = 0;
    for (const std::string& name : names) {
        if (lower.size() >= 2 && lower.size() < name.size() && name.compare(0, lower.size(), lower) == 0) {
            started = name;
            ++starting;
        }
    }
    if (starting == 1) return started;
    std::string nearest;
    size_t best = 3;
    for (const std::string& name : names) {
        // Letters of the wrong case cost nothing ("RUN"); slips at most two, and no more than
        // half the letters typed ("rn" for run, not "x" for sizes).
        const size_t distance = editDistance(lower, name);
        if (distance < best && 2 * distance <= lower.size()) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

}  // namespace qvhost

/*
 * Turns text into the list of blocked words: both entry points only split their input, then
 * clean_words trims it, drops repeats and applies the limits, refusing the whole list rather than
 * shortening it.
 */
#include "app/blocked_words.h"

#include <QSet>

namespace sorvane {
namespace {

// The words as trimmed, non-empty and each once, from `parts`; nothing beyond the limits.
std::optional<QStringList> clean_words(const QStringList& parts) {
    QStringList words;
    QSet<QString> seen;
    for (const QString& part : parts) {
        const QString word = part.trimmed();
        if (word.isEmpty() || seen.contains(word)) continue;
        // Counted in code points, so a character stored as a surrogate pair, two QChars, counts
        // once.
        if (word.toUcs4().size() > kMaxBlockedWordLength) return std::nullopt;
        seen.insert(word);
        words.push_back(word);
    }
    if (words.size() > kMaxBlockedWords) return std::nullopt;
    return words;
}

}  // namespace

std::optional<QStringList> blocked_words_from_setting(const QString& value) {
    return clean_words(value.split(kWordSeparator));
}

std::optional<QStringList> blocked_words_from_lines(const QString& text) {
    QStringList parts;
    for (const QString& line : text.split(QLatin1Char('\n'))) parts += line.split(kWordSeparator);
    return clean_words(parts);
}

}  // namespace sorvane

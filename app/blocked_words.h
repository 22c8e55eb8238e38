// The words a broadcast never reads, as the user writes them in 播报设置 and as the settings
// file keeps them ("blocked_words=a|b": "|" parts two words, and a word cannot hold it).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane {

inline constexpr QChar kWordSeparator{u'|'};
inline constexpr int kMaxBlockedWords = 200;
inline constexpr int kMaxBlockedWordLength = 50;  // characters

// The blocked words as the settings file holds them, separated by "|": each trimmed, empty
// ones dropped, a repeated one kept once. Nothing beyond the limits below.
std::optional<QStringList> blocked_words_from_setting(const QString& value);

// The blocked words from what the user wrote, one a line ("|" also parts two words): each
// trimmed, empty ones dropped, a repeated one kept once. Nothing when there would be more
// than kMaxBlockedWords or one is longer than kMaxBlockedWordLength characters.
std::optional<QStringList> blocked_words_from_lines(const QString& text);

}  // namespace sorvane

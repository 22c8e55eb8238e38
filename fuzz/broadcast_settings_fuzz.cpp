// The broadcast settings' values on arbitrary texts: every check takes what the program
// itself writes back from it, and the blocked words, from the settings file or from the
// window's box, are within their limits, each trimmed, non-empty, without "|" and once, and
// come back the same when written into the file and read again. Input: the text for the
// box's lines; the same text is tried as each key's value.
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "app/blocked_words.h"
#include "app/broadcast_period.h"
#include "app/settings_schema.h"
#include "fuzz/fuzz_check.h"

using namespace sorvane;

namespace {

void check_words(const QStringList& words) {
    using fuzz::check;
    check(words.size() <= kMaxBlockedWords);
    QSet<QString> seen;
    for (const QString& word : words) {
        check(!word.isEmpty() && word == word.trimmed());
        check(!word.contains(kWordSeparator) && !word.contains(QLatin1Char('\n')));
        check(word.toUcs4().size() <= kMaxBlockedWordLength);
        check(!seen.contains(word));
        seen.insert(word);
    }
    // As the file keeps them, and back.
    const QString setting = words.join(kWordSeparator);
    check(is_blocked_word_list(setting));
    check(blocked_words_from_setting(setting) == words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto words = blocked_words_from_lines(text)) check_words(*words);
    // A value in the file never holds a control character: its reader refuses the file.
    const bool in_a_file = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (const auto words = blocked_words_from_setting(text)) {
        check(is_blocked_word_list(text));
        if (in_a_file) check_words(*words);
    } else {
        check(!is_blocked_word_list(text));
    }

    if (is_topic_count(text)) check(QString::number(text.toInt()) == text && text.toInt() >= 0);
    if (is_schedule_interval(text)) check(QString::number(text.toInt()) == text);
    if (is_true_or_false(text))
        check(text == QLatin1String("true") || text == QLatin1String("false"));
    for (const bool end : {false, true}) {
        const auto minutes = parse_period_time(text, end);
        check(minutes.has_value() == (end ? is_period_end(text) : is_period_start(text)));
        if (!minutes) continue;
        check(*minutes >= 0 && *minutes <= 24 * 60 && (end || *minutes < 24 * 60));
        check(parse_period_time(period_time_text(*minutes), end) == minutes);
    }
    // Every key's default passes its own check.
    for (const Setting* key : kSettingsSchema)
        check(key->check(
            QString::fromUtf8(key->fallback.data(), static_cast<qsizetype>(key->fallback.size()))));
    return 0;
}

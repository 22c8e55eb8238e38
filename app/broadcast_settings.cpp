#include "app/broadcast_settings.h"

#include <QSet>

#include <string>

#include "app/settings_file.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"

namespace sorvane {
namespace {

namespace log = platform::log;
namespace codepage = platform::codepage;

const QString kSection = QStringLiteral("broadcast");
const QString kMaxTopicsKey = QStringLiteral("max_topics");
const QString kBlockedWordsKey = QStringLiteral("blocked_words");
const QString kSkipPinnedKey = QStringLiteral("skip_pinned");
const QString kOnlyNewKey = QStringLiteral("timed_only_new");
const QString kFromKey = QStringLiteral("timed_from");
const QString kToKey = QStringLiteral("timed_to");
const QChar kWordSeparator = QLatin1Char('|');

void warn_bad_value(const QString& path, const QString& key, const char* used) {
    log::warning(log::kApp, "the broadcast setting " + key.toStdString() + " in " +
                                shown_path(path) + " is not understood; " + used);
}

// The words as trimmed, non-empty and each once, from `parts`; nothing beyond the limits.
std::optional<QStringList> clean_words(const QStringList& parts) {
    QStringList words;
    QSet<QString> seen;
    for (const QString& part : parts) {
        const QString word = part.trimmed();
        if (word.isEmpty() || seen.contains(word)) continue;
        if (word.toUcs4().size() > kMaxBlockedWordLength) return std::nullopt;
        seen.insert(word);
        words.push_back(word);
    }
    if (words.size() > kMaxBlockedWords) return std::nullopt;
    return words;
}

}  // namespace

BroadcastSettings read_broadcast_settings(const QString& path) {
    BroadcastSettings settings;
    const SettingsFile file = SettingsFile::read(path);

    if (const auto value = file.value(kSection, kMaxTopicsKey)) {
        // A count in decimal: no sign, no leading zero, nothing around it.
        bool number = false;
        const int count = value->toInt(&number);
        if (number && count >= 0 && *value == QString::number(count)) {
            settings.max_topics = count;
        } else {
            warn_bad_value(path, kMaxTopicsKey, "every topic is read");
        }
    }
    if (const auto value = file.value(kSection, kBlockedWordsKey)) {
        if (const auto words = clean_words(value->split(kWordSeparator))) {
            settings.blocked_words = *words;
        } else {
            warn_bad_value(path, kBlockedWordsKey, "no word is blocked");
        }
    }
    const auto read_flag = [&](const QString& key, bool& flag) {
        const auto value = file.value(kSection, key);
        if (!value) return;
        if (*value == QLatin1String("true") || *value == QLatin1String("false")) {
            flag = *value == QLatin1String("true");
        } else {
            warn_bad_value(path, key, "it is off");
        }
    };
    read_flag(kSkipPinnedKey, settings.skip_pinned);
    read_flag(kOnlyNewKey, settings.timed_only_new);
    const auto read_time = [&](const QString& key, bool period_end, int& minutes) {
        const auto value = file.value(kSection, key);
        if (!value) return;
        if (const auto parsed = parse_period_time(*value, period_end)) {
            minutes = *parsed;
        } else {
            warn_bad_value(path, key,
                           period_end ? "the period ends at 24:00" : "the period starts at 00:00");
        }
    };
    read_time(kFromKey, false, settings.period.from);
    read_time(kToKey, true, settings.period.to);
    return settings;
}

bool write_broadcast_settings(const QString& path, const BroadcastSettings& settings) {
    SettingsFile file = SettingsFile::read(path, kSettingsFileLimit, nullptr);
    file.set(kSection, kMaxTopicsKey, QString::number(settings.max_topics));
    file.set(kSection, kBlockedWordsKey, settings.blocked_words.join(kWordSeparator));
    file.set(kSection, kSkipPinnedKey,
             settings.skip_pinned ? QStringLiteral("true") : QStringLiteral("false"));
    file.set(kSection, kOnlyNewKey,
             settings.timed_only_new ? QStringLiteral("true") : QStringLiteral("false"));
    file.set(kSection, kFromKey, period_time_text(settings.period.from));
    file.set(kSection, kToKey, period_time_text(settings.period.to));
    return file.write(path);
}

std::optional<QStringList> blocked_words_from_lines(const QString& text) {
    QStringList parts;
    for (const QString& line : text.split(QLatin1Char('\n'))) parts += line.split(kWordSeparator);
    return clean_words(parts);
}

BroadcastRules broadcast_rules(const BroadcastSettings& settings) {
    BroadcastRules rules;
    rules.max_topics = settings.max_topics;
    rules.skip_pinned = settings.skip_pinned;
    for (const QString& word : settings.blocked_words) {
        const auto gbk = codepage::from_utf16_exact(
            codepage::kGbk, std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()),
                                                static_cast<size_t>(word.size())));
        if (gbk && !gbk->empty()) rules.blocked_words.push_back(folded_for_comparison(*gbk));
    }
    return rules;
}

}  // namespace sorvane

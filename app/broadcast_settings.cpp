/*
 * Carries the broadcast settings between their stored texts, the typed BroadcastSettings and the
 * rules a broadcast filters by. Loading and saving mirror each other key by key, so a text written
 * by one has to parse in the other.
 */
#include "app/broadcast_settings.h"

#include <string>

#include "platform/codepage/codepage.h"
#include "platform/log/log.h"

namespace sorvane {
namespace {

namespace log = platform::log;
namespace codepage = platform::codepage;

}  // namespace

BroadcastSettings broadcast_settings_from(const UserSettings& settings) {
    BroadcastSettings broadcast;
    broadcast.max_topics = settings.number(kMaxTopics);
    // value() throws on an empty optional, so this and the two times below rely on settings.text()
    // returning only text their parsers accept.
    broadcast.blocked_words = blocked_words_from_setting(settings.text(kBlockedWords)).value();
    broadcast.skip_pinned = settings.flag(kSkipPinned);
    broadcast.timed_only_new = settings.flag(kTimedOnlyNew);
    broadcast.period.from = parse_period_time(settings.text(kTimedFrom), false).value();
    broadcast.period.to = parse_period_time(settings.text(kTimedTo), true).value();
    return broadcast;
}

SaveOutcome save_broadcast_settings(UserSettings& settings, const BroadcastSettings& broadcast) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // A period end of 1440 is written as "24:00" and reads back as 1440.
    return settings.change({
        {kMaxTopics, QString::number(broadcast.max_topics)},
        {kBlockedWords, broadcast.blocked_words.join(kWordSeparator)},
        {kSkipPinned, flag(broadcast.skip_pinned)},
        {kTimedOnlyNew, flag(broadcast.timed_only_new)},
        {kTimedFrom, period_time_text(broadcast.period.from)},
        {kTimedTo, period_time_text(broadcast.period.to)},
    });
}

// Leaves only_new and previous_titles at their defaults; TimedBroadcastMemory::rules_for_timed
// sets those for a timed broadcast.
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

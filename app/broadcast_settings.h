// The venue's broadcast settings: how many topics a broadcast reads, which words it never
// reads, whether it reads the pinned topic, and when and what a timed broadcast reads. They
// live in section [broadcast] of the user's settings file (its keys in settings_schema.h):
//
//   max_topics=0            0 reads every topic; any positive number at most that many
//   blocked_words=a|b       the words, separated by "|" (which a word cannot hold)
//   skip_pinned=false       true or false
//   timed_only_new=false    true or false
//   timed_from=00:00        HH:mm
//   timed_to=24:00          HH:mm, 24:00 allowed
//
// Each default is what the program has always done, so a user who never changes them hears
// no difference.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "app/blocked_words.h"
#include "app/broadcast_period.h"
#include "app/settings_schema.h"
#include "hotsearch/broadcast_filter.h"

namespace sorvane {

// The counts the window offers; the file may hold any positive number.
inline constexpr std::array<int, 4> kTopicCountChoices = {0, 5, 10, 20};

struct BroadcastSettings {
    int max_topics = 0;
    QStringList blocked_words;
    bool skip_pinned = false;
    bool timed_only_new = false;
    BroadcastPeriod period;

    bool operator==(const BroadcastSettings&) const = default;
};

// The settings as `settings` holds them: a missing key gives its default quietly; a value
// that breaks its key's form gives that key's default with one warning naming the key.
BroadcastSettings broadcast_settings_from(const UserSettings& settings);

// Puts every key of `broadcast` in force in `settings` and writes them into its file.
SaveOutcome save_broadcast_settings(UserSettings& settings, const BroadcastSettings& broadcast);

// The rules a broadcast reads by, its words folded once here. A word that has no GBK form
// can occur in no title and is left out.
BroadcastRules broadcast_rules(const BroadcastSettings& settings);

}  // namespace sorvane

// Every key of the user's settings file (sorvane.conf), and the one value it is read into.
//
// To add a key: one line among the keys below (section, key, type, default as the file
// writes it, the check a value must pass, the warning for a value that fails it) and its name
// in kSettingsSchema, then use it: read with settings.number(kTheKey), settings.flag(kTheKey)
// or settings.text(kTheKey), which give the default for a missing or refused value.
// To write a change: settings.change(kTheKey, value) (or a list of {key, value} pairs, for a
// window's 确定 that writes several at once). The value holds for the run at once; in the file
// only that key's line is rewritten, every other byte kept. A SaveOutcome that is not saved
// is for the user to hear about: unsaved_reason() says why in a sentence.
//
// The file is read once, at start-up (UserSettings::load), and the value is handed to every
// part that uses a setting; nothing else opens it. User-interface thread only.
#pragma once

#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/settings_file.h"

namespace sorvane {

// What a key's value is read as.
enum class SettingType {
    number,  // a whole number in decimal
    flag,    // true or false
    text,    // the text itself
};

// One key of the file. `check` says whether the file's value is one the key takes; the
// default always is. `refused` is the warning for one it does not take, "%1" the file's path.
struct Setting {
    std::string_view section;
    std::string_view key;
    SettingType type;
    std::string_view fallback;
    bool (*check)(const QString& value);
    std::string_view refused;
};

// The checks, each the form a value must have.
bool is_schedule_interval(const QString& value);  // one of kScheduleChoices in decimal
bool is_topic_count(const QString& value);        // 0 or more in decimal, no sign, no leading 0
bool is_true_or_false(const QString& value);      // "true" or "false"
bool is_period_start(const QString& value);       // HH:mm
bool is_period_end(const QString& value);         // HH:mm, 24:00 allowed
bool is_blocked_word_list(const QString& value);  // words separated by "|", within the limits
bool is_user_cookie(const QString& value);        // empty, or a cookie the visitor pass takes
bool is_voice_identity(const QString& value);     // a voice token's Id, at most 512 characters
bool is_volume(const QString& value);             // 1 to 100 in decimal
bool is_speaking_rate(const QString& value);      // -10 to 10 in decimal
bool is_kept_test_text(const QString& value);     // a test text as kept_text() writes it
bool is_window_position(const QString& value);    // empty, or "left,top" in decimal

// A text of several lines as one value: \\ for a backslash, \n for a line break, \t for a
// tab, \uXXXX for any other control character and for a space at either end (which the file
// would trim away).
QString kept_text(const QString& text);
// The text kept_text() was given; nothing for a value it cannot have written.
std::optional<QString> text_from_kept(const QString& value);
// The longest test text that is kept, in characters; a longer one is not.
inline constexpr int kMaxKeptTestText = 2000;

// ---- the schema -------------------------------------------------------------------------------

inline constexpr Setting kIntervalMinutes{
    "schedule",
    "interval_minutes",
    SettingType::number,
    "0",
    is_schedule_interval,
    "the schedule setting in %1 holds no interval of 0, 15, 30 or 60 minutes; the timed "
    "broadcast is off"};

inline constexpr Setting kMaxTopics{
    "broadcast",
    "max_topics",
    SettingType::number,
    "0",
    is_topic_count,
    "the broadcast setting max_topics in %1 is not understood; every topic is read"};
inline constexpr Setting kBlockedWords{
    "broadcast",
    "blocked_words",
    SettingType::text,
    "",
    is_blocked_word_list,
    "the broadcast setting blocked_words in %1 is not understood; no word is blocked"};
inline constexpr Setting kSkipPinned{
    "broadcast",       "skip_pinned",
    SettingType::flag, "false",
    is_true_or_false,  "the broadcast setting skip_pinned in %1 is not understood; it is off"};
inline constexpr Setting kTimedOnlyNew{
    "broadcast",       "timed_only_new",
    SettingType::flag, "false",
    is_true_or_false,  "the broadcast setting timed_only_new in %1 is not understood; it is off"};
inline constexpr Setting kTimedFrom{
    "broadcast",
    "timed_from",
    SettingType::text,
    "00:00",
    is_period_start,
    "the broadcast setting timed_from in %1 is not understood; the period starts at 00:00"};
inline constexpr Setting kTimedTo{
    "broadcast",
    "timed_to",
    SettingType::text,
    "24:00",
    is_period_end,
    "the broadcast setting timed_to in %1 is not understood; the period ends at 24:00"};

inline constexpr Setting kUserCookie{
    "service",
    "cookie",
    SettingType::text,
    "",
    is_user_cookie,
    "the cookie setting in %1 is not a valid cookie (name=value pairs separated by \";\", at "
    "most 4096 bytes); it is ignored"};

// The main window's choices, kept as the user leaves them (kept_choices.h).
inline constexpr Setting kVoice{
    "voice",           "voice",
    SettingType::text, "",
    is_voice_identity, "the voice setting voice in %1 is not understood; the first voice is used"};
inline constexpr Setting kVolume{
    "voice", "volume",  SettingType::number,
    "80",    is_volume, "the voice setting volume in %1 is not understood; the volume is 80"};
inline constexpr Setting kSpeakingRate{
    "voice", "rate",           SettingType::number,
    "0",     is_speaking_rate, "the voice setting rate in %1 is not understood; the rate is 0"};
inline constexpr Setting kReadRankNumbers{
    "voice",
    "read_rank_numbers",
    SettingType::flag,
    "true",
    is_true_or_false,
    "the voice setting read_rank_numbers in %1 is not understood; the ranks are read"};
inline constexpr Setting kReadContents{
    "voice",
    "read_contents",
    SettingType::flag,
    "true",
    is_true_or_false,
    "the voice setting read_contents in %1 is not understood; the contents are read"};
inline constexpr Setting kTestText{
    "voice",
    "test_text",
    SettingType::text,
    "我是驴我是驴 我是一头大蠢驴",
    is_kept_test_text,
    "the voice setting test_text in %1 is not understood; the test text is the first one"};
inline constexpr Setting kWindowPosition{
    "window",
    "position",
    SettingType::text,
    "",
    is_window_position,
    "the window setting position in %1 is not understood; the window is centred"};

// Every key above, for what goes through them all (the fuzz target checks each default).
inline constexpr const Setting* kSettingsSchema[] = {
    &kIntervalMinutes, &kMaxTopics,       &kBlockedWords, &kSkipPinned, &kTimedOnlyNew,
    &kTimedFrom,       &kTimedTo,         &kUserCookie,   &kVoice,      &kVolume,
    &kSpeakingRate,    &kReadRankNumbers, &kReadContents, &kTestText,   &kWindowPosition,
};

// ---- the value --------------------------------------------------------------------------------

// How a change fared in the file.
struct SaveOutcome {
    SettingsFile::Written written = SettingsFile::Written::written;
    SettingsFile::Problem problem = SettingsFile::Problem::none;
    int line = 0;

    bool saved() const { return written == SettingsFile::Written::written; }
};

// Why a change was not saved, as the user is told it after the part's own notice: a
// sentence for a file that was left as it was, the empty text for a write that failed.
QString unsaved_reason(const SaveOutcome& outcome);

class UserSettings {
public:
    // The file at `path` (settings_file_path() in the program) read under SettingsFile's
    // rules; a file it refuses gives every default, with its one warning. An empty path reads
    // nothing and can write nothing.
    static UserSettings load(const QString& path);
    UserSettings() = default;

    const QString& path() const { return path_; }
    // The file as read at start-up.
    SettingsFile::Status status() const { return status_; }

    // The key's value in force: the last change, else the file's value when it passes the
    // key's check, else the default. A value that fails the check is warned about once.
    QString text(const Setting& key) const;
    int number(const Setting& key) const;
    bool flag(const Setting& key) const;

    struct Change {
        const Setting& key;
        QString value;
    };
    // Puts each value in force for the run, then writes them into the file in one go: each
    // key's line alone is rewritten (SettingsFile::change). A value must pass its key's check.
    SaveOutcome change(const std::vector<Change>& changes);
    SaveOutcome change(std::initializer_list<Change> changes) {
        return change(std::vector<Change>(changes));
    }
    SaveOutcome change(const Setting& key, const QString& value) { return change({{key, value}}); }

private:
    QString path_;
    SettingsFile::Status status_ = SettingsFile::Status::missing;
    // What the file held, and what was changed during the run, by (section, key).
    std::map<std::pair<QString, QString>, QString> values_;
    mutable std::set<std::pair<QString, QString>> warned_;
};

}  // namespace sorvane

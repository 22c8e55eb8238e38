/*
 * Checks, encodes and serves the values of the settings file. UserSettings::load copies what the
 * reader parsed into a map without judging it; text() looks a key up there on each call, runs that
 * key's check and falls back to the schema's default, and number() and flag() convert what text()
 * returns. change() updates the same map before it writes to the file, so later lookups see the
 * new value whatever the outcome of the write. kept_text() and text_from_kept() carry multi-line
 * text through the one-line format.
 */
#include "app/settings_schema.h"

#include <string>

#include "app/blocked_words.h"
#include "app/broadcast_period.h"
#include "app/schedule.h"
#include "platform/log/log.h"
#include "site/visitor_pass.h"

namespace sorvane {
namespace {

namespace log = platform::log;

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::pair<QString, QString> name_of(const Setting& key) {
    return {text_of(key.section), text_of(key.key)};
}

}  // namespace

bool is_schedule_interval(const QString& value) {
    // Exactly a choice in decimal: no sign, no leading zero, nothing around it.
    for (const int choice : kScheduleChoices)
        if (value == QString::number(choice)) return true;
    return false;
}

bool is_topic_count(const QString& value) {
    bool number = false;
    const int count = value.toInt(&number);
    // Writing the number back and comparing refuses other spellings that toInt takes: "+5" and
    // "007" parse, but come back as "5" and "7". A count too large for int, such as 2147483648,
    // fails in toInt itself.
    return number && count >= 0 && value == QString::number(count);
}

bool is_true_or_false(const QString& value) {
    return value == QLatin1String("true") || value == QLatin1String("false");
}

bool is_period_start(const QString& value) {
    return parse_period_time(value, false).has_value();
}

bool is_period_end(const QString& value) {
    return parse_period_time(value, true).has_value();
}

bool is_blocked_word_list(const QString& value) {
    return blocked_words_from_setting(value).has_value();
}

bool is_user_cookie(const QString& value) {
    // Empty is tested first because it is the accepted way to say no cookie, while an empty result
    // from user_cookie_from means refusal.
    return value.isEmpty() || !user_cookie_from(value.toStdString()).empty();
}

bool is_voice_identity(const QString& value) {
    return value.size() <= 512;
}

namespace {

// A whole number in decimal, as QString::number writes it, within [low, high].
bool is_number_within(const QString& value, int low, int high) {
    bool number = false;
    const int n = value.toInt(&number);
    return number && n >= low && n <= high && value == QString::number(n);
}

}  // namespace

bool is_volume(const QString& value) {
    return is_number_within(value, 1, 100);
}

bool is_speaking_rate(const QString& value) {
    return is_number_within(value, -10, 10);
}

bool is_kept_test_text(const QString& value) {
    const auto text = text_from_kept(value);
    // The limit applies to the decoded text, so a line break stored as two characters counts as
    // one.
    return text && text->size() <= kMaxKeptTestText;
}

bool is_window_position(const QString& value) {
    if (value.isEmpty()) return true;
    const QStringList parts = value.split(QLatin1Char(','));
    constexpr int kFar = 1'000'000;  // further than any desktop reaches
    // split() keeps empty parts: "10,20," gives three and is refused, as is "10," whose second
    // part is no number.
    return parts.size() == 2 && is_number_within(parts[0], -kFar, kFar) &&
           is_number_within(parts[1], -kFar, kFar);
}

QString kept_text(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool at_an_end = i == 0 || i == text.size() - 1;
        if (c == QLatin1Char('\\')) {
            kept += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            kept += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            kept += QStringLiteral("\\t");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
                   c.category() == QChar::Separator_Line ||
                   c.category() == QChar::Separator_Paragraph || (at_an_end && c.isSpace())) {
            kept += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            kept += c;
        }
    }
    return kept;
}

std::optional<QString> text_from_kept(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            text += value[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the value has none,
        // so the value is refused.
        if (++i >= value.size()) return std::nullopt;
        const QChar escaped = value[i];
        if (escaped == QLatin1Char('\\')) {
            text += escaped;
        } else if (escaped == QLatin1Char('n')) {
            text += QLatin1Char('\n');
        } else if (escaped == QLatin1Char('t')) {
            text += QLatin1Char('\t');
        } else if (escaped == QLatin1Char('u')) {
            // mid() returns fewer than four characters near the end of the value, which the size
            // test catches.
            const QString digits = value.mid(i + 1, 4);
            bool hex = digits.size() == 4;
            const ushort unit = hex ? digits.toUShort(&hex, 16) : 0;
            if (!hex) return std::nullopt;
            text += QChar(unit);
            // Leaves i on the last digit, since the loop's own ++i then moves past it.
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

QString unsaved_reason(const SaveOutcome& outcome) {
    using Problem = SettingsFile::Problem;
    switch (outcome.problem) {
        case Problem::none:
            // A failed write also arrives here, as it carries no problem with the file itself.
            return {};
        case Problem::cannot_open:
        case Problem::cannot_read:
            return QStringLiteral("配置文件无法读取，为免丢失其中的内容，它未被改写。");
        case Problem::not_regular:
            return QStringLiteral("配置文件不是普通文件，它未被改写。");
        case Problem::too_large:
            return QStringLiteral("配置文件大于%1 KiB，为免丢失其中的内容，它未被改写。")
                .arg(kSettingsFileLimit / 1024);
        case Problem::unparsable:
            return QStringLiteral("配置文件第%1行无法识别，为免丢失其中的内容，它未被改写。")
                .arg(outcome.line);
        case Problem::broken_link:
            return QStringLiteral("配置文件是指向不存在的文件的符号链接，它未被改写。");
    }
    return {};
}

UserSettings UserSettings::load(const QString& path) {
    UserSettings settings;
    settings.path_ = path;
    const SettingsFile file = SettingsFile::read(path);
    settings.status_ = file.status();
    // Unknown keys are copied too, and a file that was not taken has no keys, leaving the map
    // empty and every lookup on its default.
    for (const auto& name : file.keys())
        settings.values_[name] = *file.value(name.first, name.second);
    return settings;
}

QString UserSettings::text(const Setting& key) const {
    const auto name = name_of(key);
    const auto found = values_.find(name);
    if (found == values_.end()) return text_of(key.fallback);
    if (key.check(found->second)) return found->second;
    // insert() reports true only for a name not yet in the set, so the warning is given once per
    // key, even if a different bad value follows.
    if (warned_.insert(name).second)
        log::warning(
            log::kApp,
            text_of(key.refused).arg(QString::fromStdString(shown_path(path_))).toStdString());
    return text_of(key.fallback);
}

int UserSettings::number(const Setting& key) const {
    return text(key).toInt();
}

bool UserSettings::flag(const Setting& key) const {
    return text(key) == QLatin1String("true");
}

SaveOutcome UserSettings::change(const std::vector<Change>& changes) {
    std::vector<SettingsFile::Change> in_file;
    for (const Change& change : changes) {
        const auto name = name_of(change.key);
        // If a key occurs twice in the list, the later value wins here. No check runs at this
        // point: a value that fails its key's check would still go to the file, and text() would
        // answer with the default.
        values_[name] = change.value;
        in_file.push_back({name.first, name.second, change.value});
    }
    const SettingsFile::ChangeOutcome outcome = SettingsFile::change(path_, in_file);
    return {outcome.written, outcome.problem, outcome.line};
}

}  // namespace sorvane

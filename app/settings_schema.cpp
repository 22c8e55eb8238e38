#include "app/settings_schema.h"

#include <string>

#include "app/broadcast_period.h"
#include "app/broadcast_settings.h"
#include "app/schedule.h"
#include "hotsearch/visitor_pass.h"
#include "platform/log/log.h"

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
    return value.isEmpty() || !user_cookie_from(value.toStdString()).empty();
}

QString unsaved_reason(const SaveOutcome& outcome) {
    using Problem = SettingsFile::Problem;
    switch (outcome.problem) {
        case Problem::none:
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
    for (const Setting* key : kSettingsSchema) {
        const auto name = name_of(*key);
        if (const auto value = file.value(name.first, name.second)) settings.values_[name] = *value;
    }
    return settings;
}

QString UserSettings::text(const Setting& key) const {
    const auto name = name_of(key);
    const auto found = values_.find(name);
    if (found == values_.end()) return text_of(key.fallback);
    if (key.check(found->second)) return found->second;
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

SaveOutcome UserSettings::change(std::initializer_list<Change> changes) {
    std::vector<SettingsFile::Change> in_file;
    for (const Change& change : changes) {
        const auto name = name_of(change.key);
        values_[name] = change.value;
        in_file.push_back({name.first, name.second, change.value});
    }
    const SettingsFile::ChangeOutcome outcome = SettingsFile::change(path_, in_file);
    return {outcome.written, outcome.problem, outcome.line};
}

}  // namespace sorvane

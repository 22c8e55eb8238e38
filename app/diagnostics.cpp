/*
 * Carries lines from platform::log into Qt's logging. Once write_to_qt is set as the sink, it
 * finds a line's category through diagnostics_category and writes the text at the matching Qt
 * level. Names outside the fixed set share one mutex-guarded table that gains an entry per new
 * name. log_link_not_opened enters at the other end, through log::warning, so its line takes the
 * same path.
 */
#include "app/diagnostics.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/log/log.h"

namespace sorvane {

namespace {

namespace log = platform::log;

Q_LOGGING_CATEGORY(category_app, "sorvane.app", QtWarningMsg)
Q_LOGGING_CATEGORY(category_web, "sorvane.web", QtWarningMsg)
Q_LOGGING_CATEGORY(category_hotsearch, "sorvane.hotsearch", QtWarningMsg)
Q_LOGGING_CATEGORY(category_speech, "sorvane.speech", QtWarningMsg)
Q_LOGGING_CATEGORY(category_audio, "sorvane.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(category_automation, "sorvane.automation", QtWarningMsg)

const QLoggingCategory& other_category(std::string_view name) {
    // Made once per name and kept to the end of the process: Qt keeps the name's address, and
    // lines may still be written while the process ends.
    static std::mutex mutex;
    // std::less<> lets find() take the string_view as it is, without building a std::string on
    // each lookup.
    static auto* made = new std::map<std::string, std::unique_ptr<QLoggingCategory>, std::less<>>;
    std::lock_guard lock(mutex);
    auto found = made->find(name);
    if (found == made->end()) {
        // The key goes in first because the category keeps a pointer to its name: a map node's key
        // stays put as later names are added, while `name` may point at text that is soon gone.
        found = made->emplace(std::string(name), nullptr).first;
        found->second = std::make_unique<QLoggingCategory>(found->first.c_str(), QtWarningMsg);
    }
    return *found->second;
}

void write_to_qt(log::Level level, std::string_view category, std::string_view message) {
    const QLoggingCategory& target = diagnostics_category(category);
    // The size is passed because a string_view need not end in a null character.
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    switch (level) {
        case log::Level::debug:
            // Without noquote() Qt would put the text in quotation marks and escape characters in
            // it.
            qCDebug(target).noquote() << text;
            break;
        case log::Level::info:
            qCInfo(target).noquote() << text;
            break;
        case log::Level::warning:
            qCWarning(target).noquote() << text;
            break;
    }
}

}  // namespace

void route_diagnostics_to_qt() {
    log::set_sink(&write_to_qt);
}

const QLoggingCategory& diagnostics_category(std::string_view name) {
    if (name == log::kApp) return category_app();
    if (name == log::kWeb) return category_web();
    if (name == log::kHotSearch) return category_hotsearch();
    if (name == log::kSpeech) return category_speech();
    if (name == log::kAudio) return category_audio();
    if (name == log::kAutomation) return category_automation();
    return other_category(name);
}

void log_link_not_opened(const QUrl& link) {
    // Emptiness is tested first, since an empty QUrl is also not valid and would get the other
    // wording. A user name or password in the address is dropped too.
    const QString shown = link.isEmpty() ? QStringLiteral("an empty address")
                          : link.isValid()
                              ? link.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                              QUrl::RemoveFragment | QUrl::FullyEncoded)
                              : QStringLiteral("an address that is not valid");
    log::warning(
        log::kApp,
        ("the topic link was not opened, it is not a web address: " + shown).toStdString());
}

}  // namespace sorvane

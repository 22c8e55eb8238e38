#include "app/service_settings.h"

#include <QFile>

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "app/settings_file.h"
#include "app/settings_schema.h"
#include "platform/log/log.h"
#include "site/origins.h"
#include "site/visitor_pass.h"

namespace sorvane {
namespace {

namespace log = platform::log;

const QString kCookieKey = QStringLiteral("cookie");
const QString kPassSection = QStringLiteral("visitor-pass");
const QString kOriginKey = QStringLiteral("origin");
constexpr const char* kPassFile = "the kept visitor pass";

}  // namespace

Text configured_cookie(const UserSettings& settings) {
    const QString value = settings.text(kUserCookie);
    if (value.isEmpty()) return {};
    return user_cookie_from(value.toStdString());
}

bool read_kept_pass(const QString& path, VisitorPass& pass) {
    // A pass others may read could be borrowed, one others may write could be forged: the
    // file is the owner's alone again before it is used.
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0) {
        if (::chmod(name.constData(), 0600) != 0) {
            log::warning(log::kApp, std::string(kPassFile) + " in " + shown_path(path) +
                                        " is open to others and cannot be made private; it is "
                                        "ignored");
            return false;
        }
        log::warning(log::kApp, std::string(kPassFile) + " in " + shown_path(path) +
                                    " was open to others; it is now readable by its owner alone");
    }
    const SettingsFile file = SettingsFile::read(path, kVisitorPassFileLimit, kPassFile);
    if (file.status() != SettingsFile::Status::read) return false;
    const std::optional<QString> origin = file.value(kPassSection, kOriginKey);
    const std::optional<QString> cookie = file.value(kPassSection, kCookieKey);
    if (origin && cookie && pass.take_kept_pass(origin->toStdString(), cookie->toStdString()))
        return true;
    const bool foreign = origin && *origin != QString::fromStdString(hot_search_origin());
    log::warning(log::kApp, std::string(kPassFile) + " in " + shown_path(path) +
                                (foreign ? " is for another service" : " holds no usable pass") +
                                "; it is ignored");
    return false;
}

bool write_kept_pass(const QString& path, const Text& origin, const Text& cookie) {
    SettingsFile file;
    file.set(kPassSection, kOriginKey, QString::fromStdString(origin));
    file.set(kPassSection, kCookieKey, QString::fromStdString(cookie));
    return file.write(path, 0600, kPassFile);
}

void load_service_settings(VisitorPass& pass, const UserSettings& settings) {
    const Text cookie = configured_cookie(settings);
    if (!cookie.empty()) pass.set_user_cookie(cookie);
    read_kept_pass(visitor_pass_file_path(), pass);
    pass.set_pass_keeper([](const Text& origin, const Text& cookie) {
        // Passes may come from several threads at once; the last one written stays.
        static std::mutex writing;
        const std::lock_guard lock(writing);
        write_kept_pass(visitor_pass_file_path(), origin, cookie);
    });
}

}  // namespace sorvane

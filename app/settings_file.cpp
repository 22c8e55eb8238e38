#include "app/settings_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/log/log.h"

namespace sorvane {
namespace {

namespace log = platform::log;

QString home_based(const char* variable, const QString& below_home) {
    const QByteArray set = qgetenv(variable);
    // A relative value is to be ignored, as the base directory rules say.
    if (!set.isEmpty() && set.startsWith('/')) return QFile::decodeName(set);
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QDir::rootPath()) return {};
    return home + below_home;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Fetch { missing, read, unusable };

// The file's bytes, read without blocking on anything but a regular file of at most `limit`.
Fetch read_bytes(const QString& path, qint64 limit, QByteArray& bytes, std::string& why) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        if (errno == ENOENT) return Fetch::missing;
        why = "cannot be opened";
        return Fetch::unusable;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        why = "cannot be examined";
        return Fetch::unusable;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "is not a regular file";
        return Fetch::unusable;
    }
    if (info.st_size > limit) {
        why = "is larger than " + std::to_string(limit / 1024) + " KiB";
        return Fetch::unusable;
    }
    // One byte more than allowed tells a file that grew since fstat.
    bytes.resize(static_cast<qsizetype>(limit) + 1);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t got =
            ::read(file.fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = "cannot be read";
            return Fetch::unusable;
        }
        if (got == 0) break;
        filled += got;
        if (filled > limit) {
            why = "is larger than " + std::to_string(limit / 1024) + " KiB";
            return Fetch::unusable;
        }
    }
    bytes.truncate(filled);
    return Fetch::read;
}

bool is_name(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
        if (!ok) return false;
    }
    return true;
}

bool has_control(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

}  // namespace

QString settings_file_path() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/sorvane/sorvane.conf");
}

QString visitor_pass_file_path() {
    const QString folder = home_based("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/sorvane/visitor-pass");
}

std::string shown_path(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

namespace {

// The program reads its settings file in more than one place at start-up; a problem with it
// is one problem, said once in a run however often the file is read.
void warn_once(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts) line += part;
    static std::mutex* mutex = new std::mutex();  // never destroyed: said from any thread
    static auto* said = new std::set<std::string>();
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(line).second) return;
    }
    log::warning(log::kApp, line);
}

}  // namespace

SettingsFile SettingsFile::read(const QString& path, qint64 limit, const char* what) {
    SettingsFile file;
    if (path.isEmpty()) return file;
    QByteArray bytes;
    std::string why;
    switch (read_bytes(path, limit, bytes, why)) {
        case Fetch::missing:
            return file;
        case Fetch::unusable:
            file.status_ = Status::unusable;
            if (what) warn_once({what, " ", shown_path(path), " ", why, "; it is not used"});
            return file;
        case Fetch::read:
            break;
    }

    ParseProblem problem;
    file = parse(bytes, &problem);
    if (file.status_ == Status::unparsable && what)
        warn_once({what, " ", shown_path(path), " cannot be parsed (line ",
                   std::to_string(problem.line), ": ", problem.what,
                   "); none of its settings is used"});
    return file;
}

SettingsFile SettingsFile::parse(const QByteArray& bytes, ParseProblem* problem) {
    SettingsFile file;
    const auto unparsable = [&](int line_number, const char* what) {
        file.sections_.clear();
        file.status_ = Status::unparsable;
        if (problem) *problem = {line_number, what};
        return file;
    };
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || bytes.contains('\0')) return unparsable(1, "not UTF-8 text");

    QString section;
    int line_number = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        ++line_number;
        QString line = raw;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) return unparsable(line_number, "broken section");
            section = line.mid(1, line.size() - 2).trimmed();
            if (!is_name(section)) return unparsable(line_number, "bad section name");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) return unparsable(line_number, "neither a section nor a key");
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!is_name(key)) return unparsable(line_number, "bad key name");
        if (section.isEmpty()) return unparsable(line_number, "a key outside any section");
        if (has_control(value)) return unparsable(line_number, "a control character");
        file.sections_[section][key] = value;
    }
    file.status_ = Status::read;
    return file;
}

std::optional<QString> SettingsFile::value(const QString& section, const QString& key) const {
    const auto in_section = sections_.find(section);
    if (in_section == sections_.end()) return std::nullopt;
    const auto found = in_section->second.find(key);
    if (found == in_section->second.end()) return std::nullopt;
    return found->second;
}

void SettingsFile::set(const QString& section, const QString& key, const QString& value) {
    sections_[section][key] = value;
}

void SettingsFile::remove(const QString& section, const QString& key) {
    const auto in_section = sections_.find(section);
    if (in_section == sections_.end()) return;
    in_section->second.erase(key);
    if (in_section->second.empty()) sections_.erase(in_section);
}

QByteArray SettingsFile::bytes() const {
    QByteArray text;
    bool first = true;
    for (const auto& [section, keys] : sections_) {
        if (!first) text += '\n';
        first = false;
        text += '[' + section.toUtf8() + "]\n";
        for (const auto& [key, value] : keys) text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    return text;
}

bool SettingsFile::write(const QString& path, unsigned mode, const char* what) const {
    const auto fail = [&](const char* why) {
        log::warning_joined(log::kApp,
                            {what, " ", shown_path(path), " cannot be written (", why, ")"});
        return false;
    };
    if (path.isEmpty()) {
        log::warning_joined(log::kApp, {what, " cannot be written: no folder for it"});
        return false;
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 &&
        !QDir().mkpath(folder))
        return fail("no folder");

    const QByteArray text = bytes();

    // mkstemp creates the file with mode 0600, readable by nobody else from the start.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                             QStringLiteral(".XXXXXX"));
    Descriptor out{::mkstemp(temporary.data())};
    if (out.fd < 0) return fail("no temporary file");
    const auto discard = [&](const char* why) {
        ::unlink(temporary.constData());
        return fail(why);
    };
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::write(out.fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return discard("write failed");
        written += n;
    }
    if (::fchmod(out.fd, static_cast<mode_t>(mode)) != 0) return discard("mode not set");
    if (::fsync(out.fd) != 0) return discard("not flushed");
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return discard("not closed");
    }
    out.fd = -1;
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return discard("not replaced");
    return true;
}

}  // namespace sorvane

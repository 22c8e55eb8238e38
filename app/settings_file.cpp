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
using Problem = SettingsFile::Problem;

// The file's bytes, read without blocking on anything but a regular file of at most `limit`.
Fetch read_bytes(const QString& path, qint64 limit, QByteArray& bytes, std::string& why,
                 Problem& problem) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        // A file where a folder of the path should be: there is no such file either.
        if (errno == ENOENT || errno == ENOTDIR) return Fetch::missing;
        why = "cannot be opened";
        problem = Problem::cannot_open;
        return Fetch::unusable;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        why = "cannot be examined";
        problem = Problem::cannot_read;
        return Fetch::unusable;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "is not a regular file";
        problem = Problem::not_regular;
        return Fetch::unusable;
    }
    if (info.st_size > limit) {
        why = "is larger than " + std::to_string(limit / 1024) + " KiB";
        problem = Problem::too_large;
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
            problem = Problem::cannot_read;
            return Fetch::unusable;
        }
        if (got == 0) break;
        filled += got;
        if (filled > limit) {
            why = "is larger than " + std::to_string(limit / 1024) + " KiB";
            problem = Problem::too_large;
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
    Problem problem = Problem::none;
    switch (read_bytes(path, limit, bytes, why, problem)) {
        case Fetch::missing:
            return file;
        case Fetch::unusable:
            file.status_ = Status::unusable;
            file.problem_ = problem;
            file.why_ = why;
            if (what) warn_once({what, " ", shown_path(path), " ", why, "; it is not used"});
            return file;
        case Fetch::read:
            break;
    }

    ParseProblem parse_problem;
    file = parse(bytes, &parse_problem);
    if (file.status_ == Status::unparsable) {
        file.why_ = "cannot be parsed (line " + std::to_string(parse_problem.line) + ": " +
                    parse_problem.what + ")";
        if (what)
            warn_once(
                {what, " ", shown_path(path), " ", file.why_, "; none of its settings is used"});
    }
    return file;
}

namespace {

bool is_comment(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

}  // namespace

SettingsFile SettingsFile::parse(const QByteArray& bytes, ParseProblem* problem) {
    SettingsFile file;
    const auto unparsable = [&](int line_number, const char* what) {
        file.sections_.clear();
        file.lines_.clear();
        file.status_ = Status::unparsable;
        file.problem_ = Problem::unparsable;
        file.problem_line_ = line_number;
        if (problem) *problem = {line_number, what};
        return file;
    };
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return unparsable(static_cast<int>(bytes.left(nul).count('\n')) + 1, "not UTF-8 text");

    QList<QByteArray> raws = bytes.split('\n');
    // "a\n" splits into "a" and "": the last element is what follows the last newline.
    file.ends_with_newline_ = raws.back().isEmpty();
    if (file.ends_with_newline_) raws.removeLast();
    file.crlf_ = !raws.isEmpty() && raws.front().endsWith('\r');

    QString section;
    int line_number = 0;
    file.lines_.reserve(static_cast<size_t>(raws.size()));
    for (QByteArray& raw : raws) {
        ++line_number;
        Line entry;
        QByteArray body = raw;
        if (body.endsWith('\r')) body.chop(1);
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);
        if (decoder.hasError()) {
            // A comment in another encoding is still a comment.
            if (!is_comment(body)) return unparsable(line_number, "not UTF-8 text");
            entry.raw = std::move(raw);
            file.lines_.push_back(std::move(entry));
            continue;
        }
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
        } else if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) return unparsable(line_number, "broken section");
            section = line.mid(1, line.size() - 2).trimmed();
            if (!is_name(section)) return unparsable(line_number, "bad section name");
            entry.section = section;
            entry.is_section = true;
        } else {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0) return unparsable(line_number, "neither a section nor a key");
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            if (!is_name(key)) return unparsable(line_number, "bad key name");
            if (section.isEmpty()) return unparsable(line_number, "a key outside any section");
            if (has_control(value)) return unparsable(line_number, "a control character");
            file.sections_[section][key] = value;
            entry.section = section;
            entry.key = key;
        }
        entry.raw = std::move(raw);
        file.lines_.push_back(std::move(entry));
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

std::vector<std::pair<QString, QString>> SettingsFile::keys() const {
    std::vector<std::pair<QString, QString>> all;
    for (const auto& [section, keys] : sections_)
        for (const auto& entry : keys) all.emplace_back(section, entry.first);
    return all;
}

void SettingsFile::set(const QString& section, const QString& key, const QString& value) {
    if (this->value(section, key) == value) return;
    sections_[section][key] = value;
    const QByteArray end = crlf_ ? QByteArray("\r") : QByteArray();
    const QByteArray new_line = key.toUtf8() + '=' + value.toUtf8() + end;

    // The key's last line, else the last line of its section's keys, else its last header.
    std::optional<size_t> key_line;
    std::optional<size_t> after;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.section != section) continue;
        if (line.key == key) key_line = i;
        if (line.is_section || !line.key.isEmpty()) after = i;
    }
    if (key_line) {
        // What stands before the value stays: indentation, the key, "=" and the space after it.
        QByteArray& raw = lines_[*key_line].raw;
        qsizetype at = raw.indexOf('=') + 1;
        while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) ++at;
        const bool had_cr = raw.endsWith('\r');
        raw = raw.left(at) + value.toUtf8() + (had_cr ? QByteArray("\r") : QByteArray());
        return;
    }
    Line added{new_line, section, key, false};
    if (after) {
        if (*after + 1 == lines_.size()) ends_with_newline_ = true;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*after + 1), std::move(added));
        return;
    }
    // A new section at the end, a blank line before it.
    if (!lines_.empty() && !lines_.back().raw.trimmed().isEmpty())
        lines_.push_back({end, {}, {}, false});
    lines_.push_back({'[' + section.toUtf8() + ']' + end, section, {}, true});
    lines_.push_back(std::move(added));
    ends_with_newline_ = true;
}

QByteArray SettingsFile::bytes() const {
    QByteArray text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].raw;
        if (i + 1 < lines_.size() || ends_with_newline_) text += '\n';
    }
    return text;
}

namespace {

// The file a write to `path` replaces: the target of a symbolic link, `path` itself
// otherwise; empty for a link to nothing (or a loop of links).
QString write_target(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* resolved = ::realpath(name.constData(), nullptr);
    if (resolved == nullptr) return {};
    const QString target = QFile::decodeName(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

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
    const QString target = write_target(path);
    if (target.isEmpty()) return fail("a symbolic link to nothing");
    const QFileInfo info(target);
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
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return discard("not replaced");
    return true;
}

SettingsFile::ChangeOutcome SettingsFile::change(const QString& path,
                                                 const std::vector<Change>& changes) {
    constexpr const char* kWhat = "the settings file";
    SettingsFile file = read(path, kSettingsFileLimit, nullptr);
    if (file.status_ == Status::missing && !path.isEmpty() && write_target(path).isEmpty()) {
        file.problem_ = Problem::broken_link;
        file.why_ = "is a symbolic link to nothing";
    }
    if (file.problem_ != Problem::none) {
        log::warning_joined(log::kApp, {kWhat, " ", shown_path(path), " ", file.why_,
                                        "; it is left as it is, and the change holds for this "
                                        "run only"});
        return {Written::refused, file.problem_, file.problem_line_};
    }
    for (const Change& change : changes) file.set(change.section, change.key, change.value);
    if (!file.write(path, 0600, kWhat)) return {Written::failed, Problem::none, 0};
    return {};
}

}  // namespace sorvane

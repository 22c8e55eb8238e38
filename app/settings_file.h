// The program's own files, read and written through one set of rules: the user's settings
// (sorvane.conf) and the visitor pass it keeps between runs.
//
// Both are small INI files in UTF-8: "[section]" lines, "key=value" lines (the value is
// everything after the first "=", trimmed, so it may hold "=" and ";"), blank lines and
// comment lines beginning with ";" or "#". Reading never blocks and never takes much memory:
// only a regular file (no FIFO, device or folder; a symbolic link to a regular file is
// followed) of at most a given size is read; anything else reads as no file at all, with one
// warning. A file that does not parse (a line of none of these kinds, bytes that are not
// UTF-8, a key outside any section) reads as empty, with one warning, so a setting is never
// taken from a file half understood. A missing file is quiet. The same problem with the same
// file is said once in a run, however often the file is read.
//
// Writing replaces the whole file atomically (a temporary file in the same folder, then a
// rename), with the given mode from the start, so a reader sees the old file or the new one
// and a secret is never readable by others, not even for a moment.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace sorvane {

// $XDG_CONFIG_HOME/sorvane/sorvane.conf ($HOME/.config/... without it), read anew each call;
// empty when the system names no configuration folder.
QString settings_file_path();

// $XDG_STATE_HOME/sorvane/visitor-pass ($HOME/.local/state/... without it); empty when
// neither is set.
QString visitor_pass_file_path();

inline constexpr qint64 kSettingsFileLimit = 64 * 1024;
inline constexpr qint64 kVisitorPassFileLimit = 16 * 1024;

class SettingsFile {
public:
    enum class Status {
        missing,     // no file (or no path): nothing said
        read,        // read and parsed
        unusable,    // not a regular file, too large or unreadable: warned
        unparsable,  // read but not understood: warned
    };

    // Reads `path` under the rules above; `what` names the file in the warning ("the settings
    // file", "the kept visitor pass"), and nullptr reads without a warning (a writer about to
    // replace the file).
    static SettingsFile read(const QString& path, qint64 limit = kSettingsFileLimit,
                             const char* what = "the settings file");

    // What made bytes unparsable: the line (1-based) and what is wrong there.
    struct ParseProblem {
        int line = 0;
        const char* what = "";
    };

    // The bytes of a file, parsed under the rules above: status read, or unparsable and
    // empty (with `problem` written when given). Reads nothing and logs nothing.
    static SettingsFile parse(const QByteArray& bytes, ParseProblem* problem = nullptr);

    Status status() const { return status_; }

    // The value of `key` in `section`, if the file holds one.
    std::optional<QString> value(const QString& section, const QString& key) const;
    void set(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);

    // The file's text as write() puts it: sections and keys in name order, in UTF-8.
    QByteArray bytes() const;

    // Writes every key held to `path`, creating its folder (mode 0700) when needed, and
    // replaces the file atomically with one of `mode`. False, with a warning naming `what`,
    // when it could not be written; the old file is then left as it was. Readable by its owner
    // alone by default: the settings may hold the user's cookie for the service.
    bool write(const QString& path, unsigned mode = 0600,
               const char* what = "the settings file") const;

private:
    Status status_ = Status::missing;
    // Sections in name order, keys in name order within them.
    std::map<QString, std::map<QString, QString>> sections_;
};

// For the log: the file's path as the user would type it.
std::string shown_path(const QString& path);

}  // namespace sorvane

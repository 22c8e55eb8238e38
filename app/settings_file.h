// The program's own files, read and written through one set of rules: the user's settings
// (sorvane.conf) and the visitor pass it keeps between runs.
//
// Both are small INI files in UTF-8: "[section]" lines, "key=value" lines (the value is
// everything after the first "=", trimmed, so it may hold "=" and ";"), blank lines and
// comment lines beginning with ";" or "#" (a comment may be in any encoding: it is never
// decoded). Reading never blocks and never takes much memory: only a regular file (no FIFO,
// device or folder; a symbolic link to a regular file is followed) of at most a given size
// is read; anything else reads as no file at all, with one warning. A file that does not
// parse (a line of none of these kinds, a line that is not UTF-8, a NUL, a key outside any
// section) reads as empty, with one warning, so a setting is never taken from a file half
// understood. A missing file is quiet. The same problem with the same file is said once in
// a run, however often the file is read.
//
// The file keeps its lines as they were read. A change (set) rewrites the one line of its key
// (or adds the key to its section, or the section at the end), so writing the file back keeps
// every other byte: comments, other sections and keys the program does not know. change()
// does that to the file on disk, and refuses a file that the reader would not take (it is
// never overwritten, so nothing in it is lost).
//
// Writing replaces the file atomically (a temporary file in the same folder, then a rename),
// with the given mode from the start, so a reader sees the old file or the new one and a
// secret is never readable by others, not even for a moment. A symbolic link is written
// through: its target is replaced, the link stays.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // Why a file was not taken (status unusable or unparsable).
    enum class Problem {
        none,
        cannot_open,
        not_regular,
        too_large,
        cannot_read,
        unparsable,
        broken_link,  // a symbolic link to nothing (change() only)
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
    Problem problem() const { return problem_; }
    // The line that could not be parsed (1-based), 0 for none.
    int problem_line() const { return problem_line_; }

    // The value of `key` in `section`, if the file holds one (the last, if it holds several).
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Every key the file holds, as (section, key), in name order.
    std::vector<std::pair<QString, QString>> keys() const;
    // Gives `key` in `section` the value `value`, which must hold no control character. The
    // key's last line is rewritten, keeping what stands before its value (indentation, the
    // key's spelling, the space around "="); a key the file lacks is added after the last key
    // of its section, a section it lacks at the end. Setting the value a key already has
    // changes no byte.
    void set(const QString& section, const QString& key, const QString& value);

    // The file's text as write() puts it: the lines read, with the changes made since.
    QByteArray bytes() const;

    // Writes bytes() to `path` (through a symbolic link to its target), creating its folder
    // (mode 0700) when needed, and replaces the file atomically with one of `mode`. False,
    // with a warning naming `what`, when it could not be written; the old file is then left
    // as it was. Readable by its owner alone by default: the settings may hold the user's
    // cookie for the service.
    bool write(const QString& path, unsigned mode = 0600,
               const char* what = "the settings file") const;

    // One key's new value for change().
    struct Change {
        QString section;
        QString key;
        QString value;
    };
    enum class Written { written, refused, failed };
    struct ChangeOutcome {
        Written written = Written::written;
        Problem problem = Problem::none;  // why it was refused
        int line = 0;                     // the line not understood, for unparsable
    };
    // Reads the file at `path` as it is now, makes `changes` in it and writes it back. A file
    // the reader does not take (status unusable or unparsable, or a symbolic link to
    // nothing) is left untouched: refused, with one warning. failed when it could not be
    // written (warned).
    static ChangeOutcome change(const QString& path, const std::vector<Change>& changes);

private:
    // One line of the file as read, without its "\n".
    struct Line {
        QByteArray raw;
        QString section;  // the section a key line is in; the name on a section line
        QString key;      // empty unless a key line
        bool is_section = false;
    };

    Status status_ = Status::missing;
    Problem problem_ = Problem::none;
    std::string why_;  // the problem as the log says it
    int problem_line_ = 0;
    std::vector<Line> lines_;
    // Whether the last line ended with "\n" (a file that ends without one keeps that).
    bool ends_with_newline_ = true;
    bool crlf_ = false;  // the file's lines end with "\r\n": added lines do too
    // Sections in name order, keys in name order within them: each key's last value.
    std::map<QString, std::map<QString, QString>> sections_;
};

// For the log: the file's path as the user would type it.
std::string shown_path(const QString& path);

}  // namespace sorvane

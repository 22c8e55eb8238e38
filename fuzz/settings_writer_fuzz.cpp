// The settings file's writer on arbitrary files and changes: a file the reader takes, with
// one key changed and written, reads back with that key's new value and every other key as
// it was, and keeps every other line byte for byte (at most the changed line and, for a new
// section, its header and a blank line are new). Input: the file, then the section, the key
// and the value, separated by NUL bytes.
#include <QByteArray>
#include <QList>
#include <QString>

#include "app/settings_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

using namespace sorvane;

namespace {

bool is_name(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '_' || u == '-' || u == '.'))
            return false;
    }
    return true;
}

bool has_control(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// Whether `inner`'s lines all stand in `outer`, in order.
bool lines_kept(const QList<QByteArray>& inner, const QList<QByteArray>& outer) {
    qsizetype at = 0;
    for (const QByteArray& line : inner) {
        while (at < outer.size() && outer[at] != line) ++at;
        if (at == outer.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    fuzz::FuzzInput input(data, size);
    const std::string_view file_bytes = input.text();
    const QString section = QString::fromUtf8(input.text());
    const QString key = QString::fromUtf8(input.text());
    const QString value = QString::fromUtf8(input.rest()).trimmed();
    if (!is_name(section) || !is_name(key) || has_control(value)) return 0;

    const QByteArray before(file_bytes.data(), static_cast<qsizetype>(file_bytes.size()));
    SettingsFile file = SettingsFile::parse(before);
    if (file.status() != SettingsFile::Status::read) return 0;
    check(file.bytes() == before);  // read and written back unchanged
    const SettingsFile original = file;

    file.set(section, key, value);
    const QByteArray after = file.bytes();
    const SettingsFile again = SettingsFile::parse(after);
    check(again.status() == SettingsFile::Status::read);
    check(again.value(section, key) == value);
    for (const auto& [s, k] : original.keys())
        if (s != section || k != key) check(again.value(s, k) == original.value(s, k));
    for (const auto& [s, k] : again.keys())
        check((s == section && k == key) || original.value(s, k).has_value());

    const QList<QByteArray> old_lines = before.split('\n');
    const QList<QByteArray> new_lines = after.split('\n');
    if (original.value(section, key) == value) {
        check(after == before);
        return 0;
    }
    // Every line but the key's own stays, in its place among the others.
    QList<QByteArray> others;
    for (const QByteArray& line : old_lines) {
        QByteArray body = line;
        if (body.endsWith('\r')) body.chop(1);
        const QByteArray trimmed = body.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        const bool its_line = equals > 0 && trimmed.left(equals).trimmed() == key.toUtf8();
        if (!its_line) others.push_back(line);
    }
    check(lines_kept(others, new_lines));
    // At most a blank line, a header, the key and the newline a last line may gain.
    check(new_lines.size() <= old_lines.size() + 4);
    return 0;
}

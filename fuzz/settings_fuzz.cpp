// The settings file's parser on arbitrary bytes: it never takes a file half understood (an
// unparsable file holds no value), and what it does take survives the way it is written
// back: parsing the written text gives the same settings, written the same way.
#include <QByteArray>

#include "app/settings_file.h"
#include "fuzz/fuzz_check.h"

using namespace sorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SettingsFile::ParseProblem problem;
    const SettingsFile file = SettingsFile::parse(bytes, &problem);
    if (file.status() == SettingsFile::Status::unparsable) {
        check(problem.line >= 1);
        check(file.bytes().isEmpty());
        return 0;
    }
    check(file.status() == SettingsFile::Status::read);
    const QByteArray written = file.bytes();
    const SettingsFile again = SettingsFile::parse(written);
    check(again.status() == SettingsFile::Status::read);
    check(again.bytes() == written);
    // A value the program asks for comes back as it was taken.
    for (const char* key : {"interval_minutes", "cookie"}) {
        const auto value = file.value(QStringLiteral("schedule"), QString::fromLatin1(key));
        check(value == again.value(QStringLiteral("schedule"), QString::fromLatin1(key)));
        if (value) {
            for (const QChar c : *value) check(c.unicode() >= 0x20 && c.unicode() != 0x7f);
        }
    }
    return 0;
}

// The one reader and writer of the program's own files: what is read, what is refused without
// blocking, and a write that replaces the file whole with the mode asked for.
#include "app/settings_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "tests/app/settings_fixtures.h"
#include "tests/support/log_capture.h"

namespace sorvane {
namespace {

using testing::LogCapture;
using Status = SettingsFile::Status;

using testing::Place;
using testing::random_bytes;

struct ReadCase {
    const char* why;
    Place place;
    QByteArray contents;
    Status status;
    const char* cookie;  // the value of [service] cookie expected, or nullptr for none
};

TEST(SettingsFileTest, ReadsOnlyASmallRegularFileItUnderstands) {
    const ReadCase cases[] = {
        {"a value keeps its = and ;", Place::file,
         "; comment\n[service]\ncookie = SUB=a; SUBP=b \r\n", Status::read, "SUB=a; SUBP=b"},
        {"no file is quiet", Place::none, {}, Status::missing, nullptr},
        {"a folder is refused", Place::folder, {}, Status::unusable, nullptr},
        {"a FIFO is refused without waiting for a writer",
         Place::fifo,
         {},
         Status::unusable,
         nullptr},
        {"over the size limit", Place::file,
         "[service]\ncookie=x\n" + QByteArray(kSettingsFileLimit, ';'), Status::unusable, nullptr},
        {"random bytes", Place::file, random_bytes(4096), Status::unparsable, nullptr},
        {"one bad line spoils the file", Place::file, "[service]\ncookie=x\nnonsense\n",
         Status::unparsable, nullptr},
        {"a key before any section", Place::file, "cookie=x\n", Status::unparsable, nullptr},
        {"a broken section line", Place::file, "[service\ncookie=x\n", Status::unparsable, nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.why);
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
        ASSERT_NO_FATAL_FAILURE(testing::lay_down(path, c.place, c.contents));
        LogCapture log;
        const SettingsFile file = SettingsFile::read(path);
        EXPECT_EQ(file.status(), c.status);
        const auto cookie = file.value(QStringLiteral("service"), QStringLiteral("cookie"));
        if (c.cookie) {
            EXPECT_EQ(cookie, QString::fromUtf8(c.cookie));
        } else {
            EXPECT_FALSE(cookie.has_value());
        }
        const bool warned = c.status == Status::unusable || c.status == Status::unparsable;
        EXPECT_EQ(log.take_warnings().size(), warned ? 1u : 0u);
    }
}

TEST(SettingsFileTest, WriteReplacesTheFileWholeWithItsMode) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state/sorvane/visitor-pass"));
    SettingsFile file;
    file.set(QStringLiteral("pass"), QStringLiteral("cookie"), QStringLiteral("SUB=1"));
    file.set(QStringLiteral("pass"), QStringLiteral("origin"), QStringLiteral("https://x"));
    ASSERT_TRUE(file.write(path, 0600));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing is left beside it: the temporary file became the file.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("state/sorvane")))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              1);

    const SettingsFile again = SettingsFile::read(path);
    EXPECT_EQ(again.status(), Status::read);
    EXPECT_EQ(again.value(QStringLiteral("pass"), QStringLiteral("cookie")),
              QStringLiteral("SUB=1"));

    // A folder in the file's place: not written, said so, and the folder left alone.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    LogCapture log;
    EXPECT_FALSE(file.write(blocked));
    EXPECT_EQ(log.take_warnings().size(), 1u);
    EXPECT_TRUE(QDir(blocked + QStringLiteral("/inside")).exists());
}

}  // namespace
}  // namespace sorvane

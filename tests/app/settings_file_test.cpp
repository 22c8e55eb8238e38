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

// ---- a change keeps every other byte ----------------------------------------------------------

// A file of the user's: comments (one in GBK), a key of another program, an unknown section,
// the cookie, spacing of its own and no newline at the end.
const QByteArray kUsersFile =
    "; my settings\n"
    "# \xb9\xa4\xb5\xea\xb5\xc4\xc9\xe8\xd6\xc3\n"  // GBK, not UTF-8
    "[service]\n"
    "  cookie = SUB=abc; SUBP=0033\n"
    "\n"
    "[other.program]\n"
    "colour=blue\n"
    "[schedule]\n"
    "interval_minutes = 15   \n"
    "; after the schedule\n"
    "[broadcast]\n"
    "max_topics=5";

struct ChangeCase {
    const char* why;
    QByteArray before;
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
};

TEST(SettingsFileTest, AChangeRewritesItsOwnLineAndNothingElse) {
    const ChangeCase cases[] = {
        {"the key's line alone, its spacing kept", kUsersFile, "schedule", "interval_minutes", "30",
         QByteArray(kUsersFile).replace("interval_minutes = 15   \n", "interval_minutes = 30\n")},
        {"the last line, still without a newline", kUsersFile, "broadcast", "max_topics", "10",
         QByteArray(kUsersFile).replace("max_topics=5", "max_topics=10")},
        {"a new key after its section's last key", kUsersFile, "schedule", "later", "1",
         QByteArray(kUsersFile)
             .replace("interval_minutes = 15   \n", "interval_minutes = 15   \nlater=1\n")},
        {"a new key in a last section without a newline", kUsersFile, "broadcast", "skip_pinned",
         "true", kUsersFile + "\nskip_pinned=true\n"},
        {"a new section at the end", "[a]\nx=1\n", "b", "y", "2", "[a]\nx=1\n\n[b]\ny=2\n"},
        {"the same value changes no byte", kUsersFile, "schedule", "interval_minutes", "15",
         kUsersFile},
        {"the last of a key written twice", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=1\nk=3\n"},
        {"a section written twice: the key goes to its last part", "[s]\na=1\n[t]\n[s]\nb=2\n", "s",
         "c", "3", "[s]\na=1\n[t]\n[s]\nb=2\nc=3\n"},
        {"CRLF lines stay CRLF", "[s]\r\nk=1\r\n", "s", "j", "2", "[s]\r\nk=1\r\nj=2\r\n"},
        {"an empty file", "", "schedule", "interval_minutes", "60",
         "[schedule]\ninterval_minutes=60\n"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.why);
        SettingsFile file = SettingsFile::parse(c.before);
        ASSERT_EQ(file.status(), Status::read);
        EXPECT_EQ(file.bytes(), c.before) << "read and written back unchanged";
        file.set(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                 QString::fromUtf8(c.value));
        EXPECT_EQ(file.bytes(), c.after);
        const SettingsFile again = SettingsFile::parse(file.bytes());
        EXPECT_EQ(again.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value));
    }
    const SettingsFile users = SettingsFile::parse(kUsersFile);
    EXPECT_EQ(users.value(QStringLiteral("service"), QStringLiteral("cookie")),
              QStringLiteral("SUB=abc; SUBP=0033"));
}

QByteArray contents_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

struct RefusalCase {
    const char* why;
    Place place;
    QByteArray contents;
    SettingsFile::Problem problem;
};

TEST(SettingsFileTest, AFileTheReaderRefusesIsNeverOverwritten) {
    using Problem = SettingsFile::Problem;
    const RefusalCase cases[] = {
        {"over the size limit", Place::file,
         "[service]\ncookie=x\n" + QByteArray(kSettingsFileLimit, ';'), Problem::too_large},
        {"a key line in GBK", Place::file, "[service]\ncookie=x\nnote=\xb9\xa4\n",
         Problem::unparsable},
        {"a line of none of the kinds", Place::file, "[service]\ncookie=x\na note\n",
         Problem::unparsable},
        {"a FIFO", Place::fifo, {}, Problem::not_regular},
        {"a folder", Place::folder, {}, Problem::not_regular},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.why);
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
        ASSERT_NO_FATAL_FAILURE(testing::lay_down(path, c.place, c.contents));
        LogCapture log;
        const auto outcome = SettingsFile::change(
            path, {{QStringLiteral("schedule"), QStringLiteral("interval_minutes"),
                    QStringLiteral("15")}});
        EXPECT_EQ(outcome.written, SettingsFile::Written::refused);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(log.take_warnings().size(), 1u);
        if (c.place == Place::file) {
            EXPECT_EQ(contents_of(path), c.contents);
        }
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size(),
            1)
            << "no temporary file left";
    }
}

TEST(SettingsFileTest, ASymbolicLinkIsWrittenThroughToItsTarget) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("kept/real.conf"));
    const QString link = dir.filePath(QStringLiteral("sorvane.conf"));
    ASSERT_NO_FATAL_FAILURE(
        testing::write_file(target, "; mine\n[schedule]\ninterval_minutes=0\n"));
    ASSERT_TRUE(QFile::link(target, link));
    const SettingsFile::Change choice{QStringLiteral("schedule"),
                                      QStringLiteral("interval_minutes"), QStringLiteral("30")};
    EXPECT_EQ(SettingsFile::change(link, {choice}).written, SettingsFile::Written::written);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(contents_of(target), "; mine\n[schedule]\ninterval_minutes=30\n");

    // A link to nothing is left alone, and said so.
    const QString dangling = dir.filePath(QStringLiteral("dangling.conf"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere/none.conf")), dangling));
    LogCapture log;
    const auto outcome = SettingsFile::change(dangling, {choice});
    EXPECT_EQ(outcome.written, SettingsFile::Written::refused);
    EXPECT_EQ(outcome.problem, SettingsFile::Problem::broken_link);
    EXPECT_EQ(log.take_warnings().size(), 1u);
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
}

}  // namespace
}  // namespace sorvane

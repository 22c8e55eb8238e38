// The service's settings in the program's own files: the pass kept between runs and the
// cookie the user configured, read at start-up and handed to the visitor pass.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <optional>
#include <string>
#include <vector>

#include "app/service_settings.h"
#include "app/settings_file.h"
#include "app/settings_schema.h"
#include "site/origins.h"
#include "site/visitor_pass.h"
#include "tests/app/settings_fixtures.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/sample_service.h"

namespace sorvane {
namespace {

using testing::kRankingPath;
using testing::SampleFlavour;
using testing::SampleService;

// Points both base folders at empty ones of the test's own and puts them back afterwards.
class ServiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_home_.isValid() && state_home_.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", config_home_.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state_home_.path().toLocal8Bit());
    }
    void TearDown() override {
        visitor_pass().set_pass_keeper({});
        for (const auto& s : saved_) {
            if (s.was_set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    void point_at(const SampleService& service) {
        set_hot_search_origin(service.origin());
        set_visitor_origin(service.visitor_origin());
    }
    // One start of the program, as far as the service is concerned.
    void start_run() {
        visitor_pass().forget();
        load_service_settings(visitor_pass(), UserSettings::load(settings_file_path()));
    }
    ServicePage fetch_ranking() { return visitor_pass().fetch(hot_search_origin() + kRankingPath); }
    static std::string kept_cookie() {
        const auto value = SettingsFile::read(visitor_pass_file_path(), kVisitorPassFileLimit)
                               .value("visitor-pass", "cookie");
        return value ? value->toStdString() : "";
    }

    struct Saved {
        const char* name;
        bool was_set;
        QByteArray value;
    };
    testing::ProgramState program_state_;
    QTemporaryDir config_home_, state_home_;
    std::vector<Saved> saved_;
};

std::vector<std::string> exchange(const std::vector<testing::SampleRequest>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.site + " " + r.method + (r.sub.empty() ? " -" : " " + r.sub) + " " +
                      (r.site == "service" ? r.path : r.path.substr(0, r.path.find('?'))));
    return out;
}

TEST_F(ServiceSettingsTest, APassIsKeptAndASecondRunSendsItFromItsFirstRequest) {
    std::optional<SampleService> first;
    first.emplace(std::vector<testing::SampleTopic>{}, std::string{}, SampleFlavour::today);
    ASSERT_TRUE(first->running());
    point_at(*first);
    const SampleService* service = &*first;
    testing::LogCapture log;

    start_run();
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    ASSERT_EQ(service->records().size(), 4u);
    const std::string sub = service->records()[3].sub;
    const std::string pass = visitor_pass().cookie();
    ASSERT_FALSE(sub.empty());

    // Kept for this service, readable by the user alone.
    const QString path = visitor_pass_file_path();
    EXPECT_EQ(path, state_home_.path() + "/sorvane/visitor-pass");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const SettingsFile kept = SettingsFile::read(path, kVisitorPassFileLimit);
    EXPECT_EQ(kept.value("visitor-pass", "origin"), QString::fromStdString(service->origin()));
    EXPECT_EQ(kept_cookie(), pass);

    // The second run asks for no pass. The file was opened to others meanwhile: it is made
    // the user's alone again, with a warning, and used.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    log.take_warnings();
    start_run();
    const auto warnings = log.take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("was open to others"), std::string::npos) << warnings[0];
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(visitor_pass().cookie(), pass);
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    const auto records = service->records();
    EXPECT_EQ(exchange({records.begin() + 4, records.end()}),
              std::vector<std::string>{"service GET " + sub + " " + kRankingPath});

    // A service that no longer takes it: the new pass replaces the kept one.
    const int port = first->port();
    first.reset();
    SampleService second({}, {}, SampleFlavour::today, port);
    ASSERT_TRUE(second.running());
    set_visitor_origin(second.visitor_origin());
    service = &second;
    start_run();
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    ASSERT_EQ(service->records().size(), 4u);
    EXPECT_EQ(service->records()[0].sub, sub);
    EXPECT_NE(visitor_pass().cookie(), pass);
    EXPECT_EQ(kept_cookie(), visitor_pass().cookie());

    for (const auto& line : log.take()) {
        EXPECT_EQ(line.message.find(sub), std::string::npos) << line.message;
        EXPECT_NE(line.level, platform::log::Level::warning) << line.message;
    }
}

struct UnusableCase {
    const char* name;
    QByteArray bytes;  // the file's bytes, when `place` is a file
    testing::Place place;
    const char* warning;  // part of the one warning; nullptr: none
};

TEST_F(ServiceSettingsTest, AKeptPassThatCannotBeTrustedIsIgnored) {
    SampleService service({}, {}, SampleFlavour::today);
    ASSERT_TRUE(service.running());
    point_at(service);
    const QByteArray origin = QByteArray::fromStdString(service.origin());
    const QByteArray secret = "_2A25keptSecret";
    const UnusableCase cases[] = {
        {"missing", {}, testing::Place::none, nullptr},
        {"corrupt", "\xff\xfe\x00garbage\n" + secret, testing::Place::file, "cannot be parsed"},
        {"for another service", "[visitor-pass]\norigin=http://127.0.0.1:1\ncookie=SUB=" + secret,
         testing::Place::file, "is for another service"},
        {"a value that fails the checks",
         "[visitor-pass]\norigin=" + origin + "\ncookie=SUB=" + secret + " x", testing::Place::file,
         "holds no usable pass"},
        {"a cookie that is no pass", "[visitor-pass]\norigin=" + origin + "\ncookie=SRT=" + secret,
         testing::Place::file, "holds no usable pass"},
        {"no cookie", "[visitor-pass]\norigin=" + origin + "\n", testing::Place::file,
         "holds no usable pass"},
        {"larger than 16 KiB",
         "[visitor-pass]\norigin=" + origin + "\ncookie=SUB=" + secret + "\n;" +
             QByteArray(16 * 1024, 'x'),
         testing::Place::file, "is larger than"},
        {"a FIFO", {}, testing::Place::fifo, "is not a regular file"},
    };
    const QString path = visitor_pass_file_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        ASSERT_NO_FATAL_FAILURE(testing::lay_down(path, c.place, c.bytes));
        testing::LogCapture log;
        start_run();
        EXPECT_EQ(visitor_pass().cookie(), "");
        const auto warnings = log.take_warnings();
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
            EXPECT_EQ(warnings[0].find(secret.toStdString()), std::string::npos);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
    // The first request goes out without a cookie and a pass is asked for.
    const size_t before = service.records().size();
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    const auto records = service.records();
    ASSERT_GT(records.size(), before + 1);
    EXPECT_EQ(records[before].sub, "");
    EXPECT_EQ(records[before + 1].site, "visitor");
}

TEST_F(ServiceSettingsTest, AConfiguredCookieIsSentFromTheFirstRequestBeforeAnyKeptPass) {
    SampleService service({}, {}, SampleFlavour::today_requiring_cookie);
    ASSERT_TRUE(service.running());
    point_at(service);
    testing::write_file(settings_file_path(), QByteArray("[service]\ncookie = SUB=") +
                                                  testing::kSampleUserSub + ";SUBP=0033user\n");
    testing::write_file(visitor_pass_file_path(),
                        "[visitor-pass]\norigin=" + QByteArray::fromStdString(service.origin()) +
                            "\ncookie=SUB=_2A25kept\n");
    testing::LogCapture log;
    start_run();
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::page);
    EXPECT_EQ(exchange(service.records()),
              (std::vector<std::string>{
                  std::string("service GET ") + testing::kSampleUserSub + " " + kRankingPath,
                  std::string("service GET ") + testing::kSampleUserSub + " " + kRankingPath}));
    EXPECT_TRUE(log.take_warnings().empty());

    // One that is not a cookie is ignored, with a warning that does not show it.
    testing::write_file(settings_file_path(), "[service]\ncookie=SUB=\"_2A25mine\"\n");
    QFile::remove(visitor_pass_file_path());
    start_run();
    const auto warnings = log.take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("is not a valid cookie"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("_2A25mine"), std::string::npos);
    EXPECT_EQ(fetch_ranking().outcome, PageOutcome::pass_refused);
    EXPECT_EQ(service.records()[2].sub, "");
}

}  // namespace
}  // namespace sorvane

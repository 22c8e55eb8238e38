// The download of a voice against a stand-in hub on loopback (https, with the test CA):
// files whose sizes and hashes the table below pins, served whole, through a redirect, cut
// short, resumed, wrong, missing, slowly; and a disk that runs out of room.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/http/curl_http_service.h"
#include "platform/voice_store/voice_download.h"
#include "tests/support/test_server.h"

namespace sorvane::platform::voice_store {
namespace {

namespace fs = std::filesystem;
using test::TestServer;

// These 50 bytes are pinned with their SHA-256 in tiny_voice(), and the progress test counts on
// the same 50. A change to the text needs a new size and hash there, or the download ends as a
// mismatch.
const std::string kCard = "# Tiny voice\nA voice made for tests.\nLicense: CC0\n";
// 34 bytes, pinned in tiny_voice() in the same way. Card and description together make the 84 that
// the progress checks write as 50u + 34u.
const std::string kJson = "{\"audio\": {\"sample_rate\": 22050}}\n";

// The second term shifts the pattern by one in each block of 256: byte 0 is 0, byte 1 is 7, and
// byte 256 is (1792 + 1) % 256 = 1. With i * 7 alone the blocks would be equal, and a resume that
// joined the file 256 bytes off would leave the same bytes around the joint.
std::string model_bytes() {
    std::string s(300000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 256) % 256);
    return s;
}

// Pinned as the shipped table pins a voice (the hashes computed once, outside the program).
KnownVoice tiny_voice() {
    // The order of the files matters: the card is fetched first and the model last, and a test
    // reaches the model as files[2]. The sizes and hashes belong to kCard, kJson and
    // model_bytes().
    return {.name = "xx-tiny-medium",
            .chinese_name = "测试语音",
            .repository = "test/voices",
            .revision = "main",
            .hub_path = "xx/tiny/medium",
            .files = {{"MODEL_CARD", 50,
                       "a19972b520b72438e8abbef282e9387c49aaea5817540d9e47e08c0de7e77cd1"},
                      {"xx-tiny-medium.onnx.json", 34,
                       "314cb98fc74d8a236d51fd61d3db5e8960554bf2e7a9fad7ada27ebbf421cc60"},
                      {"xx-tiny-medium.onnx", 300000,
                       "d08928a168952dcd1f23061570816ee3b9d5c5c01ec65e00adbda68d328f4dbb"}},
            .licence = "CC0"};
}

// Must agree with tiny_voice(): repository, then "resolve", the revision and the hub_path. If one
// of these changes there, the routes below no longer match what the downloader asks for.
constexpr const char* kBase = "/test/voices/resolve/main/xx/tiny/medium/";

// A hub whose model route is `model_route` (JSON members); card and description are whole.
std::string hub_config(const std::string& model_route) {
    // The listener shows the "good" certificate, which a client accepts only once the test CA has
    // been added to it.
    const auto& certs = test::test_certificates();
    // The body_file values are keys of hub_files(), so the two functions change together. The
    // route /cdn/model is present in each configuration but is reached only when `model_route`
    // redirects to it.
    return std::string(R"({"listeners": [{"name": "tls", "cert": ")") + certs.cert("good") +
           R"(", "key": ")" + certs.key("good") + R"("}], "routes": {)" + "\"" + kBase +
           R"(MODEL_CARD": {"body_file": "card"},)" + "\"" + kBase +
           R"(xx-tiny-medium.onnx.json": {"body_file": "json"},)" + "\"" + kBase +
           R"(xx-tiny-medium.onnx": {)" + model_route + R"(},)" +
           R"("/cdn/model": {"body_file": "model"}}})";
}

// Besides the three proper files there are two spoiled models: "wrong" has the right length and
// one changed byte, and "long" has the right bytes and one more, 300001 in all.
std::map<std::string, std::string> hub_files(std::string model = model_bytes()) {
    std::string wrong = model;
    // Flips the lowest bit of one byte, here 91 to 90. The size stays 300000, so only the hash can
    // tell this file from the pinned one.
    wrong[1000] ^= 1;
    return {{"card", kCard},
            {"json", kJson},
            {"model", model},
            {"wrong", wrong},
            {"long", model + "x"}};
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// fails instead of throwing. Binary mode keeps the bytes as they are on disk.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test starts a hub, points a VoiceDownload at its origin and looks at two places under
// `root`: the staging folder, where a part grows, and the voice's own folder, which may appear
// only once the whole voice has been checked. The service and the pinned voice are made anew for
// each test.
class Download : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test's body from running, so no test goes on without
    // certificates or the CA.
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok);
        // Without this CA the handshake with the hub fails and a download ends as no_network, as
        // the test of an untrusted hub shows with a service that lacks it.
        ASSERT_TRUE(service.add_trusted_ca_file(test::test_certificates().ca_file));
        service.cap_timeouts(test::kIdleTimeoutCapMs);
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. What an earlier process with the same id left is removed, but `root` is
        // not created: the downloader has to do that.
        root = fs::temp_directory_path() /
               ("sorvane_download_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string origin(const TestServer& hub) const {
        const std::string url = hub.url("tls", "/");
        return url.substr(0, url.size() - 1);
    }
    fs::path folder() const { return root / voice.name; }
    // Only the model's part has a helper, because the failing, cut and stalled routes are all the
    // model's.
    fs::path part() const { return staging_folder(voice, root) / "xx-tiny-medium.onnx.part"; }

    http::CurlHttpService service;
    KnownVoice voice = tiny_voice();
    fs::path root;
};

TEST_F(Download, TheCardComesFirstThenTheRestLandsInTheVoicesFolderWithProgress) {
    TestServer hub(hub_config(R"("status": 302, "headers": [["Location", "/cdn/model"]])"),
                   hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    VoiceDownload download(service, origin(hub));

    std::string card;
    // The card fetched here stays in the staging folder. The download() that follows finds it
    // there, so the request list at the end holds a single GET for it.
    ASSERT_EQ(download.fetch_model_card(voice, root, card).outcome, DownloadOutcome::done);
    EXPECT_EQ(card, kCard);
    EXPECT_FALSE(fs::exists(folder()));  // nothing is installed before the user goes on

    std::vector<DownloadProgress> seen;
    const DownloadResult r = download.download(
        voice, root,
        {.progress = [&](const DownloadProgress& p) { seen.push_back(p); }, .cancelled = {}});
    ASSERT_EQ(r.outcome, DownloadOutcome::done) << r.file;
    EXPECT_EQ(read_all(folder() / "MODEL_CARD"), kCard);
    EXPECT_EQ(read_all(folder() / "xx-tiny-medium.onnx.json"), kJson);
    EXPECT_EQ(read_all(folder() / "xx-tiny-medium.onnx"), model_bytes());
    // A finished download leaves no staging folder behind; the voice's files are now only in its
    // own folder.
    EXPECT_FALSE(fs::exists(staging_folder(voice, root)));
    EXPECT_TRUE(is_installed(voice, root));

    // Fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().done, 50u);  // the card, checked already, counts at once
    // Progress may repeat a value but may not go back, even as the transfer passes from one file
    // to the next or through the redirect.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].done, seen[i - 1].done);
    EXPECT_EQ(seen.back().done, seen.back().total);
    EXPECT_EQ(seen.back().total, 50u + 34u + 300000u);

    // The card once, the description, the model through its redirect.
    std::vector<std::string> lines;
    for (const auto& q : hub.requests()) lines.push_back(q.request_line());
    // The list is compared whole and in order, so a repeated or extra request fails the test too.
    // The hub sees the redirect as two GETs, one for the model's own path and one for its
    // Location.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         std::string("GET ") + kBase + "MODEL_CARD HTTP/1.1",
                         std::string("GET ") + kBase + "xx-tiny-medium.onnx.json HTTP/1.1",
                         std::string("GET ") + kBase + "xx-tiny-medium.onnx HTTP/1.1",
                         "GET /cdn/model HTTP/1.1"}));
}

// One way for the model's transfer to go wrong, and what must be told and left on disk afterwards.
// The card and the description are served whole in each case.
struct FailureCase {
    const char* name;
    const char* model_route;
    DownloadOutcome outcome;
    bool part_kept;  // a retry resumes from it
    // Stays 0 unless the hub refused with an error status. A whole answer with wrong bytes, a cut
    // transfer and a refused redirect are all expected to give 0, although the hub did answer.
    int status = 0;
};
const FailureCase kFailures[] = {
    {"missing", R"("status": 404, "body": "no")", DownloadOutcome::not_found, false, 404},
    {"server error", R"("status": 500, "body": "no")", DownloadOutcome::refused, false, 500},
    {"one byte changed", R"("body_file": "wrong")", DownloadOutcome::mismatch, false},
    {"a byte too many", R"("body_file": "long")", DownloadOutcome::mismatch, false},
    {"cut short", R"("body_file": "model", "close_after": 120000)", DownloadOutcome::truncated,
     true},
    {"reset", R"("body_file": "model", "reset_after": 120000)", DownloadOutcome::truncated, true},
    {"redirected to http",
     R"("status": 302, "headers": [["Location", "http://127.0.0.1:1/cdn/model"]])",
     DownloadOutcome::no_network, false},
};

TEST_F(Download, EachFailureIsToldAndNothingIsHalfInstalled) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // The cases share one root. Without this, the part kept by "cut short" would be resumed by
        // "reset", and that case would no longer start from nothing.
        fs::remove_all(root);
        TestServer hub(hub_config(c.model_route), hub_files());
        ASSERT_TRUE(hub.ok()) << hub.error();
        const DownloadResult r = VoiceDownload(service, origin(hub)).download(voice, root);
        EXPECT_EQ(r.outcome, c.outcome);
        // The two files before the model arrive whole, so a different name here means that the
        // failure was put on the wrong file.
        EXPECT_EQ(r.file, "xx-tiny-medium.onnx");
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(fs::exists(folder()));
        EXPECT_FALSE(is_installed(voice, root));
        // Bytes that failed the check must not stay, since a retry would append to them and could
        // never reach the pinned hash. Bytes of a transfer that merely broke off are still good
        // and are kept.
        EXPECT_EQ(fs::exists(part()), c.part_kept);
        if (c.part_kept) {
            // The part's length is read from the disk, not taken to be 120000. What matters is
            // that the part is an exact beginning of the model, because a resume only adds to its
            // end.
            EXPECT_EQ(read_all(part()), model_bytes().substr(0, fs::file_size(part())));
        }
    }
}

TEST_F(Download, ARetryResumesThePartWithARangeRequest) {
    {
        // This hub lives only inside the block. The retry goes to a second one, which works
        // because the staging folder depends on the voice and the root and not on the hub's
        // origin.
        TestServer cutting(hub_config(R"("body_file": "model", "close_after": 120000)"),
                           hub_files());
        ASSERT_TRUE(cutting.ok()) << cutting.error();
        ASSERT_EQ(VoiceDownload(service, origin(cutting)).download(voice, root).outcome,
                  DownloadOutcome::truncated);
    }
    const std::uintmax_t kept = fs::file_size(part());
    // With an empty part there would be nothing to resume, and the checks on progress and on the
    // Range header below would prove nothing.
    ASSERT_GT(kept, 0u);
    // "ranges" lets this route answer a request for the rest of the file, which the retry needs.
    TestServer hub(hub_config(R"("body_file": "model", "ranges": true)"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    std::uint64_t first_done = 0;
    const DownloadResult r = VoiceDownload(service, origin(hub))
                                 .download(voice, root,
                                           {.progress =
                                                [&](const DownloadProgress& p) {
                                                    // Catches the first report that goes past card and
                                                    // description. Zero can stand for "not yet seen"
                                                    // because a recorded value is above 84. With 120000
                                                    // bytes kept, the value expected is 120084, not a
                                                    // count that starts again from 84.
                                                    if (first_done == 0 && p.done > 50u + 34u)
                                                        first_done = p.done;
                                                },
                                            .cancelled = {}});
    ASSERT_EQ(r.outcome, DownloadOutcome::done) << r.file;
    EXPECT_EQ(read_all(folder() / "xx-tiny-medium.onnx"), model_bytes());
    EXPECT_EQ(first_done, 50u + 34u + kept);  // what was there counts from the start
    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 1u);  // card and description were checked in already
    // The range is open at the end and begins at the first byte not yet held: with 120000 bytes
    // kept, numbered 0 to 119999, it is "bytes=120000-".
    EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(Download, APartThatNoLongerFitsIsFetchedWhole) {
    // A part longer than the hub's file now is: the hub refuses its range.
    fs::create_directories(staging_folder(voice, root));
    // 300004 bytes, four more than the pinned size, although the first 300000 are right.
    std::ofstream(part(), std::ios::binary) << model_bytes() << "junk";
    TestServer hub(hub_config(R"("body_file": "model", "ranges": true)"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    ASSERT_EQ(VoiceDownload(service, origin(hub)).download(voice, root).outcome,
              DownloadOutcome::done);
    EXPECT_EQ(read_all(folder() / "xx-tiny-medium.onnx"), model_bytes());
    // No request carries a Range: a part longer than the pinned size is given up before the model
    // is asked for, and the model is then fetched from its first byte.
    for (const auto& q : hub.requests()) EXPECT_EQ(q.header("Range"), "");
}

TEST_F(Download, CancelStopsASlowServerAndKeepsThePart) {
    TestServer hub(hub_config(R"("body_file": "model", "stall_after": 20000)"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    // The transfer would wait out its idle limit on the stalled server; only 取消 ends it
    // sooner, from another thread, once bytes of the model have come.
    http::CurlHttpService patient;
    // This service gets the CA but no cap_timeouts(), unlike the fixture's, so that the tests'
    // short cap cannot end the stalled transfer before the cancel does.
    ASSERT_TRUE(patient.add_trusted_ca_file(test::test_certificates().ca_file));
    // Atomic because the canceller thread writes it while the downloading thread reads it through
    // the `cancelled` callback.
    std::atomic<bool> cancel{false};
    std::promise<void> model_started;
    // Progress is reported again and again, but a promise can be set only once; a second
    // set_value() would throw from inside the callback.
    bool told = false;
    std::thread canceller([&] {
        model_started.get_future().wait();
        cancel = true;
    });
    const DownloadResult r = VoiceDownload(patient, origin(hub), local_disk(), 600000)
                                 .download(voice, root,
                                           {.progress =
                                                [&](const DownloadProgress& p) {
                                                    // More than 84 bytes done means that model bytes
                                                    // have come, so the cancel falls in the middle of
                                                    // the model and there is a part to keep.
                                                    if (!told && p.done > 50u + 34u) {
                                                        told = true;
                                                        model_started.set_value();
                                                    }
                                                },
                                            .cancelled = [&] { return cancel.load(); }});
    // The thread uses locals of this test, and destroying a thread that was not joined ends the
    // program, so the join comes before the checks.
    canceller.join();
    EXPECT_EQ(r.outcome, DownloadOutcome::cancelled);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(fs::exists(part()));
}

// Writes through to the disk until `room` bytes are used, then fails as a full disk does.
class FullDisk final : public PartDisk {
public:
    explicit FullDisk(std::uint64_t room) : room_(room) {}
    // A failure of the real disk passes through: null is returned, and `error` is what
    // local_disk() put there. Otherwise the real file is wrapped, and the wrapper works on this
    // disk's own room_.
    std::unique_ptr<PartFile> open(const fs::path& file, bool append, int& error) override {
        auto real = local_disk().open(file, append, error);
        return real ? std::make_unique<Part>(std::move(real), room_) : nullptr;
    }

private:
    class Part final : public PartFile {
    public:
        Part(std::unique_ptr<PartFile> real, std::uint64_t& room)
            : real_(std::move(real)), room_(room) {}
        int write(std::span<const std::uint8_t> bytes) override {
            // A write that does not fit is refused whole and leaves the room as it was. With 100
            // left, a write of 60 leaves 40; a following write of 50 returns ENOSPC and the 40
            // remain.
            if (bytes.size() > room_) return ENOSPC;
            room_ -= bytes.size();
            return real_->write(bytes);
        }
        int finish() override { return real_->finish(); }

    private:
        std::unique_ptr<PartFile> real_;
        // A reference, so that the files opened through one disk use up the same room, one after
        // another. The FullDisk must therefore outlive the files it has opened.
        std::uint64_t& room_;
    };
    std::uint64_t room_;
};

TEST_F(Download, AFullDiskIsToldAndNothingIsInstalled) {
    TestServer hub(hub_config(R"("body_file": "model")"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    // Enough for the 84 bytes of card and description but not for the 300000 of the model, so the
    // disk fills in the model and the result has to name that file.
    FullDisk disk(50000);
    const DownloadResult r = VoiceDownload(service, origin(hub), disk).download(voice, root);
    EXPECT_EQ(r.outcome, DownloadOutcome::disk_full);
    EXPECT_EQ(r.file, "xx-tiny-medium.onnx");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Download, NothingIsAskedOfAHubThatIsNotHttpsOrOfAVoiceNotPinned) {
    TestServer hub(hub_config(R"("body_file": "model")"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    KnownVoice unpinned = voice;
    // One missing hash, here the model's, is enough to make the whole voice count as not pinned.
    unpinned.files[2].sha256.clear();
    std::string card;
    // The card's own pin is intact, and yet it is refused too: the voice is judged as a whole
    // before its first file is asked for.
    EXPECT_EQ(VoiceDownload(service, origin(hub)).fetch_model_card(unpinned, root, card).outcome,
              DownloadOutcome::not_pinned);
    EXPECT_EQ(VoiceDownload(service, origin(hub)).download(unpinned, root).outcome,
              DownloadOutcome::not_pinned);
    std::string plain = origin(hub);
    // Replaces the five letters of "https" with "http" and keeps the host and port, so the scheme
    // is the only thing left to object to.
    plain.replace(0, 5, "http");
    EXPECT_EQ(VoiceDownload(service, plain).download(voice, root).outcome,
              DownloadOutcome::not_secure);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Download, AHubThatCannotBeReachedOrTrustedIsNoNetwork) {
    std::string gone;
    {
        // Started only to learn an address. At the end of the block the server is gone and nothing
        // of it listens there any more.
        TestServer hub(hub_config(R"("body_file": "model")"), hub_files());
        ASSERT_TRUE(hub.ok()) << hub.error();
        gone = origin(hub);
    }
    EXPECT_EQ(VoiceDownload(service, gone).download(voice, root).outcome,
              DownloadOutcome::no_network);
    // A hub whose certificate is not trusted is never spoken to past the handshake.
    http::CurlHttpService system_store_only;
    TestServer hub(hub_config(R"("body_file": "model")"), hub_files());
    ASSERT_TRUE(hub.ok()) << hub.error();
    EXPECT_EQ(VoiceDownload(system_store_only, origin(hub)).download(voice, root).outcome,
              DownloadOutcome::no_network);
    // The handshake fails before an HTTP request is sent, so the hub has none to record.
    EXPECT_TRUE(hub.requests().empty());
}

TEST(KnownVoices, TheShippedTableIsMandarinAndFetchesNothingUnpinned) {
    // Fatal, because the last check takes the first voice of the table.
    ASSERT_FALSE(known_voices().empty());
    for (const KnownVoice& v : known_voices()) {
        SCOPED_TRACE(v.name);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(v.name.rfind("zh_", 0), 0u);  // the broadcast is Chinese
        // Fatal, because files[0] here and files[2] after the loop are taken without a further
        // check.
        ASSERT_EQ(v.files.size(), 3u);
        EXPECT_EQ(v.files[0].name, kModelCardFile);
        EXPECT_GT(voice_bytes(v), 0u);
        EXPECT_FALSE(v.licence.empty());
        for (const VoiceFile& f : v.files) {
            // A pin is a whole one or none at all.
            EXPECT_EQ(f.bytes == 0, f.sha256.empty()) << f.name;
        }
    }
    // Pins the form of the address: origin, repository, "resolve", revision, hub_path and file
    // name, joined by single slashes.
    EXPECT_EQ(hub_file_url(kModelHubOrigin, known_voices()[0], known_voices()[0].files[2]),
              "https://huggingface.co/rhasspy/piper-voices/resolve/main/zh/zh_CN/chaowen/medium/"
              "zh_CN-chaowen-medium.onnx");
}

}  // namespace
}  // namespace sorvane::platform::voice_store

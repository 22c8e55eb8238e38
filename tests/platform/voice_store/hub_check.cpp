// A check by hand, not run by ctest: downloads files of a voice from the real model hub
// through the program's downloader, with the sizes and SHA-256 given on the command line
// (read from the hub's own listing), into a temporary voices folder, and tells the size and
// the time. It shows the hub's TLS and redirects working with the program's HTTP layer.
//
//   voice_hub_check NAME HUB_PATH FILE SIZE SHA256 [FILE SIZE SHA256]...
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/http/curl_http_service.h"
#include "platform/voice_store/voice_download.h"

namespace vs = sorvane::platform::voice_store;

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 3) % 3 != 0) {
        std::fprintf(stderr, "usage: %s NAME HUB_PATH FILE SIZE SHA256 [FILE SIZE SHA256]...\n",
                     argv[0]);
        return 2;
    }
    vs::KnownVoice voice{.name = argv[1],
                         .chinese_name = argv[1],
                         .repository = "rhasspy/piper-voices",
                         .revision = "main",
                         .hub_path = argv[2],
                         .files = {},
                         .licence = "",
                         .approximate_bytes = 0};
    for (int i = 3; i + 2 < argc; i += 3)
        voice.files.push_back({argv[i], std::stoull(argv[i + 1]), argv[i + 2]});
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("sorvane_hub_check_" + std::to_string(::getpid()));
    const auto start = std::chrono::steady_clock::now();
    int last_percent = -1;
    const vs::DownloadResult r =
        vs::VoiceDownload(sorvane::platform::http::default_http_service(),
                          std::string(vs::kModelHubOrigin))
            .download(voice, root,
                      {.progress =
                           [&](const vs::DownloadProgress& p) {
                               const int percent =
                                   static_cast<int>(p.total ? p.done * 100 / p.total : 0);
                               if (percent / 10 != last_percent / 10)
                                   std::printf("%3d%%  %llu bytes\n", percent,
                                               static_cast<unsigned long long>(p.done));
                               last_percent = percent;
                           },
                       .cancelled = {}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t bytes = 0;
    for (const vs::VoiceFile& f : voice.files) bytes += f.bytes;
    std::printf("outcome %d (0 is done), file \"%s\", status %d; %llu bytes in %.1f s\n",
                static_cast<int>(r.outcome), r.file.c_str(), r.status,
                static_cast<unsigned long long>(bytes), seconds);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return r.outcome == vs::DownloadOutcome::done ? 0 : 1;
}

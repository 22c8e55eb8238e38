// The download of a known voice from the model hub through the program's HTTP service:
// https only, each file into a part file of its own in the voice's hidden staging folder,
// resumed with a Range request when a part is already there, checked against its pinned
// size and SHA-256, and only then given its name; once every file is in, they move into the
// voice's folder together. Nothing downloaded is ever run. A download that ends early leaves
// the staging folder for the next try to resume from, and nothing in the voice's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/http_service.h"
#include "platform/voice_store/known_voices.h"

namespace sorvane::platform::voice_store {

enum class DownloadOutcome {
    done,
    cancelled,
    not_pinned,  // a file's size or SHA-256 is not pinned: nothing is fetched
    not_secure,  // the hub's address is not https
    no_network,  // the hub could not be reached (name, connection, TLS)
    not_found,   // 404
    refused,     // another status than 200 or 206; `status` says which
    mismatch,    // the file's SHA-256 or size is not the pinned one; its part is dropped
    truncated,   // the body ended early or stalled; its part is kept for a retry
    disk_full,
    write_failed,  // another failure to write, rename or read back a file
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::done;
    std::string file;  // the file it ended on; empty when none
    int status = 0;    // the hub's status, for refused
};

// Bytes of the files asked for that are on disk and checked or arriving, of all of them.
struct DownloadProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// An open part file. Each call returns 0 or the errno of its failure.
class PartFile {
public:
    virtual ~PartFile() = default;
    virtual int write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes to disk and closes.
    virtual int finish() = 0;
};

// Where part files are written; the tests put one in that runs out of room.
class PartDisk {
public:
    virtual ~PartDisk() = default;
    // Opens `file` for appending (`append`) or empty. nullptr with `error` set on failure.
    virtual std::unique_ptr<PartFile> open(const std::filesystem::path& file, bool append,
                                           int& error) = 0;
};
PartDisk& local_disk();

struct DownloadHooks {
    // Called on the downloading thread as bytes arrive; may be empty.
    std::function<void(const DownloadProgress&)> progress;
    // Asked often; true ends the download as cancelled. May be empty.
    std::function<bool()> cancelled;
};

// The staging folder of a voice's download below `voices_root`.
std::filesystem::path staging_folder(const KnownVoice& voice,
                                     const std::filesystem::path& voices_root);

class VoiceDownload {
public:
    // `origin` is the hub's ("https://host[:port]"); `idle_ms` the longest a transfer may go
    // without a byte before it counts as cut short.
    VoiceDownload(http::HttpService& service, std::string origin, PartDisk& disk = local_disk(),
                  int idle_ms = 30000);

    // Fetches and checks the model card alone and gives its text (at most 64 KB) in
    // `card`; the card stays in the staging folder for the download proper.
    DownloadResult fetch_model_card(const KnownVoice& voice,
                                    const std::filesystem::path& voices_root, std::string& card,
                                    const DownloadHooks& hooks = {});

    // Fetches every file of the voice not yet checked in, then moves them into the voice's
    // folder below `voices_root`.
    DownloadResult download(const KnownVoice& voice, const std::filesystem::path& voices_root,
                            const DownloadHooks& hooks = {});

private:
    DownloadResult fetch_files(const KnownVoice& voice, std::span<const VoiceFile> files,
                               const std::filesystem::path& staging, const DownloadHooks& hooks);
    DownloadResult fetch_file(const KnownVoice& voice, const VoiceFile& file,
                              const std::filesystem::path& staging, DownloadProgress& progress,
                              const DownloadHooks& hooks);

    http::HttpService& service_;
    std::string origin_;
    PartDisk& disk_;
    int idle_ms_;
};

// The SHA-256 of a file as 64 lower-case hex digits; nullopt when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace sorvane::platform::voice_store

/*
 * Downloads a voice's files one by one into a staging folder and moves them into the voice's own
 * folder once all have passed their checks. The model card fetch and the full download share one
 * path: fetch_files tests the pins and the origin, then fetch_file transfers each file. In
 * staging, a name ending in ".part" is unfinished data, and the plain name is given only after the
 * SHA-256 matched. A later call can therefore resume the first kind and reuse the second.
 */
#include "platform/voice_store/voice_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/http/response_header.h"
#include "platform/log/log.h"

namespace sorvane::platform::voice_store {

namespace fs = std::filesystem;

namespace {

// The size of one piece, both when hashing from disk and when reading from the network; a cancel
// is looked for after each network piece.
constexpr std::size_t kReadBytes = 64 * 1024;
// The most of a model card that is handed to the caller; a longer one is cut here.
constexpr std::size_t kCardLimit = 64 * 1024;

// A running SHA-256. A failure at any step sticks in ok_, so callers need to look only at the
// final text: it is then empty and can't equal a pinned hash. It owns its context, hence no
// copying.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) { reset(); }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts again as if no bytes had been added, and also clears an earlier failure, unless there
    // is no context at all.
    void reset() { ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1; }
    void add(const void* bytes, std::size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(context_, bytes, size) == 1;
    }
    // The digest in hex; empty when the library failed at any step.
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        // Finishing ends the calculation, so call reset() before adding bytes again.
        if (!ok_ || EVP_DigestFinal_ex(context_, digest.data(), &size) != 1) return {};
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < size; ++i) {
            // High half first: the byte 0xAF gives "af".
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* context_;
    bool ok_ = false;
};

// Feeds the file's bytes to `hash`; false when it cannot be read whole.
bool hash_file(const fs::path& file, Sha256& hash, std::uint64_t& size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(kReadBytes);
    size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last, short read sets the stream's fail state but still delivers bytes, so the count
        // decides and not the stream. For an empty file it is 0 at once, and the result is true
        // with size 0.
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        hash.add(buffer.data(), static_cast<std::size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    // Only reaching the end counts as success. After false, `hash` may already hold some of the
    // bytes, so the caller must reset it before using it again.
    return in.eof() && !in.bad();
}

// Owns the descriptor of one open part. finish() reports flush and close errors; the destructor
// closes without a report if finish() was never reached.
class LocalPart final : public PartFile {
public:
    explicit LocalPart(int fd) : fd_(fd) {}
    ~LocalPart() override {
        if (fd_ >= 0) ::close(fd_);
    }
    int write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            // The system may take fewer bytes than offered, so the loop goes on with the
            // remainder. An interrupted call is simply repeated.
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so a full disk is reported; returning errno here could
            // look like success.
            if (n <= 0) return n < 0 ? errno : ENOSPC;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return 0;
    }
    int finish() override {
        // Flushed before closing, so that the data is on disk before fetch_file gives the file its
        // checked name. The first error wins over a later one from close.
        int error = ::fsync(fd_) == 0 ? 0 : errno;
        if (::close(fd_) != 0 && error == 0) error = errno;
        // The number may be reused by another file after this, so the destructor must not close it
        // again.
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

class LocalDisk final : public PartDisk {
public:
    std::unique_ptr<PartFile> open(const fs::path& file, bool append, int& error) override {
        // Appending keeps the bytes a resumed transfer builds on; otherwise whatever an old part
        // held is cut to nothing.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        const int fd = ::open(file.c_str(), flags, 0644);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<LocalPart>(fd);
    }
};

DownloadOutcome outcome_of_errno(int error) {
    // A used-up quota and a file size limit are treated like a full disk; other errors are plain
    // write failures.
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? DownloadOutcome::disk_full
                                                                : DownloadOutcome::write_failed;
}

// Without `file` the name stays empty, as for results that concern the whole voice.
DownloadResult ended(DownloadOutcome outcome, const VoiceFile* file = nullptr, int status = 0) {
    return {outcome, file ? file->name : std::string(), status};
}

// The session, connection and request of one file's transfer, closed however it ends.
struct Handles {
    http::HttpService& service;
    http::Handle session = 0, connection = 0, request = 0;
    ~Handles() {
        // Closed in the reverse order of opening. After a failed step the later handles are still
        // 0 and are passed on as they are.
        service.close_handle(request);
        service.close_handle(connection);
        service.close_handle(session);
    }
};

std::u16string widen(std::string_view ascii) {
    // Turns each char into one UTF-16 unit, which is right for ASCII only.
    return std::u16string(ascii.begin(), ascii.end());
}

// The final response's header lines as text (they are ASCII where it matters here).
std::string raw_headers(http::HttpService& service, http::Handle request) {
    std::uint32_t size = 0;
    // This call offers no room and serves to learn the size in bytes; the second one fetches the
    // text.
    service.query_raw_headers(request, {}, size);
    std::vector<std::uint8_t> bytes(size);
    if (size == 0 || !service.query_raw_headers(request, bytes, size)) return {};
    std::string out;
    // The bytes are UTF-16, low byte first: 48 00 gives "H". Anything outside ASCII becomes "?",
    // which keeps one character per unit.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        out += bytes[i + 1] == 0 && bytes[i] < 0x80 ? static_cast<char>(bytes[i]) : '?';
    return out;
}

// The first byte of a "Content-Range: bytes FIRST-LAST/SIZE" line; nullopt without one.
std::optional<std::uint64_t> content_range_start(const std::string& headers) {
    std::size_t at = 0;
    while (at < headers.size()) {
        // A last line without a line break ends at the end of the text; `at` then lands beyond it
        // and the loop stops.
        const std::size_t end = std::min(headers.find("\r\n", at), headers.size());
        const std::string line = headers.substr(at, end - at);
        at = end + 2;
        static const std::string kName = "content-range:";
        if (line.size() < kName.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < kName.size() && same; ++i)
            same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == kName[i];
        if (!same) continue;
        // For "Content-Range: bytes 500-999/1000" the first digit found is the 5, and reading
        // stops at the dash, giving 500.
        const std::size_t digits = line.find_first_of("0123456789", kName.size());
        const std::size_t unit = line.find("bytes", kName.size());
        if (unit == std::string::npos || digits == std::string::npos) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = digits;
             i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
            value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
        return value;
    }
    return std::nullopt;
}

bool is_https(std::string_view origin) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return origin.rfind("https://", 0) == 0;
}

}  // namespace

PartDisk& local_disk() {
    // LocalDisk has no state, so one object can serve every download.
    static LocalDisk disk;
    return disk;
}

fs::path staging_folder(const KnownVoice& voice, const fs::path& voices_root) {
    // The name depends on the voice alone, so the card fetch, the full download and a later retry
    // all find the same files. Lying below the voices folder also lets finished files be moved by
    // renaming.
    return voices_root / ("." + voice.name + ".download");
}

std::optional<std::string> file_sha256(const fs::path& file) {
    Sha256 hash;
    std::uint64_t size = 0;
    if (!hash_file(file, hash, size)) return std::nullopt;
    std::string hex = hash.hex();
    // An empty digest means the library failed, which is reported like an unreadable file.
    if (hex.empty()) return std::nullopt;
    return hex;
}

VoiceDownload::VoiceDownload(http::HttpService& service, std::string origin, PartDisk& disk,
                             int idle_ms)
    : service_(service), origin_(std::move(origin)), disk_(disk), idle_ms_(idle_ms) {}

// Brings one file to its checked name in `staging`, or says why not. Throughout, `have`, `hash`
// and the part on disk describe the same bytes, and progress.done includes `have`; each restart
// has to set all of them back together. Most failures leave the part for a later try, but one that
// can't belong to the pinned file is removed.
DownloadResult VoiceDownload::fetch_file(const KnownVoice& voice, const VoiceFile& file,
                                         const fs::path& staging, DownloadProgress& progress,
                                         const DownloadHooks& hooks) {
    const auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };
    const auto report = [&] {
        if (hooks.progress) hooks.progress(progress);
    };
    std::error_code ec;
    const fs::path checked = staging / file.name;
    const fs::path part = staging / (file.name + ".part");
    if (fs::exists(checked, ec)) {
        // The size is compared first, which spares hashing a file of the wrong length. An
        // unreadable file gives nullopt, which equals no pin.
        if (fs::file_size(checked, ec) == file.bytes && file_sha256(checked) == file.sha256) {
            progress.done += file.bytes;
            report();
            return ended(DownloadOutcome::done);
        }
        fs::remove(checked, ec);
    }

    // What an earlier try left is resumed from where it ended.
    Sha256 hash;
    std::uint64_t have = 0;
    if (fs::exists(part, ec)) {
        // Reading the part also brings `hash` up to its end, so only new bytes have to be added
        // later. A part longer than the pinned size can't be a beginning of the file.
        if (!hash_file(part, hash, have) || have > file.bytes) {
            fs::remove(part, ec);
            hash.reset();
            have = 0;
        }
    }
    progress.done += have;
    report();

    const std::string url = hub_file_url(origin_, voice, file);
    // A complete part skips the loop and goes straight to the hash check. A second round comes
    // only from the `continue` below; a transfer that ends well leaves `have` equal to file.bytes.
    for (int attempt = 0; have < file.bytes; ++attempt) {
        if (cancelled()) return ended(DownloadOutcome::cancelled, &file);
        const std::optional<http::UrlParts> parts = service_.crack_url(widen(url));
        if (!parts || parts->scheme != http::kSchemeHttps)
            return ended(DownloadOutcome::not_secure, &file);
        // Made anew in each round, so a restart closes the old request before opening the next.
        Handles h{service_};
        h.session = service_.open_session(http::kAccessNoProxy, u"");
        h.connection = h.session ? service_.connect(h.session, parts->host, parts->port) : 0;
        h.request = h.connection
                        ? service_.open_request(h.connection, u"GET", parts->path + parts->extra,
                                                http::kFlagSecure)
                        : 0;
        if (!h.request) return ended(DownloadOutcome::no_network, &file);
        http::RequestBounds bounds;
        // The whole file may come instead of its rest; the loop checks the rest's size.
        bounds.max_body_bytes = file.bytes;
        // The service gets the stop test too; when it ends a transfer for that reason, failed_step
        // reports a cancel and not a network error.
        bounds.stopped = hooks.cancelled;
        std::u16string headers = u"Accept: */*\r\nUser-Agent: Sorvane\r\n";
        // With 1000 bytes on disk this asks for "bytes=1000-", everything from the 1001st byte on.
        if (have > 0) headers += widen("Range: bytes=" + std::to_string(have) + "-\r\n");
        if (!service_.set_timeouts(h.request, idle_ms_, idle_ms_, idle_ms_, idle_ms_) ||
            !service_.set_bounds(h.request, bounds) ||
            !service_.add_request_headers(h.request, headers, http::kAddHeadersFlagAdd))
            return ended(DownloadOutcome::no_network, &file);
        // Asks the service why a step failed. A body that is too large removes the part, while a
        // cut or timed-out transfer keeps it for resuming. Callers with an open part must finish
        // it first.
        const auto failed_step = [&] {
            switch (service_.transfer_end(h.request)) {
                case http::TransferEnd::stopped:
                    return ended(DownloadOutcome::cancelled, &file);
                case http::TransferEnd::too_large: {
                    fs::remove(part, ec);
                    return ended(DownloadOutcome::mismatch, &file);
                }
                case http::TransferEnd::cut_short:
                case http::TransferEnd::deadline:
                    return ended(DownloadOutcome::truncated, &file);
                case http::TransferEnd::none:
                    break;
            }
            return ended(DownloadOutcome::no_network, &file);
        };
        if (!service_.send_request(h.request, {}) || !service_.receive_response(h.request))
            return failed_step();

        const std::string head = raw_headers(service_, h.request);
        const int status = http::status_code_of(head.substr(0, head.find("\r\n")));
        if (status == 404) return ended(DownloadOutcome::not_found, &file, status);
        // A partial answer is usable only if it starts exactly where the part ends; appending from
        // elsewhere would leave a gap or repeat bytes.
        const bool resumed = status == 206 && have > 0 && content_range_start(head) == have;
        if ((status == 206 && !resumed) || status == 416) {
            // The part does not fit what the hub has now: start the file again, once.
            fs::remove(part, ec);
            // Taken off while `have` still holds the old count. The next round then sends no Range
            // header, and if that answer is a 206 or 416 as well, the file is refused.
            progress.done -= have;
            have = 0;
            hash.reset();
            if (attempt > 0) return ended(DownloadOutcome::refused, &file, status);
            continue;
        }
        if (status != 200 && status != 206) return ended(DownloadOutcome::refused, &file, status);
        if (status == 200 && have > 0) {
            // The whole file came instead of its rest.
            progress.done -= have;
            // With `have` at 0 the open below truncates, so the old part needs no removal here.
            have = 0;
            hash.reset();
        }

        int error = 0;
        std::unique_ptr<PartFile> out = disk_.open(part, have > 0, error);
        if (!out) return ended(outcome_of_errno(error), &file);
        std::vector<std::uint8_t> buffer;
        for (;;) {
            std::uint32_t available = 0;
            if (!service_.query_data_available(h.request, available)) {
                out->finish();
                return failed_step();
            }
            // Zero bytes available is the end of the body; whether it was complete is judged after
            // the loop.
            if (available == 0) break;
            buffer.clear();
            std::uint32_t read = 0;
            if (!service_.read_data_onto(h.request, buffer,
                                         std::min<std::uint32_t>(available, kReadBytes), read)) {
                out->finish();
                return failed_step();
            }
            // Tested before writing, so the part never outgrows its pin. With 600 of 1000 bytes on
            // disk the service's bound still allows 1000 more, but only 400 fit.
            if (have + read > file.bytes) {
                out->finish();
                fs::remove(part, ec);
                return ended(DownloadOutcome::mismatch, &file);
            }
            if ((error = out->write(std::span(buffer).first(read))) != 0) {
                out->finish();
                return ended(outcome_of_errno(error), &file);
            }
            // Counted and hashed only after the write succeeded.
            hash.add(buffer.data(), read);
            have += read;
            progress.done += read;
            report();
            if (cancelled()) {
                out->finish();
                return ended(DownloadOutcome::cancelled, &file);
            }
        }
        if ((error = out->finish()) != 0) return ended(outcome_of_errno(error), &file);
        // The part is already flushed and closed here and stays in place, so the next call can go
        // on from it.
        if (service_.transfer_end(h.request) == http::TransferEnd::cut_short || have < file.bytes)
            return ended(DownloadOutcome::truncated, &file);
    }

    // The hash covers resumed and new bytes alike. A part that fails is dropped because it already
    // has its full length, and resuming could not repair it.
    if (hash.hex() != file.sha256) {
        fs::remove(part, ec);
        log::warning_joined(log::kSpeech, {"the downloaded file ", file.name,
                                           " does not have its pinned SHA-256; it is dropped"});
        return ended(DownloadOutcome::mismatch, &file);
    }
    // The rename is what marks the file as checked for later calls.
    fs::rename(part, checked, ec);
    if (ec) return ended(outcome_of_errno(ec.value()), &file);
    return ended(DownloadOutcome::done);
}

DownloadResult VoiceDownload::fetch_files(const KnownVoice& voice, std::span<const VoiceFile> files,
                                          const fs::path& staging, const DownloadHooks& hooks) {
    // Both tests come before the folder is created or a request is made.
    if (!is_pinned(voice)) return ended(DownloadOutcome::not_pinned);
    if (!is_https(origin_)) return ended(DownloadOutcome::not_secure);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return ended(outcome_of_errno(ec.value()));
    DownloadProgress progress;
    // Summed before the first transfer, so that the total is fixed from the first progress report
    // on.
    for (const VoiceFile& f : files) progress.total += f.bytes;
    for (const VoiceFile& f : files) {
        const DownloadResult r = fetch_file(voice, f, staging, progress, hooks);
        // Files finished before this one stay in staging, and the next call takes them over after
        // checking their hash.
        if (r.outcome != DownloadOutcome::done) return r;
    }
    return ended(DownloadOutcome::done);
}

DownloadResult VoiceDownload::fetch_model_card(const KnownVoice& voice, const fs::path& voices_root,
                                               std::string& card, const DownloadHooks& hooks) {
    card.clear();
    const fs::path staging = staging_folder(voice, voices_root);
    // Relies on the table listing the model card first. A voice without files gives an empty span
    // and ends as not pinned, so front() below is not reached.
    const auto first = std::span(voice.files).first(voice.files.empty() ? 0 : 1);
    DownloadResult r = fetch_files(voice, first, staging, hooks);
    if (r.outcome != DownloadOutcome::done) return r;
    std::ifstream in(staging / voice.files.front().name, std::ios::binary);
    card.resize(kCardLimit);
    in.read(card.data(), static_cast<std::streamsize>(card.size()));
    // A card shorter than the limit ends the read early; the text is cut to the bytes that
    // arrived.
    card.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return r;
}

// Fetches whatever staging does not hold yet, including a card left there by fetch_model_card, and
// touches the voice's own folder only when every file has passed.
DownloadResult VoiceDownload::download(const KnownVoice& voice, const fs::path& voices_root,
                                       const DownloadHooks& hooks) {
    const fs::path staging = staging_folder(voice, voices_root);
    const DownloadResult r = fetch_files(voice, voice.files, staging, hooks);
    if (r.outcome != DownloadOutcome::done) return r;
    // The model moves last: a folder that holds it holds everything else already.
    std::error_code ec;
    const fs::path folder = voices_root / voice.name;
    fs::create_directories(folder, ec);
    if (ec) return ended(outcome_of_errno(ec.value()));
    const std::string model = model_file_name(voice);
    for (int model_pass = 0; model_pass < 2; ++model_pass) {
        for (const VoiceFile& f : voice.files) {
            // Pass 0 moves everything but the model, pass 1 the model alone. If a move fails
            // before that, is_installed finds no newly placed model.
            if ((f.name == model) != (model_pass == 1)) continue;
            fs::rename(staging / f.name, folder / f.name, ec);
            if (ec) return ended(outcome_of_errno(ec.value()), &f);
        }
    }
    // The voice is in place by now, so a failure to clear staging does not change the result.
    fs::remove_all(staging, ec);
    return ended(DownloadOutcome::done);
}

}  // namespace sorvane::platform::voice_store

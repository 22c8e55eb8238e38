/*
 * Holds the table of downloadable voices and the small functions that derive facts from one entry:
 * whether its pins are complete, how large it is, what its files are called, where they are
 * fetched from and whether they are on disk. The functions keep no state and make no request; only
 * is_installed touches the file system. is_pinned is the gate: voice_bytes asks it before trusting
 * the sizes in the table.
 */
#include "platform/voice_store/known_voices.h"

#include <algorithm>
#include <cstdio>

namespace sorvane::platform::voice_store {

namespace fs = std::filesystem;

// Built on the first call and kept until the program ends, so references to its entries stay
// valid.
const std::vector<KnownVoice>& known_voices() {
    // A file without its size and SHA-256 is never fetched. The chaowen voice's pins wait to
    // be read from the hub's listing of its folder; filling them in here (and the licence
    // line from its model card) is all its one-click download needs.
    static const std::vector<KnownVoice> kVoices = {
        {
            .name = "zh_CN-chaowen-medium",
            .chinese_name = "普通话·自然女声（chaowen）",
            .repository = "rhasspy/piper-voices",
            .revision = "main",
            .hub_path = "zh/zh_CN/chaowen/medium",
            .files = {{"MODEL_CARD", 0, ""},
                      {"zh_CN-chaowen-medium.onnx.json", 0, ""},
                      {"zh_CN-chaowen-medium.onnx", 0, ""}},
            .licence = "数据许可：据报为 CC0（以模型卡为准）",
            .approximate_bytes = 63'000'000,
        },
    };
    return kVoices;
}

bool is_pinned(const KnownVoice& voice) {
    // all_of is true for an empty list, so a voice without files has to be turned away here.
    if (voice.files.empty()) return false;
    return std::all_of(voice.files.begin(), voice.files.end(), [](const VoiceFile& f) {
        // Only lower-case digits pass, because the download compares this text with a lower-case
        // digest character by character.
        return f.bytes > 0 && f.sha256.size() == 64 &&
               std::all_of(f.sha256.begin(), f.sha256.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    });
}

std::uint64_t voice_bytes(const KnownVoice& voice) {
    // With one size missing the sum would be too small, so the estimate stands in for the whole
    // voice.
    if (!is_pinned(voice)) return voice.approximate_bytes;
    std::uint64_t sum = 0;
    for (const VoiceFile& f : voice.files) sum += f.bytes;
    return sum;
}

std::string model_file_name(const KnownVoice& voice) {
    return voice.name + ".onnx";
}

std::string description_file_name(const KnownVoice& voice) {
    return voice.name + ".onnx.json";
}

std::string hub_file_url(std::string_view origin, const KnownVoice& voice, const VoiceFile& file) {
    std::string url(origin);
    url += '/';
    url += voice.repository;
    url += "/resolve/";
    url += voice.revision;
    url += '/';
    url += voice.hub_path;
    url += '/';
    url += file.name;
    return url;
}

bool is_installed(const KnownVoice& voice, const fs::path& voices_root) {
    std::error_code ec;
    const fs::path folder = voices_root / voice.name;
    // An empty root would make the folder relative to the working directory. The error_code
    // overloads turn a failed lookup into false instead of an exception.
    return !voices_root.empty() && fs::is_regular_file(folder / model_file_name(voice), ec) &&
           fs::is_regular_file(folder / description_file_name(voice), ec);
}

std::string size_text(std::uint64_t bytes) {
    char out[32];
    // Adding half a unit before dividing rounds to the nearest: 63,400,000 gives 63 MB and
    // 63,500,000 gives 64 MB.
    if (bytes >= 10'000'000)
        std::snprintf(out, sizeof out, "%llu MB",
                      static_cast<unsigned long long>((bytes + 500'000) / 1'000'000));
    else if (bytes >= 1'000'000)
        std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(out, sizeof out, "%llu KB",
                      static_cast<unsigned long long>((bytes + 500) / 1000));
    return out;
}

}  // namespace sorvane::platform::voice_store

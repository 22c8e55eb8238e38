// The natural voices the program offers to download: one table, each voice with the place
// of its files on the model hub, every file's size and SHA-256, and its licence line. A
// file is fetched only when its size and hash are pinned here; a voice with a pin missing is
// listed but cannot be downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::voice_store {

// The model hub the voices come from; its addresses are https only.
inline constexpr std::string_view kModelHubOrigin = "https://huggingface.co";

struct VoiceFile {
    std::string name;         // on the hub and in the voice's folder
    std::uint64_t bytes = 0;  // 0: not yet known
    std::string sha256;       // 64 lower-case hex digits; empty: not yet known
};

struct KnownVoice {
    std::string name;          // the model's stem, and its folder below the voices folder
    std::string chinese_name;  // as the voice list names it once installed
    std::string repository;    // on the hub, e.g. "rhasspy/piper-voices"
    std::string revision;      // e.g. "main"
    std::string hub_path;      // the folder of the files in the repository
    // The model card first: it is fetched and shown before the rest.
    std::vector<VoiceFile> files;
    std::string licence;  // the licence line, in Chinese
    // What the window shows while the files' own sizes are not pinned.
    std::uint64_t approximate_bytes = 0;
};

// The voices offered, in the order the window lists them.
const std::vector<KnownVoice>& known_voices();

// Every file's size and SHA-256 are pinned, so the voice can be downloaded.
bool is_pinned(const KnownVoice& voice);

// The sum of the files' pinned sizes, or the approximate size while one is not pinned.
std::uint64_t voice_bytes(const KnownVoice& voice);

// The model card's file name, and the model and description of the voice.
inline constexpr std::string_view kModelCardFile = "MODEL_CARD";
std::string model_file_name(const KnownVoice& voice);
std::string description_file_name(const KnownVoice& voice);

// The hub's download address of one file: ORIGIN/REPOSITORY/resolve/REVISION/PATH/NAME.
std::string hub_file_url(std::string_view origin, const KnownVoice& voice, const VoiceFile& file);

// The voice's model and description are in its folder below `voices_root`.
bool is_installed(const KnownVoice& voice, const std::filesystem::path& voices_root);

// "63 MB", "1.5 MB", "812 KB": sizes as the window shows them (units of 1000).
std::string size_text(std::uint64_t bytes);

}  // namespace sorvane::platform::voice_store

// Voices in the piper format: a model `NAME.onnx` beside its description `NAME.onnx.json`
// (sample rate, phoneme type, phoneme-id map, inference scales, speakers), found in the
// voices folder, checked when loaded, and the phoneme-id rules of each phoneme type.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sapi/neural_model.h"

namespace sorvane::platform::sapi {

enum class PhonemeType { espeak, pinyin };

struct PiperConfig {
    int sample_rate = 0;
    PhonemeType phoneme_type = PhonemeType::espeak;
    std::string espeak_voice;   // espeak-ng voice for the phonemes (espeak type)
    std::string language_code;  // e.g. "zh_CN", "en_US"; empty when not given
    std::string dataset;        // the voice's own name, e.g. "chaowen"
    std::array<float, 3> scales{0.667F, 1.0F, 0.8F};  // noise, length, noise width
    int speakers = 1;
    std::int64_t symbols = 0;  // ids the model knows (num_symbols); 0 when not given
    std::map<std::string, std::vector<std::int64_t>, std::less<>> ids;
    // Pinyin type: the symbol a syllable without an initial starts with ("pinyin":
    // {"empty_initial": ...}); empty when the voice has none.
    std::string empty_initial;
};

// The description of a voice; nullopt with `failure` saying what does not fit (not JSON, no
// sample rate, an unknown phoneme type, no phoneme-id map or one without the pad, the
// beginning and the end symbols, an id the model does not know).
std::optional<PiperConfig> parse_piper_config(std::string_view json, std::string& failure);

// The pad, beginning and end of every id sequence.
inline constexpr std::string_view kPad = "_";
inline constexpr std::string_view kBos = "^";
inline constexpr std::string_view kEos = "$";

// Ids for a sentence of espeak phonemes (code points of the NFD form, one symbol each):
// the beginning and a pad, each phoneme's ids followed by the pad, then the end. A phoneme
// the map does not know is left out.
std::vector<std::int64_t> espeak_phoneme_ids(const PiperConfig& config,
                                             std::u32string_view phonemes);

// Ids for pinyin symbols grouped by syllable or punctuation: the beginning without a pad,
// each group's symbols followed by one pad, then the end. Unknown symbols are left out.
std::vector<std::int64_t> pinyin_phoneme_ids(const PiperConfig& config,
                                             const std::vector<std::vector<std::string>>& groups);

// Files above this size are not taken for a voice.
inline constexpr std::uintmax_t kMaxVoiceBytes = 200ull * 1024 * 1024;

struct PiperVoice {
    std::filesystem::path model_file;
    std::string name;  // the model file's stem, e.g. "zh_CN-chaowen-medium"
    PiperConfig config;
    std::unique_ptr<NeuralModel> model;
};

// The voice in `place`: a folder holding one `*.onnx` with its `*.onnx.json`, or the
// `.onnx` file itself. nullopt with `failure` saying why it cannot be used.
std::optional<PiperVoice> load_piper_voice(const std::filesystem::path& place, std::string& failure,
                                           int threads = 1);

// Where installed voices live: $XDG_DATA_HOME/sorvane/voices (~/.local/share by default);
// empty when neither variable names a folder.
std::filesystem::path voices_folder();

// The folders below `root` that are not hidden, in name order (none when it is missing).
std::vector<std::filesystem::path> voice_places(const std::filesystem::path& root);

}  // namespace sorvane::platform::sapi

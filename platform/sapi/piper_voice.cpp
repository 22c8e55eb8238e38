/*
 * Turns a voice folder or model file on disk into a loaded PiperVoice, and phonemes into the id
 * sequences its model takes. load_piper_voice() locates the model, has parse_piper_config() check
 * the JSON beside it, and loads the model once that description is accepted. The two id builders
 * rely on the parser's promise that pad, start and end symbols have ids. Loading problems come
 * back as nullopt with a phrase in the failure argument, worded to follow the voice's name.
 * voices_folder() and voice_places() supply the places to try.
 */
#include "platform/sapi/piper_voice.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sapi/mandarin_text.h"

namespace sorvane::platform::sapi {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// The ids of `symbol`, or nullptr.
const std::vector<std::int64_t>* ids_of(const PiperConfig& c, std::string_view symbol) {
    const auto it = c.ids.find(symbol);
    return it == c.ids.end() ? nullptr : &it->second;
}

void append(std::vector<std::int64_t>& out, const std::vector<std::int64_t>* ids) {
    if (ids) out.insert(out.end(), ids->begin(), ids->end());
}

std::optional<std::string> read_small_file(const fs::path& file, std::uintmax_t limit) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // The size is checked before reading, so an oversized file is never pulled into memory. An
    // empty file passes and yields an empty string, which the JSON parser then rejects.
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    return std::move(s).str();
}

}  // namespace

std::optional<PiperConfig> parse_piper_config(std::string_view text, std::string& failure) {
    // With exceptions switched off, a syntax error gives a discarded value, which the next line
    // tests.
    const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        failure = "its description is not JSON";
        return std::nullopt;
    }
    PiperConfig c;
    // A missing key and a value of the wrong type both give nullptr, so optional settings silently
    // keep their defaults in either case.
    const auto number = [&](const Json& parent, const char* key) -> const Json* {
        if (!parent.is_object()) return nullptr;
        const auto it = parent.find(key);
        return it != parent.end() && it->is_number() ? &*it : nullptr;
    };
    const auto string = [&](const Json& parent, const char* key) -> std::string {
        if (!parent.is_object()) return {};
        const auto it = parent.find(key);
        return it != parent.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The contains() test is required: operator[] on a const Json must not be used with a key that
    // is absent.
    const Json* rate = j.contains("audio") ? number(j["audio"], "sample_rate") : nullptr;
    // Both ends are allowed, 8000 and 192000. A rate of 22050 passes, while 22050.5 or the string
    // "22050" is refused.
    if (!rate || !rate->is_number_integer() || rate->get<std::int64_t>() < 8000 ||
        rate->get<std::int64_t>() > 192000) {
        failure = "its description gives no usable sample rate";
        return std::nullopt;
    }
    c.sample_rate = rate->get<int>();
    const std::string type = string(j, "phoneme_type");
    // A description without a phoneme type is treated as espeak, which in turn makes the espeak
    // voice name below compulsory. A pinyin voice may leave that name out.
    if (type.empty() || type == "espeak") {
        c.phoneme_type = PhonemeType::espeak;
    } else if (type == "pinyin") {
        c.phoneme_type = PhonemeType::pinyin;
    } else {
        failure = "its phoneme type \"" + type + "\" is not one this program reads";
        return std::nullopt;
    }
    if (j.contains("espeak")) c.espeak_voice = string(j["espeak"], "voice");
    if (c.phoneme_type == PhonemeType::espeak && c.espeak_voice.empty()) {
        failure = "its description names no espeak-ng voice for its phonemes";
        return std::nullopt;
    }
    if (j.contains("pinyin")) c.empty_initial = string(j["pinyin"], "empty_initial");
    if (j.contains("language")) c.language_code = string(j["language"], "code");
    c.dataset = string(j, "dataset");
    if (j.contains("inference")) {
        const Json& inference = j["inference"];
        // The order fixes the slots in scales: index 1 is the length scale, which the range check
        // below depends on.
        const char* keys[3] = {"noise_scale", "length_scale", "noise_w"};
        for (int i = 0; i < 3; ++i)
            if (const Json* v = number(inference, keys[i])) c.scales[i] = v->get<float>();
    }
    // Both limits are excluded. Negating the in-range test, instead of testing for out of range,
    // also refuses NaN, for which every comparison is false.
    if (!(c.scales[1] > 0.05F && c.scales[1] < 20.0F)) {
        failure = "its length scale is out of range";
        return std::nullopt;
    }
    if (const Json* v = number(j, "num_speakers")) c.speakers = v->get<int>();
    if (c.speakers < 1) {
        failure = "its number of speakers is out of range";
        return std::nullopt;
    }
    if (const Json* v = number(j, "num_symbols")) c.symbols = v->get<std::int64_t>();
    const auto map = j.find("phoneme_id_map");
    if (map == j.end() || !map->is_object() || map->empty()) {
        failure = "its description has no phoneme-id map";
        return std::nullopt;
    }
    for (const auto& [symbol, ids] : map->items()) {
        std::vector<std::int64_t> list;
        if (!ids.is_array()) {
            failure = "its phoneme-id map is malformed";
            return std::nullopt;
        }
        for (const Json& id : ids) {
            if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
                (c.symbols > 0 && id.get<std::int64_t>() >= c.symbols)) {
                failure = "its phoneme-id map has an id the model does not know";
                return std::nullopt;
            }
            list.push_back(id.get<std::int64_t>());
        }
        c.ids.emplace(symbol, std::move(list));
    }
    for (const std::string_view s : {kPad, kBos, kEos}) {
        // append() skips a missing symbol without a word, so this is where a map lacking one of
        // the three must be stopped.
        if (!ids_of(c, s) || ids_of(c, s)->empty()) {
            failure = "its phoneme-id map lacks \"" + std::string(s) + "\"";
            return std::nullopt;
        }
    }
    return c;
}

// Puts a pad after the start symbol and after each known phoneme. With start 1, pad 0, end 2 and
// phonemes mapped to 14 and 15, the result is 1 0 14 0 15 0 2. A phoneme the map lacks is dropped
// together with its pad. Lookup goes one code point at a time, so map keys of several code points
// are not matched.
std::vector<std::int64_t> espeak_phoneme_ids(const PiperConfig& c, std::u32string_view phonemes) {
    std::vector<std::int64_t> out;
    const auto* pad = ids_of(c, kPad);
    append(out, ids_of(c, kBos));
    append(out, pad);
    for (const char32_t p : phonemes) {
        const auto* ids = ids_of(c, u32_to_utf8(std::u32string_view(&p, 1)));
        if (!ids) continue;
        append(out, ids);
        append(out, pad);
    }
    append(out, ids_of(c, kEos));
    return out;
}

// Here the pad closes a whole group, and none follows the start symbol. With start 1, pad 0, end 2
// and one group mapped to 5, 9 and 3, the result is 1 5 9 3 0 2. A group with no known symbol adds
// nothing, not even its pad.
std::vector<std::int64_t> pinyin_phoneme_ids(const PiperConfig& c,
                                             const std::vector<std::vector<std::string>>& groups) {
    std::vector<std::int64_t> out;
    append(out, ids_of(c, kBos));
    for (const auto& group : groups) {
        bool any = false;
        for (const std::string& symbol : group) {
            if (const auto* ids = ids_of(c, symbol)) {
                append(out, ids);
                any = true;
            }
        }
        if (any) append(out, ids_of(c, kPad));
    }
    append(out, ids_of(c, kEos));
    return out;
}

std::optional<PiperVoice> load_piper_voice(const fs::path& place, std::string& failure,
                                           int threads) {
    std::error_code ec;
    fs::path model;
    // A folder must hold exactly one model, since nothing would tell which of several is meant.
    // Any other path is taken as the model file itself.
    if (fs::is_directory(place, ec)) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(place, ec))
            if (entry.path().extension() == ".onnx") found.push_back(entry.path());
        if (found.empty()) {
            failure = "it holds no .onnx model";
            return std::nullopt;
        }
        if (found.size() > 1) {
            failure = "it holds more than one .onnx model";
            return std::nullopt;
        }
        model = found.front();
    } else {
        model = place;
    }
    // The suffix is added to the full name and does not replace the extension: voice.onnx is
    // described by voice.onnx.json.
    const fs::path description = fs::path(model.string() + ".json");
    if (!fs::is_regular_file(model, ec)) {
        failure = "its model file is missing";
        return std::nullopt;
    }
    if (!fs::is_regular_file(description, ec)) {
        failure = "its description " + description.filename().string() + " is missing";
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(model, ec);
    if (ec || size > kMaxVoiceBytes) {
        failure = "its model is larger than 200 MB";
        return std::nullopt;
    }
    const std::optional<std::string> json = read_small_file(description, 4 * 1024 * 1024);
    if (!json) {
        failure = "its description cannot be read";
        return std::nullopt;
    }
    // Parsed before the model is loaded, so a bad description is reported without the cost of
    // loading. The parser has already filled in failure.
    std::optional<PiperConfig> config = parse_piper_config(*json, failure);
    if (!config) return std::nullopt;
    std::string why;
    std::unique_ptr<NeuralModel> loaded = load_neural_model(model, why, threads);
    if (!loaded) {
        failure = "its model cannot be loaded: " + why;
        return std::nullopt;
    }
    // This can be checked only once both halves are loaded. The reverse, a model with a speaker
    // input and a description with one speaker, is accepted.
    if (config->speakers > 1 && !loaded->has_speaker_input()) {
        failure = "its description names several speakers and the model takes none";
        return std::nullopt;
    }
    PiperVoice v;
    v.model_file = model;
    v.name = model.stem().string();
    v.config = std::move(*config);
    v.model = std::move(loaded);
    return v;
}

fs::path voices_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as the XDG base directory rules ask, and HOME is tried next. If
    // neither is absolute the result is an empty path, for which voice_places() returns an empty
    // list.
    if (data && *data == '/') return fs::path(data) / "sorvane" / "voices";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return fs::path(home) / ".local" / "share" / "sorvane" / "voices";
    return {};
}

std::vector<fs::path> voice_places(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return out;
    for (const auto& entry : fs::directory_iterator(root, ec))
        // Hidden folders are downloads and copies still under way.
        if (entry.is_directory(ec) && entry.path().filename().string().front() != '.')
            out.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives the same list on each run for the
    // same folders.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorvane::platform::sapi
